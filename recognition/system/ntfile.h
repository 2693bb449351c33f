// The MFT-record driver: recognises an NTFS file record lying in raw sectors (what is left of a
// volume's MFT after a format) and parses it into a found-file record: name, parent folder,
// times, sizes and the data runs in clusters of the old volume. Its hits feed the partition
// analysis and are never saved; the search turns it on in sector-scan mode only.
#pragma once

#include "recognition/filedriver.h"
#include "volume/fileentry.h"

class TNTFileDriver : public TFileDriver {
public:
  TNTFileDriver();
  bool Identify(bool Force) override;
  // Parses a 1,024-byte record (fix-ups applied per sector of the swept disk). FoundSize is
  // the size of the file the record describes, not the record's.
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

  // The record parsed by the last successful Analyse.
  TFileEntry Entry;
  // The last Analyse parsed a record. Folder records and empty files describe no bytes
  // (FoundSize 0), which the registry does not count as a found file; the sweep still wants
  // them and looks here.
  bool Parsed = false;
};
