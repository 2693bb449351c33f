#include "app/flows/metafile.h"

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bytes.h"

namespace {

// The mark of an EMF header record: type 1, and " EMF" at offset 40.
constexpr uint32_t EMFMark = 0x464D4520;

const std::string HalfOpaque = "fill-opacity:0.5;", Opaque = "fill-opacity:1.0;";

bool EMFToSVG(const uint8_t* Data, int64_t Size, std::string& Svg, std::string& Why) {
  // The library takes a writable buffer; it reads the records in place.
  std::vector<char> contents(Data, Data + Size);
  generatorOptions options{};
  options.nameSpace = const_cast<char*>("");
  options.verbose = false;
  options.emfplus = true;
  options.svgDelimiter = true;
  char* out = nullptr;
  size_t length = 0;
  const int ok = emf2svg(contents.data(), contents.size(), &out, &length, &options);
  if (ok && out && length > 0) Svg.assign(out, length);
  std::free(out);
  if (!ok || Svg.empty()) {
    Why = "the EMF records cannot be read";
    return false;
  }
  return true;
}

bool WMFToSVG(const uint8_t* Data, int64_t Size, std::string& Svg, std::string& Why) {
  wmfAPI* api = nullptr;
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    Why = "the WMF reader cannot start";
    return false;
  }
  std::vector<unsigned char> bytes(Data, Data + Size);
  wmfD_Rect box{};
  unsigned int width = 0, height = 0;
  bool ok = wmf_mem_open(api, bytes.data(), static_cast<long>(bytes.size())) == wmf_E_None &&
            wmf_scan(api, 0, &box) == wmf_E_None &&
            wmf_display_size(api, &width, &height, 72, 72) == wmf_E_None && width > 0 && height > 0;
  if (ok) {
    wmf_svg_t* device = WMF_SVG_GetData(api);
    device->out = wmf_stream_create(api, nullptr);
    device->Description = const_cast<char*>("");
    device->bbox = box;
    device->width = width;
    device->height = height;
    device->flags |= WMF_SVG_INLINE_IMAGES;
    ok = device->out && wmf_play(api, 0, &box) == wmf_E_None;
    char* text = nullptr;
    unsigned long length = 0;
    if (device->out) wmf_stream_destroy(api, device->out, &text, &length);
    device->out = nullptr;
    if (ok && text && length > 0) Svg.assign(text, length);
    if (text) wmf_free(api, text);
    // The SVG writer draws every fill at half opacity while the background mode is transparent,
    // a mode that concerns only the gaps of hatches and the background of text: fills are solid.
    for (size_t at = 0; (at = Svg.find(HalfOpaque, at)) != std::string::npos; at += Opaque.size())
      Svg.replace(at, HalfOpaque.size(), Opaque);
  }
  wmf_mem_close(api);
  wmf_api_destroy(api);
  if (!ok || Svg.empty()) {
    Why = "the WMF records cannot be read";
    return false;
  }
  return true;
}

// Does Data start like an enhanced metafile (a header record with the mark " EMF" at 40)?
bool IsEnhancedMetafile(const uint8_t* Data, int64_t Size) {
  return Data && Size >= 88 && GetLE32(Data) == 1 && GetLE32(Data + 40) == EMFMark;
}

}  // namespace

bool MetafileToSVG(const uint8_t* Data, int64_t Size, std::string& Svg, std::string* Why) {
  Svg.clear();
  std::string why;
  bool ok = false;
  if (!Data || Size < 18) why = "too short for a metafile";
  else if (IsEnhancedMetafile(Data, Size)) ok = EMFToSVG(Data, Size, Svg, why);
  else ok = WMFToSVG(Data, Size, Svg, why);
  if (!ok && Why) *Why = why;
  return ok;
}
