#include "recognition/multimedia/mov.h"

#include "platform/bytes.h"
#include "recognition/multimedia/mediatime.h"

namespace {

bool TypeIs(const uint8_t* T, const char* Name) { return BytesAre(T, Name, 4); }

// Atom types a file may start with; "wide" counts only when "mdat" follows it. Every movie
// written since 2001 (and every MP4, M4A and 3GP file of the same layout) starts with "ftyp".
bool IsStartType(const uint8_t* T) {
  return TypeIs(T, "ftyp") || TypeIs(T, "moov") || TypeIs(T, "mdat") || TypeIs(T, "wide");
}

// Top-level atoms the size walk steps over; "ftyp" only as the first (a second one is the start
// of the next file).
bool IsWalkType(const uint8_t* T, int64_t Pos) {
  return TypeIs(T, "moov") || TypeIs(T, "free") || TypeIs(T, "skip") || TypeIs(T, "mdat") ||
         TypeIs(T, "wide") || TypeIs(T, "pnot") || (Pos == 0 && TypeIs(T, "ftyp"));
}

// The extension a file of this major brand is saved with.
const char* ExtensionOfBrand(const uint8_t* Brand) {
  if (TypeIs(Brand, "qt  ")) return "mov";
  if (TypeIs(Brand, "M4A ")) return "m4a";
  return "mp4";
}

// The sweep's record of the atom chains walked.
constexpr uint64_t ChainKey = 0x4D4F562D57414C4Bull;  // "MOV-WALK"

}  // namespace

TMOVDriver::TMOVDriver() {
  Info.Name = "MOV Driver";
  Info.ShortName = "Mov";
  Info.Description = "MOV Multimedia file (Quicktime)";
  Info.Extension = "mov";
  Info.ExtensionList = "mov;qt;mp4;m4a;m4v;3gp;3g2";
  Info.ImageIndex = 33;
  Info.PreviewKind = pkNone;
  Category = dcMultimedia;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TMOVDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  if (Length < 8 || !IsStartType(Head + 4)) return false;
  if (TypeIs(Head + 4, "wide") && Length >= 16) return TypeIs(Head + 12, "mdat");
  return true;
}

bool TMOVDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[8];
  if (!ReadAt(0, h, 8)) return false;
  if (TypeIs(h + 4, "ftyp") || TypeIs(h + 4, "moov") || TypeIs(h + 4, "mdat")) return true;
  if (!TypeIs(h + 4, "wide")) return false;
  uint8_t n[8];
  ReadNext(n, 8);
  return TypeIs(n + 4, "mdat");
}

void TMOVDriver::AddMovieDetails(int64_t Pos) {
  uint8_t c[34];
  if (!ReadAt(Pos + 8, c, 34)) return;
  if (TypeIs(c + 4, "cmov")) Details.AddString("Format", "Compressed Movie");
  if (TypeIs(c + 4, "mvhd")) {
    const uint32_t scale = GetBE32(c + 20);
    if (scale != 0) Details.AddFloat("Duration", static_cast<double>(GetBE32(c + 24)) / scale);
    Details.AddString("Creation Time", FormatSecondsAfter(1904, GetBE32(c + 12)));
    Details.AddString("Last Modified", FormatSecondsAfter(1904, GetBE32(c + 16)));
  }
}

bool TMOVDriver::Analyse(bool) {
  ResetResult();
  // A candidate inside the atoms an earlier candidate's walk went over is part of that file.
  if (InsideWalkedChain(ChainKey)) return false;
  // The extension is decided for each file anew: by the major brand of a leading "ftyp".
  Info.Extension = "mov";
  const int64_t size = StreamSize();
  int64_t p = 0, e = 0, last = 0;
  bool sawMoov = false, sawMdat = false;
  // Every step moves p forward by at least 2 bytes (sizes 0 and 1 end the walk), and a head
  // past the end cannot be read, so the walk ends. The details come from the first "moov".
  for (;;) {
    uint8_t h[8];
    if (!ReadAt(p, h, 8)) break;
    const uint8_t* type = h + 4;
    if (!IsWalkType(type, p)) break;
    const uint32_t atomSize = GetBE32(h);
    if (atomSize == 0 || atomSize == 1) break;
    if (p == 0 && TypeIs(type, "ftyp")) {
      uint8_t brand[4];
      if (ReadAt(8, brand, 4)) Info.Extension = ExtensionOfBrand(brand);
    }
    if (TypeIs(type, "mdat")) sawMdat = true;
    if (TypeIs(type, "wide")) {
      uint8_t n[8];
      if (ReadAt(p + 8, n, 8) && TypeIs(n + 4, "mdat")) sawMdat = true;
    }
    if (TypeIs(type, "moov")) {
      if (!sawMoov) AddMovieDetails(p);
      sawMoov = true;
    }
    last = p;
    p += atomSize;
    if (p > size) break;
    e = p;
  }
  MarkWalkedChain(ChainKey, last);
  Damaged = !(sawMoov && sawMdat);
  FoundSize = e;
  return e > 0;
}
