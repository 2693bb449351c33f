// Keyword search over a 40 MiB memory stream (the largest file the program reads into memory),
// as the content keyword filter runs it; then the file-name filter over many names.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "volume/sgrep.h"
#include "volume/stream.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

void Fill(std::vector<uint8_t>& Bytes, bool Text) {
  uint64_t X = 0x9E3779B97F4A7C15ull;
  const char Letters[] = "etaoinshrdlucmfwyp vbgkjqxz ETAOIN.,\r\n";
  for (auto& B : Bytes) {
    X ^= X << 13; X ^= X >> 7; X ^= X << 17;
    B = Text ? static_cast<uint8_t>(Letters[(X >> 24) % (sizeof Letters - 1)])
             : static_cast<uint8_t>(X >> 32);
  }
}

void RunStream(const char* Label, TMemoryStream& S, const std::string& Pattern) {
  TSGrep M;
  M.SetPattern(Pattern);
  double Best = 1e9;
  int64_t Found = 0;
  for (int Run = 0; Run < 3; ++Run) {
    auto T = std::chrono::steady_clock::now();
    Found = M.MatchFirst(S, S.Size());
    Best = std::min(Best, Seconds(T));
  }
  std::printf("  %-28s %-16s found at %10lld  %8.1f MB/s\n", Label, Pattern.c_str(),
              static_cast<long long>(Found), S.Size() / 1e6 / Best);
}

}  // namespace

int main() {
  const int64_t Size = int64_t(40) << 20;
  std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
  for (bool Text : {false, true}) {
    Fill(Bytes, Text);
    const std::string Key = "Salvadex";
    std::copy(Key.begin(), Key.end(), Bytes.end() - 100);  // found only at the very end
    TMemoryStream S(Bytes);
    std::printf("40 MiB of %s, keyword 100 bytes before the end:\n", Text ? "text" : "random bytes");
    RunStream("keyword", S, "Salvadex");
    RunStream("keyword, case set", S, "[Ss]alvadex");
    RunStream("keyword after any", S, "?alvadex");
    RunStream("digits then keyword", S, "%NSalvadex");
  }

  // The file-name filter: the pattern is compiled again for every name.
  std::vector<std::string> Names;
  for (int I = 0; I < 200000; ++I)
    Names.push_back("DSC" + std::to_string(10000 + I) + (I % 3 ? ".JPG" : ".txt"));
  TSGrepStr M;
  int Hits = 0;
  auto T = std::chrono::steady_clock::now();
  for (const auto& Name : Names) Hits += M.Execute("*.[Jj][Pp][Gg]@-1", Name);
  const double S = Seconds(T);
  std::printf("name filter: %zu names, %d hits, %.0f names/s\n", Names.size(), Hits,
              Names.size() / S);
  return 0;
}
