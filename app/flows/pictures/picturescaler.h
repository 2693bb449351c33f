// A picture larger than the preview decodes whole, made smaller while its rows are decoded: each
// pixel of the result is the mean of a box of Factor x Factor pixels of the picture (of the part
// of a box that lies inside it, at the right and bottom edges). Besides the result only one row
// of sums is held, so the memory goes with the result's size, not the picture's.
#pragma once

#include <cstdint>
#include <vector>

class TPictureScaler {
public:
  // The largest factor: a box of at most 2^24 pixels, whose sums a 32-bit word holds (4,096
  // pixels a side at most, from 16 million on a side).
  static constexpr int64_t MaxFactor = 4096;

  // The smallest whole factor that brings a picture of Width x Height to MaxSide pixels a side
  // at most (1 for a picture that is no larger).
  static int64_t FactorFor(int64_t Width, int64_t Height, int64_t MaxSide);

  // For a picture of Width x Height pixels of 4 bytes (each byte averaged on its own, whatever
  // it holds), scaled by Factor (1 to MaxFactor).
  TPictureScaler(int64_t Width, int64_t Height, int64_t Factor);

  int32_t Width() const { return OutWidth; }
  int32_t Height() const { return OutHeight; }
  int64_t Factor() const { return Scale; }

  // Adds the picture's next row, Width pixels; rows past its height are passed over.
  void AddRow(const uint8_t* Row);
  // For a picture whose rows come out of order (an interlaced PNG picture): the pixel at X, Y
  // stands for its box when it is the box's first (the result is then sampled, not averaged).
  void AddSample(int64_t X, int64_t Y, const uint8_t* Pixel);

  // The result: Width() x Height() pixels of 4 bytes, row by row; rows of boxes that got no
  // pixel are zero.
  std::vector<uint8_t> Take();

private:
  // Writes the row of sums into the result row Row and starts the next.
  void EndRow(int64_t Row);

  int64_t InWidth, InHeight, Scale;
  int32_t OutWidth, OutHeight;
  int64_t RowsIn = 0;          // picture rows added
  std::vector<uint32_t> Sums;  // of the result row being made, 4 per pixel
  std::vector<uint8_t> Pixels;
};
