// The bytes of an image as a device that records the length of each read and cannot read one
// sector: a read that touches it fails, with zeros in the buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/drives.h"

class TBadSectorDevice : public TBlockDevice {
public:
  TBadSectorDevice(std::shared_ptr<const std::vector<uint8_t>> Bytes, std::shared_ptr<uint64_t> Bad,
                   std::shared_ptr<std::vector<size_t>> Reads)
      : Bytes(std::move(Bytes)), Bad(Bad), Reads(std::move(Reads)) {}
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override {
    Reads->push_back(Length);
    const bool ok = TMemoryDevice(Bytes).ReadAt(Offset, Buffer, Length);
    if (*Bad == UINT64_MAX || *Bad * 512 >= Offset + Length || (*Bad + 1) * 512 <= Offset) return ok;
    std::memset(Buffer, 0, Length);
    return false;
  }
  uint64_t Length() const override { return Bytes->size(); }

private:
  std::shared_ptr<const std::vector<uint8_t>> Bytes;
  std::shared_ptr<uint64_t> Bad;  // all ones: none
  std::shared_ptr<std::vector<size_t>> Reads;
};
