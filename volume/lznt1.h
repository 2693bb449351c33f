// LZNT1, the compression NTFS keeps compressed files in: a compression unit is stored as a row of
// chunks, each holding one 4 KiB block of the unit, compressed or stored as it is, and decoded on
// its own. A chunk starts with a 16-bit header: its data length less one in the low 12 bits, bit
// 15 set when the data is compressed; a header of 0 ends the row. Compressed data is a sequence
// of groups of a flag byte and eight tokens: a clear flag bit a literal byte, a set one a 16-bit
// back reference into the block decoded so far, whose split into distance and length depends on
// how far the block has come.
//
// The bytes come from a disk and may be damaged or hostile: the decoder never reads or writes
// past its buffers, takes time in proportion to the bytes in and out, and needs no memory of its
// own.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of one decoded chunk.
constexpr size_t Lznt1ChunkBytes = 4096;

// Decodes the chunks of In (InLength bytes) into Out (OutLength bytes, normally a whole
// compression unit) and fills every byte of Out: the blocks the chunks hold, zeros for what a
// chunk leaves short of its 4 KiB and for everything after the last chunk (the end of the file
// within its last unit). Decoding ends at a header of 0, where In ends or where Out is full.
// False when a chunk breaks the format (a back reference before its block or past its 4 KiB, a
// reference at the block's start, a token cut off, a chunk longer than In): that chunk keeps
// what it decoded up to there, and the chunks after it are decoded when the damaged one's
// length still tells where they start.
bool Lznt1Decompress(const uint8_t* In, size_t InLength, uint8_t* Out, size_t OutLength);

// The same for a row of which In holds only a first part (the rest was not read): Decoded
// receives how far Out holds the row's blocks, OutLength when the row ends inside In (a header
// of 0, or Out full), else the end of the last chunk In holds whole. A chunk that In cuts off is
// no damage; false only when a chunk breaks the format.
bool Lznt1DecompressCut(const uint8_t* In, size_t InLength, uint8_t* Out, size_t OutLength, size_t& Decoded);
