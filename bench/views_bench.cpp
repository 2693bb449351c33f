// The result views with many found files: adding 100,000 files (the way a search adds them, one
// AddFile2 each, the list showing the focused type group), then the operations that pass over
// every row (focus on the device, recount, sort, check the device), and the memory a row costs.
#include <QApplication>
#include <QScrollBar>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>

#include "app/files_lv.h"
#include "app/images.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

size_t HeapInUse() { return mallinfo2().uordblks; }

long RssKiB() {
  long pages = 0, rss = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
    std::fclose(f);
  }
  return rss * 4;
}

std::u16string U16(const std::string& S) { return std::u16string(S.begin(), S.end()); }

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;

  TFileDrivers drivers;
  RegisterBuiltInDrivers(drivers);
  drivers.SortByPriority();
  TImageList images;
  int32_t filesFound = 0;
  TFormFiles form(&drivers, &images, &filesFound);
  form.resize(1000, 700);
  form.show();
  QApplication::processEvents();

  auto* const drive = reinterpret_cast<TGenericFileSystem*>(0x1000);
  form.AddRootNode(drive, u"D: SDX DEMO  7.50 MB", 14);
  form.AddSubNode(drive, u"検索結果", 78);
  const int types = drivers.Count() > 0 ? std::min(drivers.Count(), 12) : 1;

  TFileEntry e;
  // Focus the first type group once it exists, so its rows appear as they are added.
  e.Reset();
  e.FileSystem = drive;
  e.DriverIndex = types > 1 ? 1 : 0;
  e.Kind = 3;
  form.AddFile2(u"検索結果", e);
  form.FocusTypeNode(form.TypeRoot().Children[0]->Children[0]->Children[0].get());

  const size_t heap0 = HeapInUse();
  const long rss0 = RssKiB();
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 1; i < files; ++i) {
    e.Reset();
    e.FileSystem = drive;
    e.DriverIndex = types > 1 ? 1 + i % types : 0;
    e.Kind = i % 3 == 0 ? 3 : 1;
    if (e.Kind == 1) {
      e.Name = U16("IMG_" + std::to_string(100000 + i) + ".JPG");
      e.Folder = u"D:\\Pictures\\Summer Trip";
    }
    e.Extension = u"jpg";
    e.Size = 1000 + (i * 7919) % 5000000;
    e.AllocatedSize = (e.Size + 511) / 512 * 512;
    e.Recoverability = static_cast<uint8_t>(i % 101);
    e.WriteTime = 132341967000000000LL + i * 10000000LL;
    e.CreationTime = e.WriteTime - 36000000000LL;
    e.StartPosition = 1000 + i * 16;
    e.Runs.Add(e.StartPosition, 16);
    e.Information.AddString("Width", "640");
    e.Information.AddString("Height", "480");
    form.AddFile2(u"検索結果", e);
    if (i % 5000 == 0) QApplication::processEvents();
  }
  QApplication::processEvents();
  const double add = Seconds(t0);
  const size_t heap1 = HeapInUse();
  const long rss1 = RssKiB();

  auto t1 = std::chrono::steady_clock::now();
  form.FocusTypeNode(form.TypeRoot().Children[0].get());
  QApplication::processEvents();
  const double focus = Seconds(t1);

  t1 = std::chrono::steady_clock::now();
  form.UpdateDriveList();
  const double recount = Seconds(t1);

  t1 = std::chrono::steady_clock::now();
  form.vstFilesHeaderClick(colName);
  QApplication::processEvents();
  const double sortName = Seconds(t1);

  t1 = std::chrono::steady_clock::now();
  form.vstFilesHeaderClick(colSize);
  QApplication::processEvents();
  const double sortSize = Seconds(t1);

  t1 = std::chrono::steady_clock::now();
  form.TypeNodeChecked(form.TypeRoot().Children[0].get(), csChecked);
  QApplication::processEvents();
  const double check = Seconds(t1);

  t1 = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    form.vstFiles->scrollTo(form.vstFiles->model()->index((i * 1999) % form.ShownRowCount(), 0));
    form.vstFiles->viewport()->repaint();
  }
  const double paint = Seconds(t1) / 50;

  std::printf("result views, %d found files, %d types, one group focused while adding\n", files,
              types);
  std::printf("  add (AddFile2 each)      %8.3f s   %6.2f us/file\n", add, add * 1e6 / files);
  std::printf("  focus the device         %8.3f s   (%d rows shown)\n", focus, form.ShownRowCount());
  std::printf("  recount (UpdateDriveList)%8.3f s\n", recount);
  std::printf("  sort by name             %8.3f s\n", sortName);
  std::printf("  sort by size             %8.3f s\n", sortSize);
  std::printf("  check the device         %8.3f s\n", check);
  std::printf("  scroll + repaint         %8.3f ms per screen\n", paint * 1e3);
  std::printf("  heap per row             %8.0f bytes\n",
              static_cast<double>(heap1 - heap0) / files);
  std::printf("  resident per row         %8.0f bytes\n",
              static_cast<double>(rss1 - rss0) * 1024.0 / files);
  std::printf("  sizeof(TFileEntry) %zu, sizeof(TFileRow) %zu\n", sizeof(TFileEntry),
              sizeof(TFileRow));
  return 0;
}
