// The driver for ZIP archives (and JAR files, which are ZIP archives).
#pragma once

#include <functional>
#include <string>

#include "recognition/filedriver.h"

class TZIPDriver : public TFileDriver {
public:
  TZIPDriver();
  bool Identify(bool Force) override;
  // Walks local headers, central directory and end records to the end of the archive; one
  // content row per local header.
  bool Analyse(bool Quick) override;
  // Lists the members of the local headers in a TPreviewList.
  bool FillPreview(TPreviewControl* Control) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

private:
  struct TMember {
    std::string Name, Date;
    uint64_t Size = 0, Packed = 0;
  };
  using TMemberSink = std::function<void(const TMember&)>;
  // The walk from position 0 over every header to the end record; Sink gets each local
  // header's member. Sets Damaged; answers the position where the walk ended.
  int64_t Walk(const TMemberSink& Sink, int64_t& Files, int64_t& Central, std::string& Comment);
  // End of a member's data (its data descriptor included) when the local header does not
  // give the packed size: the first header signature behind Data that a data descriptor
  // matching the distance precedes, or (Damaged set, Size 0) the first plausible local header
  // that none precedes. False when there is neither in the stream.
  bool FindStreamedEnd(int64_t Data, int64_t& End, uint64_t& Packed, uint64_t& Size);
  // A local header with a plausible version, method and name at Pos.
  bool IsMemberAt(int64_t Pos);
  // Length of the data descriptor at Pos (12, 16, 20 or 24 bytes).
  int64_t DescriptorLength(int64_t Pos);
  bool IsHeaderAt(int64_t Pos);
  // Start of the last header the last walk read (0 when none but the first).
  int64_t LastHeader = 0;
};
