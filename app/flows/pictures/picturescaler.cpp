/*
 * Shrinks a picture by whole factors as its rows arrive. FactorFor picks the factor and the
 * constructor sizes the result from it. AddRow adds each row's bytes into one row of per-box sums,
 * and EndRow turns those sums into rounded means and clears them for the next row of boxes.
 * AddSample instead copies single pixels for pictures whose rows come out of order. Take moves the
 * result out and should be called once, after the rows have been added.
 */
#include "app/flows/pictures/picturescaler.h"

#include <algorithm>

// Rounds up, e.g. 10000 x 3000 with MaxSide 2048: (10000 + 2047) / 2048 = 5, and 10000 / 5 = 2000
// fits.
int64_t TPictureScaler::FactorFor(int64_t Width, int64_t Height, int64_t MaxSide) {
  const int64_t side = std::max<int64_t>({Width, Height, 1});
  const int64_t most = std::max<int64_t>(MaxSide, 1);
  return (side + most - 1) / most;
}

// Output sides round up, e.g. 1000 wide at factor 3 gives 334 boxes, the last one a single column
// wide.
TPictureScaler::TPictureScaler(int64_t Width, int64_t Height, int64_t Factor)
    : InWidth(std::max<int64_t>(Width, 1)),
      InHeight(std::max<int64_t>(Height, 1)),
      Scale(std::clamp<int64_t>(Factor, 1, MaxFactor)),
      OutWidth(static_cast<int32_t>((InWidth + Scale - 1) / Scale)),
      OutHeight(static_cast<int32_t>((InHeight + Scale - 1) / Scale)),
      Sums(static_cast<size_t>(OutWidth) * 4),
      Pixels(static_cast<size_t>(OutWidth) * OutHeight * 4) {}

void TPictureScaler::AddRow(const uint8_t* Row) {
  if (RowsIn >= InHeight) return;
  // Factor 1 copies rows straight into the result and never uses Sums.
  if (Scale == 1) {
    std::copy(Row, Row + InWidth * 4, Pixels.begin() + RowsIn * InWidth * 4);
    ++RowsIn;
    return;
  }
  uint32_t* sum = Sums.data();
  for (int64_t x = 0; x < InWidth; x += Scale, sum += 4) {
    const uint8_t* p = Row + x * 4;
    const uint8_t* end = Row + std::min(x + Scale, InWidth) * 4;
    uint32_t s0 = sum[0], s1 = sum[1], s2 = sum[2], s3 = sum[3];
    for (; p < end; p += 4) {
      s0 += p[0];
      s1 += p[1];
      s2 += p[2];
      s3 += p[3];
    }
    sum[0] = s0, sum[1] = s1, sum[2] = s2, sum[3] = s3;
  }
  ++RowsIn;
  // The box's last row, or the picture's.
  if (RowsIn % Scale == 0 || RowsIn == InHeight) EndRow((RowsIn - 1) / Scale);
}

void TPictureScaler::EndRow(int64_t Row) {
  // The bottom box may be short, e.g. height 10 at factor 4: the last call has RowsIn 10 and Row
  // 2, so rows is 2.
  const int64_t rows = RowsIn - Row * Scale;
  uint8_t* out = Pixels.data() + Row * OutWidth * 4;
  // The mean, rounded, by a multiplication: for sums below 2^24 of boxes of at most 2^16 pixels
  // (Sum + Count / 2) * ceil(2^40 / Count) >> 40 is the quotient exactly; a larger box's is
  // divided.
  const auto mean = [](uint64_t Sum, uint64_t Count, uint64_t Inverse) {
    if (Count > (uint64_t{1} << 16)) return static_cast<uint8_t>((Sum + Count / 2) / Count);
    return static_cast<uint8_t>(((Sum + Count / 2) * Inverse) >> 40);
  };
  const uint64_t full = static_cast<uint64_t>(Scale * rows);
  const uint64_t fullInverse = ((uint64_t{1} << 40) + full - 1) / full;
  // Width of the clipped right box times its rows, e.g. 1000 - 333 * 3 = 1 column.
  const uint64_t last = static_cast<uint64_t>((InWidth - (OutWidth - 1) * Scale) * rows);
  const uint64_t lastInverse = ((uint64_t{1} << 40) + last - 1) / last;
  for (int64_t x = 0; x < OutWidth; ++x) {
    const bool edge = x + 1 == OutWidth;
    const uint64_t count = edge ? last : full, inverse = edge ? lastInverse : fullInverse;
    uint32_t* sum = Sums.data() + x * 4;
    for (int c = 0; c < 4; ++c) {
      out[x * 4 + c] = mean(sum[c], count, inverse);
      sum[c] = 0;
    }
  }
}

void TPictureScaler::AddSample(int64_t X, int64_t Y, const uint8_t* Pixel) {
  // Only a box's top-left pixel is kept.
  if (X < 0 || Y < 0 || X >= InWidth || Y >= InHeight || X % Scale != 0 || Y % Scale != 0) return;
  std::copy(Pixel, Pixel + 4, Pixels.begin() + ((Y / Scale) * OutWidth + X / Scale) * 4);
}

std::vector<uint8_t> TPictureScaler::Take() { return std::move(Pixels); }
