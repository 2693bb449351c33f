// Reading a found file: the one way the program copies a deleted or lost file's bytes from its
// volume, unit by unit along its run list, the last unit cut to the file's size. Saving passes a
// file stream; typing by content, the filter, the preview and the partition analysis pass a
// memory stream, which holds at most MaxMemoryRead bytes.
#pragma once

#include <cstdint>
#include <functional>

#include "volume/fileunits.h"

class TFileEntry;
class TStream;

// The largest file read into memory (40 MiB; that size itself is allowed).
constexpr int64_t MaxMemoryRead = 41943040;

// Writes Entry's bytes to Stream from position 0, the pieces its volume gives (TFileUnits). True
// when the file was read (units that cannot be read are written as zeros; a stop request ends it
// early with what was written); false when it cannot be read at all or the stream refuses the
// bytes. A file whose runs end before its size, or leave the volume, ends there (logged): a
// file stream gets what was read, a memory stream zeros after it where the runs end.
// With Limit 0 or more only the file's first Limit bytes are read (typing by content needs no
// more than the drivers' window). MoreWanted, when given, is asked once the first unit is in the
// stream and before the next is read: false leaves the rest unread (zeros in a memory stream;
// the answer is then true).
//
// An NTFS file is read as NTFS reads it: compressed data decompressed compression unit by
// compression unit (a unit whose clusters are all on the disk is stored as it is, one whose
// clusters are all holes reads as zeros), and what lies past the initialised size read as zeros
// without being read. Findings, when given, receives what makes the bytes less than the file
// (each also logged): a unit that did not decompress, data that stays encrypted, bytes of the
// file that could not be read.
bool ReadGenericFile(const TFileEntry& Entry, TStream& Stream, int64_t Limit = -1,
                     const std::function<bool()>& MoreWanted = {}, TReadFindings* Findings = nullptr);

// The bytes ReadGenericFile writes for Entry when every unit reads: its size, cut where its runs
// leave the volume or pass what the volume holds, or where they end before the size; 0 for a
// file it does not read at all (not a deleted or lost file, runs that cover more than the file).
int64_t GenericFileBytes(const TFileEntry& Entry);
