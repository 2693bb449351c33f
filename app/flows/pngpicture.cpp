#include "app/flows/pngpicture.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "app/flows/layeredpicture.h"

namespace {

// Compressed bytes the reader may still take once the last row is being read, beside the row's
// own bytes as stored (deflate stores a row no longer than an eighth more than its bytes): enough
// for that row and the end of an ordinary picture's data, while data that goes on past the last
// row (the reader inflates all of it to check it) is cut short.
constexpr int64_t LastRowSlack = 65536;

// Ancillary chunks the preview has no use for that the reader would inflate or keep: texts,
// colour profiles, suggested palettes.
constexpr png_byte SkippedChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0";
// Other ancillary chunks kept at most.
constexpr png_uint_32 KeptChunks = 64;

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
  if (setjmp(png_jmpbuf(png))) {
    // Nothing is read after the last row: an error is one of the picture's rows.
    png_destroy_read_struct(&png, &info, nullptr);
    Why = read.Error.empty() ? "damaged picture" : read.Error;
    Picture = TPNGPicture();
    return false;
  }
  png_set_read_fn(png, &read, ReadBytes);
  png_set_user_limits(png, MaxPictureSide, MaxPictureSide);
  // Texts and profiles are passed over unread, and other chunks are not kept beyond a few of a
  // small size.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, SkippedChunks,
                              static_cast<int>(sizeof SkippedChunks / 5));
  png_set_chunk_cache_max(png, KeptChunks);
  png_set_chunk_malloc_max(png, 8 << 20);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!PictureSizeAllowed(width, height)) png_error(png, "picture size out of bounds");
  const int type = png_get_color_type(png, info);
  // A row as stored: its filter byte and its samples before they are expanded.
  const int64_t storedRow =
      1 + (static_cast<int64_t>(width) * png_get_bit_depth(png, info) * png_get_channels(png, info) + 7) / 8;
  png_set_expand(png);
  png_set_scale_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  Picture.Opaque = !(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS);
  if (Picture.Opaque) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  const int passes = png_set_interlace_handling(png);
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
        read.Limit = std::min(read.Size, read.At + storedRow + storedRow / 8 + LastRowSlack);
      }
      png_read_row(png, Picture.Pixels.get() + static_cast<size_t>(y) * width * 4, nullptr);
    }
  // The end of the picture is not read: its checks would inflate whatever data follows.
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}
