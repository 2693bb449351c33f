#include "app/flows/pictures/jpegpicture.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t before it
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <memory>

#include "app/flows/pictures/picturescaler.h"

namespace {

// libjpeg's errors end the decoding here (longjmp back to the caller's setjmp), with the
// library's message; its warnings (data that ends early, among others) are passed over.
struct TJPEGErrors {
  jpeg_error_mgr Manager{};
  jmp_buf Back{};
  std::string Message;
};

void OnError(j_common_ptr Info) {
  auto* errors = reinterpret_cast<TJPEGErrors*>(Info->err);
  const int code = Info->err->msg_code;
  if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY) {
    // Past the memory it may take (this decoder keeps nothing on a disk).
    errors->Message = "it needs more than " + std::to_string(MaxScaledJPEGMemory >> 20) +
                      " MiB to decode";
  } else {
    char text[JMSG_LENGTH_MAX] = {};
    (*Info->err->format_message)(Info, text);
    errors->Message = text;
  }
  std::longjmp(errors->Back, 1);
}

void OnMessage(j_common_ptr, int) {}

// A decompressor over the bytes in memory, destroyed however it is left, with what a decoding
// holds besides (a longjmp back to the caller's setjmp passes over destructors).
struct TJPEGReader {
  jpeg_decompress_struct Info{};
  TJPEGErrors Errors;
  bool Created = false;
  std::unique_ptr<TPictureScaler> Scaler;
  std::vector<uint8_t> Row;
  ~TJPEGReader() {
    if (Created) jpeg_destroy_decompress(&Info);
  }
};

// Reads the header of the picture in Data into Reader (set up with its error manager, whose
// setjmp the caller holds).
void ReadHeader(TJPEGReader& Reader, const uint8_t* Data, int64_t Size) {
  Reader.Info.err = jpeg_std_error(&Reader.Errors.Manager);
  Reader.Errors.Manager.error_exit = OnError;
  Reader.Errors.Manager.emit_message = OnMessage;
  jpeg_create_decompress(&Reader.Info);
  Reader.Created = true;
  jpeg_mem_src(&Reader.Info, Data, static_cast<unsigned long>(Size));
  jpeg_read_header(&Reader.Info, TRUE);
}

// CMYK and YCCK pictures come out as CMYK, stored inverted (as Adobe's writers store them) and
// turned into blue, green, red and 255 in place, as Qt's reader turns them.
void CMYKToBGRA(uint8_t* Row, int64_t Width) {
  for (int64_t x = 0; x < Width; ++x, Row += 4) {
    const int k = Row[3];
    const auto c = static_cast<uint8_t>(Row[0] * k / 255), m = static_cast<uint8_t>(Row[1] * k / 255),
               y = static_cast<uint8_t>(Row[2] * k / 255);
    Row[0] = y;
    Row[1] = m;
    Row[2] = c;
    Row[3] = 255;
  }
}

}  // namespace

bool JPEGPictureSize(const uint8_t* Data, int64_t Size, int64_t& Width, int64_t& Height) {
  Width = Height = 0;
  if (!Data || Size < 4) return false;
  const auto reader = std::make_unique<TJPEGReader>();
  if (setjmp(reader->Errors.Back)) return false;
  ReadHeader(*reader, Data, Size);
  Width = reader->Info.image_width;
  Height = reader->Info.image_height;
  return true;
}

bool DecodeScaledJPEG(const uint8_t* Data, int64_t Size, int64_t MaxSide, TScaledJPEG& Picture,
                      std::string& Why) {
  Picture = TScaledJPEG();
  if (!Data || Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) {
    Why = "not a JPEG picture";
    return false;
  }
  const auto reader = std::make_unique<TJPEGReader>();
  if (setjmp(reader->Errors.Back)) {
    Why = "the JPEG picture cannot be decoded: " + reader->Errors.Message;
    Picture = TScaledJPEG();
    return false;
  }
  ReadHeader(*reader, Data, Size);
  jpeg_decompress_struct& info = reader->Info;
  const int64_t width = info.image_width, height = info.image_height;
  if (width < 1 || height < 1 || width * height > MaxScaledJPEGPixels) {
    Why = "the JPEG picture of " + std::to_string(width) + " x " + std::to_string(height) +
          " pixels is larger than the preview decodes";
    return false;
  }
  // libjpeg's own scaling as far as the picture needs it: 1/2, 1/4 or 1/8 of each side.
  int denominator = 1;
  while (denominator < 8 && TPictureScaler::FactorFor((width + denominator - 1) / denominator,
                                                      (height + denominator - 1) / denominator,
                                                      MaxSide) > 1)
    denominator *= 2;
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned int>(denominator);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  // A progressive picture keeps every coefficient: more than the bound ends the decoding.
  info.mem->max_memory_to_use = static_cast<long>(MaxScaledJPEGMemory);
  jpeg_start_decompress(&info);
  if (info.output_components != 4) {
    jpeg_abort_decompress(&info);
    Why = "the JPEG picture's colours cannot be read";
    return false;
  }
  const int64_t outWidth = info.output_width, outHeight = info.output_height;
  // What libjpeg's scaling leaves larger than MaxSide is made smaller as its rows come.
  TPictureScaler& scaler = *(reader->Scaler = std::make_unique<TPictureScaler>(
                                 outWidth, outHeight, TPictureScaler::FactorFor(outWidth, outHeight, MaxSide)));
  std::vector<uint8_t>& row = reader->Row;
  row.resize(static_cast<size_t>(outWidth) * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    if (cmyk) CMYKToBGRA(row.data(), outWidth);
    scaler.AddRow(row.data());
  }
  // The rest of the data (a picture after this one, markers) is not read.
  jpeg_abort_decompress(&info);
  Picture.Width = scaler.Width();
  Picture.Height = scaler.Height();
  Picture.Pixels = scaler.Take();
  return true;
}
