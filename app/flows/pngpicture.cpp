#include "app/flows/pngpicture.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "app/flows/layeredpicture.h"

namespace {

// Compressed bytes the reader may still take once the last row is being read: enough for that
// row and the end of an ordinary picture's data, while data that goes on past the last row (the
// reader inflates all of it to check it) is cut short.
constexpr int64_t LastRowBytes = 65536;

struct TPNGRead {
  const uint8_t* Data = nullptr;
  int64_t Size = 0;
  int64_t At = 0;
  // Past this offset nothing more is read (set when the last row is read).
  int64_t Limit = 0;
  bool LastRow = false;
  std::string Error;
};

void ReadBytes(png_structp Png, png_bytep Out, png_size_t Length) {
  auto* read = static_cast<TPNGRead*>(png_get_io_ptr(Png));
  if (static_cast<int64_t>(Length) > std::min(read->Size, read->Limit) - read->At)
    png_error(Png, read->LastRow ? "data past the last row" : "the file ends inside the picture");
  std::memcpy(Out, read->Data + read->At, Length);
  read->At += static_cast<int64_t>(Length);
}

void OnError(png_structp Png, png_const_charp Message) {
  auto* read = static_cast<TPNGRead*>(png_get_error_ptr(Png));
  read->Error = Message ? Message : "damaged picture";
  png_longjmp(Png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

}  // namespace

bool DecodePNG(const uint8_t* Data, int64_t Size, TPNGPicture& Picture, std::string& Why) {
  Picture = TPNGPicture();
  if (!Data || Size < 8 || png_sig_cmp(Data, 0, 8) != 0) {
    Why = "not a PNG picture";
    return false;
  }
  TPNGRead read;
  read.Data = Data;
  read.Size = Size;
  read.Limit = Size;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
    Why = "the PNG reader cannot start";
    return false;
  }
  // Rows read so far, and the passes of an interlaced picture.
  volatile png_uint_32 rowsDone = 0;
  volatile int passes = 1;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    // Data that goes on past the last row stops the reader there: the picture is whole.
    if (read.LastRow && rowsDone + 1 >= static_cast<png_uint_32>(Picture.Height) && passes == 1) return true;
    Why = read.Error.empty() ? "damaged picture" : read.Error;
    Picture = TPNGPicture();
    return false;
  }
  png_set_read_fn(png, &read, ReadBytes);
  png_set_user_limits(png, MaxPictureSide, MaxPictureSide);
  // Text and other chunks are not kept beyond a small size.
  png_set_chunk_malloc_max(png, 8 << 20);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!PictureSizeAllowed(width, height)) png_error(png, "picture size out of bounds");
  const int type = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  Picture.Opaque = !(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS);
  if (Picture.Opaque) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) png_error(png, "unexpected pixel layout");
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  // Rows of an interlaced picture are put together pass by pass over what is there already.
  Picture.Pixels.reset(passes > 1 ? new uint8_t[bytes]() : new uint8_t[bytes]);
  Picture.Width = static_cast<int32_t>(width);
  Picture.Height = static_cast<int32_t>(height);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) {
      if (pass + 1 == passes && y + 1 == height) {
        // The last row: what follows it in the data is read no further than a little way.
        read.LastRow = true;
        read.Limit = std::min(read.Size, read.At + LastRowBytes);
      }
      png_read_row(png, Picture.Pixels.get() + static_cast<size_t>(y) * width * 4, nullptr);
      if (pass + 1 == passes) rowsDone = y;
    }
  // The end of the picture is not read: its checks would inflate whatever data follows.
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}
