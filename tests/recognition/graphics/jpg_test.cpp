// The JPEG driver: JFIF files from cjpeg and ImageMagick, Exif files from exiftool in both byte
// orders, and hand-built segments for the marker walk's corner cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/graphics/jpg.h"
#include "../samples.h"

namespace {

struct Segment {
  uint8_t code;
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> Bytes(const std::string& S) { return {S.begin(), S.end()}; }

// FF D8, the segments, a start of scan, a little scan data and FF D9.
std::vector<uint8_t> Jpeg(const std::vector<Segment>& Segments, bool WithEnd = true) {
  std::vector<uint8_t> out = {0xFF, 0xD8};
  auto add = [&](uint8_t code, const std::vector<uint8_t>& p) {
    const size_t len = p.size() + 2;
    out.insert(out.end(), {0xFF, code, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
    out.insert(out.end(), p.begin(), p.end());
  };
  for (const Segment& s : Segments) add(s.code, s.payload);
  add(0xDA, {1, 1, 0, 0, 63, 0});
  for (int i = 0; i < 40; ++i) out.push_back(static_cast<uint8_t>(i * 7));
  if (WithEnd) out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

std::vector<uint8_t> Jfif(uint8_t Major = 1, uint8_t Minor = 2, uint8_t ThumbW = 0,
                          uint8_t ThumbH = 0) {
  return {'J', 'F', 'I', 'F', 0, Major, Minor, 0, 0, 1, 0, 1, ThumbW, ThumbH};
}

std::vector<uint8_t> Frame(uint16_t Height, uint16_t Width, uint8_t Components) {
  return {8, static_cast<uint8_t>(Height >> 8), static_cast<uint8_t>(Height),
          static_cast<uint8_t>(Width >> 8), static_cast<uint8_t>(Width), Components};
}

struct Tag {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::string text;  // placed in the data area; the value field points at it
};

// "Exif\0\0", a TIFF header and IFD0 with the given entries (N written as given).
std::vector<uint8_t> Exif(bool Big, const std::vector<Tag>& Tags, int N = -1) {
  std::vector<uint8_t> t;
  auto put16 = [&](uint16_t v) {
    if (Big) t.insert(t.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    else t.insert(t.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  };
  auto put32 = [&](uint32_t v) {
    if (Big) { put16(static_cast<uint16_t>(v >> 16)); put16(static_cast<uint16_t>(v)); }
    else { put16(static_cast<uint16_t>(v)); put16(static_cast<uint16_t>(v >> 16)); }
  };
  t.insert(t.end(), Big ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
  put16(42);
  put32(8);
  put16(static_cast<uint16_t>(N < 0 ? Tags.size() : N));
  uint32_t data = static_cast<uint32_t>(8 + 2 + 12 * Tags.size() + 4);
  std::vector<uint8_t> area;
  for (const Tag& g : Tags) {
    put16(g.tag);
    put16(g.type);
    put32(g.count);
    if (g.type == 2 && g.count <= 4) {  // a short text sits in the entry itself
      std::string inside = g.text;
      inside.resize(4, '\0');
      t.insert(t.end(), inside.begin(), inside.end());
      continue;
    }
    put32(data + static_cast<uint32_t>(area.size()));
    area.insert(area.end(), g.text.begin(), g.text.end());
  }
  put32(0);
  t.insert(t.end(), area.begin(), area.end());
  std::vector<uint8_t> p = {'E', 'x', 'i', 'f', 0, 0};
  p.insert(p.end(), t.begin(), t.end());
  return p;
}

TEST(JPGDriver, IdentityAndSubDrivers) {
  TJPGDriver d;
  EXPECT_EQ(d.Info.Name, "JPEG Driver");
  EXPECT_EQ(d.Info.ShortName, "JPG");
  EXPECT_EQ(d.Info.ExtensionList, "jpg;jpeg");
  EXPECT_EQ(d.Info.MaxSize, 5242880);
  EXPECT_EQ(d.Info.ImageIndex, 41);
  EXPECT_EQ(d.SubIndex, 1);
  ASSERT_EQ(d.SubDriverCount(), 2);
  EXPECT_EQ(d.SubDriver(1)->Info.Name, "JPEG Driver");
  EXPECT_EQ(d.SubDriver(1)->Info.ShortName, "JPEG");
  EXPECT_EQ(d.SubDriver(2)->Info.Name, "JPEG Camera Driver");
  EXPECT_EQ(d.SubDriver(2)->Info.ShortName, "JPEG Digital Camera");
  EXPECT_EQ(d.SubDriver(2)->Info.Description, "JPEG Digital Camera file [EXIF format]");
  EXPECT_EQ(d.SubDriver(2)->Info.ImageIndex, 45);
  EXPECT_TRUE(d.SubDriver(2)->StreamNames.empty());
}

TEST(JPGDriver, JfifFiles) {
  struct Case {
    const char* file;
    const char* color;
    const char* comment;
  } cases[] = {
      // The comment "made by cjpeg" loses its last letter: at most Count - 1 bytes are read.
      {"jfif-cjpeg.jpg", "24-bit (YCbCr)", "made by cjpe"},
      {"jfif-im-grey.jpg", "Greyscale", ""},
  };
  for (const Case& c : cases) {
    TDriverRun<TJPGDriver> r(Sample(c.file));
    ASSERT_TRUE(r.Identify()) << c.file;
    ASSERT_TRUE(r.Analyse()) << c.file;
    EXPECT_EQ(r.Driver.FoundSize, r.Size()) << c.file;
    EXPECT_EQ(r.Driver.SubIndex, 1) << c.file;
    EXPECT_EQ(r.Driver.Info.ShortName, "JPEG") << c.file;
    EXPECT_EQ(r.Detail("Version"), "JFIF:1.1") << c.file;
    EXPECT_EQ(r.Detail("Height"), "48") << c.file;
    EXPECT_EQ(r.Detail("Width"), "64") << c.file;
    EXPECT_EQ(r.Detail("Color"), c.color) << c.file;
    EXPECT_EQ(r.Detail("Comment"), c.comment) << c.file;
    EXPECT_EQ(r.Detail("Thumbnail"), "") << c.file;
  }
}

TEST(JPGDriver, ExifFilesInBothByteOrders) {
  for (const char* order : {"ii", "mm"}) {
    const std::string file = std::string("exif-") + order + ".jpg";
    TDriverRun<TJPGDriver> r(Sample(file));
    ASSERT_TRUE(r.Identify()) << file;
    ASSERT_TRUE(r.Analyse()) << file;
    EXPECT_EQ(r.Driver.FoundSize, r.Size()) << file;
    EXPECT_EQ(r.Driver.SubIndex, 2) << file;
    EXPECT_EQ(r.Driver.Info.Name, "JPEG Camera Driver") << file;
    EXPECT_EQ(r.Driver.Info.ImageIndex, 45) << file;
    EXPECT_EQ(r.Detail("Manufacturer"), "Salvadex Test") << file;
    EXPECT_EQ(r.Detail("Model"), order[0] == 'i' ? "Camera II" : "Camera MM") << file;
    EXPECT_EQ(r.Detail("Software"), "exiftool") << file;
    EXPECT_EQ(r.Detail("Date/Time"), "2024:05:06 07:08:09") << file;
    EXPECT_EQ(r.Detail("Description"), "test card") << file;
    EXPECT_EQ(r.Detail("Copyright"), "nobody") << file;
    EXPECT_EQ(r.Detail("Height"), "48") << file;
  }
}

TEST(JPGDriver, ExifBehindJfifMakesACameraFile) {
  TDriverRun<TJPGDriver> r(Sample("jfif-with-exif.jpg"));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.SubIndex, 2);
  EXPECT_EQ(r.Driver.Info.ShortName, "JPEG Digital Camera");
  EXPECT_EQ(r.Detail("Model"), "Behind JFIF");
  EXPECT_EQ(r.Detail("Version"), "JFIF:1.1");
  EXPECT_EQ(r.Driver.FoundSize, r.Size());
  // The next JFIF file brings the first sub-type's record back.
  TMemoryStream next(Sample("jfif-cjpeg.jpg"));
  r.Driver.Stream = &next;
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.Info.ShortName, "JPEG");
}

TEST(JPGDriver, SubDriverSelection) {
  TDriverRun<TJPGDriver> exif(Sample("exif-ii.jpg"));
  exif.Driver.SubDriver(2)->Info.Selected = false;
  EXPECT_TRUE(exif.Driver.IsSelected());
  EXPECT_FALSE(exif.Identify());
  EXPECT_FALSE(exif.Analyse());
  exif.Driver.SubDriver(1)->Info.Selected = false;
  EXPECT_FALSE(exif.Driver.IsSelected());

  TDriverRun<TJPGDriver> jfif(Sample("jfif-cjpeg.jpg"));
  jfif.Driver.SubDriver(1)->Info.Selected = false;
  EXPECT_FALSE(jfif.Identify());
  EXPECT_FALSE(jfif.Analyse());
  EXPECT_EQ(jfif.Driver.FoundSize, 0);
}

TEST(JPGDriver, IdentifyTests) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool result;
  } cases[] = {
      {"JFIF", Jpeg({{0xE0, Jfif()}}), true},
      {"Exif", Jpeg({{0xE1, Exif(false, {})}}), true},
      {"APP0 of another length", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x11, 'J', 'F', 'I', 'F', 0, 1}, false},
      {"exif in lower case", {0xFF, 0xD8, 0xFF, 0xE1, 0, 0x11, 'e', 'x', 'i', 'f', 0, 1}, false},
      {"offset 2 is not tested", {0xFF, 0xD8, 0x00, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1}, true},
      {"eleven bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}, false},
      {"no SOI", {0xFF, 0xD9, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1}, false},
      {"DQT first", Jpeg({{0xDB, std::vector<uint8_t>(65, 1)}}), false},
  };
  for (const Case& c : cases) {
    TDriverRun<TJPGDriver> r(c.bytes);
    EXPECT_EQ(r.Identify(), c.result) << c.name;
    EXPECT_EQ(r.Driver.FoundSize, 0) << c.name;
  }
}

TEST(JPGDriver, MarkerWalkCorners) {
  // Version digits print without leading zeros; a thumbnail is reported.
  TDriverRun<TJPGDriver> v(Jpeg({{0xE0, Jfif(1, 2, 8, 8)}, {0xC0, Frame(100, 200, 4)}}));
  ASSERT_TRUE(v.Analyse());
  EXPECT_EQ(v.Detail("Version"), "JFIF:1.2");
  EXPECT_EQ(v.Detail("Thumbnail"), "Yes");
  EXPECT_EQ(v.Detail("Color"), "24-bit (CMYK)");
  EXPECT_EQ(v.Detail("Width"), "200");

  // A comment segment of length 7 holding five letters shows four of them.
  TDriverRun<TJPGDriver> c(Jpeg({{0xE0, Jfif()}, {0xFE, Bytes("abcde")}}));
  ASSERT_TRUE(c.Analyse());
  EXPECT_EQ(c.Detail("Comment"), "abcd");

  // An APP1 holding an XMP packet still makes a camera file, with no camera details.
  TDriverRun<TJPGDriver> x(
      Jpeg({{0xE0, Jfif()}, {0xE1, Bytes("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>")}}));
  ASSERT_TRUE(x.Analyse());
  EXPECT_EQ(x.Driver.SubIndex, 2);
  EXPECT_EQ(x.Detail("Manufacturer"), "");

  // Every start-of-frame segment adds its details again; the last one counts.
  TDriverRun<TJPGDriver> f(Jpeg({{0xE0, Jfif()}, {0xC0, Frame(1, 2, 1)}, {0xC2, Frame(3, 4, 3)}}));
  ASSERT_TRUE(f.Analyse());
  EXPECT_EQ(f.Driver.Details.Count(), 1 + 3 + 3);
  EXPECT_EQ(f.Detail("Height"), "3");
}

TEST(JPGDriver, ExifDirectoryRules) {
  const std::vector<Tag> tags = {{271, 2, 6, std::string("Maker\0", 6)},
                                 {272, 2, 1, "Q"},           // count 1: one byte
                                 {305, 3, 6, "notext"},      // not a text entry
                                 {33432, 2, 3, std::string("ab\0", 3)}};  // in the entry too
  for (bool big : {false, true}) {
    TDriverRun<TJPGDriver> r(Jpeg({{0xE1, Exif(big, tags)}}));
    ASSERT_TRUE(r.Analyse()) << big;
    EXPECT_EQ(r.Detail("Manufacturer"), "Maker") << big;
    EXPECT_EQ(r.Detail("Model"), "Q") << big;
    EXPECT_EQ(r.Detail("Software"), "") << big;
    EXPECT_EQ(r.Detail("Copyright"), "ab") << big;
  }
  // exiftool's file: maker "HTC" and model "G1" sit in their entries.
  TDriverRun<TJPGDriver> shortTexts(Sample("exif-short-texts.jpg"));
  ASSERT_TRUE(shortTexts.Analyse());
  EXPECT_EQ(shortTexts.Detail("Manufacturer"), "HTC");
  EXPECT_EQ(shortTexts.Detail("Model"), "G1");
  EXPECT_EQ(shortTexts.Detail("Software"), "gimp 2.10");
  // 50 entries or more: no camera details; 0 entries likewise.
  for (int n : {0, 50, 65535}) {
    TDriverRun<TJPGDriver> r(Jpeg({{0xE1, Exif(false, tags, n)}}));
    ASSERT_TRUE(r.Analyse()) << n;
    EXPECT_EQ(r.Detail("Manufacturer"), "") << n;
    EXPECT_EQ(r.Driver.SubIndex, 2) << n;
  }
}

TEST(JPGDriver, NoEndOfImage) {
  TDriverRun<TJPGDriver> r(Jpeg({{0xE0, Jfif()}}, false));
  EXPECT_TRUE(r.Identify());
  EXPECT_FALSE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 0);
  std::vector<uint8_t> real = Sample("exif-mm.jpg");
  TDriverRun<TJPGDriver> t(Truncated(real, real.size() - 1));
  EXPECT_FALSE(t.Analyse());
}

// Hostile segments: lengths of 0 and 1, a comment that would read backwards, an IFD offset far
// outside the stream, entries cut off by the end. The walk ends and reads nothing outside.
TEST(JPGDriver, HostileSegmentsEndTheWalk) {
  std::vector<uint8_t> zeroLengths = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1};
  for (int i = 0; i < 2000; ++i) zeroLengths.insert(zeroLengths.end(), {0xFF, 0xFE, 0, 0});
  zeroLengths.insert(zeroLengths.end(), {0xFF, 0xD9});
  TDriverRun<TJPGDriver> z(zeroLengths);
  z.Analyse();

  std::vector<uint8_t> farIfd = Exif(false, {{271, 2, 4, "abc"}});
  farIfd[10] = 0xFF;
  farIfd[11] = 0xFF;
  farIfd[12] = 0xFF;
  farIfd[13] = 0x7F;
  TDriverRun<TJPGDriver> f(Jpeg({{0xE1, farIfd}}));
  EXPECT_TRUE(f.Analyse());
  EXPECT_EQ(f.Detail("Manufacturer"), "");

  std::vector<uint8_t> farText = Exif(true, {{271, 2, 0xFFFFFFFF, "abc"}});
  farText[6 + 8 + 2 + 8] = 0xFF;  // value offset of the first entry, big-endian
  TDriverRun<TJPGDriver> t(Jpeg({{0xE1, farText}}));
  EXPECT_TRUE(t.Analyse());
  EXPECT_EQ(t.Detail("Manufacturer"), "");

  const std::vector<uint8_t> full = Sample("exif-ii.jpg");
  for (size_t len = 0; len <= full.size(); ++len) {
    TDriverRun<TJPGDriver> r(Truncated(full, len));
    r.Identify();
    const bool ok = r.Analyse();
    EXPECT_EQ(ok, len == full.size()) << len;
  }
}

TEST(JPGDriver, ReadText) {
  TDriverRun<TJPGDriver> r(Bytes(std::string("  padded text \0tail", 19)));
  r.S.Seek(3, soBeginning);
  EXPECT_EQ(r.Driver.ReadText(0, 100), "padded text");
  EXPECT_EQ(r.S.Position(), 3);  // kept
  EXPECT_EQ(r.Driver.ReadText(2, 0), "");
  EXPECT_EQ(r.Driver.ReadText(2, 1), "p");
  EXPECT_EQ(r.Driver.ReadText(2, 4), "pad");
  EXPECT_EQ(r.Driver.ReadText(15, 100), "tail");
  EXPECT_EQ(r.Driver.ReadText(100, 5), "");
  EXPECT_EQ(r.Driver.ReadText(-4, 5), "");
  EXPECT_EQ(r.Driver.ReadText(2, -3), "");
  TDriverRun<TJPGDriver> big(std::vector<uint8_t>(600, 'z'));
  EXPECT_EQ(big.Driver.ReadText(0, 100000).size(), 253u);
}

}  // namespace
