// The folder search over a folder of small files (default 10,000 of 1 to 4 KiB in 100 subfolders,
// every tenth a small BMP picture, the rest bytes that match no type), with every built-in
// driver selected: files examined per second by the search pass, and by both passes together.
// Usage: foldersearch_bench [files]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/flows/results/collectingsink.h"
#include "app/flows/search/foldersearch.h"
#include "app/flows/search/searchcontext.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "volume/host.h"

namespace {

void Put16(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  B[At] = static_cast<uint8_t>(V);
  B[At + 1] = static_cast<uint8_t>(V >> 8);
}
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int k = 0; k < 4; ++k) B[At + k] = static_cast<uint8_t>(V >> (8 * k));
}

// A 24-bit BMP of W x H pixels.
std::vector<uint8_t> Bmp(uint32_t W, uint32_t H) {
  const uint32_t row = (W * 3 + 3) / 4 * 4;
  std::vector<uint8_t> b(54 + row * H, 0x5A);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 6, 0);
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, W);
  Put32(b, 22, H);
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  Put32(b, 30, 0);
  Put32(b, 34, row * H);
  Put32(b, 38, 2835);
  Put32(b, 42, 2835);
  Put32(b, 46, 0);
  Put32(b, 50, 0);
  return b;
}

}  // namespace

// Prints the log lines of level 1 (what was passed over, errors), with --log.
class TPrintingHost : public THostSink {
public:
  void Log(uint8_t Level, const std::string& Msg) override {
    if (Level <= 1) std::fprintf(stderr, "%s\n", Msg.c_str());
  }
};

int main(int argc, char** argv) {
  TPrintingHost printing;
  if (argc > 2 && std::string(argv[2]) == "--log") SetHost(&printing);
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  char tmpl[] = "/tmp/sdx-folderbench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string root = tmpl;
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < files; ++i) {
    const std::string dir = root + "/d" + std::to_string(i % 100);
    ::mkdir(dir.c_str(), 0755);
    std::vector<uint8_t> bytes;
    if (i % 10 == 0) {
      bytes = Bmp(16 + i % 17, 16);
    } else {
      bytes.resize(1024 + static_cast<size_t>(i % 3072));
      for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x);
      }
    }
    std::ofstream(dir + "/f" + std::to_string(i) + (i % 10 == 0 ? ".bmp" : ".bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  TFileDrivers registry;
  RegisterBuiltInDrivers(registry);
  registry.SortByPriority();
  for (int32_t i = 1; i <= registry.Count(); ++i) registry.Driver(i)->Info.Selected = true;
  TCollectingSink sink(&registry);
  int32_t found = 0;
  TSearchContext ctx;
  ctx.Drivers = &registry;
  ctx.Results = &sink;
  ctx.FilesFound = &found;
  TFolderSearch search(ctx);
  sink.AddRootNode(nullptr, u"User Folders", 10);
  sink.AddSubNode(nullptr, std::u16string(root.begin(), root.end()), 8);

  // Counting alone, then both passes.
  const auto t0 = std::chrono::steady_clock::now();
  CountPass = true;
  FolderFileCount = 0;
  search.mFileScan1.Paths = {root};
  search.mFileScan1.Start();
  const auto t1 = std::chrono::steady_clock::now();
  search.SearchFolders({root});
  const auto t2 = std::chrono::steady_clock::now();
  const double count = std::chrono::duration<double>(t1 - t0).count();
  const double both = std::chrono::duration<double>(t2 - t1).count();
  const double pass = both - count;
  std::printf("files %d, counted %d, examined %lld, listed %zu\n", files, FolderFileCount,
              static_cast<long long>(search.FilesExamined), sink.Files.size());
  std::printf("counting pass: %.3f s\n", count);
  std::printf("both passes: %.3f s, %.0f files examined per second\n", both,
              static_cast<double>(search.FilesExamined) / both);
  std::printf("search pass (both less one counting pass): %.0f files examined per second\n",
              pass > 0 ? static_cast<double>(search.FilesExamined) / pass : 0.0);
  std::system(("rm -rf '" + root + "'").c_str());
  return 0;
}
