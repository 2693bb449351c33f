// Little- and big-endian numbers from byte buffers that the caller has already bounds-checked
// (readers and drivers read a structure into a buffer of known size and take fields from it).
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t GetLE16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
inline uint32_t GetLE32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 |
         static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[3]) << 24;
}
inline uint64_t GetLE64(const uint8_t* P) {
  return static_cast<uint64_t>(GetLE32(P)) | static_cast<uint64_t>(GetLE32(P + 4)) << 32;
}
inline uint16_t GetBE16(const uint8_t* P) { return static_cast<uint16_t>(P[0] << 8 | P[1]); }
inline uint32_t GetBE32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) << 24 | static_cast<uint32_t>(P[1]) << 16 |
         static_cast<uint32_t>(P[2]) << 8 | static_cast<uint32_t>(P[3]);
}
inline uint16_t Swap16(uint16_t V) { return static_cast<uint16_t>(V << 8 | V >> 8); }
inline uint32_t Swap32(uint32_t V) {
  return V << 24 | (V & 0xFF00u) << 8 | (V >> 8 & 0xFF00u) | V >> 24;
}
// True when the Length bytes at P equal the text Text (no terminator compared).
inline bool BytesAre(const uint8_t* P, const char* Text, size_t Length) {
  return std::memcmp(P, Text, Length) == 0;
}
