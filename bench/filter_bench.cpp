// The filter pass over many found files: the file-name pattern over 100,000 rows of a
// collecting sink, and the keyword over the files a search of an image found (their bytes read
// through the program's reading path):
//   filter_bench [IMAGE]      (the keyword part needs an image, e.g. make-bench-image.sh's)
#include <chrono>
#include <cstdio>
#include <string>

#include "app/flows/files/readfile.h"
#include "app/flows/results/collectingsink.h"
#include "app/flows/results/filter.h"
#include "app/flows/results/filterpass.h"
#include "app/flows/search/carving.h"
#include "app/flows/search/deletedsearch.h"
#include "app/flows/search/searchcontext.h"
#include "app/flows/settings.h"
#include "platform/drives.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "volume/fat32.h"
#include "volume/utils.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

class TQuietProgress : public TFilterProgress {
public:
  void Show() override {}
  void Hide() override {}
  void SetProgress(int32_t) override {}
  void SetStatusText(const std::string&) override {}
};

void ResetFilter() {
  FilterByKeyword = FilterByFilename = FilterByDates = FilterBySize = false;
  FilterKeyword.clear();
  FilterFilename.clear();
}

}  // namespace

int main(int argc, char** argv) {
  ResetSettings();
  TFileDrivers drivers;
  RegisterBuiltInDrivers(drivers);
  drivers.SortByPriority();
  TQuietProgress progress;

  // 100,000 rows, the file-name pattern.
  {
    TCDFS volume;
    TCollectingSink sink(&drivers);
    sink.AddRootNode(&volume, u"S:", 3);
    sink.AddSubNode(&volume, u"検索結果", 78);
    for (int i = 0; i < 100000; ++i) {
      TFileEntry e;
      e.FileSystem = &volume;
      e.Kind = fkDeleted;
      const std::string name = "photo " + std::to_string(i) + (i % 3 ? ".jpg" : ".png");
      e.Name = std::u16string(name.begin(), name.end());
      e.Size = 1000 + i;
      sink.AddFile2(u"検索結果", e);
    }
    ResetFilter();
    FilterByFilename = true;
    FilterFilename = "*7.jpg";
    TFilterPass pass;
    pass.Drivers = &drivers;
    const auto t = std::chrono::steady_clock::now();
    pass.FilterFiles(sink, progress);
    std::printf("name filter over %zu rows: %.3f s, %d pass\n", sink.Files.size(), Seconds(t), sink.FilesFound);
  }

  // The keyword over the files a search of an image found.
  if (argc > 1) {
    UseMappedDrivesOnly();
    MapDrive("S", argv[1]);
    TFAT32 fs;
    fs.Disk->Open("S");
    if (!fs.Initialise()) {
      std::fprintf(stderr, "%s: not a FAT volume\n", argv[1]);
      return 1;
    }
    TCollectingSink sink(&drivers);
    sink.AddRootNode(&fs, u"S:", 3);
    sink.AddSubNode(&fs, u"検索結果", 78);
    TSearchContext ctx;
    ctx.Drivers = &drivers;
    ctx.Results = &sink;
    ResetFilter();
    TDeletedFileSearch(ctx).SearchDeletedFiles(&fs);
    TLostFileSearch(ctx).SearchLostGeneric(&fs);
    FilterByKeyword = true;
    FilterKeyword = "\"JFIF\"";
    TFilterPass pass;
    pass.Drivers = &drivers;
    pass.ReadFile = [](const TFileEntry& E, TStream& S) { return ReadGenericFile(E, S); };
    const auto t = std::chrono::steady_clock::now();
    pass.FilterFiles(sink, progress);
    std::printf("keyword filter over %zu found files: %.3f s, %d pass\n", sink.Files.size(), Seconds(t),
                sink.FilesFound);
  }
  return 0;
}
