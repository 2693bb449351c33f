// A failing disk on a desk, in the test program: the bytes of an image handed out as a device on
// which chosen sectors cannot be read (a read that touches one fails with zeros for its bytes, or,
// like a drive's driver, stops short before it), chosen areas answer only once the test lets
// them (a slow medium, for as long as the test likes), and every read is counted: how often each
// unreadable sector was asked for, what was read and in what pieces. A read that meets an
// unreadable sector asks the medium for that one and ends there, as a drive does: the sectors
// after it are not asked for.
// Several devices may share one record (the program opens a drive more than once); reads may
// come from the program's background reader.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/drives.h"

// What the test chose of the disk and what it saw asked of it.
struct TFailingDisk {
  std::shared_ptr<const std::vector<uint8_t>> Bytes;
  std::set<uint64_t> Bad;  // unreadable sectors
  bool ShortReads = false;  // a read stops at its first unreadable sector, the bytes before it read
  // Called (outside the record's lock) before each read that touches a sector of Held: it returns
  // when the read may be answered (a slow medium).
  std::vector<std::pair<uint64_t, uint64_t>> Held;  // [first, end) of sectors
  std::function<void(uint64_t Sector, uint64_t Count)> Hold;

  // What was asked.
  std::mutex Lock;
  std::vector<std::pair<uint64_t, uint64_t>> Reads;  // (first sector, sectors) of each read
  std::map<uint64_t, int> FailedTouches;              // unreadable sector -> failed reads it ended
  std::vector<TReadPattern> Advice;                   // how the disk said it would be read
  uint64_t FailedReads = 0;
  uint64_t BytesRead = 0;

  static std::shared_ptr<TFailingDisk> Of(std::shared_ptr<const std::vector<uint8_t>> Image) {
    auto d = std::make_shared<TFailingDisk>();
    d->Bytes = std::move(Image);
    return d;
  }
  void Forget() {
    std::lock_guard<std::mutex> hold(Lock);
    Reads.clear();
    FailedTouches.clear();
    FailedReads = BytesRead = 0;
  }
  // The most failed reads any unreadable sector was asked for in.
  int MostTouches() {
    std::lock_guard<std::mutex> hold(Lock);
    int most = 0;
    for (const auto& [sector, n] : FailedTouches) most = std::max(most, n);
    return most;
  }
  uint64_t Failed() {
    std::lock_guard<std::mutex> hold(Lock);
    return FailedReads;
  }
  size_t ReadCount() {
    std::lock_guard<std::mutex> hold(Lock);
    return Reads.size();
  }
};

class TFailingDevice : public TBlockDevice {
public:
  explicit TFailingDevice(std::shared_ptr<TFailingDisk> Disk) : Disk(std::move(Disk)) {}
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override {
    return ReadPrefix(Offset, Buffer, Length) == Length;
  }
  size_t ReadPrefix(uint64_t Offset, void* Buffer, size_t Length) override {
    const uint64_t first = Offset / 512, end = (Offset + Length + 511) / 512;
    bool held = false;
    for (const auto& [from, to] : Disk->Held) held = held || (from < end && first < to);
    if (held && Disk->Hold) Disk->Hold(first, end - first);
    auto* out = static_cast<uint8_t*>(Buffer);
    const bool whole = TMemoryDevice(Disk->Bytes).ReadAt(Offset, Buffer, Length);
    std::lock_guard<std::mutex> hold(Disk->Lock);
    Disk->Reads.push_back({first, end - first});
    const auto bad = Disk->Bad.lower_bound(first);
    if (bad == Disk->Bad.end() || *bad >= end) {
      Disk->BytesRead += Length;
      return whole ? Length : 0;
    }
    // A read over unreadable sectors fails (each of them counted). One that stops short gives
    // the bytes before the first of them; the read from there on (as a reader of the system's
    // files makes it) fails.
    const size_t before = Disk->ShortReads && *bad > first ? static_cast<size_t>(*bad * 512 - Offset) : 0;
    ++Disk->FailedReads;
    ++Disk->FailedTouches[*bad];
    Disk->BytesRead += before;
    std::memset(out + before, 0, Length - before);
    return before;
  }
  uint64_t Length() const override { return Disk->Bytes->size(); }
  void Advise(TReadPattern Pattern) override {
    std::lock_guard<std::mutex> hold(Disk->Lock);
    Disk->Advice.push_back(Pattern);
  }

private:
  std::shared_ptr<TFailingDisk> Disk;
};

// Where the held reads of a slow area wait until the test lets them go (at the latest after two
// minutes, so that a test that never lets them go ends all the same).
class TReadGate {
public:
  ~TReadGate() { Release(); }
  void Wait() {
    std::unique_lock<std::mutex> hold(Lock);
    ++Waiting;
    Reader = std::this_thread::get_id();
    TimedOut = !Changed.wait_for(hold, std::chrono::seconds(120), [&] { return Open; });
    --Waiting;
  }
  void Release() {
    std::lock_guard<std::mutex> hold(Lock);
    Open = true;
    Changed.notify_all();
  }
  // A read waits here now.
  bool Held() {
    std::lock_guard<std::mutex> hold(Lock);
    return Waiting > 0;
  }
  bool TimedOut = false;
  std::thread::id Reader;  // the thread of the last read that waited

private:
  std::mutex Lock;
  std::condition_variable Changed;
  bool Open = false;
  int Waiting = 0;
};
