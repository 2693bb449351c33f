#include "app/decoders/picture/scaledtiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/flows/pictures/layeredpicture.h"
#include "app/flows/pictures/picturescaler.h"

namespace {

// Rows of the picture held at once, at most: a band of 64 MiB.
constexpr int64_t MaxBandBytes = int64_t{64} << 20;

// The file's bytes as libtiff reads them, and the first error it reports.
struct TTIFFBytes {
  const uint8_t* Data = nullptr;
  int64_t Size = 0;
  int64_t At = 0;
  std::string Error;
};

tmsize_t ReadBytes(thandle_t Handle, void* Out, tmsize_t Count) {
  auto* bytes = static_cast<TTIFFBytes*>(Handle);
  const int64_t n = std::clamp<int64_t>(std::min<int64_t>(Count, bytes->Size - bytes->At), 0, Count);
  if (n > 0) std::memcpy(Out, bytes->Data + bytes->At, static_cast<size_t>(n));
  bytes->At += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteBytes(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekBytes(thandle_t Handle, toff_t Offset, int Whence) {
  auto* bytes = static_cast<TTIFFBytes*>(Handle);
  const int64_t base = Whence == SEEK_CUR ? bytes->At : Whence == SEEK_END ? bytes->Size : 0;
  const int64_t at = base + static_cast<int64_t>(Offset);
  if (at < 0) return static_cast<toff_t>(-1);
  bytes->At = at;
  return static_cast<toff_t>(at);
}

int CloseBytes(thandle_t) { return 0; }
toff_t SizeOfBytes(thandle_t Handle) { return static_cast<toff_t>(static_cast<TTIFFBytes*>(Handle)->Size); }
int MapNothing(thandle_t, void**, toff_t*) { return 0; }
void UnmapNothing(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* User, const char*, const char* Format, va_list Arguments) {
  auto* bytes = static_cast<TTIFFBytes*>(User);
  if (bytes->Error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, Format, Arguments);
    bytes->Error = text;
  }
  return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TCloseTIFF {
  void operator()(TIFF* T) const { TIFFClose(T); }
};

// libtiff over the bytes, its errors kept in Bytes and its allocations bounded.
std::unique_ptr<TIFF, TCloseTIFF> OpenTIFF(TTIFFBytes& Bytes) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &Bytes);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &Bytes);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(MaxTIFFAllocation));
  TIFF* tiff = TIFFClientOpenExt("picture", "rm", &Bytes, ReadBytes, WriteBytes, SeekBytes, CloseBytes,
                                 SizeOfBytes, MapNothing, UnmapNothing, options);
  TIFFOpenOptionsFree(options);
  return std::unique_ptr<TIFF, TCloseTIFF>(tiff);
}

// The reason of a failure, with libtiff's message when it gave one.
std::string Reason(const TTIFFBytes& Bytes, const char* What, const char* Message = nullptr) {
  std::string why = std::string("the TIFF picture ") + What;
  const std::string detail = Message && *Message ? Message : Bytes.Error;
  return detail.empty() ? why : why + ": " + detail;
}

}  // namespace

bool TIFFPictureSize(const uint8_t* Data, int64_t Size, int64_t& Width, int64_t& Height) {
  Width = Height = 0;
  TTIFFBytes bytes{Data, Size, 0, {}};
  const auto tiff = OpenTIFF(bytes);
  uint32_t width = 0, height = 0;
  if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
    return false;
  Width = width;
  Height = height;
  return true;
}

bool DecodeScaledTIFF(const uint8_t* Data, int64_t Size, int64_t MaxSide, TRasterPicture& Picture,
                      std::string& Why) {
  Picture = TRasterPicture();
  TTIFFBytes bytes{Data, Size, 0, {}};
  const auto tiff = OpenTIFF(bytes);
  if (!tiff) {
    Why = Reason(bytes, "cannot be read");
    return false;
  }
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  if (width < 1 || height < 1 || int64_t{width} * height > MaxScaledTIFFPixels) {
    Why = "the TIFF picture of " + std::to_string(width) + " x " + std::to_string(height) +
          " pixels is larger than the preview decodes";
    return false;
  }
  char message[1024] = {};
  TIFFRGBAImage image{};
  if (!TIFFRGBAImageOK(tiff.get(), message) || !TIFFRGBAImageBegin(&image, tiff.get(), 1, message)) {
    Why = Reason(bytes, "cannot be decoded", message);
    return false;
  }
  // Top row first, whatever the file's orientation; a band of rows at a time, as many as a strip
  // or a row of tiles holds (fewer when they would take more than a band's bytes).
  image.req_orientation = ORIENTATION_TOPLEFT;
  uint32_t rows = 0;
  if (TIFFIsTiled(tiff.get())) TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &rows);
  else TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &rows);
  const int64_t band = std::clamp<int64_t>(rows, 1, std::max<int64_t>(1, MaxBandBytes / (int64_t{width} * 4)));
  std::vector<uint32_t> pixels(static_cast<size_t>(band) * width);
  TPictureScaler scaler(width, height, TPictureScaler::FactorFor(width, height, MaxSide));
  bool read = true;
  for (int64_t y = 0; y < height && read; y += band) {
    const auto count = static_cast<uint32_t>(std::min<int64_t>(band, height - y));
    image.row_offset = static_cast<int>(y);
    image.col_offset = 0;
    read = TIFFRGBAImageGet(&image, pixels.data(), width, count) != 0;
    // Each pixel a 32-bit word of red in its low byte to alpha in its high one: in memory red,
    // green, blue and alpha on a little-endian machine.
    for (uint32_t r = 0; read && r < count; ++r)
      scaler.AddRow(reinterpret_cast<const uint8_t*>(pixels.data() + static_cast<size_t>(r) * width));
  }
  TIFFRGBAImageEnd(&image);
  if (!read) {
    Why = Reason(bytes, "cannot be decoded");
    return false;
  }
  Picture.Width = scaler.Width();
  Picture.Height = scaler.Height();
  Picture.Rgba = scaler.Take();
  return true;
}
