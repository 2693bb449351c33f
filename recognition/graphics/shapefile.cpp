#include "recognition/graphics/shapefile.h"

#include "platform/bytes.h"

namespace {

bool IsShapeHeader(const uint8_t* H) {
  return GetBE32(H) == 9994 && GetLE32(H + 4) == 0 && GetLE32(H + 8) == 0 &&
         GetLE32(H + 12) == 0 && GetLE32(H + 16) == 0 && GetLE32(H + 20) == 0;
}

const char* ShapeText(uint32_t Type) {
  switch (Type) {
    case 0: return "Null Shape";
    case 1: return "Point";
    case 3: return "PolyLine";
    case 5: return "Polygon";
    case 8: return "MultiPoint";
    case 11: return "PointZ";
    case 13: return "PolyLineZ";
    case 15: return "PolygonZ";
    case 18: return "MultiPointZ";
    case 21: return "PointM";
    case 23: return "PolyLineM";
    case 25: return "PolygonM";
    case 28: return "MultiPointM";
    case 31: return "MultiPatch";
    default: return nullptr;
  }
}

}  // namespace

TSHPDriver::TSHPDriver() {
  Info.Name = "ShapeFile Driver";
  Info.ShortName = "ShapeFile";
  Info.Description = "GIS ShapeFiles";
  Info.Extension = "shp";
  Info.ImageIndex = 69;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 20971520;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TSHPDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 36 && IsShapeHeader(Head);
}

bool TSHPDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[36];
  return ReadAt(0, h, 36) && IsShapeHeader(h);
}

bool TSHPDriver::Analyse(bool) {
  ResetResult();
  bool stop = false, index = true;
  uint8_t h[36];
  if (ReadAt(0, h, 36)) {
    Details.AddFloat("Version", GetLE32(h + 28));
    if (const char* t = ShapeText(GetLE32(h + 32))) Details.AddString("Shape", t);
  } else {
    stop = true;
  }
  uint8_t r[8];
  if (ReadAt(100, r, 8) && GetBE32(r) == 1) index = false;
  Info.Extension = index ? "shx" : "shp";
  int64_t recordsEnd = 100;
  if (!index) {
    // Each record moves the position on by its header and content: the walk ends at the first
    // record that cannot be read or is out of sequence.
    int64_t pos = 100;
    uint32_t expected = 1;
    while (!stop) {
      if (!ReadAt(pos, r, 8)) break;
      pos += int64_t{GetBE32(r + 4)} * 2 + 8;
      if (GetBE32(r) != expected) break;
      recordsEnd = pos;
      ++expected;
    }
    Details.AddInteger("Number Records", expected - 1);
  }
  FoundSize = int64_t{GetBE32(h + 24)} * 2;
  Details.AddFloat("Expected Size", static_cast<double>(FoundSize));
  if (!index) Details.AddFloat("Recovered Size", static_cast<double>(recordsEnd));
  return true;
}
