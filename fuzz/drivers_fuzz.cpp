// Every built-in driver over arbitrary bytes: the registry's Identify and the winner's Analyse
// (deep and quick), then each driver's Identify and Analyse on its own, whether or not its
// MayMatch test lets it through, checking that MayMatch never rejects what Identify accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "volume/stream.h"

namespace {

TFileDrivers& Registry() {
  static TFileDrivers* r = [] {
    auto* d = new TFileDrivers;
    RegisterBuiltInDrivers(*d);
    d->SortByPriority();
    for (int32_t i = 1; i <= d->Count(); ++i) {
      TFileDriver* x = d->Driver(i);
      x->Info.Selected = true;
      for (int32_t j = 1; j <= x->SubDriverCount(); ++j) x->SubDriver(j)->Info.Selected = true;
    }
    return d;
  }();
  return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFileDrivers& r = Registry();
  TBytesStream s(Data, static_cast<int64_t>(Size));
  const int32_t idx = r.Identify(&s, false);
  if (idx > 0) {
    r.Analyse(idx, false);
    r.Analyse(idx, true);
  }
  const int64_t head = Size < 64 ? static_cast<int64_t>(Size) : 64;
  for (int32_t i = 1; i <= r.Count(); ++i) {
    TFileDriver* d = r.Driver(i);
    d->Stream = &s;
    const bool may = d->MayMatch(Data, head);
    if (d->Identify(true) && !may) std::abort();
    d->Analyse(false);
    d->Analyse(true);
  }
  return 0;
}
