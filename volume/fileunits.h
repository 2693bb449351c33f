// A found file's data as its volume gives it, one piece at a time along its run list: clusters
// (or sectors) as they lie, holes as zeros, what lies past the initialised size as zeros without
// reading it, and NTFS compressed data decompressed compression unit by compression unit. Each
// piece says what was found in it. A unit no run names is never read: the data ends where the
// runs do, or where they leave the volume.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "volume/runcursor.h"

class TFileEntry;
class TGenericFileSystem;

// What a read found that keeps its bytes from being the file.
struct TReadFindings {
  // Compressed data that did not decompress in some of its units: those units hold what
  // decompressed of them and zeros for the rest.
  bool Damaged = false;
  // The file is encrypted: the bytes are its encrypted data as the disk holds it.
  bool Encrypted = false;
  // Bytes inside the file's size (of those asked for) that could not be read: no run names
  // them, or the disk could not give them.
  int64_t UnreadBytes = 0;
};

// One piece of the data: its bytes, and what was found in them.
struct TUnitPiece {
  int64_t Bytes = 0;
  // A compression unit that did not decompress whole (what did is kept, zeros for the rest).
  bool Undecoded = false;
  // Bytes of the piece the disk could not give (written as zeros).
  int64_t Unread = 0;
};

enum class TUnitsStep {
  Piece,       // a piece was written
  End,         // the bytes asked for are there, or the runs end before them
  PastVolume,  // the next unit lies past the volume, or the bytes would pass what it holds
};

class TFileUnits {
public:
  // The largest compression unit read (NTFS itself uses 16 clusters of at most 4 KiB).
  static constexpr int64_t MaxCompressionUnitBytes = int64_t{2} << 20;

  // The first Wanted bytes of Entry's data (a deleted or lost file with its runs).
  TFileUnits(const TFileEntry& Entry, int64_t Wanted);

  // The data is compressed in units this reader cannot decompress (of none, or of more than
  // MaxCompressionUnitBytes).
  bool UnusableCompressionUnit() const { return Compressed && UnitBytes() == 0; }
  // Bytes of one unit of the data: a cluster or sector, or a whole compression unit.
  int64_t UnitBytes() const;

  // Writes the next piece to Out, which has room for Room bytes: at least UnitBytes(), or the
  // bytes still wanted when fewer. A piece is one unit, or several that follow each other on the
  // disk, within Room.
  TUnitsStep Next(uint8_t* Out, int64_t Room, TUnitPiece& Piece);
  // The bytes given so far.
  int64_t Given() const { return Done; }

  // The bytes Next gives for Entry when every unit reads, without reading any (a compression
  // unit cut off by the end of the runs counted whole); 0 for a compressed file whose units
  // cannot be decompressed.
  static int64_t Reach(const TFileEntry& Entry);

private:
  TUnitsStep NextPlain(uint8_t* Out, int64_t Room, TUnitPiece& Piece, bool Read);
  TUnitsStep NextCompressed(uint8_t* Out, int64_t Room, TUnitPiece& Piece, bool Read);
  // Reads Count units from First on into Out in one request (clusters past the sector cache);
  // false when that cannot be done, and the stretch is then noted as failed.
  bool ReadInOnePiece(int64_t First, int64_t Count, uint8_t* Out);
  // Reads unit At into Out; FileBytes of it belong to the file.
  void ReadOne(int64_t At, uint8_t* Out, int64_t FileBytes, TUnitPiece& Piece);
  // A unit the disk did not give whole: the sectors it could not give are zeros (the whole unit
  // when it cannot name them) and those within the unit's first FileBytes (the bytes that belong
  // to the file) count against Piece.
  void UnitUnreadable(int64_t At, uint8_t* Out, int64_t FileBytes, TUnitPiece& Piece);
  // Count units from First on read in one piece with sectors the disk could not give: kept as
  // read when the disk names those sectors (they are zeros), each unit's loss within the first
  // FileBytes counted against Piece. False when it names none: the units are then read one at a
  // time.
  bool KeepNamedLosses(int64_t First, int64_t Count, int64_t FileBytes, TUnitPiece& Piece);
  // Logs unit At as not read whole and counts its Lost bytes of the file against Piece.
  void TellLoss(int64_t At, int64_t Lost, TUnitPiece& Piece);
  // Reads the Count places from At[0] on into Out, those that follow each other on the disk in
  // one request where the reader can.
  void ReadPlaces(const int64_t* At, int64_t Count, uint8_t* Out, TUnitPiece& Piece);

  TGenericFileSystem* FS;
  TRunCursor Cursor;
  int Kind;             // 0 clusters, 1 sectors
  int64_t Unit;         // bytes of one
  int64_t Wanted;
  int64_t Init;         // bytes from here on read as zeros
  int64_t LastUnit;     // the volume's last unit number
  int64_t VolumeBytes;  // the most bytes the volume holds: no file read from it is longer
  bool Compressed;
  int64_t PerUnit = 1;  // units of the run list in one compression unit
  int64_t Done = 0;
  // The stretch of the run list the cursor gave and the walk has not used yet.
  int64_t Place = 0, Left = 0;
  // A stretch that could not be read in one piece: its units are read one at a time.
  int64_t FailedFrom = 0, FailedEnd = 0;
  std::vector<int64_t> Places;
  // Room for bytes that are written over before they are used: made when first needed, not
  // filled first.
  class TRoom {
  public:
    uint8_t* Get(int64_t Bytes);

  private:
    std::unique_ptr<uint8_t[]> P;
    int64_t Size = 0;
  };
  TRoom Packed, Plain, Scratch;
};
