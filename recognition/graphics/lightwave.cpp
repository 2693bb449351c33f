#include "recognition/graphics/lightwave.h"

#include <algorithm>

#include "platform/bytes.h"

namespace {

bool IsScene(const uint8_t* H) { return BytesAre(H, "LWSC\r\n", 6); }
bool IsObject(const uint8_t* H) { return BytesAre(H, "FORM", 4) && BytesAre(H + 8, "LWO", 3); }
// The bytes of a scene file's text.
bool IsSceneByte(uint8_t B) { return (B >= 1 && B <= 10) || B == 13 || (B >= 32 && B <= 127); }

}  // namespace

TLWSDriver::TLWSDriver() {
  Info.Name = "LWS0 Driver";
  Info.ShortName = "LightWave";
  Info.Description = "Lightwave";
  Info.Extension = "lws";
  Info.ExtensionList = "LWS;LWO";
  Info.ImageIndex = 88;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1048576;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TLWSDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return (Length >= 6 && IsScene(Head)) || (Length >= 11 && IsObject(Head));
}

bool TLWSDriver::Identify(bool) {
  ResetResult();
  Kind = 0;
  uint8_t h[11];
  if (ReadAt(0, h, 6) && IsScene(h)) {
    Info.ShortName = "LightWave Scene";
    Info.Description = "Lightwave scene";
    Info.Extension = "lws";
    Kind = 1;
    return true;
  }
  if (ReadAt(0, h, 11) && IsObject(h)) {
    Info.ShortName = "LightWave Object";
    Info.Description = "Lightwave object";
    Info.Extension = "lwo";
    Kind = 2;
    return true;
  }
  return false;
}

bool TLWSDriver::Analyse(bool) {
  ResetResult();
  if (!Stream) return false;
  Stream->Seek(0, soBeginning);
  const int32_t kind = Kind;
  Kind = 0;
  if (kind == 1) {
    // The scene is the text at the start of the stream.
    const int64_t size = StreamSize();
    int64_t count = 0;
    uint8_t buf[4096];
    while (count < size) {
      const int64_t got = Stream->ReadAt(count, buf, std::min<int64_t>(sizeof buf, size - count));
      if (got <= 0) break;
      int64_t i = 0;
      while (i < got && IsSceneByte(buf[i])) ++i;
      count += i;
      if (i < got) break;
    }
    FoundSize = count;
    Details.AddFloat("Filesize", static_cast<double>(FoundSize));
    return true;
  }
  if (kind == 2) {
    uint8_t h[11];
    ReadAt(0, h, 11);
    FoundSize = int64_t{GetBE32(h + 4)} + 8;
    Details.AddFloat("Filesize", static_cast<double>(FoundSize));
    return true;
  }
  return false;
}
