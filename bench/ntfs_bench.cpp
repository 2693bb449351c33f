// NTFS reader speed: a volume in memory with 100,000 files in 1,000 folders (a tenth of them
// deleted). Times Initialise, ReadFolderStructure and a walk of every record as the deleted-file
// search makes it without the detailed log (the header test, ReadMFTEntry of the records that
// pass it, and GetFolderPath for each deleted file).
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/drives.h"
#include "tests/support/ntfsimage.h"
#include "volume/mftrecord.h"
#include "volume/ntfs.h"

using namespace ntfstest;
using Clock = std::chrono::steady_clock;

static double Ms(Clock::time_point Since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Since).count();
}

int main(int argc, char** argv) {
  const uint32_t files = argc > 1 ? std::stoul(argv[1]) : 100000, folders = files / 100;
  const uint64_t records = 24 + folders + files;
  const uint64_t mftClusters = (records * 1024 + 4095) / 4096;
  VolumeBuilder v(4096, 1024, 16 + mftClusters + 64 + 4000, 16, records);
  auto t = Clock::now();
  for (uint32_t d = 0; d < folders; ++d) {
    const uint64_t n = 24 + d;
    RecordBuilder r(1024, 3, static_cast<uint32_t>(n));
    r.StandardInformation(1, 2, 3, 4, 0x10);
    r.FileName(d == 0 ? 5 : 24 + (d - 1) / 10, u"Folder " + std::u16string(1, u'A' + d % 26), nsWin32);
    r.FileName(d == 0 ? 5 : 24 + (d - 1) / 10, u"FOLDER~1", nsDOS);
    v.SetRecord(n, r.Finish());
  }
  const int64_t dataStart = static_cast<int64_t>(16 + mftClusters + 64);
  for (uint32_t f = 0; f < files; ++f) {
    const uint64_t n = 24 + folders + f;
    RecordBuilder r(1024, f % 10 == 0 ? 0 : 1, static_cast<uint32_t>(n));
    r.StandardInformation(1, 2, 3, 4);
    r.FileName(24 + f % folders, u"document number " + std::u16string(1, u'a' + f % 26) + u".txt", nsWin32, 16384, 9000);
    const int64_t at = dataStart + 4 * static_cast<int64_t>(f % 1000);
    r.NonResident(0x80, {{at, 2}, {at + 3, 1}}, 0, 3 * 4096, 9000);
    v.SetRecord(n, r.Finish());
  }
  auto image = v.Build();
  std::printf("image: %llu records, %zu MiB, built in %.0f ms\n",
              static_cast<unsigned long long>(records), image.size() >> 20, Ms(t));
  UseMappedDrivesOnly();
  MapDriveMemory("N", std::move(image));
  TNTFS fs;
  fs.Disk->Open("N:");
  t = Clock::now();
  if (!fs.Initialise()) {
    std::printf("Initialise failed\n");
    return 1;
  }
  std::printf("Initialise: %.1f ms\n", Ms(t));
  t = Clock::now();
  fs.ClearDirectories();
  fs.ReadFolderStructure();
  std::printf("ReadFolderStructure: %.1f ms (%d folders)\n", Ms(t), fs.DirectoryCount());
  t = Clock::now();
  size_t deleted = 0, pathBytes = 0;
  TFileEntry e;
  for (int64_t i = 24; i <= fs.RecordCount(); ++i) {
    if (!fs.MayHoldDeletedFile(i) || !fs.ReadMFTEntry(e, i) || e.Kind != 1) continue;
    ++deleted;
    pathBytes += fs.GetFolderPath(e.ParentId).size();
  }
  std::printf("walk of %lld records: %.1f ms (%zu deleted, %zu path bytes)\n",
              static_cast<long long>(fs.RecordCount()), Ms(t), deleted, pathBytes);
  return 0;
}
