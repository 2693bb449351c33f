// The QuickTime driver on movies from ffmpeg (which start with "ftyp") and on crafted atoms.
#include <gtest/gtest.h>

#include "recognition/multimedia/mov.h"
#include "media.h"

namespace {

std::vector<uint8_t> Atom(const std::string& Type, uint32_t Size, size_t Bytes = 0) {
  std::vector<uint8_t> a;
  PutBE32(a, 0, Size);
  PutText(a, 4, Type);
  a.resize(std::max<size_t>(8, Bytes ? Bytes : Size));
  return a;
}

// A "moov" atom whose first child is a movie header with the given times and duration.
std::vector<uint8_t> Moov(uint32_t Created, uint32_t Modified, uint32_t Scale, uint32_t Duration) {
  std::vector<uint8_t> m = Atom("moov", 8 + 108);
  PutBE32(m, 8, 108);
  PutText(m, 12, "mvhd");
  PutBE32(m, 8 + 12, Created);
  PutBE32(m, 8 + 16, Modified);
  PutBE32(m, 8 + 20, Scale);
  PutBE32(m, 8 + 24, Duration);
  return m;
}

TEST(MOVDriver, Identity) {
  TMOVDriver d;
  EXPECT_EQ(d.Info.Name, "MOV Driver");
  EXPECT_EQ(d.Info.ShortName, "Mov");
  EXPECT_EQ(d.Info.Description, "MOV Multimedia file (Quicktime)");
  // Every name the files of this layout carry is theirs: a deleted clip.mp4 keeps its name.
  EXPECT_EQ(d.Info.ExtensionList, "mov;qt;mp4;m4a;m4v;3gp;3g2");
  EXPECT_EQ(d.Info.ImageIndex, 33);
  EXPECT_EQ(d.Category, dcMultimedia);
}

// Movies written one after the other, as a camera writes them: each ends where the next file's
// "ftyp" begins.
TEST(MOVDriver, AMovieEndsWhereTheNextFilesTypeAtomBegins) {
  std::vector<unsigned char> a = FixtureBytes("sizes/iso-ffmpeg.mp4"), b = FixtureBytes("sizes/iso-ffmpeg.m4a");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  std::vector<uint8_t> both(a.begin(), a.end());
  both.insert(both.end(), b.begin(), b.end());
  TDriverRun<TMOVDriver> r(both);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(a.size()));
  EXPECT_EQ(r.Driver.Info.Extension, "mp4");
}

// Every movie written since 2001 begins with "ftyp", as do MP4, M4A and 3GP files of the same
// layout: the whole file is taken, and its major brand gives the extension.
TEST(MOVDriver, FilesBeginningWithFtyp) {
  struct TCase {
    const char* Sample;
    const char* Extension;
  };
  for (const TCase& c : {TCase{"multimedia/mov-ffmpeg.mov", "mov"},
                         TCase{"multimedia/mov-ffmpeg-moovfirst.mov", "mov"},
                         TCase{"sizes/iso-ffmpeg.mp4", "mp4"}, TCase{"sizes/iso-ffmpeg.m4a", "m4a"},
                         TCase{"sizes/iso-ffmpeg.3gp", "mp4"}}) {
    SCOPED_TRACE(c.Sample);
    std::vector<unsigned char> raw = FixtureBytes(c.Sample);
    ASSERT_FALSE(raw.empty());
    std::vector<uint8_t> b(raw.begin(), raw.end());
    const int64_t size = static_cast<int64_t>(b.size());
    b.resize(b.size() + 4096, 0);  // free space behind it
    TDriverRun<TMOVDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, size);
    EXPECT_FALSE(r.Driver.Damaged);
    EXPECT_EQ(r.Driver.Info.Extension, c.Extension);
    EXPECT_NE(r.Detail("Duration"), "");
    ExpectMayMatchAgrees<TMOVDriver>(b, c.Sample);
  }
  // The extension is decided for each file: a movie without "ftyp" after an MP4 file is a mov.
  std::vector<unsigned char> raw = FixtureBytes("sizes/iso-ffmpeg.mp4");
  TDriverRun<TMOVDriver> r(std::vector<uint8_t>(raw.begin(), raw.end()));
  ASSERT_TRUE(r.Analyse());
  ASSERT_EQ(r.Driver.Info.Extension, "mp4");
  TMemoryStream old(Media("mov-noftyp.mov"));
  r.Driver.Stream = &old;
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.Info.Extension, "mov");
}

TEST(MOVDriver, MovieWithoutFtyp) {
  const std::vector<uint8_t> b = Media("mov-noftyp.mov");
  TDriverRun<TMOVDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, r.Size());
  EXPECT_FALSE(r.Driver.Damaged);
  EXPECT_EQ(r.Detail("Duration"), "0.5");
  EXPECT_EQ(r.Detail("Creation Time").substr(0, 3), "01-");
  EXPECT_NE(r.Detail("Creation Time").find("1904  12:00 AM"), std::string::npos);
  ExpectMayMatchAgrees<TMOVDriver>(b, "no ftyp");
}

TEST(MOVDriver, FirstAtom) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool Identified;
  };
  std::vector<uint8_t> wideMdat = Atom("wide", 8);
  Append(wideMdat, Atom("mdat", 16));
  std::vector<uint8_t> wideFree = Atom("wide", 8);
  Append(wideFree, Atom("free", 16));
  const TCase cases[] = {
      {"moov", Atom("moov", 16), true},
      {"mdat", Atom("mdat", 16), true},
      {"wide then mdat", wideMdat, true},
      {"wide then free", wideFree, false},
      {"free", Atom("free", 16), false},
      {"ftyp", Atom("ftyp", 16), true},
      {"too short", Truncated(Atom("moov", 16), 7), false},
  };
  for (const TCase& c : cases) {
    TDriverRun<TMOVDriver> r(c.Bytes);
    EXPECT_EQ(r.Identify(), c.Identified) << c.What;
    ExpectMayMatchAgrees<TMOVDriver>(c.Bytes, c.What);
  }
}

TEST(MOVDriver, Walk) {
  // moov with a movie header, then mdat: the whole file, undamaged, with its details.
  std::vector<uint8_t> b = Moov(3600 * 24 * 366, 60, 600, 1500);
  Append(b, Atom("mdat", 40));
  TDriverRun<TMOVDriver> whole(b);
  ASSERT_TRUE(whole.Analyse());
  EXPECT_EQ(whole.Driver.FoundSize, static_cast<int64_t>(b.size()));
  EXPECT_FALSE(whole.Driver.Damaged);
  EXPECT_EQ(whole.Detail("Duration"), "2.5");
  EXPECT_NE(whole.Detail("Creation Time").find("1905  12:00 AM"), std::string::npos);
  EXPECT_NE(whole.Detail("Last Modified").find("1904  12:01 AM"), std::string::npos);

  // Followed by data of another kind: the walk ends before it.
  std::vector<uint8_t> more = b;
  Append(more, Atom("junk", 64));
  TDriverRun<TMOVDriver> foreign(more);
  ASSERT_TRUE(foreign.Analyse());
  EXPECT_EQ(foreign.Driver.FoundSize, static_cast<int64_t>(b.size()));

  // A 64-bit size (1) ends the walk at the atom before it; as the first atom there is nothing.
  std::vector<uint8_t> large = b;
  Append(large, Atom("free", 1, 24));
  TDriverRun<TMOVDriver> l(large);
  ASSERT_TRUE(l.Analyse());
  EXPECT_EQ(l.Driver.FoundSize, static_cast<int64_t>(b.size()));
  TDriverRun<TMOVDriver> first(Atom("mdat", 1, 24));
  EXPECT_TRUE(first.Identify());
  EXPECT_FALSE(first.Analyse());

  // mdat alone is damaged; an atom past the end is not counted, but the movie's details are.
  TDriverRun<TMOVDriver> alone(Atom("mdat", 32));
  ASSERT_TRUE(alone.Analyse());
  EXPECT_TRUE(alone.Driver.Damaged);
  std::vector<uint8_t> cut = Atom("mdat", 32);
  Append(cut, Truncated(Moov(0, 0, 10, 20), 60));
  TDriverRun<TMOVDriver> c(cut);
  ASSERT_TRUE(c.Analyse());
  EXPECT_EQ(c.Driver.FoundSize, 32);
  EXPECT_EQ(c.Detail("Duration"), "2");

  // A compressed movie.
  std::vector<uint8_t> cmov = Atom("moov", 64);
  PutBE32(cmov, 8, 40);
  PutText(cmov, 12, "cmov");
  TDriverRun<TMOVDriver> cm(cmov);
  ASSERT_TRUE(cm.Analyse());
  EXPECT_EQ(cm.Detail("Format"), "Compressed Movie");
}

}  // namespace
