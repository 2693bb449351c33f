// Bytes of a volume handed out as a device that counts what is read of it and tells the
// stretches never written (they read as zeros), as a sparse image file does; with no stretches
// it stands for a device such as a card, which cannot tell.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/drives.h"

class TWatchedDevice : public TBlockDevice {
public:
  TWatchedDevice(std::shared_ptr<const std::vector<uint8_t>> Bytes, std::vector<std::pair<uint64_t, uint64_t>> Holes,
                 std::shared_ptr<uint64_t> BytesRead)
      : Bytes(std::move(Bytes)), Unwritten(std::move(Holes)), BytesRead(std::move(BytesRead)) {}
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override {
    *BytesRead += Length;
    return TMemoryDevice(Bytes).ReadAt(Offset, Buffer, Length);
  }
  uint64_t Length() const override { return Bytes->size(); }
  std::vector<std::pair<uint64_t, uint64_t>> Holes(size_t Max) const override {
    return {Unwritten.begin(), Unwritten.begin() + std::min(Max, Unwritten.size())};
  }

private:
  std::shared_ptr<const std::vector<uint8_t>> Bytes;
  std::vector<std::pair<uint64_t, uint64_t>> Unwritten;
  std::shared_ptr<uint64_t> BytesRead;
};
