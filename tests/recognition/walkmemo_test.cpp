// The walk memo of the QuickTime, MIDI and ASF drivers, as a sweep uses it: a window on a
// volume's bytes at every sector in turn, with the stream's record of scans. On volumes with a
// header in every sector, and with real files among the crafted heads, every candidate gets
// exactly the answer a walk without memo gives, while the bytes read stay linear in the
// number of candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "multimedia/media.h"
#include "recognition/multimedia/asf.h"
#include "recognition/multimedia/midi.h"
#include "recognition/multimedia/mov.h"
#include "volume/stream.h"

namespace {

// A window on a volume from Origin on, as the sweep hands to drivers: it keeps one record of
// scans per key in volume positions, growing while records follow on, as the sweep's does.
class TVolumeWindow : public TStream {
public:
  explicit TVolumeWindow(const std::vector<uint8_t>& Volume) : Volume(Volume) {}
  void Place(int64_t At, int64_t Window) {
    Origin = At;
    Length = std::min<int64_t>(Window, static_cast<int64_t>(Volume.size()) - At);
    Pos = 0;
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0 || Pos < 0 || Pos >= Length) return 0;
    const int64_t n = std::min(Count, Length - Pos);
    std::memcpy(Buffer, Volume.data() + Origin + Pos, static_cast<size_t>(n));
    Pos += n;
    BytesRead += n;
    return n;
  }
  int64_t Size() const override { return Length; }
  int64_t KnownClean(uint64_t Key, int64_t P) override {
    const int64_t at = Origin + P;
    for (const TRun& r : Runs)
      if (r.Key == Key && r.From <= at && at < r.To) return r.To - Origin;
    return P;
  }
  void MarkClean(uint64_t Key, int64_t From, int64_t To) override {
    if (To <= From) return;
    const int64_t from = Origin + From, to = Origin + To;
    for (TRun& r : Runs)
      if (r.Key == Key) {
        if (r.From <= from && from <= r.To)
          r.To = std::max(r.To, to);
        else
          r = {Key, from, to};
        return;
      }
    Runs.push_back({Key, from, to});
  }
  int64_t BytesRead = 0;

private:
  struct TRun {
    uint64_t Key;
    int64_t From, To;
  };
  const std::vector<uint8_t>& Volume;
  int64_t Origin = 0, Length = 0;
  std::vector<TRun> Runs;
};

struct TResult {
  bool Ok;
  int64_t Size;
  bool Damaged;
  std::vector<std::string> Names, Values;
  bool operator==(const TResult& O) const {
    return Ok == O.Ok && Size == O.Size && Damaged == O.Damaged && Names == O.Names && Values == O.Values;
  }
};

TResult Run(TFileDriver& D, TStream& S) {
  D.Stream = &S;
  S.SetPosition(0);
  TResult r;
  r.Ok = D.Analyse(true);
  r.Size = D.FoundSize;
  r.Damaged = D.Damaged;
  r.Names = D.Details.Names;
  r.Values = D.Details.Values;
  return r;
}

// Sweeps Volume sector by sector with a driver of type D: every candidate that D identifies is
// analysed through the window (memo at work) and through a copy of the window's bytes (a
// fresh driver, no memo); the answers must agree. Gives the candidates and the bytes read.
template <class D>
std::pair<int64_t, int64_t> Sweep(const std::vector<uint8_t>& Volume) {
  D swept, plain;
  swept.Info.Selected = plain.Info.Selected = true;
  TVolumeWindow w(Volume);
  int64_t candidates = 0, read = 0;
  for (int64_t at = 0; at + 512 <= static_cast<int64_t>(Volume.size()); at += 512) {
    w.Place(at, swept.Info.MaxSize);
    swept.Stream = &w;
    if (!swept.Identify(false)) continue;
    ++candidates;
    const int64_t before = w.BytesRead;
    const TResult got = Run(swept, w);
    read += w.BytesRead - before;
    TMemoryStream copy(std::vector<uint8_t>(Volume.begin() + at, Volume.begin() + at + w.Size()));
    const TResult expected = Run(plain, copy);
    EXPECT_TRUE(got == expected) << "candidate at " << at << ": size " << got.Size << ", expected "
                                 << expected.Size;
    if (!(got == expected)) break;
  }
  return {candidates, read};
}

std::vector<uint8_t> BE32(uint32_t V) {
  return {static_cast<uint8_t>(V >> 24), static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 8),
          static_cast<uint8_t>(V)};
}

// Puts Bytes at At, growing the volume when needed.
void Put(std::vector<uint8_t>& V, size_t At, const std::vector<uint8_t>& Bytes) {
  if (V.size() < At + Bytes.size()) V.resize(At + Bytes.size());
  std::copy(Bytes.begin(), Bytes.end(), V.begin() + static_cast<std::ptrdiff_t>(At));
}

std::vector<uint8_t> Text(const std::string& S) { return {S.begin(), S.end()}; }

constexpr size_t VolumeBytes = 1 << 20;

// A QuickTime atom head in every sector, each atom one sector long; every fourth is a "moov"
// with a movie header, the rest "mdat"; a real movie in the middle.
std::vector<uint8_t> MovieVolume() {
  std::vector<uint8_t> v(VolumeBytes, 0);
  for (size_t s = 0; s < VolumeBytes / 512; ++s) {
    const size_t at = s * 512;
    Put(v, at, BE32(512));
    Put(v, at + 4, Text(s % 4 == 3 ? "moov" : "mdat"));
    if (s % 4 == 3) {
      Put(v, at + 8, BE32(108));
      Put(v, at + 12, Text("mvhd"));
      Put(v, at + 8 + 20, BE32(600));
      Put(v, at + 8 + 24, BE32(static_cast<uint32_t>(s)));
    }
  }
  Put(v, 300 * 512, Media("mov-noftyp.mov"));
  return v;
}

// MThd in every sector, followed by a track chunk that reaches to the next sector's track
// chunk; a real file in the middle, and an odd chunk length further on.
std::vector<uint8_t> MidiVolume() {
  std::vector<uint8_t> v(VolumeBytes, 0);
  for (size_t s = 0; s < VolumeBytes / 512; ++s) {
    const size_t at = s * 512;
    Put(v, at, Text("MThd"));
    Put(v, at + 4, {0, 0, 0, 6, 0, 1, 0, 3, 0, 96});
    Put(v, at + 14, Text("MTrk"));
    Put(v, at + 18, BE32(s == 1500 ? 1000 : 504));
  }
  Put(v, 700 * 512, Media("midi-format1.mid"));
  return v;
}

// An ASF header object in every sector, each one sector long, every third a data object; a
// real file in the middle.
std::vector<uint8_t> AsfVolume() {
  const std::vector<uint8_t> real = Media("asf-ffmpeg.wma");
  std::vector<uint8_t> header(real.begin(), real.begin() + 16);
  std::vector<uint8_t> data = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  std::vector<uint8_t> v(VolumeBytes, 0);
  for (size_t s = 0; s < VolumeBytes / 512; ++s) {
    const size_t at = s * 512;
    Put(v, at, s % 3 == 2 ? data : header);
    Put(v, at + 16, {0x00, 0x02, 0, 0, 0, 0, 0, 0});
  }
  Put(v, 900 * 512, real);
  return v;
}

TEST(WalkMemo, EveryCandidateGetsTheWalksAnswerInLinearTime) {
  struct TCase {
    const char* What;
    std::function<std::pair<int64_t, int64_t>()> Sweep;
  };
  const TCase cases[] = {
      {"QuickTime", [] { return Sweep<TMOVDriver>(MovieVolume()); }},
      {"MIDI", [] { return Sweep<TMIDIDriver>(MidiVolume()); }},
      {"ASF", [] { return Sweep<TASFDriver>(AsfVolume()); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const auto [candidates, read] = c.Sweep();
    EXPECT_GT(candidates, 1000);
    // A walk over the whole volume from every candidate would read thousands of heads each.
    EXPECT_LT(read, candidates * 1024) << read / std::max<int64_t>(candidates, 1) << " bytes a candidate";
  }
}

}  // namespace
