#include "volume/lznt1.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr uint16_t ChunkCompressed = 0x8000;
constexpr uint16_t ChunkLengthMask = 0x0FFF;

// Decodes the compressed data Src..SrcEnd of one chunk into Dst, whose first Room bytes may be
// written (Room is below the chunk's 4 KiB only where the output ends within the block: the
// block is then cut there, which is no damage). Produced receives the bytes written. False when
// the data breaks the format.
bool DecodeChunk(const uint8_t* Src, const uint8_t* SrcEnd, uint8_t* Dst, size_t Room, size_t& Produced) {
  size_t pos = 0;
  Produced = 0;
  while (Src < SrcEnd) {
    unsigned flags = *Src++;
    for (int token = 0; token < 8 && Src < SrcEnd; ++token, flags >>= 1) {
      if (pos >= Room) {
        // The block is full: more tokens are damage, unless the output itself ended here.
        Produced = pos;
        return Room < Lznt1ChunkBytes;
      }
      if (!(flags & 1)) {
        Dst[pos++] = *Src++;
        continue;
      }
      // A back reference: needs its two bytes and something before it to refer to.
      if (SrcEnd - Src < 2 || pos == 0) {
        Produced = pos;
        return false;
      }
      const unsigned token16 = GetLE16(Src);
      Src += 2;
      // The distance takes as many bits as the position in the block needs (at least 4), the
      // length the rest of the 16.
      unsigned shift = 0;
      for (size_t i = pos - 1; i >= 0x10; i >>= 1) ++shift;
      const size_t distance = (token16 >> (12 - shift)) + 1;
      const size_t length = (token16 & (0x0FFFu >> shift)) + 3;
      if (distance > pos || length > Lznt1ChunkBytes - pos) {
        Produced = pos;
        return false;
      }
      const size_t n = std::min(length, Room - pos);
      uint8_t* to = Dst + pos;
      const uint8_t* from = to - distance;
      if (distance >= n) {
        std::memcpy(to, from, n);
      } else {
        // Overlapping: each byte may be one this copy wrote (a run of a repeated pattern).
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
      }
      pos += n;
    }
  }
  Produced = pos;
  return true;
}

// How a row of chunks ended: at a header of 0 or with Out full; with In, between two chunks; or
// with In, inside a chunk that claims more bytes than In has left.
enum class TRowEnd { Ended, BetweenChunks, InsideChunk };

// Decodes the chunks of In into Out as Lznt1Decompress does; Decoded receives the bytes of Out
// that the whole chunks filled before the row ended. False when a chunk breaks the format.
bool DecodeRow(const uint8_t* In, size_t InLength, uint8_t* Out, size_t OutLength, TRowEnd& End, size_t& Decoded) {
  End = TRowEnd::Ended;
  Decoded = 0;
  if (!Out) return OutLength == 0;
  if (!In) InLength = 0;
  size_t in = 0, out = 0;
  bool whole = true;
  while (out < OutLength) {
    if (InLength - in < 2) {
      End = TRowEnd::BetweenChunks;
      break;
    }
    const uint16_t header = GetLE16(In + in);
    if (header == 0) break;
    const size_t length = static_cast<size_t>(header & ChunkLengthMask) + 1;
    if (length > InLength - in - 2) {
      // The chunk claims more than there is: its extent, and so where any chunk after it
      // starts, is unknown.
      End = TRowEnd::InsideChunk;
      break;
    }
    const uint8_t* data = In + in + 2;
    in += 2 + length;
    const size_t room = std::min(Lznt1ChunkBytes, OutLength - out);
    size_t produced = 0;
    if (header & ChunkCompressed) {
      if (!DecodeChunk(data, data + length, Out + out, room, produced)) whole = false;
    } else {
      // Stored as it is.
      produced = std::min(length, room);
      std::memcpy(Out + out, data, produced);
    }
    std::memset(Out + out + produced, 0, room - produced);
    out += room;
  }
  Decoded = out;
  std::memset(Out + out, 0, OutLength - out);
  return whole;
}

}  // namespace

bool Lznt1Decompress(const uint8_t* In, size_t InLength, uint8_t* Out, size_t OutLength) {
  TRowEnd end = TRowEnd::Ended;
  size_t decoded = 0;
  return DecodeRow(In, InLength, Out, OutLength, end, decoded) && end != TRowEnd::InsideChunk;
}

bool Lznt1DecompressCut(const uint8_t* In, size_t InLength, uint8_t* Out, size_t OutLength, size_t& Decoded) {
  TRowEnd end = TRowEnd::Ended;
  const bool whole = DecodeRow(In, InLength, Out, OutLength, end, Decoded);
  if (end == TRowEnd::Ended) Decoded = OutLength;
  return whole;
}
