#include "recognition/databases/access.h"

namespace {
const char Engine[] = "Standard Jet DB";
}  // namespace

TACCESSDriver::TACCESSDriver() {
  Info.Name = "Access Driver";
  Info.ShortName = "Access";
  Info.Description = "Access Database";
  Info.Extension = "mdb";
  Info.ImageIndex = 36;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 10485760;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = true;
}

bool TACCESSDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsJetHeader(Head, Engine);
}

bool TACCESSDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsJetHeader(h, Engine);
}

bool TACCESSDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  const int64_t page = PageSize(h);
  FoundSize = WalkPages(0, page);
  // One page alone is no database: the header page is followed by at least the catalogue.
  return FoundSize > page;
}
