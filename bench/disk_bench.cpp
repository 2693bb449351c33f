// Reads a 1 GiB image sector by sector through TLogicalDisk::ReadSectors and through
// TSectorStream, beside a plain sequential read of the same file, and prints MB/s for each.
//   disk_bench [image]   (without an image, a 1 GiB file of random bytes is made in /tmp and
//                         removed at the end)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "volume/generic.h"
#include "volume/logical.h"
#include "volume/sectorstream.h"

namespace {

constexpr int64_t ImageBytes = int64_t(1) << 30;

double Seconds(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

void Report(const char* What, int64_t Bytes, double Secs, uint64_t Check) {
  std::printf("%-34s %8.1f MB/s  (%.2f s, check %016llx)\n", What, Bytes / Secs / 1e6, Secs,
              static_cast<unsigned long long>(Check));
}

uint64_t Mix(uint64_t H, const uint8_t* P, size_t N) {
  // Touches every 64th byte so that the compiler cannot drop the reads.
  for (size_t i = 0; i < N; i += 64) H = H * 1099511628211ULL ^ P[i];
  return H;
}

std::string MakeImage() {
  char path[] = "/tmp/sdx_disk_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  std::mt19937_64 rng(42);
  std::vector<uint64_t> chunk((1 << 20) / 8);
  for (int64_t done = 0; done < ImageBytes; done += 1 << 20) {
    for (auto& v : chunk) v = rng();
    if (write(fd, chunk.data(), 1 << 20) != (1 << 20)) {
      close(fd);
      unlink(path);
      return {};
    }
  }
  close(fd);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image = argc > 1 ? argv[1] : MakeImage();
  const bool own = argc <= 1;
  if (image.empty()) {
    std::fprintf(stderr, "cannot make the image\n");
    return 1;
  }
  UseMappedDrivesOnly();
  MapDrive("0", image);

  // Plain sequential read, 1 MiB at a time (twice: the first warms the page cache).
  uint64_t check = 0;
  int64_t bytes = 0;
  double secs = 0;
  for (int pass = 0; pass < 2; ++pass) {
    int fd = open(image.c_str(), O_RDONLY);
    std::vector<uint8_t> buf(1 << 20);
    check = 0;
    bytes = 0;
    auto t = std::chrono::steady_clock::now();
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0) {
      check = Mix(check, buf.data(), static_cast<size_t>(n));
      bytes += n;
    }
    secs = Seconds(t);
    close(fd);
  }
  Report("plain read(2), 1 MiB pieces", bytes, secs, check);

  // TLogicalDisk::ReadSectors, one 512-byte sector a call (through the 32-sector cache).
  {
    TLogicalDisk disk;
    disk.Open("0");
    const int64_t sectors = disk.TotalSectors;
    uint8_t sector[512];
    check = 0;
    auto t = std::chrono::steady_clock::now();
    for (int64_t s = 0; s < sectors; ++s) {
      disk.ReadSectors(static_cast<uint64_t>(s), 1, sector);
      check = Mix(check, sector, 512);
    }
    Report("TLogicalDisk::ReadSectors, 1 sector", sectors * 512, Seconds(t), check);
  }

  // TSectorStream over the raw reader, 512 bytes a read.
  {
    TCDFS fs;
    fs.Disk->Open("0");
    TSectorStream stream;
    stream.FileSystem = &fs;
    stream.StartSector = 0;
    stream.SetSize(fs.Disk->TotalSectors * 512);
    uint8_t sector[512];
    check = 0;
    int64_t got = 0;
    auto t = std::chrono::steady_clock::now();
    int64_t n;
    while ((n = stream.Read(sector, 512)) > 0) {
      check = Mix(check, sector, static_cast<size_t>(n));
      got += n;
    }
    Report("TSectorStream, 512 bytes a read", got, Seconds(t), check);
  }

  if (own) unlink(image.c_str());
  return 0;
}
