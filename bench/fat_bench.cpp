// Speed of the FAT reader on a FAT32 volume of 100,000 files: loading the tables, the folder walk
// and the deleted-entry scan (every entry of every folder turned into a found-file record, with
// its folder path for the deleted ones, as the deleted-file search does).
//
// The volume is written here into a sparse image file in a temporary folder: 100 folders of
// 1,000 files each, every file with a long name, one file in ten deleted (its entries marked and
// its chain freed, as a deletion leaves them). 512-byte clusters, one cluster per file.
//
// Usage: fat_bench [FILES]   (default 100000)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "volume/fat32.h"

namespace {

void Put16(uint8_t* p, uint32_t v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v & 0xFFFF); Put16(p + 2, v >> 16); }

constexpr uint32_t Reserved = 32, Fats = 2, PerFolder = 1000;
constexpr uint16_t Date = (44 << 9) | (3 << 5) | 5, Time = (9 << 11);

TFATDirEntry Short(const std::string& Name11, uint8_t Attr, uint32_t Cluster, uint32_t Size) {
  TFATDirEntry e{};
  std::memcpy(e.data(), Name11.data(), 11);
  e[11] = Attr;
  Put16(&e[14], Time);
  Put16(&e[16], Date);
  Put16(&e[18], Date);
  Put16(&e[20], Cluster >> 16);
  Put16(&e[22], Time);
  Put16(&e[24], Date);
  Put16(&e[26], Cluster & 0xFFFF);
  Put32(&e[28], Size);
  return e;
}

// Appends the long-name slots and the short entry of one name to a directory.
void AddNamed(std::vector<uint8_t>& Dir, const std::string& Long, const TFATDirEntry& Entry,
              bool Deleted) {
  static const int pos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  const std::u16string name = Utf8ToWide(Long);
  const size_t n = (name.size() + 12) / 13;
  const uint8_t sum = TFAT32::ShortNameChecksum(Entry);
  for (size_t k = n; k-- > 0;) {
    uint8_t s[32] = {};
    s[0] = Deleted ? 0xE5 : static_cast<uint8_t>((k + 1) | (k + 1 == n ? 0x40 : 0));
    s[11] = 0x0F;
    s[13] = sum;
    for (int i = 0; i < 13; ++i) {
      size_t at = k * 13 + i;
      Put16(&s[pos[i]], at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF);
    }
    Dir.insert(Dir.end(), s, s + 32);
  }
  TFATDirEntry e = Entry;
  if (Deleted) e[0] = 0xE5;
  Dir.insert(Dir.end(), e.begin(), e.end());
}

std::string Name11(const char* Base, uint32_t Number, const char* Ext) {
  char buf[32];
  const int digits = 8 - static_cast<int>(std::strlen(Base));
  std::snprintf(buf, sizeof buf, "%s%0*u%-3.3s", Base, digits & 7, Number % 100000000u, Ext);
  return std::string(buf, 11);
}

// Writes the volume; returns its path.
std::string MakeVolume(const std::string& Folder, uint32_t Files) {
  const uint32_t folders = (Files + PerFolder - 1) / PerFolder;
  const uint32_t dirClusters = (PerFolder * 4 * 32 + 2 * 32 + 511) / 512;
  const uint32_t rootClusters = (folders * 3 * 32 + 511) / 512;
  const uint32_t clusters = rootClusters + folders * dirClusters + Files + 1000;
  const uint32_t spf = ((clusters + 2) * 4 + 511) / 512;
  const uint32_t total = Reserved + Fats * spf + clusters;
  const std::string path = Folder + "/fat32-100k.img";
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  auto writeAt = [&](uint64_t Offset, const void* Data, size_t Size) {
    out.seekp(static_cast<std::streamoff>(Offset));
    out.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
  };
  auto clusterOffset = [&](uint32_t c) { return (uint64_t(Reserved) + Fats * spf + (c - 2)) * 512; };

  std::vector<uint32_t> fat(clusters + 2, 0);
  fat[0] = 0x0FFFFFF8;
  fat[1] = 0x0FFFFFFF;
  uint32_t next = 2;
  auto allocate = [&](uint32_t Count) {
    const uint32_t first = next;
    for (uint32_t i = 0; i < Count; ++i) fat[next + i] = i + 1 < Count ? next + i + 1 : 0x0FFFFFFF;
    next += Count;
    return first;
  };
  const uint32_t root = allocate(rootClusters);
  std::vector<uint8_t> rootDir;
  uint32_t file = 0;
  for (uint32_t f = 0; f < folders; ++f) {
    const uint32_t dirCluster = allocate(dirClusters);
    AddNamed(rootDir, "Folder number " + std::to_string(f),
             Short(Name11("FOLDR", f, ""), 0x10, dirCluster, 0), false);
    std::vector<uint8_t> dir;
    auto dot = Short(".          ", 0x10, dirCluster, 0), dotdot = Short("..         ", 0x10, 0, 0);
    dir.insert(dir.end(), dot.begin(), dot.end());
    dir.insert(dir.end(), dotdot.begin(), dotdot.end());
    for (uint32_t i = 0; i < PerFolder && file < Files; ++i, ++file) {
      const bool deleted = file % 10 == 7;
      const uint32_t c = allocate(1);
      if (deleted) fat[c] = 0;
      char longName[64];
      std::snprintf(longName, sizeof longName, "document number %07u.txt", file);
      AddNamed(dir, longName, Short(Name11("DOC", file, "TXT"), 0x20, c, 300), deleted);
      char content[64];
      int n = std::snprintf(content, sizeof content, "file %u\r\n", file);
      writeAt(clusterOffset(c), content, static_cast<size_t>(n));
    }
    dir.resize((dir.size() + 511) / 512 * 512, 0);
    writeAt(clusterOffset(dirCluster), dir.data(), dir.size());
  }
  rootDir.resize(static_cast<size_t>(rootClusters) * 512, 0);
  writeAt(clusterOffset(root), rootDir.data(), rootDir.size());

  std::vector<uint8_t> fatBytes(static_cast<size_t>(spf) * 512, 0);
  for (size_t i = 0; i < fat.size(); ++i) Put32(&fatBytes[4 * i], fat[i]);
  for (uint32_t c = 0; c < Fats; ++c) writeAt((Reserved + uint64_t(c) * spf) * 512, fatBytes.data(), fatBytes.size());

  uint8_t bs[512] = {0xEB, 0x58, 0x90};
  std::memcpy(bs + 3, "MSWIN4.1", 8);
  Put16(bs + 0x0B, 512);
  bs[0x0D] = 1;
  Put16(bs + 0x0E, Reserved);
  bs[0x10] = Fats;
  bs[0x15] = 0xF8;
  Put32(bs + 0x20, total);
  Put32(bs + 0x24, spf);
  Put32(bs + 0x2C, root);
  bs[0x42] = 0x29;
  std::memcpy(bs + 0x47, "BENCH      FAT32   ", 19);
  bs[510] = 0x55;
  bs[511] = 0xAA;
  writeAt(0, bs, sizeof bs);
  out.seekp(static_cast<std::streamoff>(uint64_t(total) * 512 - 1));
  out.put(0);
  return path;
}

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t files = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  namespace fs = std::filesystem;
  const fs::path tmp = fs::temp_directory_path() / ("fat_bench." + std::to_string(::getpid()));
  fs::create_directories(tmp);
  auto t = std::chrono::steady_clock::now();
  const std::string image = MakeVolume(tmp.string(), files);
  std::printf("volume of %u files written in %.2f s (%s)\n", files, Seconds(t), image.c_str());

  UseMappedDrivesOnly();
  MapDrive("F", image);
  double best[3] = {1e9, 1e9, 1e9};
  size_t folders = 0, entries = 0, deleted = 0;
  for (int round = 0; round < 3; ++round) {
    TFAT32 fat;
    t = std::chrono::steady_clock::now();
    fat.Disk->Open("F");
    if (!fat.Initialise()) {
      std::fprintf(stderr, "the volume did not open as FAT32\n");
      return 1;
    }
    best[0] = std::min(best[0], Seconds(t));

    t = std::chrono::steady_clock::now();
    fat.ClearDirectories();
    fat.ReadFolderStructure();
    fat.PropagateDeleted();
    best[1] = std::min(best[1], Seconds(t));
    folders = fat.Directories.size();

    t = std::chrono::steady_clock::now();
    entries = deleted = 0;
    TFileEntry work;
    std::vector<uint8_t> buf;
    std::vector<uint32_t> openStarts;
    for (const auto& dir : fat.Directories) {
      uint32_t size = 0;
      const bool isRoot = dir.Id == static_cast<int64_t>(fat.Disk->RootCluster);
      if (!fat.ReadDirectory(isRoot, buf, size, dir.Id, nullptr, &openStarts)) continue;
      for (uint32_t k = 0; k < size / 32; ++k) {
        if (!fat.ReadDirectoryEntry(buf.data(), size, k, work, isRoot, &openStarts)) continue;
        ++entries;
        if (work.Kind == fkDeleted || dir.Deleted) {
          work.ParentId = dir.Id;
          work.Folder = AnsiToWide(fat.GetFolderPath(dir.Id));
          ++deleted;
        }
      }
    }
    best[2] = std::min(best[2], Seconds(t));
  }
  std::printf("folders %zu, file entries %zu, deleted %zu\n", folders, entries, deleted);
  std::printf("best of 3: open + load FATs %.3f s, folder walk %.3f s, deleted-entry scan %.3f s\n",
              best[0], best[1], best[2]);
  fs::remove_all(tmp);
  return 0;
}
