// A read-only stream over the sectors of a volume from a start sector onward: the window the
// lost-file sweep hands to the file-type drivers. When the sweep passes over units in use, so
// does the stream: its k-th sector is then the k-th swept sector from the start, the same for
// every read, so that the bytes a driver sees never depend on where its reads began. A sector
// that cannot be read reads as zeros.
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

  // Scans remembered in volume bytes (see TStream): a position stands for the byte of the
  // sector it maps to, so what one window found empty holds for every window over the same
  // reader that passes over the same sectors in use (or over none).
  int64_t KnownClean(uint64_t Key, int64_t Pos) override;
  void MarkClean(uint64_t Key, int64_t From, int64_t To) override;

  // How far into the stream the reads have come (the end of the furthest bytes read, or known
  // from an earlier scan through KnownClean) since it was last set to 0: the sweep learns from
  // it how much of a found file its driver saw.
  int64_t Reach = 0;

  TGenericFileSystem* FileSystem = nullptr;  // not owned
  int64_t StartSector = -1;                  // sector of position 0
  // Pass over the sectors whose cluster is in use (the sweep's own test when it sweeps only
  // free units); off, the stream reads the sectors one after another.
  bool SkipUsed = true;
  int64_t BufferedSector = -1;               // sector held in the buffer; -1 when none

private:
  // Stream sectors Index .. Index + Count - 1 (counted from the map's origin) lie at sectors
  // Sector .. Sector + Count - 1.
  struct TMapRun {
    int64_t Index = 0, Sector = 0, Count = 0;
  };
  // Aims the map at StartSector when the start, the reader or SkipUsed changed since the last
  // call. A start that is one of the mapped sectors keeps the map: from there on it is its tail.
  void Aim() {
    if (!Aimed || AimedStart != StartSector || AimedFrom != FileSystem || AimedSkip != SkipUsed)
      Reaim();
  }
  void Reaim();
  // The sector of stream sector Index (Position div 512). Reads go forward: the run of the last
  // sector mostly holds the next.
  int64_t SectorOf(int64_t Index) {
    if (!SkipUsed) return StartSector + Index;
    const int64_t at = MapBase + Index;
    const TMapRun& r = Map[MapCursor];
    if (at >= r.Index && at < r.Index + r.Count) return r.Sector + (at - r.Index);
    return MappedSector(at);
  }
  // The same for map index At outside the run of the last sector.
  int64_t MappedSector(int64_t At);
  // Maps stream sectors up to map index At: each the first sector after the one before that is
  // free, no further than the end of the volume (past it, sectors follow one another).
  void MapUpTo(int64_t At);
  // The volume byte of a stream position, and back; back is -1 for a byte the stream passes over.
  int64_t VolumeByteOf(int64_t Position);
  int64_t PositionOf(int64_t VolumeByte);
  // Whether scans are remembered for this window: not for one that starts on a sector in use.
  bool Remembers();

  bool Aimed = false;
  int64_t AimedStart = -1;
  const TGenericFileSystem* AimedFrom = nullptr;
  bool AimedSkip = true;
  int8_t StartState = -1;     // the start sector is swept (1) or in use (0); -1 not yet asked
  std::vector<TMapRun> Map;   // runs of Map[MapHead..] are in use; sectors only grow
  size_t MapHead = 0, MapCursor = 0;
  int64_t MapBase = 0;        // map index of StartSector

  // Volume bytes [From, To) from which a scan for Key found nothing.
  struct TCleanRun {
    const TGenericFileSystem* From_ = nullptr;
    bool Skip = true;
    uint64_t Key = 0;
    int64_t From = 0, To = 0;
  };
  std::vector<TCleanRun> CleanRuns;

  int64_t StreamSize = 0;
  const TGenericFileSystem* BufferedFrom = nullptr;  // the reader the buffered sector came from
  // One sector; room for the largest sector size, though a sector read here is always 512 bytes.
  alignas(8) uint8_t Buffer[4096] = {};
};
