// MPEG audio frames: decoding of the 4-byte frame header (MPEG-1, MPEG-2 and MPEG-2.5, layers
// I, II and III) and the search for the first real frame of a stream, a header that is
// followed one frame length later by another valid header.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "volume/stream.h"

struct TMPEGHeader {
  int64_t FileLength = 0;  // length of the stream searched
  uint8_t Version = 0;     // 0 reserved, 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
  uint8_t Layer = 0;       // 0 reserved, 1 to 3
  uint32_t SampleRate = 0; // Hz; 0 for the reserved index
  int32_t BitRate = 0;     // kbit/s; 0 free or bad; -1 variable (a Xing header was found)
  uint8_t Mode = 0;        // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  uint8_t Protection = 0;  // the protection bit as stored (1: no CRC follows)
  bool Padding = false;
  uint16_t FrameLength = 0;  // bytes, header included
};

class TMPEGAudio {
public:
  TMPEGHeader Header;
  // Absolute stream position that ends the search for a first frame; 0 or less: no limit.
  int32_t SearchLimit = 0;
  // Where the frame found starts.
  int32_t FirstFramePosition = 0;

  // Header cleared: every field 0, so it is invalid.
  void Reset();
  // Decodes the big-endian Value of four stream bytes into H (all but FileLength): true for a
  // valid frame header.
  static bool DecodeHeader(uint32_t Value, TMPEGHeader& H);
  // 0 when a first frame was found from the stream's current position, -1 otherwise. Header
  // then holds the frame that follows it.
  int32_t FindFirstFrame(TStream& S);

  std::string VersionName() const;
  std::string LayerName() const;
  std::string ModeName() const;

private:
  // The bytes of the stream being searched, read in blocks.
  bool Bytes(TStream& S, int64_t Pos, uint8_t* Out, int64_t Count);
  // A few bytes anywhere (a follower, a Xing header), from the buffer when it holds them.
  bool Peek(TStream& S, int64_t Pos, uint8_t* Out, int64_t Count);
  int64_t BufStart = 0, BufLength = 0, BufWant = 0;
  std::array<uint8_t, 4096> Buf{};
};
