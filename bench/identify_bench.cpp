// Identify over 1 GiB of data that matches no driver, in 4 KiB steps (a cluster sweep), with
// every built-in driver selected: how many candidates the registry rejects per second.
// Usage: identify_bench [MiB] [--only NAME | --without NAME]   (default 1024 MiB, every driver)
// --only selects the one driver of that name (say "TEXT Driver"), --without every other one.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "volume/stream.h"

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const std::string mode = argc > 3 ? argv[2] : "";
  const std::string name = argc > 3 ? argv[3] : "";
  const int64_t total = mib << 20;
  const int64_t step = 4096;
  const int64_t window = 8 * step;  // the sweep hands eight units to the registry

  std::vector<uint8_t> data(static_cast<size_t>(total));
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int k = 0; k < 8; ++k) data[i + k] = static_cast<uint8_t>(x >> (8 * k));
  }

  TFileDrivers registry;
  RegisterBuiltInDrivers(registry);
  registry.SortByPriority();
  for (int32_t i = 1; i <= registry.Count(); ++i) {
    TFileDriver* d = registry.Driver(i);
    bool on = true;
    if (mode == "--only") on = d->Info.Name == name;
    if (mode == "--without") on = d->Info.Name != name;
    d->Info.Selected = on;
    for (int32_t j = 1; j <= d->SubDriverCount(); ++j) d->SubDriver(j)->Info.Selected = on;
  }

  int64_t candidates = 0, hits = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int64_t off = 0; off < total; off += step) {
    TBytesStream s(data.data() + off, std::min(window, total - off));
    hits += registry.Identify(&s, false) != 0;
    ++candidates;
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("drivers %d, data %lld MiB, candidates %lld, recognised %lld\n", registry.Count(),
              static_cast<long long>(mib), static_cast<long long>(candidates),
              static_cast<long long>(hits));
  std::printf("%.3f s, %.0f candidates/s, %.1f ns per candidate\n", secs, candidates / secs,
              secs * 1e9 / candidates);
  return 0;
}
