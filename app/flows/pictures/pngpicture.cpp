#include "app/flows/pictures/pngpicture.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "app/flows/pictures/layeredpicture.h"
#include "app/flows/pictures/picturescaler.h"
#include "platform/bytes.h"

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

// A reader over the picture's bytes, freed however the reading is left (libpng's errors jump
// back to the caller's setjmp, past any destructor), with what a reading holds besides.
struct TPNGReader {
  TPNGRead Read;
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  png_uint_32 Width = 0, Height = 0;
  int Passes = 1;
  bool Interlaced = false;
  // A row as stored: its filter byte and its samples before they are expanded.
  int64_t StoredRow = 0;
  bool Opaque = true;
  std::unique_ptr<TPictureScaler> Scaler;
  std::vector<uint8_t> Row;
  ~TPNGReader() { png_destroy_read_struct(Png ? &Png : nullptr, Info ? &Info : nullptr, nullptr); }
};

// Makes the reader of the Size bytes at Data ready; false, with the reason in Why, when it cannot.
bool StartReader(TPNGReader& R, const uint8_t* Data, int64_t Size, std::string& Why) {
  if (!Data || Size < 8 || png_sig_cmp(Data, 0, 8) != 0) {
    Why = "not a PNG picture";
    return false;
  }
  R.Read.Data = Data;
  R.Read.Size = Size;
  R.Read.Limit = Size;
  R.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &R.Read, OnError, OnWarning);
  R.Info = R.Png ? png_create_info_struct(R.Png) : nullptr;
  if (!R.Png || !R.Info) {
    Why = "the PNG reader cannot start";
    return false;
  }
  return true;
}

// Reads the picture's header (its sides at most MaxSide) and sets the reader to give pixels of
// 4 bytes: blue, green, red and alpha when Bgr, else red, green, blue and alpha (255 where the
// picture has no transparency). Allowed says whether the picture's size is read; libpng's error
// ends the reading otherwise. With Deinterlace, an interlaced picture's rows come whole, after
// its seven passes are put together.
void ReadHeader(TPNGReader& R, png_uint_32 MaxSide, bool (*Allowed)(int64_t, int64_t), bool Bgr,
                bool Deinterlace) {
  png_structp png = R.Png;
  png_infop info = R.Info;
  png_set_read_fn(png, &R.Read, ReadBytes);
  png_set_user_limits(png, MaxSide, MaxSide);
  // Texts and profiles are passed over unread, and other chunks are not kept beyond a few of a
  // small size.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, SkippedChunks,
                              static_cast<int>(sizeof SkippedChunks / 5));
  png_set_chunk_cache_max(png, KeptChunks);
  png_set_chunk_malloc_max(png, 8 << 20);
  png_read_info(png, info);
  R.Width = png_get_image_width(png, info);
  R.Height = png_get_image_height(png, info);
  if (!Allowed(R.Width, R.Height)) png_error(png, "picture size out of bounds");
  const int type = png_get_color_type(png, info);
  R.StoredRow = 1 + (static_cast<int64_t>(R.Width) * png_get_bit_depth(png, info) *
                         png_get_channels(png, info) + 7) / 8;
  R.Interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  png_set_expand(png);
  png_set_scale_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  R.Opaque = !(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS);
  if (R.Opaque) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  if (Bgr) png_set_bgr(png);
  R.Passes = Deinterlace ? png_set_interlace_handling(png) : 1;
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(R.Width) * 4)
    png_error(png, "unexpected pixel layout");
}

// Reads the next row into Out; the picture's last one (Last) no further than its own bytes and a
// little way past them.
void ReadRow(TPNGReader& R, bool Last, uint8_t* Out) {
  if (Last) {
    R.Read.LastRow = true;
    R.Read.Limit = std::min(R.Read.Size, R.Read.At + R.StoredRow + R.StoredRow / 8 + LastRowSlack);
  }
  png_read_row(R.Png, Out, nullptr);
}

bool ScaledSizeAllowed(int64_t Width, int64_t Height) {
  return Width >= 1 && Height >= 1 && Width <= MaxScaledPNGSide && Height <= MaxScaledPNGSide &&
         Width * Height <= MaxScaledPNGPixels;
}

}  // namespace

bool DecodePNG(const uint8_t* Data, int64_t Size, TPNGPicture& Picture, std::string& Why) {
  Picture = TPNGPicture();
  const auto reader = std::make_unique<TPNGReader>();
  if (!StartReader(*reader, Data, Size, Why)) return false;
  if (setjmp(png_jmpbuf(reader->Png))) {
    // Nothing is read after the last row: an error is one of the picture's rows.
    Why = reader->Read.Error.empty() ? "damaged picture" : reader->Read.Error;
    Picture = TPNGPicture();
    return false;
  }
  TPNGReader& r = *reader;
  ReadHeader(r, MaxPictureSide, PictureSizeAllowed, true, true);
  Picture.Opaque = r.Opaque;
  const size_t bytes = static_cast<size_t>(r.Width) * r.Height * 4;
  // Rows of an interlaced picture are put together pass by pass over what is there already.
  Picture.Pixels.reset(r.Passes > 1 ? new uint8_t[bytes]() : new uint8_t[bytes]);
  Picture.Width = static_cast<int32_t>(r.Width);
  Picture.Height = static_cast<int32_t>(r.Height);
  for (int pass = 0; pass < r.Passes; ++pass)
    for (png_uint_32 y = 0; y < r.Height; ++y)
      ReadRow(r, pass + 1 == r.Passes && y + 1 == r.Height,
              Picture.Pixels.get() + static_cast<size_t>(y) * r.Width * 4);
  // The end of the picture is not read: its checks would inflate whatever data follows.
  return true;
}

bool PNGDecodedScaled(const uint8_t* Data, int64_t Size) {
  // The header's first chunk, as the reader takes it: IHDR, its sides at 16 and 20.
  if (!Data || Size < 24 || png_sig_cmp(Data, 0, 8) != 0 || !BytesAre(Data + 12, "IHDR", 4))
    return false;
  const int64_t width = GetBE32(Data + 16), height = GetBE32(Data + 20);
  return !PictureSizeAllowed(width, height) && ScaledSizeAllowed(width, height);
}

bool DecodeScaledPNG(const uint8_t* Data, int64_t Size, int64_t MaxSide, TRasterPicture& Picture,
                     std::string& Why) {
  Picture = TRasterPicture();
  const auto reader = std::make_unique<TPNGReader>();
  if (!StartReader(*reader, Data, Size, Why)) return false;
  if (setjmp(png_jmpbuf(reader->Png))) {
    Why = reader->Read.Error.empty() ? "damaged picture" : reader->Read.Error;
    Picture = TRasterPicture();
    return false;
  }
  TPNGReader& r = *reader;
  ReadHeader(r, MaxScaledPNGSide, ScaledSizeAllowed, false, false);
  r.Scaler = std::make_unique<TPictureScaler>(r.Width, r.Height,
                                              TPictureScaler::FactorFor(r.Width, r.Height, MaxSide));
  r.Row.resize(static_cast<size_t>(r.Width) * 4);
  if (!r.Interlaced) {
    for (png_uint_32 y = 0; y < r.Height; ++y) {
      ReadRow(r, y + 1 == r.Height, r.Row.data());
      r.Scaler->AddRow(r.Row.data());
    }
  } else {
    // The seven passes' rows, each of the pixels of its pass: each pixel where it stands.
    int last = 0;
    for (int pass = 0; pass < 7; ++pass)
      if (PNG_PASS_COLS(r.Width, pass) > 0 && PNG_PASS_ROWS(r.Height, pass) > 0) last = pass;
    for (int pass = 0; pass <= last; ++pass) {
      const png_uint_32 columns = PNG_PASS_COLS(r.Width, pass), rows = PNG_PASS_ROWS(r.Height, pass);
      if (columns == 0 || rows == 0) continue;
      for (png_uint_32 row = 0; row < rows; ++row) {
        ReadRow(r, pass == last && row + 1 == rows, r.Row.data());
        const int64_t y = PNG_ROW_FROM_PASS_ROW(row, pass);
        for (png_uint_32 column = 0; column < columns; ++column)
          r.Scaler->AddSample(PNG_COL_FROM_PASS_COL(column, pass), y, r.Row.data() + column * 4);
      }
    }
  }
  Picture.Width = r.Scaler->Width();
  Picture.Height = r.Scaler->Height();
  Picture.Rgba = r.Scaler->Take();
  return true;
}
