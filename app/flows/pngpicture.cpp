#include "app/flows/pngpicture.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "app/flows/layeredpicture.h"

namespace {

// The picture being read: libpng's progressive reader hands over its rows one by one and stops
// inflating at the first data after the last row.
struct TPNGRead {
  TRasterPicture* Picture = nullptr;
  std::string Error;
  bool Started = false;
  bool LastRow = false;
  png_uint_32 Width = 0, Height = 0;
};

void OnError(png_structp Png, png_const_charp Message) {
  auto* read = static_cast<TPNGRead*>(png_get_error_ptr(Png));
  read->Error = Message ? Message : "damaged picture";
  png_longjmp(Png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnInfo(png_structp Png, png_infop Info) {
  auto* read = static_cast<TPNGRead*>(png_get_progressive_ptr(Png));
  const png_uint_32 width = png_get_image_width(Png, Info), height = png_get_image_height(Png, Info);
  if (!PictureSizeAllowed(width, height)) png_error(Png, "picture size out of bounds");
  const int type = png_get_color_type(Png, Info);
  png_set_expand(Png);
  png_set_scale_16(Png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(Png);
  if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(Png, Info, PNG_INFO_tRNS))
    png_set_filler(Png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(Png);
  png_read_update_info(Png, Info);
  if (png_get_rowbytes(Png, Info) != static_cast<png_size_t>(width) * 4) png_error(Png, "unexpected pixel layout");
  read->Width = width;
  read->Height = height;
  read->Picture->Width = static_cast<int32_t>(width);
  read->Picture->Height = static_cast<int32_t>(height);
  read->Picture->Rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  read->Started = true;
}

void OnRow(png_structp Png, png_bytep Row, png_uint_32 Number, int Pass) {
  auto* read = static_cast<TPNGRead*>(png_get_progressive_ptr(Png));
  if (!read->Started || Number >= read->Height) return;
  png_progressive_combine_row(Png, read->Picture->Rgba.data() + static_cast<size_t>(Number) * read->Width * 4, Row);
  // The last row of a picture, or of the last pass of an interlaced one.
  if (Number + 1 == read->Height && (Pass == 6 || png_get_interlace_type(Png, nullptr) == PNG_INTERLACE_NONE))
    read->LastRow = true;
}

void OnEnd(png_structp, png_infop) {}

}  // namespace

bool DecodePNG(const uint8_t* Data, int64_t Size, TRasterPicture& Picture, std::string& Why) {
  Picture = TRasterPicture();
  if (!Data || Size < 8 || png_sig_cmp(Data, 0, 8) != 0) {
    Why = "not a PNG picture";
    return false;
  }
  TPNGRead read;
  read.Picture = &Picture;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
    Why = "the PNG reader cannot start";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    Why = read.Error.empty() ? "damaged picture" : read.Error;
    Picture = TRasterPicture();
    return false;
  }
  png_set_user_limits(png, MaxPictureSide, MaxPictureSide);
  // Text and other chunks are not kept beyond a small size.
  png_set_chunk_malloc_max(png, 8 << 20);
  png_set_progressive_read_fn(png, &read, OnInfo, OnRow, OnEnd);
  // The bytes go in a piece at a time until the last row has come.
  constexpr int64_t Piece = 65536;
  for (int64_t at = 0; at < Size && !read.LastRow; at += Piece)
    png_process_data(png, info, const_cast<png_bytep>(Data + at), static_cast<png_size_t>(std::min(Piece, Size - at)));
  png_destroy_read_struct(&png, &info, nullptr);
  if (!read.LastRow) {
    Why = "the file ends inside the picture";
    Picture = TRasterPicture();
    return false;
  }
  return true;
}
