// The MIDI driver on files written by the fixture script and on crafted track lengths.
#include <gtest/gtest.h>

#include "recognition/multimedia/midi.h"
#include "media.h"

namespace {

TEST(MIDIDriver, Identity) {
  TMIDIDriver d;
  EXPECT_EQ(d.Info.Name, "MIDI Driver");
  EXPECT_EQ(d.Info.Description, "Musical Instrument Digital Interface file");
  EXPECT_EQ(d.Info.ExtensionList, "mid;midi");
  EXPECT_EQ(d.Info.ImageIndex, 34);
}

TEST(MIDIDriver, Files) {
  struct TCase {
    const char* File;
    const char* Format;
    const char* Tracks;
  };
  const TCase cases[] = {{"midi-format0.mid", "Single-track", "1"},
                         {"midi-format1.mid", "Multiple tracks, synchronous", "3"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::vector<uint8_t> b = Media(c.File);
    TDriverRun<TMIDIDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ExpectMayMatchAgrees<TMIDIDriver>(b, c.File);
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, r.Size());
    EXPECT_FALSE(r.Driver.Damaged);
    EXPECT_EQ(r.Detail("Format"), c.Format);
    EXPECT_EQ(r.Detail("Tracks"), c.Tracks);
    // Followed by other data (the rest of a cluster, the next file): the file still ends
    // behind its last track, whether a whole foreign head follows or only a few bytes.
    for (size_t extra : {3u, 8u, 100u}) {
      std::vector<uint8_t> more = b;
      more.resize(b.size() + extra, 0x5A);
      TDriverRun<TMIDIDriver> m(more);
      ASSERT_TRUE(m.Analyse());
      EXPECT_EQ(m.Driver.FoundSize, r.Size()) << extra;
    }
  }
}

TEST(MIDIDriver, TrackCountsAndLengths) {
  const std::vector<uint8_t> b = Media("midi-format1.mid");
  ASSERT_GE(b.size(), 22u);
  // One track fewer than declared: damaged, still found.
  std::vector<uint8_t> fewer = b;
  fewer[11] = 4;
  fewer[9] = 7;  // format 7: no format detail
  TDriverRun<TMIDIDriver> f(fewer);
  ASSERT_TRUE(f.Analyse());
  EXPECT_TRUE(f.Driver.Damaged);
  EXPECT_EQ(f.Driver.Details.ValueOf("Format"), "");
  EXPECT_EQ(f.Detail("Tracks"), "4");
  // A track length of 2^31 and more moves the walk forward, not back.
  for (uint32_t length : {0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> huge = b;
    PutBE32(huge, 18, length);
    TDriverRun<TMIDIDriver> h(huge);
    ASSERT_TRUE(h.Analyse()) << length;
    EXPECT_EQ(h.Driver.FoundSize, 14 + 8 + int64_t{length}) << length;
    EXPECT_TRUE(h.Driver.Damaged) << length;
  }
  TDriverRun<TMIDIDriver> wrongLength(Truncated(b, 13));
  EXPECT_FALSE(wrongLength.Identify());
  std::vector<uint8_t> seven = b;
  seven[7] = 7;
  TDriverRun<TMIDIDriver> s(seven);
  EXPECT_FALSE(s.Identify());
}

}  // namespace
