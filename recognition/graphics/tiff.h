// The driver for TIFF pictures (and camera raw files built the same way): walks the chain of
// image file directories for the picture details and works the file size out from the entries
// and the strips they point to.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "recognition/filedriver.h"

class TTIFFDriver : public TFileDriver {
public:
  TTIFFDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

private:
  // One directory entry, numbers already in host order; At is the entry's position.
  struct TEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint8_t Field[4] = {};
    int64_t At = 0;
  };
  // A tag's value: a number or a text.
  struct TValue {
    double Number = 0;
    std::string Text;
  };

  uint32_t ValueOffset(const TEntry& E) const;
  // End of the entry's data: behind the entry when the data sits in its value field.
  uint64_t TagDataEnd(const TEntry& E) const;
  TValue ReadTagValue(const TEntry& E);
  std::string ReadText(int64_t Pos, int64_t Count);
  // The offset of the first directory a SubIFD or Exif pointer names.
  uint32_t FirstDirectory(const TEntry& E);

  // One strip tag met by the walk: it sets the first Pairs values of its side of the strip
  // table (0 offsets, 1 byte counts), from its value field, from the Width-byte values at From,
  // or (Single) to Value.
  struct TStripWrite {
    int Side = 0;
    int64_t Pairs = 0;
    bool Single = false;
    int64_t Value = 0;
    int64_t Width = 0;
    bool InField = false;
    uint8_t Field[4] = {};
    int64_t From = 0;
  };
  // The end of the last strip of the table the strip tags leave behind (Pairs pairs of an
  // offset and a byte count), each value read once.
  uint64_t StripsEnd(const std::vector<TStripWrite>& Writes, int64_t Pairs);

  bool BigEndian = false;
  std::map<uint16_t, TValue> LastValues;  // per tag, for entries of type 0
  int64_t TextBudget = 0;                 // text bytes the analysis may still read
};
