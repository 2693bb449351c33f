#include "recognition/filedrivers.h"

#include "volume/utils.h"

#include <algorithm>

#include "volume/host.h"
#include "volume/sgrep.h"
#include "volume/stream.h"

namespace {

// How many first bytes of a candidate the registry reads for the drivers' MayMatch tests.
constexpr int64_t HeadLength = 64;

int ComparePriority(const TFileDriver& A, const TFileDriver& B) {
  return A.Priority < B.Priority ? -1 : A.Priority > B.Priority ? 1 : 0;
}

// The class library's list quicksort: the pivot is the middle item, equal items are swapped,
// so the order of equal priorities follows from the algorithm, not from registration.
void QuickSort(std::vector<std::unique_ptr<TFileDriver>>& List, int64_t L, int64_t R) {
  int64_t i;
  do {
    i = L;
    int64_t j = R;
    const TFileDriver* pivot = List[static_cast<size_t>((L + R) / 2)].get();
    do {
      while (ComparePriority(*List[static_cast<size_t>(i)], *pivot) < 0) ++i;
      while (ComparePriority(*List[static_cast<size_t>(j)], *pivot) > 0) --j;
      if (i <= j) {
        std::swap(List[static_cast<size_t>(i)], List[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (L < j) QuickSort(List, L, j);
    L = i;
  } while (i < R);
}

std::string Upper(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

}  // namespace

TDriverInformation OtherFileTypeInfo() {
  TDriverInformation info;
  info.Name = "Other FileType";
  info.ShortName = "Other FileType";
  info.Selected = false;
  info.Extension = "-";
  info.MaxSize = 0;
  info.MinSize = 0;
  info.ImageIndex = OtherFileTypeImage;
  info.PreviewKind = pkNone;
  return info;
}

TFileDrivers::TFileDrivers() : Search(std::make_unique<TSGrep>()) {}

TFileDrivers::~TFileDrivers() {
  Search.reset();
  while (!Drivers.empty()) Drivers.pop_back();
}

void TFileDrivers::Register(std::unique_ptr<TFileDriver> Driver) {
  if (Driver) Drivers.push_back(std::move(Driver));
}

void TFileDrivers::SortByPriority() {
  if (!Drivers.empty()) QuickSort(Drivers, 0, Count() - 1);
}

TFileDriver* TFileDrivers::Driver(int32_t Index) const {
  if (Index <= 0 || Index > Count()) return nullptr;
  return Drivers[static_cast<size_t>(Index - 1)].get();
}

void TFileDrivers::GetInfo(int32_t DriverIndex, int32_t SubIndex, TDriverInformation& Info) const {
  Info = InfoOf(DriverIndex, SubIndex);
}

const TDriverInformation& TFileDrivers::InfoOf(int32_t DriverIndex, int32_t SubIndex) const {
  static const TDriverInformation Other = OtherFileTypeInfo();
  const TFileDriver* d = Driver(DriverIndex);
  if (!d) return Other;
  const TSubDriver* sub = SubIndex >= 1 ? d->SubDriver(SubIndex) : nullptr;
  return sub ? sub->Info : d->Info;
}

void TFileDrivers::SetSearchText(const std::string& Text) { Search->SetPattern(Text); }

void TFileDrivers::SetAbort(bool Value) { Search->Aborted = Value; }

void TFileDrivers::SearchStarted() {
  for (auto& d : Drivers) d->SearchStarted();
}

namespace {

// The size of S and its first bytes (Want of them) for the drivers' MayMatch tests; UseHead is
// false when they could not be read, and then the drivers are asked without them. 0 for an
// empty stream or one that cannot tell its size.
int64_t ReadHead(TStream& S, uint8_t (&Head)[HeadLength], int64_t& Want, bool& UseHead) {
  int64_t size = 0;
  try {
    size = S.Size();
  } catch (...) {
    return 0;
  }
  if (size <= 0) return 0;
  Want = std::min(size, HeadLength);
  UseHead = false;
  try {
    S.Seek(0, soBeginning);
    UseHead = S.Read(Head, Want) == Want;
  } catch (...) {
    UseHead = false;
  }
  return size;
}

// Whether Identify asks the driver about a stream with these first bytes.
inline bool Asks(const TFileDriver& D, bool Force, bool UseHead, const uint8_t* Head, int64_t Want) {
  return (Force || D.IsSelected()) && (!UseHead || D.MayMatch(Head, Want));
}

}  // namespace

int32_t TFileDrivers::Identify(TStream* S, bool Force) {
  Stream = S;
  IdentifyStream = S;
  if (Drivers.empty() || !S) return 0;
  // One read of the first bytes lets every driver's MayMatch reject foreign data without
  // touching the stream. When that read falls short the drivers are asked without it.
  uint8_t head[HeadLength] = {};
  int64_t want = 0;
  bool useHead = false;
  if (ReadHead(*S, head, want, useHead) <= 0) return 0;

  int32_t result = 0;
  for (size_t i = 0; i < Drivers.size() && result == 0; ++i) {
    TFileDriver& d = *Drivers[i];
    if (Asks(d, Force, useHead, head, want)) {
      d.Stream = S;
      // A sub-type is what this candidate's header says, never what an earlier file left.
      d.SubIndex = 0;
      try {
        if (d.Identify(Force)) result = static_cast<int32_t>(i + 1);
      } catch (...) {
        // A driver that fails counts as not recognising the stream.
      }
      // The pump between drivers keeps the window alive; a driver passed over took no time,
      // so only the ones asked are followed by one (a clock read for every driver on every
      // candidate of a sweep would cost more than the drivers).
      PumpMessages();
    }
  }
  return result;
}

bool TFileDrivers::MayIdentify(TStream* S, bool Force) const {
  if (Drivers.empty() || !S) return false;
  uint8_t head[HeadLength] = {};
  int64_t want = 0;
  bool useHead = false;
  if (ReadHead(*S, head, want, useHead) <= 0) return false;
  for (const auto& d : Drivers)
    if (Asks(*d, Force, useHead, head, want)) return true;
  return false;
}

bool TFileDrivers::Analyse(int32_t DriverIndex, bool Quick) {
  LastError.clear();
  TFileDriver* d = Driver(DriverIndex);
  if (!d) return false;
  if (IdentifyStream) d->Stream = IdentifyStream;
  bool ok = false;
  try {
    ok = d->Analyse(Quick);
  } catch (...) {
    LastError = "Error in processing a " + d->Info.Name;
    return false;
  }
  return ok;
}

void TFileDrivers::FindByName(const std::string& Name, int32_t& DriverIndex, int32_t& SubIndex) {
  DriverIndex = 0;
  SubIndex = 0;
  for (int32_t i = 1; i <= Count(); ++i) {
    const TFileDriver& d = *Drivers[static_cast<size_t>(i - 1)];
    if (d.Info.Name == Name) DriverIndex = i;
    for (int32_t j = 1; j <= d.SubDriverCount(); ++j)
      if (d.SubDriver(j)->Info.Name == Name) {
        DriverIndex = i;
        SubIndex = j;
      }
    PumpMessages();
  }
}

bool TFileDrivers::MatchesExtension(const std::string& Ext, int32_t DriverIndex,
                                    int32_t SubIndex) const {
  if (DriverIndex <= 0) return false;
  TDriverInformation info;
  GetInfo(DriverIndex, SubIndex, info);
  if (info.Extension.empty() || Ext.empty()) return false;
  const std::string e = Upper(Ext.substr(1));
  if (e.empty()) return false;  // "." names no extension
  // One of the listed extensions, whole: "pg" is not "jpg", "doc" is not "docx".
  const std::string list = Upper(info.ExtensionList.empty() ? info.Extension : info.ExtensionList);
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(';', at), list.size());
    if (list.compare(at, end - at, e) == 0) return true;
    at = end + 1;
  }
  return false;
}

bool TFileDrivers::ContentFilter(int32_t DriverIndex, int64_t Limit) {
  if (Trim(Search->Pattern).empty()) return false;
  int64_t limit = Limit;
  if (DriverIndex > 0 && Limit == -1) {
    const TFileDriver* d = Driver(DriverIndex);
    if (d) limit = d->FoundSize;
  }
  if (!Stream) return false;
  try {
    // The whole limit in 64 bits, no more than the stream holds.
    limit = std::min(limit, Stream->Size());
    return Search->MatchFirst(*Stream, limit) == -1;
  } catch (...) {
    return false;
  }
}
