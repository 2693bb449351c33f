// The logical disk on a failing medium: a read that fails costs only its unreadable sectors, and
// each of them is asked for twice at most (a source that stops short before one tells it at
// once); what was learnt holds while the drive is open. A stop gives up the reading again of a
// failed piece. A read the system does not hold is made on a thread of its own while the caller
// serves the window, and given up when its work is stopped; a read asked for meanwhile (by a
// handler of the window) is made at once and leaves the cache alone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "platform/bytes.h"
#include "platform/drives.h"
#include "support/failingdevice.h"
#include "volume/host.h"
#include "volume/logical.h"

namespace {

constexpr uint64_t Sectors = 8192;  // 4 MiB

// Every sector holds its own number in each of its 128 words.
std::shared_ptr<const std::vector<uint8_t>> NumberedSectors() {
  auto bytes = std::make_shared<std::vector<uint8_t>>(Sectors * 512);
  for (uint64_t s = 0; s < Sectors; ++s)
    for (int w = 0; w < 128; ++w)
      for (int b = 0; b < 4; ++b) (*bytes)[s * 512 + w * 4 + b] = static_cast<uint8_t>((s + 1) >> (8 * b));
  return bytes;
}

bool Holds(const uint8_t* Data, uint64_t Sector) {
  for (int w = 0; w < 128; ++w)
    if (GetLE32(Data + w * 4) != Sector + 1) return false;
  return true;
}

bool Zeros(const uint8_t* Data) {
  for (int i = 0; i < 512; ++i)
    if (Data[i]) return false;
  return true;
}

// The window's side: whether reads are waited for while it is served, what a pump does, and the
// stop request.
class TWindowHost : public THostSink {
public:
  TWindowHost() {
    SetHost(this);
    SetPumpInterval(0);
  }
  ~TWindowHost() override {
    SetHost(nullptr);
    SetPumpInterval(30);
  }
  bool WaitsForReads() const override { return Waits; }
  bool ReadsWanted() const override { return !Stop && (!StopWhen || !StopWhen()); }
  void ProcessMessages() override {
    ++Pumps;
    MostWaiting = std::max(MostWaiting, ReadsWaiting());
    if (OnPump) OnPump(Pumps);
  }
  bool Waits = false;
  bool Stop = false;
  std::function<bool()> StopWhen;
  std::function<void(int)> OnPump;
  int Pumps = 0;
  int MostWaiting = 0;
};

class FailingDiskTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseMappedDrivesOnly();
    Medium = TFailingDisk::Of(NumberedSectors());
    MapDriveDevice("0", [this] { return std::make_unique<TFailingDevice>(Medium); });
  }
  void TearDown() override { ClearDriveMappings(); }
  void OpenDisk() {
    Disk = std::make_unique<TLogicalDisk>();
    Disk->Open("0");
    ASSERT_EQ(Disk->TotalSectors, static_cast<int64_t>(Sectors));
    Medium->Forget();
  }
  // Reads the whole medium as the sweep does (a sector at a time, through the cache) and as a
  // save does (long reads past it); every sector must hold its number but the unreadable ones,
  // which are zeros and known.
  void ReadAll(bool ThroughCache) {
    std::vector<uint8_t> buf(256 * 512);
    for (uint64_t s = 0; s < Sectors;) {
      const uint32_t n = ThroughCache ? 1 : 256;
      const bool ok = ThroughCache ? Disk->ReadSectors(s, n, buf.data()) : Disk->ReadSectorsDirect(s, n, buf.data());
      bool anyBad = false;
      for (uint32_t i = 0; i < n; ++i) {
        const bool bad = Medium->Bad.count(s + i) > 0;
        anyBad = anyBad || bad;
        EXPECT_TRUE(bad ? Zeros(buf.data() + i * 512) : Holds(buf.data() + i * 512, s + i)) << s + i;
      }
      EXPECT_EQ(ok, !anyBad) << s;
      s += n;
    }
    EXPECT_EQ(Disk->UnreadableSectors(0, Sectors), std::vector<uint64_t>(Medium->Bad.begin(), Medium->Bad.end()));
  }
  std::shared_ptr<TFailingDisk> Medium;
  std::unique_ptr<TLogicalDisk> Disk;
};

TEST_F(FailingDiskTest, OnlyTheUnreadableSectorsAreLostAndEachIsAskedForTwiceAtMost) {
  struct TCase {
    const char* What;
    std::set<uint64_t> Bad;
    bool ShortReads;
  };
  std::set<uint64_t> spread;
  for (uint64_t s = 37; s < Sectors; s += 331) spread.insert(s);
  const TCase cases[] = {
      {"one sector", {1000}, false},
      {"two side by side", {2047, 2048}, false},
      {"several in one piece", {4100, 4103, 4200, 4351}, false},
      {"the first and the last sector", {0, Sectors - 1}, false},
      {"spread over the medium", spread, false},
      {"spread over a medium that stops short", spread, true},
  };
  for (const TCase& c : cases) {
    for (const bool throughCache : {true, false}) {
      SCOPED_TRACE(std::string(c.What) + (throughCache ? ", through the cache" : ", in long reads"));
      Medium->Bad = c.Bad;
      Medium->ShortReads = c.ShortReads;
      OpenDisk();
      ReadAll(throughCache);
      EXPECT_LE(Medium->MostTouches(), c.ShortReads ? 1 : 2);
      // The good sectors around each bad one are read in a few reads: no more than the sectors
      // of one failed piece again for each, and the pieces of 32 sectors of a failing medium.
      const size_t clean = throughCache ? Sectors / 32 : Sectors / 256;
      EXPECT_LE(Medium->ReadCount(), clean + (Sectors / 32) + c.Bad.size() * (c.ShortReads ? 2 : 256));
      // A second pass asks for none of them again.
      Medium->Forget();
      ReadAll(throughCache);
      EXPECT_EQ(Medium->Failed(), 0u);
    }
  }
}

// From its first failed read on, the medium is told that it fails (a source that can reads it
// past the system's cache and without reading ahead, which would ask for the bad sectors again),
// whatever the searches say of how they read it next.
TEST_F(FailingDiskTest, AFailingMediumIsToldSoAndStaysSo) {
  Medium->Bad = {1020};
  OpenDisk();
  Disk->SetReadPattern(rpSequential);
  std::vector<uint8_t> buf(512);
  ASSERT_TRUE(Disk->ReadSectors(100, 1, buf.data()));
  EXPECT_EQ(Medium->Advice.back(), rpSequential);
  EXPECT_FALSE(Disk->ReadSectors(1020, 1, buf.data()));
  EXPECT_EQ(Medium->Advice.back(), rpFailing);
  {
    TReadPatternScope scattered(*Disk, rpScattered);
    EXPECT_EQ(Medium->Advice.back(), rpFailing);
  }
  EXPECT_EQ(Medium->Advice.back(), rpFailing);
  EXPECT_EQ(Disk->ReadPattern(), rpSequential);
}

// A source that stops a read short before its first unreadable sector tells which one it is:
// the rest of the read goes on after it, and the sector is asked for once.
TEST_F(FailingDiskTest, ASourceThatStopsShortTellsTheBadSectorAtOnce) {
  Medium->Bad = {1100, 1170};
  Medium->ShortReads = true;
  OpenDisk();
  std::vector<uint8_t> buf(256 * 512);
  EXPECT_FALSE(Disk->ReadSectorsDirect(1000, 256, buf.data()));
  for (uint64_t s = 1000; s < 1256; ++s)
    EXPECT_TRUE(Medium->Bad.count(s) ? Zeros(&buf[(s - 1000) * 512]) : Holds(&buf[(s - 1000) * 512], s)) << s;
  EXPECT_EQ(Medium->Reads,
            (std::vector<std::pair<uint64_t, uint64_t>>{{1000, 256}, {1101, 32}, {1133, 32}, {1165, 32},
                                                        {1171, 32}, {1203, 32}, {1235, 21}}));
  EXPECT_EQ(Medium->FailedTouches, (std::map<uint64_t, int>{{1100, 1}, {1170, 1}}));
}

// A stop asked for while a failed piece is read again sector by sector gives up the rest: the
// read answers stopped, with zeros, and nothing is taken as unreadable that was not found so.
TEST_F(FailingDiskTest, AStopGivesUpTheReadingAgainOfAFailedPiece) {
  TWindowHost host;
  Medium->Bad = {1020};
  OpenDisk();
  host.StopWhen = [this] { return Medium->ReadCount() >= 4; };
  std::vector<uint8_t> buf(512, 0xCC);
  EXPECT_FALSE(Disk->ReadSectors(1000, 1, buf.data()));
  EXPECT_TRUE(Disk->ReadWasStopped());
  EXPECT_EQ(Medium->ReadCount(), 4u);  // the window, then three sectors of it
  EXPECT_EQ(Disk->UnreadableTotal(), 0u);
  // Nothing of the stopped read serves later ones.
  host.StopWhen = nullptr;
  ASSERT_TRUE(Disk->ReadSectors(1000, 1, buf.data()));
  EXPECT_TRUE(Holds(buf.data(), 1000));
  EXPECT_EQ(Disk->UnreadableSectors(0, Sectors), std::vector<uint64_t>{1020});
}

// A read the system does not hold is made on another thread, and the window is served while it
// is waited for, however long it takes: here it is answered only after the window was served
// three times.
TEST_F(FailingDiskTest, ASlowReadIsWaitedForWhileTheWindowIsServed) {
  TWindowHost host;
  host.Waits = true;
  TReadGate gate;
  host.OnPump = [&](int Pumps) {
    if (Pumps == 3) gate.Release();
  };
  // Held from the open on: the drive map reads the source's first sectors to tell a disk from a
  // volume, before any window is there to serve.
  OpenDisk();
  Medium->Held = {{0, Sectors}};
  Medium->Hold = [&](uint64_t, uint64_t) { gate.Wait(); };
  std::vector<uint8_t> buf(512);
  ASSERT_TRUE(Disk->ReadSectors(100, 1, buf.data()));
  EXPECT_FALSE(gate.TimedOut);
  EXPECT_TRUE(Holds(buf.data(), 100));
  EXPECT_GE(host.Pumps, 3);
  EXPECT_EQ(host.MostWaiting, 1);
  EXPECT_EQ(ReadsWaiting(), 0);
  EXPECT_NE(gate.Reader, std::this_thread::get_id());
}

// Stopped while it is waited for, the read is given up at once, without waiting for the medium:
// the medium is still answering it when the read has returned. Nothing of it is kept.
TEST_F(FailingDiskTest, AWaitedReadIsGivenUpWhenItsWorkIsStopped) {
  TWindowHost host;
  host.Waits = true;
  TReadGate gate;
  Medium->Held = {{100, 200}};
  Medium->Hold = [&](uint64_t, uint64_t) { gate.Wait(); };
  host.OnPump = [&](int Pumps) {
    if (Pumps == 2) host.Stop = true;
  };
  OpenDisk();
  std::vector<uint8_t> buf(512, 0xCC);
  EXPECT_FALSE(Disk->ReadSectors(100, 1, buf.data()));
  EXPECT_TRUE(Disk->ReadWasStopped());
  EXPECT_TRUE(Zeros(buf.data()));
  EXPECT_TRUE(gate.Held());
  EXPECT_EQ(ReadsWaiting(), 0);
  // The work goes on: the next read comes after the one given up, and nothing of that is kept.
  host.Stop = false;
  host.OnPump = [&](int) { gate.Release(); };
  ASSERT_TRUE(Disk->ReadSectors(101, 1, buf.data()));
  EXPECT_TRUE(Holds(buf.data(), 101));
  EXPECT_EQ(Disk->UnreadableTotal(), 0u);
}

// A read asked for while another of the same disk is waited for comes from a handler of the
// window: it is made at once, past the cache, which the read under way goes on to fill.
TEST_F(FailingDiskTest, AReadAskedForMeanwhileIsMadeAtOnceAndLeavesTheCacheAlone) {
  TWindowHost host;
  host.Waits = true;
  TReadGate gate;
  Medium->Held = {{100, 132}};
  Medium->Hold = [&](uint64_t, uint64_t) { gate.Wait(); };
  std::vector<uint8_t> inner(512);
  bool innerRead = false;
  host.OnPump = [&](int Pumps) {
    if (Pumps != 2) return;
    innerRead = Disk->ReadSectors(3000, 1, inner.data());
    gate.Release();
  };
  OpenDisk();
  std::vector<uint8_t> buf(512);
  ASSERT_TRUE(Disk->ReadSectors(100, 1, buf.data()));
  EXPECT_TRUE(Holds(buf.data(), 100));
  EXPECT_TRUE(innerRead);
  EXPECT_TRUE(Holds(inner.data(), 3000));
  // The window of the outer read is the one the cache holds.
  const size_t reads = Medium->ReadCount();
  ASSERT_TRUE(Disk->ReadSectors(131, 1, buf.data()));
  EXPECT_TRUE(Holds(buf.data(), 131));
  EXPECT_EQ(Medium->ReadCount(), reads);
}

}  // namespace
