// A read-only stream over the sectors of a volume from a start sector onward: the window the
// lost-file sweep hands to the file-type drivers. Within one read it skips the sectors that are
// in use; a sector that cannot be read reads as zeros.
#pragma once

#include <cstdint>

#include <vector>

#include "volume/stream.h"

class TGenericFileSystem;

class TSectorStream : public TStream {
public:
  // Sectors here are 512-byte units, as everywhere above the logical disk.
  static constexpr int64_t SectorBytes = 512;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Size() const override { return StreamSize; }
  // The size, cut so that the stream ends at the end of the volume (never below 0).
  void SetSize(int64_t NewSize) override;

  // Scans remembered in volume bytes (see TStream), only over sectors that are free: where the
  // stream passes over sectors in use, its bytes are not those at their place on the volume.
  int64_t KnownClean(uint64_t Key, int64_t Pos) override;
  void MarkClean(uint64_t Key, int64_t From, int64_t To) override;

  TGenericFileSystem* FileSystem = nullptr;  // not owned
  int64_t StartSector = -1;                  // sector of position 0
  int64_t BufferedSector = -1;               // sector held in the buffer; -1 when none

private:
  // Volume bytes [From, To) from which a scan for Key found nothing; sectors up to Checked are
  // known to be free.
  struct TCleanRun {
    const TGenericFileSystem* From_ = nullptr;
    uint64_t Key = 0;
    int64_t From = 0, To = 0, Checked = 0;
  };
  TCleanRun* CleanRunOf(uint64_t Key);
  std::vector<TCleanRun> CleanRuns;

  int64_t StreamSize = 0;
  const TGenericFileSystem* BufferedFrom = nullptr;  // the reader the buffered sector came from
  // One sector; room for the largest sector size, though a sector read here is always 512 bytes.
  alignas(8) uint8_t Buffer[4096] = {};
};
