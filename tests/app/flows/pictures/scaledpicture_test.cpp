// Pictures too large for the preview to decode whole, decoded at the size it shows: the box
// filter that makes a picture smaller as its rows come, JPEG pictures decoded scaled by libjpeg
// (and past 1/8 by the box filter), PNG pictures read row by row into a scaled picture (plain
// and interlaced), and which pictures go which way.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/pictures/jpegpicture.h"
#include "app/flows/pictures/layeredpicture.h"
#include "app/flows/pictures/picturescaler.h"
#include "app/flows/pictures/pngpicture.h"
#include "app/flows/preview/previewbounds.h"
#include "support/fixtures.h"
#include "tests/app/picturewriter.h"

namespace {

// The pixel at X, Y of a picture of Width pixels a row, 4 bytes each.
const uint8_t* PixelAt(const std::vector<uint8_t>& Pixels, int64_t Width, int64_t X, int64_t Y) {
  return Pixels.data() + (Y * Width + X) * 4;
}

// Whether a pixel of 4 bytes in the order blue, green, red is near the colour Red, Green, Blue.
bool NearBGR(const uint8_t* P, int Red, int Green, int Blue) {
  return std::abs(P[2] - Red) <= 8 && std::abs(P[1] - Green) <= 8 && std::abs(P[0] - Blue) <= 8;
}

// A JPEG picture's frame header patched to claim Width x Height.
void ClaimSize(std::vector<uint8_t>& Jpeg, int Width, int Height) {
  for (size_t i = 2; i + 9 < Jpeg.size(); ++i)
    if (Jpeg[i] == 0xFF && (Jpeg[i + 1] == 0xC0 || Jpeg[i + 1] == 0xC2)) {
      Jpeg[i + 5] = static_cast<uint8_t>(Height >> 8);
      Jpeg[i + 6] = static_cast<uint8_t>(Height);
      Jpeg[i + 7] = static_cast<uint8_t>(Width >> 8);
      Jpeg[i + 8] = static_cast<uint8_t>(Width);
      return;
    }
  ADD_FAILURE() << "no frame header";
}

bool DecodeJPEG(const std::vector<uint8_t>& Jpeg, int64_t MaxSide, TScaledJPEG& Picture, std::string& Why) {
  return DecodeScaledJPEG(Jpeg.data(), static_cast<int64_t>(Jpeg.size()), MaxSide, Picture, Why);
}

bool DecodePNG(const std::vector<uint8_t>& Png, int64_t MaxSide, TRasterPicture& Picture, std::string& Why) {
  return DecodeScaledPNG(Png.data(), static_cast<int64_t>(Png.size()), MaxSide, Picture, Why);
}

// A PNG picture's first bytes, its header claiming Width x Height.
std::vector<uint8_t> PNGHead(uint32_t Width, uint32_t Height) {
  std::vector<uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {Width, Height})
    for (int i = 3; i >= 0; --i) head.push_back(static_cast<uint8_t>(v >> (8 * i)));
  head.insert(head.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
  return head;
}

}  // namespace

TEST(PictureScaler, EachPixelIsTheMeanOfItsBoxAndTheEdgesOfTheirPart) {
  EXPECT_EQ(TPictureScaler::FactorFor(4096, 100, 4096), 1);
  EXPECT_EQ(TPictureScaler::FactorFor(4097, 100, 4096), 2);
  EXPECT_EQ(TPictureScaler::FactorFor(100, 12289, 4096), 4);
  EXPECT_EQ(TPictureScaler::FactorFor(0, 0, 0), 1);
  // A picture 1 pixel wide and 33,024 high at 16 a side: a box of 2,064 rows.
  TPictureScaler tall(1, 33024, TPictureScaler::FactorFor(1, 33024, 16));
  EXPECT_EQ(tall.Height(), 16);
  // 5 x 3 pixels by 2: boxes of 2 x 2, 1 x 2, 2 x 1 and 1 x 1 at the right and bottom edges.
  TPictureScaler scaler(5, 3, 2);
  ASSERT_EQ(scaler.Width(), 3);
  ASSERT_EQ(scaler.Height(), 2);
  for (int y = 0; y < 3; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < 5; ++x) row.insert(row.end(), {uint8_t(10 * x), uint8_t(100 * y), 7, 255});
    scaler.AddRow(row.data());
  }
  scaler.AddRow(std::vector<uint8_t>(20, 1).data());  // past the height: passed over
  const std::vector<uint8_t> out = scaler.Take();
  ASSERT_EQ(out.size(), 3u * 2 * 4);
  const std::vector<uint8_t> expected = {5, 50, 7, 255, 25, 50, 7, 255, 40, 50, 7, 255,
                                         5, 200, 7, 255, 25, 200, 7, 255, 40, 200, 7, 255};
  EXPECT_EQ(out, expected);
  // By 1 the rows are the picture.
  TPictureScaler same(2, 1, 1);
  const std::vector<uint8_t> row = {1, 2, 3, 4, 5, 6, 7, 8};
  same.AddRow(row.data());
  EXPECT_EQ(same.Take(), row);
  // Means of random pixels over boxes of every shape, to boxes of 65,536 pixels of 255 each (the
  // largest taken by a multiplication) and past them, as a division rounds them.
  std::mt19937 random(56);
  for (const int64_t factor : {2, 3, 7, 16, 256, 300}) {
    const int64_t width = 3 * factor + 1 + int64_t(random() % factor), height = 2 * factor + int64_t(random() % factor);
    std::vector<uint8_t> picture(static_cast<size_t>(width * height * 4));
    for (auto& b : picture) b = factor >= 256 ? 255 : static_cast<uint8_t>(random());
    TPictureScaler boxes(width, height, factor);
    for (int64_t y = 0; y < height; ++y) boxes.AddRow(picture.data() + y * width * 4);
    const std::vector<uint8_t> means = boxes.Take();
    for (int64_t by = 0; by < boxes.Height(); ++by)
      for (int64_t bx = 0; bx < boxes.Width(); ++bx)
        for (int c = 0; c < 4; ++c) {
          uint64_t sum = 0, count = 0;
          for (int64_t y = by * factor; y < std::min(height, (by + 1) * factor); ++y)
            for (int64_t x = bx * factor; x < std::min(width, (bx + 1) * factor); ++x, ++count)
              sum += picture[static_cast<size_t>((y * width + x) * 4 + c)];
          ASSERT_EQ(means[static_cast<size_t>((by * boxes.Width() + bx) * 4 + c)], (sum + count / 2) / count)
              << factor << ": " << bx << "," << by << "," << c;
        }
  }
  // Samples: only the pixel that stands first in its box counts.
  TPictureScaler sampled(4, 4, 2);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t pixel[4] = {uint8_t(x), uint8_t(y), 0, 255};
      sampled.AddSample(x, y, pixel);
    }
  sampled.AddSample(8, 0, row.data());  // outside: passed over
  EXPECT_EQ(sampled.Take(), (std::vector<uint8_t>{0, 0, 0, 255, 2, 0, 0, 255, 0, 2, 0, 255, 2, 2, 0, 255}));
}

TEST(ScaledJPEG, APictureTooLargeToDecodeWholeIsDecodedAtThePreviewsSize) {
  // 8,200 x 4,100 (33.6 megapixels, past what the window decodes whole): libjpeg decodes a
  // quarter of each side, which comes within 4,096.
  const auto jpeg = WriteJPEG(8200, 4100, Quadrants(8200, 4100));
  int64_t width = 0, height = 0;
  ASSERT_TRUE(JPEGPictureSize(jpeg.data(), static_cast<int64_t>(jpeg.size()), width, height));
  EXPECT_EQ(width * height, 8200 * 4100);
  EXPECT_GT(width * height, MaxPlainJPEGPixels);
  TScaledJPEG picture;
  std::string why;
  ASSERT_TRUE(DecodeJPEG(jpeg, MaxDecodedSide, picture, why)) << why;
  ASSERT_EQ(picture.Width, 2050);
  ASSERT_EQ(picture.Height, 1025);
  EXPECT_TRUE(NearBGR(PixelAt(picture.Pixels, 2050, 500, 250), 255, 0, 0));
  EXPECT_TRUE(NearBGR(PixelAt(picture.Pixels, 2050, 1500, 250), 0, 255, 0));
  EXPECT_TRUE(NearBGR(PixelAt(picture.Pixels, 2050, 500, 800), 0, 0, 255));
  EXPECT_TRUE(NearBGR(PixelAt(picture.Pixels, 2050, 1500, 800), 255, 255, 255));
  EXPECT_EQ(PixelAt(picture.Pixels, 2050, 2049, 1024)[3], 255);
  // A picture no larger than the side is decoded whole.
  const auto small = WriteJPEG(64, 32, Quadrants(64, 32));
  ASSERT_TRUE(DecodeJPEG(small, MaxDecodedSide, picture, why)) << why;
  EXPECT_EQ(picture.Width, 64);
  EXPECT_EQ(picture.Height, 32);
}

TEST(ScaledJPEG, PastAnEighthThePictureIsMadeSmallerAsItsRowsCome) {
  // 40,000 x 900: an eighth is 5,000 x 113, halved again by the box filter.
  const auto jpeg = WriteJPEG(40000, 900, Quadrants(40000, 900));
  TScaledJPEG picture;
  std::string why;
  ASSERT_TRUE(DecodeJPEG(jpeg, MaxDecodedSide, picture, why)) << why;
  ASSERT_EQ(picture.Width, 2500);
  ASSERT_EQ(picture.Height, 57);
  EXPECT_TRUE(NearBGR(PixelAt(picture.Pixels, 2500, 600, 10), 255, 0, 0));
  EXPECT_TRUE(NearBGR(PixelAt(picture.Pixels, 2500, 1900, 50), 255, 255, 255));
}

TEST(ScaledJPEG, CMYKPicturesComeOutAsQtsReaderGivesThem) {
  // CMYK as Adobe's writers store it (inverted): the same colours as Qt's reader gives.
  const TRowPainter cmyk = [](int64_t Y, uint8_t* Row) {
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = Row + 4 * x;
      p[0] = static_cast<uint8_t>(4 * x);
      p[1] = static_cast<uint8_t>(255 - 4 * x);
      p[2] = static_cast<uint8_t>(8 * Y);
      p[3] = static_cast<uint8_t>(200 + Y);
    }
  };
  TJPEGOptions options;
  options.CMYK = true;
  options.Quality = 100;
  auto jpeg = WriteJPEG(64, 32, cmyk, options);
  QByteArray bytes(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  const QImage qt = QImageReader(&buffer, "jpeg").read().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(qt.isNull());
  TScaledJPEG picture;
  std::string why;
  ASSERT_TRUE(DecodeJPEG(jpeg, MaxDecodedSide, picture, why)) << why;
  ASSERT_EQ(picture.Width, 64);
  for (int y = 0; y < 32; y += 7)
    for (int x = 0; x < 64; x += 9) {
      const QRgb expected = qt.pixel(x, y);
      EXPECT_TRUE(NearBGR(PixelAt(picture.Pixels, 64, x, y), qRed(expected), qGreen(expected), qBlue(expected)))
          << x << "," << y;
    }
}

TEST(ScaledJPEG, PicturesPastTheBoundsOrTheMemoryAreRefusedWithTheirReason) {
  TScaledJPEG picture;
  std::string why;
  // A header that claims 65,000 x 65,000 pixels.
  auto huge = WriteJPEG(16, 16, Quadrants(16, 16));
  ClaimSize(huge, 65000, 65000);
  EXPECT_FALSE(DecodeJPEG(huge, MaxDecodedSide, picture, why));
  EXPECT_EQ(why, "the JPEG picture of 65000 x 65000 pixels is larger than the preview decodes");
  // A progressive picture keeps all its coefficients: 12,000 x 12,000 would take 412 MiB.
  TJPEGOptions progressive;
  progressive.Progressive = true;
  auto coefficients = WriteJPEG(16, 16, Quadrants(16, 16), progressive);
  ClaimSize(coefficients, 12000, 12000);
  EXPECT_FALSE(DecodeJPEG(coefficients, MaxDecodedSide, picture, why));
  EXPECT_EQ(why, "the JPEG picture cannot be decoded: it needs more than 256 MiB to decode");
  // No JPEG at all, and a header cut short.
  EXPECT_FALSE(DecodeJPEG({'G', 'I', 'F', '8'}, MaxDecodedSide, picture, why));
  EXPECT_EQ(why, "not a JPEG picture");
  EXPECT_FALSE(DecodeJPEG(std::vector<uint8_t>(huge.begin(), huge.begin() + 30), MaxDecodedSide, picture, why));
  EXPECT_EQ(why.rfind("the JPEG picture cannot be decoded: ", 0), 0u) << why;
  EXPECT_TRUE(picture.Pixels.empty());
  // A progressive picture within the memory is decoded, its data cut short or not.
  const auto progressiveWhole = WriteJPEG(8200, 4100, Quadrants(8200, 4100), progressive);
  ASSERT_TRUE(DecodeJPEG(progressiveWhole, MaxDecodedSide, picture, why)) << why;
  EXPECT_TRUE(NearBGR(PixelAt(picture.Pixels, picture.Width, 1500, 800), 255, 255, 255));
  const std::vector<uint8_t> cut(progressiveWhole.begin(), progressiveWhole.begin() + progressiveWhole.size() / 2);
  ASSERT_TRUE(DecodeJPEG(cut, MaxDecodedSide, picture, why)) << why;
  EXPECT_EQ(picture.Width, 2050);
}

TEST(ScaledPNG, PicturesPastTheWholeDecodingGoToTheScaledOne) {
  const auto decodedScaled = [](uint32_t Width, uint32_t Height) {
    const auto head = PNGHead(Width, Height);
    return PNGDecodedScaled(head.data(), static_cast<int64_t>(head.size()));
  };
  EXPECT_FALSE(decodedScaled(8192, 8192));  // 64 Mi pixels: decoded whole
  EXPECT_TRUE(decodedScaled(8193, 8192));
  EXPECT_TRUE(decodedScaled(10328, 7760));  // 80 megapixels
  EXPECT_TRUE(decodedScaled(30001, 10));    // wider than a picture decoded whole
  EXPECT_TRUE(decodedScaled(65535, 4096));
  EXPECT_FALSE(decodedScaled(65536, 10));
  EXPECT_FALSE(decodedScaled(20000, 20000));  // past the scaled decoding's pixels
  auto notIHDR = PNGHead(10000, 10000);
  notIHDR[12] = 'X';
  EXPECT_FALSE(PNGDecodedScaled(notIHDR.data(), static_cast<int64_t>(notIHDR.size())));
  EXPECT_FALSE(PNGDecodedScaled(notIHDR.data(), 20));
}

TEST(ScaledPNG, EachPixelIsTheMeanOfThePicturesPixelsOrOfAnInterlacedOneTheFirst) {
  // Red counts the columns, green the rows: 303 x 202 by 5 gives 61 x 41, the last column and
  // row of boxes holding 3 and 2 of the picture's.
  const TRowPainter counts = [](int64_t Y, uint8_t* Row) {
    for (int x = 0; x < 303; ++x) {
      Row[4 * x] = static_cast<uint8_t>(x % 256);
      Row[4 * x + 1] = static_cast<uint8_t>(Y);
      Row[4 * x + 2] = 7;
      Row[4 * x + 3] = 128;
    }
  };
  TPNGOptions options;
  options.Alpha = true;
  TRasterPicture picture;
  std::string why;
  ASSERT_TRUE(DecodePNG(WritePNG(303, 202, counts, options), 64, picture, why)) << why;
  ASSERT_EQ(picture.Width, 61);
  ASSERT_EQ(picture.Height, 41);
  const auto at = [&](int X, int Y) { return PixelAt(picture.Rgba, picture.Width, X, Y); };
  EXPECT_EQ(at(0, 0)[0], 2);
  EXPECT_EQ(at(0, 0)[1], 2);
  EXPECT_EQ(at(10, 20)[0], 52);
  EXPECT_EQ(at(10, 20)[1], 102);
  EXPECT_EQ(at(60, 40)[0], (300 % 256 + 301 % 256 + 302 % 256 + 1) / 3);
  EXPECT_EQ(at(60, 40)[1], 201);  // rows 200 and 201
  EXPECT_EQ(at(33, 17)[2], 7);
  EXPECT_EQ(at(33, 17)[3], 128);
  // Interlaced: the first pixel of each box.
  options.Interlaced = true;
  ASSERT_TRUE(DecodePNG(WritePNG(303, 202, counts, options), 64, picture, why)) << why;
  ASSERT_EQ(picture.Width, 61);
  EXPECT_EQ(at(10, 20)[0], 50);
  EXPECT_EQ(at(10, 20)[1], 100);
  EXPECT_EQ(at(60, 40)[0], 300 % 256);
  EXPECT_EQ(at(60, 40)[3], 128);
  // An opaque RGB picture gets alpha 255.
  ASSERT_TRUE(DecodePNG(WritePNG(64, 32, Quadrants(64, 32)), 64, picture, why)) << why;
  EXPECT_EQ(std::vector<uint8_t>(at(40, 25), at(40, 25) + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(std::vector<uint8_t>(at(40, 5), at(40, 5) + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST(ScaledPNG, DamagedPicturesAndDataPastTheLastRowAreAsTheWholeDecodingHasThem) {
  TRasterPicture picture;
  std::string why;
  const auto png = WritePNG(300, 200, Quadrants(300, 200));
  EXPECT_FALSE(DecodePNG(std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2), 64, picture, why));
  EXPECT_EQ(why, "the file ends inside the picture");
  EXPECT_TRUE(picture.Rgba.empty());
  EXPECT_FALSE(DecodePNG({1, 2, 3}, 64, picture, why));
  EXPECT_EQ(why, "not a PNG picture");
  // 100 x 100 pixels whose data inflates to 64 MiB after the last row: not inflated.
  ASSERT_TRUE(DecodePNG(FixtureBytes("hostile-previews/png-inflates-64m.png"), 64, picture, why)) << why;
  EXPECT_EQ(picture.Width, 50);
}
