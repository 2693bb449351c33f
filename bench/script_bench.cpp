// The user's script driver on the hot path: Valid per candidate (foreign data, and a Debian
// package that the sample script recognises), Process per package, and what the script adds to
// a registry sweep with every built-in driver selected.
// Usage: script_bench [script.pp] [package.deb] [MiB]
//   (defaults: app/scripts/debpackage.pp, tests/fixtures/script/sdx-sample-xz.deb, 256 MiB;
//   run from the source folder)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "recognition/scriptdriver.h"
#include "volume/stream.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

std::vector<uint8_t> Noise(int64_t Bytes) {
  std::vector<uint8_t> data(static_cast<size_t>(Bytes));
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int k = 0; k < 8; ++k) data[i + k] = static_cast<uint8_t>(x >> (8 * k));
  }
  return data;
}

// ns per candidate of a sweep over Data in 4 KiB steps.
double Sweep(TFileDrivers& Registry, const std::vector<uint8_t>& Data) {
  const int64_t total = static_cast<int64_t>(Data.size()), step = 4096, window = 8 * step;
  int64_t candidates = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int64_t off = 0; off < total; off += step) {
    TBytesStream s(Data.data() + off, std::min(window, total - off));
    Registry.Identify(&s, false);
    ++candidates;
  }
  return Seconds(t0) * 1e9 / static_cast<double>(candidates);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scriptFile = argc > 1 ? argv[1] : "app/scripts/debpackage.pp";
  const std::string packageFile = argc > 2 ? argv[2] : "tests/fixtures/script/sdx-sample-xz.deb";
  const int64_t mib = argc > 3 ? std::atoll(argv[3]) : 256;

  script::TScriptEngine engine;
  auto driver = std::make_unique<TScriptDriver>();
  driver->Scripter = &engine;
  if (!driver->Load(scriptFile, 1)) {
    std::fprintf(stderr, "cannot load %s: %s\n", scriptFile.c_str(), engine.LastError.c_str());
    return 1;
  }
  std::ifstream in(packageFile, std::ios::binary);
  const std::vector<uint8_t> package((std::istreambuf_iterator<char>(in)), {});
  if (package.empty()) {
    std::fprintf(stderr, "cannot read %s\n", packageFile.c_str());
    return 1;
  }

  // Valid on foreign candidates: 4 KiB steps through noise.
  const std::vector<uint8_t> noise = Noise(64 << 20);
  int64_t n = 0, hits = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (size_t off = 0; off + 32768 <= noise.size(); off += 4096, ++n) {
    TBytesStream s(noise.data() + off, 32768);
    driver->Stream = &s;
    hits += driver->Identify(false);
  }
  std::printf("Valid, foreign data: %.1f ns per candidate (%lld candidates, %lld taken)\n",
              Seconds(t0) * 1e9 / static_cast<double>(n), static_cast<long long>(n),
              static_cast<long long>(hits));

  // Valid and Process on the package.
  const int rounds = 200000;
  TBytesStream p(package.data(), static_cast<int64_t>(package.size()));
  driver->Stream = &p;
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) hits += driver->Identify(false);
  std::printf("Valid, a package: %.1f ns per candidate\n", Seconds(t0) * 1e9 / rounds);
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds / 10; ++i) driver->Analyse(false);
  std::printf("Process, a package: %.1f ns per file (found size %lld of %zu)\n",
              Seconds(t0) * 1e9 / (rounds / 10), static_cast<long long>(driver->FoundSize),
              package.size());

  // A sweep with every built-in driver selected, without and with the script driver.
  const std::vector<uint8_t> data = Noise(mib << 20);
  TFileDrivers without;
  RegisterBuiltInDrivers(without);
  without.SortByPriority();
  TFileDrivers with;
  RegisterBuiltInDrivers(with);
  driver->Stream = nullptr;
  RegisterScriptDriver(with, driver);
  with.SortByPriority();
  const double a = Sweep(without, data);
  const double b = Sweep(with, data);
  std::printf("sweep of %lld MiB: %d drivers %.1f ns per candidate, %d drivers with the script %.1f ns\n",
              static_cast<long long>(mib), without.Count(), a, with.Count(), b);
  return 0;
}
