#include "recognition/databases/money.h"

namespace {
const char Engine[] = "MSISAM Database";
// The pages before this offset are not walked.
constexpr int64_t FirstWalkedPage = 61440;
}  // namespace

TMoneyDriver::TMoneyDriver() {
  Info.Name = "MS-Money Driver";
  Info.ShortName = "MS-Money";
  Info.Description = "Microsoft Money";
  Info.Extension = "mny";
  Info.ImageIndex = 58;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 10485760;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TMoneyDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsJetHeader(Head, Engine);
}

bool TMoneyDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsJetHeader(h, Engine);
}

bool TMoneyDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  FoundSize = WalkPages(FirstWalkedPage, PageSize(h));
  if (FoundSize == FirstWalkedPage) {
    Details.AddString("Corrupted", "Yes");
    Damaged = true;
  }
  return true;
}
