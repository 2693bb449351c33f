// What every registered driver must do: recognise its samples through the registry in trial
// order, survive empty, cut and random input, and never let its MayMatch test reject a stream
// that its Identify accepts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "samples.h"

namespace {

struct Expect {
  const char* file;
  const char* driver;  // Info.Name after Analyse
  int64_t size;        // -1: the file's own size
};

const Expect Samples[] = {
    {"bmp-im-24.bmp", "BMP Driver", -1},          {"bmp-im-8.bmp", "BMP Driver", -1},
    {"bmp-im-4.bmp", "BMP Driver", -1},           {"bmp-im-1.bmp", "BMP Driver", -1},
    {"bmp-netpbm-24.bmp", "BMP Driver", -1},      {"jfif-cjpeg.jpg", "JPEG Driver", -1},
    {"jfif-im-grey.jpg", "JPEG Driver", -1},      {"jfif-with-exif.jpg", "JPEG Camera Driver", -1},
    {"exif-ii.jpg", "JPEG Camera Driver", -1},    {"exif-mm.jpg", "JPEG Camera Driver", -1},
    {"gif-im-89a.gif", "GIF Driver", -1},         {"gif-im-anim.gif", "GIF Driver", -1},
    {"gif-im-plasma.gif", "GIF Driver", -1},      {"gif-netpbm-87a.gif", "GIF Driver", -1},
    {"png-im.png", "PNG Driver", -1},             {"png-netpbm.png", "PNG Driver", -1},
    {"psd-im-rle.psd", "PSD Driver", -1},         {"psd-im-raw.psd", "PSD Driver", -1},
    {"psp-v5.psp", "PSP Driver", -1},             {"psp-v6.psp", "PSP Driver", -1},
    {"psp-v7.psp", "PSP Driver", -1},             {"gue-map.gue", "GUE Driver", 65536},
    {"paperport.max", "PaperPort Driver", 1048576},
};

class Drivers : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterBuiltInDrivers(R);
    R.SortByPriority();
    for (int32_t i = 1; i <= R.Count(); ++i) {
      TFileDriver* d = R.Driver(i);
      d->Info.Selected = true;
      for (int32_t j = 1; j <= d->SubDriverCount(); ++j) d->SubDriver(j)->Info.Selected = true;
    }
  }
  // Asks every driver on its own, checking MayMatch against Identify.
  void CheckAll(const std::vector<uint8_t>& Bytes, const std::string& What) {
    TMemoryStream s(Bytes);
    const int64_t n = std::min<int64_t>(64, static_cast<int64_t>(Bytes.size()));
    for (int32_t i = 1; i <= R.Count(); ++i) {
      TFileDriver* d = R.Driver(i);
      d->Stream = &s;
      const bool may = d->MayMatch(Bytes.data(), n);
      const bool is = d->Identify(false);
      EXPECT_TRUE(may || !is) << d->Info.Name << " rejects early what it accepts: " << What;
      d->Analyse(false);
      d->Analyse(true);
    }
  }
  TFileDrivers R;
};

TEST_F(Drivers, SamplesAreRecognisedInTrialOrder) {
  for (const Expect& e : Samples) {
    std::vector<uint8_t> b = Sample(e.file);
    TMemoryStream s(b);
    const int32_t idx = R.Identify(&s, false);
    ASSERT_GT(idx, 0) << e.file;
    ASSERT_TRUE(R.Analyse(idx, false)) << e.file;
    EXPECT_EQ(R.Driver(idx)->Info.Name, e.driver) << e.file;
    EXPECT_EQ(R.Driver(idx)->FoundSize, e.size < 0 ? static_cast<int64_t>(b.size()) : e.size)
        << e.file;
  }
}

// As in a sweep or on a disk: the file is followed by other data.
TEST_F(Drivers, SamplesInsideLargerData) {
  for (const Expect& e : Samples) {
    if (e.size >= 0) continue;
    std::vector<uint8_t> b = Sample(e.file);
    const size_t own = b.size();
    b.resize(own + 3000, 0xA5);
    TMemoryStream s(b);
    const int32_t idx = R.Identify(&s, false);
    ASSERT_GT(idx, 0) << e.file;
    ASSERT_TRUE(R.Analyse(idx, false)) << e.file;
    EXPECT_EQ(R.Driver(idx)->FoundSize, static_cast<int64_t>(own)) << e.file;
  }
}

TEST_F(Drivers, EmptyCutAndMutatedInput) {
  CheckAll({}, "empty");
  for (const Expect& e : Samples) {
    const std::vector<uint8_t> b = Sample(e.file);
    for (size_t len = 1; len < b.size(); len += len < 80 ? 1 : 97)
      CheckAll(Truncated(b, len), std::string(e.file) + " cut at " + std::to_string(len));
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> m = b;
      for (int k = 0; k < 4; ++k) m[rng() % m.size()] = static_cast<uint8_t>(rng());
      CheckAll(m, std::string(e.file) + " mutated");
    }
  }
}

// A driver that answers True without any bytes (a GIF without trailer and without a 00 3B
// pair, a bitmap whose size field is 0): the registry passes the driver's answer on, so a
// deleted file keeps its type; the sweep is the one that refuses a find of no bytes.
TEST_F(Drivers, SizeZeroIsTheDriversAnswer) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0};
  gif.resize(600, 0x2C);
  std::vector<uint8_t> bmp = Sample("bmp-im-24.bmp");
  bmp[2] = bmp[3] = bmp[4] = bmp[5] = 0;
  for (const auto& b : {gif, bmp}) {
    TMemoryStream s(b);
    const int32_t idx = R.Identify(&s, false);
    ASSERT_GT(idx, 0);
    EXPECT_TRUE(R.Analyse(idx, false)) << R.Driver(idx)->Info.Name;
    EXPECT_EQ(R.Driver(idx)->FoundSize, 0);
    EXPECT_EQ(R.LastError, "");
  }
}

TEST_F(Drivers, RandomDataIsNotRecognised) {
  std::mt19937 rng(1);
  std::vector<uint8_t> b(64 * 1024);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  int hits = 0;
  for (size_t off = 0; off + 4096 <= b.size(); off += 512) {
    TBytesStream s(b.data() + off, 4096);
    hits += R.Identify(&s, false) != 0;
  }
  EXPECT_EQ(hits, 0);
  CheckAll(b, "random");
}

}  // namespace
