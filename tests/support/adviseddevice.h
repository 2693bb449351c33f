// Bytes of a volume handed out as a device that keeps, for every read, where it was, how its
// reader had last said the device would be read (the pattern the system's read-ahead would have
// followed), which device read it and how many devices of the log were open then. Every device
// made for one log writes into it, so a test sees the reads of the volume queries and of the
// reader alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives.h"

class TAdvisedDevice : public TBlockDevice {
public:
  struct TRead {
    uint64_t Offset = 0;
    size_t Length = 0;
    TReadPattern Pattern = rpNormal;
    size_t Device = 0;    // the devices of the log are counted from 0 in the order they were made
    int OpenDevices = 0;  // devices of the log open at the read, this one included
  };
  struct TLog {
    std::vector<TRead> Reads;
    std::vector<bool> Open;  // by device: open still
    int OpenDevices = 0;
    // The reads from Index on.
    std::vector<TRead> Since(size_t Index) const {
      return {Reads.begin() + static_cast<std::ptrdiff_t>(std::min(Index, Reads.size())), Reads.end()};
    }
  };

  TAdvisedDevice(std::shared_ptr<const std::vector<uint8_t>> Bytes, std::shared_ptr<TLog> Log)
      : Bytes(std::move(Bytes)), Log(std::move(Log)), Number(this->Log->Open.size()) {
    this->Log->Open.push_back(true);
    ++this->Log->OpenDevices;
  }
  ~TAdvisedDevice() override {
    Log->Open[Number] = false;
    --Log->OpenDevices;
  }
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override {
    Log->Reads.push_back({Offset, Length, Pattern, Number, Log->OpenDevices});
    return TMemoryDevice(Bytes).ReadAt(Offset, Buffer, Length);
  }
  void Advise(TReadPattern NewPattern) override { Pattern = NewPattern; }
  uint64_t Length() const override { return Bytes->size(); }

  // Maps Drive to devices over Bytes that write into Log.
  static void Map(const std::string& Drive, std::shared_ptr<const std::vector<uint8_t>> Bytes,
                  std::shared_ptr<TLog> Log) {
    MapDriveDevice(Drive, [=] { return std::make_unique<TAdvisedDevice>(Bytes, Log); });
  }

  TReadPattern Pattern = rpNormal;

private:
  std::shared_ptr<const std::vector<uint8_t>> Bytes;
  std::shared_ptr<TLog> Log;
  size_t Number;
};
