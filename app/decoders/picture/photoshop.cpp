#include "app/decoders/picture/photoshop.h"

#include <limits.h>
#include <unistd.h>

#include <magick/MagickCore.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/flows/decoding/picturedecoder.h"
#include "platform/bytes.h"

namespace {

// ImageMagick keeps a picture at 16 bits a channel, four channels, two bytes more for CMYK's
// black: 640 MiB for the largest picture the preview takes.
constexpr MagickSizeType CacheMemory = MagickSizeType{768} << 20;

bool Fail(std::string* Why, const std::string& Reason) {
  if (Why) *Why = Reason;
  return false;
}

// The folder of the running program.
std::string ProgramFolderOfSelf() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

// ImageMagick once per process, with the preview's limits: pictures of MaxPictureSide a side and
// MaxPicturePixels at most, the pixel cache in memory only (never on a disk, which could be the
// one being recovered, never a memory-mapped file), one thread. The system's ImageMagick policy
// caps what a program may set (Debian's: 16,000 pixels a side, 256 MiB of memory), so the policy
// in the folder "magick" beside the program is read before it.
void StartMagick() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string policy = ProgramFolderOfSelf() + "/magick";
    if (::access((policy + "/policy.xml").c_str(), R_OK) == 0)
      ::setenv("MAGICK_CONFIGURE_PATH", policy.c_str(), 1);
    MagickCoreGenesis(nullptr, MagickFalse);
    SetMagickResourceLimit(DiskResource, 0);
    SetMagickResourceLimit(MapResource, 0);
    SetMagickResourceLimit(MemoryResource, CacheMemory);
    // ImageMagick takes a picture of fewer pixels than its area limit.
    SetMagickResourceLimit(AreaResource, static_cast<MagickSizeType>(MaxPicturePixels) + 1);
    SetMagickResourceLimit(WidthResource, static_cast<MagickSizeType>(MaxPictureSide));
    SetMagickResourceLimit(HeightResource, static_cast<MagickSizeType>(MaxPictureSide));
    SetMagickResourceLimit(ThreadResource, 1);
  });
}

// ImageMagick's words for why it failed.
std::string MagickReason(const ExceptionInfo* Exception) {
  std::string reason;
  if (Exception && Exception->severity != UndefinedException && Exception->reason) {
    reason = Exception->reason;
    if (Exception->description && *Exception->description)
      reason += std::string(" (") + Exception->description + ")";
  }
  return reason;
}

// The pixels of Image into Picture, scaled down (nearest pixel) to MaxDecodedSide a side when
// larger; one row of the picture at a time, so no second copy of a large picture is made.
bool ExportPixels(Image* Source, TRasterPicture& Picture, ExceptionInfo* Exception) {
  const int64_t width = static_cast<int64_t>(Source->columns), height = static_cast<int64_t>(Source->rows);
  const int64_t larger = std::max(width, height);
  const int64_t w = larger > MaxDecodedSide ? std::max<int64_t>(1, width * MaxDecodedSide / larger) : width;
  const int64_t h = larger > MaxDecodedSide ? std::max<int64_t>(1, height * MaxDecodedSide / larger) : height;
  Picture.Width = static_cast<int32_t>(w);
  Picture.Height = static_cast<int32_t>(h);
  Picture.Rgba.resize(static_cast<size_t>(w * h * 4));
  if (w == width && h == height)
    return ExportImagePixels(Source, 0, 0, Source->columns, Source->rows, "RGBA", CharPixel,
                             Picture.Rgba.data(), Exception) != MagickFalse;
  // A pixel's four bytes move as one number; the source column of each picture column.
  std::vector<uint32_t> row(static_cast<size_t>(width)), shown(static_cast<size_t>(w));
  std::vector<int64_t> columns(static_cast<size_t>(w));
  for (int64_t x = 0; x < w; ++x) columns[static_cast<size_t>(x)] = x * width / w;
  const uint32_t* in = row.data();
  const int64_t* column = columns.data();
  uint32_t* out = shown.data();
  for (int64_t y = 0; y < h; ++y) {
    if (ExportImagePixels(Source, 0, static_cast<ssize_t>(y * height / h), Source->columns, 1,
                          "RGBA", CharPixel, row.data(), Exception) == MagickFalse)
      return false;
    for (int64_t x = 0; x < w; ++x) out[x] = in[column[x]];
    std::memcpy(Picture.Rgba.data() + y * w * 4, out, static_cast<size_t>(w * 4));
  }
  return true;
}

}  // namespace

bool DecodePhotoshop(const uint8_t* Data, int64_t Size, TRasterPicture& Picture, std::string* Why) {
  Picture = TRasterPicture();
  // The header: "8BPS", version 1 (PSD) or 2 (PSB), 6 reserved bytes, channels, height, width,
  // bits per channel and colour mode, all big-endian.
  if (!Data || Size < 26 || std::memcmp(Data, "8BPS", 4) != 0) return Fail(Why, "no Photoshop header");
  const uint16_t version = GetBE16(Data + 4), channels = GetBE16(Data + 12);
  const int64_t height = GetBE32(Data + 14), width = GetBE32(Data + 18);
  const uint16_t depth = GetBE16(Data + 22);
  if ((version != 1 && version != 2) || channels < 1 || channels > 56 ||
      (depth != 1 && depth != 8 && depth != 16 && depth != 32))
    return Fail(Why, "unknown Photoshop header");
  if (!PictureSizeAllowed(width, height)) return Fail(Why, "picture size out of bounds");
  StartMagick();
  ImageInfo* info = AcquireImageInfo();
  ExceptionInfo* exception = AcquireExceptionInfo();
  // The format is named, so the library never guesses another one from the bytes; one scene
  // only: the composite, without the layers.
  std::strcpy(info->filename, "psd:preview");
  std::strcpy(info->magick, "PSD");
  info->number_scenes = 1;
  info->scene = 0;
  Image* image = BlobToImage(info, Data, static_cast<size_t>(Size), exception);
  std::string reason = MagickReason(exception);
  bool ok = image && image->columns == static_cast<size_t>(width) &&
            image->rows == static_cast<size_t>(height);
  if (ok) {
    TransformImageColorspace(image, sRGBColorspace);
    ok = ExportPixels(image, Picture, exception);
    if (!ok) reason = MagickReason(exception);
  }
  if (image) DestroyImageList(image);
  DestroyExceptionInfo(exception);
  DestroyImageInfo(info);
  if (!ok) {
    Picture = TRasterPicture();
    return Fail(Why, "the composite image cannot be read" + (reason.empty() ? std::string() : ": " + reason));
  }
  return true;
}
