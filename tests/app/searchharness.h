// The windows of a search as the program block makes them (main window, drive tree, result
// views, progress window), with drives mapped to fixture images only, scripted message boxes, a
// wizard that answers OK, and helpers to read the manifests of the fixtures.
#pragma once

#include <QAction>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/drive_lv.h"
#include "app/files_lv.h"
#include "app/mainform.h"
#include "app/progress.h"
#include "app/save.h"
#include "app/search.h"
#include "app/flows/settings.h"
#include "apptest.h"
#include "platform/drives.h"
#include "support/fixtures.h"
#include "support/manifest.h"

class SearchWindows : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_TRUE(Dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.filePath("user"));
    ResetSettings();
    SearchAborted = Searching = Saving = false;
    SectorScanMode = false;
    AllowPhysicalDrives = false;
    SetPumpInterval(0);
    UseMappedDrivesOnly();
    Main = std::make_unique<TFormMain>();
    Main->FormDrives = new TFormDrives(&Main->DiskandFileImages, Main.get());
    Main->FormDrives->pdAddFolder = [](QWidget*, const QString&) { return QString(); };
    Main->FormProgress = new TFormProgress(Main.get());
    Files = new TFormFiles(FileDrivers, &Main->DiskandFileImages, &Main->FilesFound, Main.get());
    Main->FormFiles = Files;
    Main->Search->ShowWizard = [this] { return WizardResult; };
    TempFolder.clear();
    RecycleFolder.clear();
    DocumentsFolder.clear();
  }
  void TearDown() override {
    Main.reset();
    ClearDriveMappings();
    SetPumpInterval(30);
    ResetSettings();
    SectorScanMode = false;
  }

  // Maps Letter to a fixture image.
  void Map(const std::string& Letter, const std::string& Image) {
    const std::string path = FixturePath(Image);
    ASSERT_FALSE(path.empty()) << Image;
    MapDrive(Letter, path, DRIVE_FIXED);
  }
  // Rebuilds the drive tree and checks the drives whose texts start with the given letters.
  void CheckDrives(const std::vector<std::string>& Letters) {
    Main->FormDrives->ScanDrives();
    for (const std::string& l : Letters) ASSERT_TRUE(Main->FormDrives->CheckEntry(QString::fromStdString(l + ":")));
  }
  QStringList LogLines() const { return Main->EventLog->toPlainText().split('\n', Qt::SkipEmptyParts); }

  // Rows whose name (UTF-8) is Name.
  std::vector<int32_t> RowsNamed(const std::string& Name) const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < Files->RowCount(); ++i)
      if (QString::fromStdU16String(Files->Row(i).Entry->Name).toStdString() == Name) out.push_back(i);
    return out;
  }
  void TickAll() {
    for (int32_t i = 0; i < Files->RowCount(); ++i) Files->RowChecked(i, true);
  }
  // A row the list shows as overwritten ("上書き"): its file is saved as its place on the disk
  // holds it now, and never counts as saved whole.
  bool Overwritten(int32_t Row) const {
    const TFileEntry& e = *Files->Row(Row).Entry;
    return e.Kind != fkInFolder && IsOverwrittenState(e.Recoverability);
  }
  int32_t OverwrittenRows() const {
    int32_t n = 0;
    for (int32_t i = 0; i < Files->RowCount(); ++i) n += Overwritten(i);
    return n;
  }
  // Ticks the rows that are not shown as overwritten (and only those).
  void TickWhole() {
    for (int32_t i = 0; i < Files->RowCount(); ++i) Files->RowChecked(i, !Overwritten(i));
  }

  QTemporaryDir Dir;
  TFakeEffects Fx;
  std::unique_ptr<TFormMain> Main;
  TFormFiles* Files = nullptr;
  int WizardResult = 1;
};

// One line of a fixture manifest.
struct TManifestLine {
  std::string State, Kind, Path, Md5, Time, Note;
  int64_t Size = 0;
};

// Reads tests/fixtures/<Image>.manifest.txt (FAT and NTFS layouts; the demo's short layout).
inline std::vector<TManifestLine> ReadManifest(const std::string& Name) {
  std::vector<TManifestLine> out;
  for (const std::vector<std::string>& f : ReadManifestRows(FixturePath(Name))) {
    TManifestLine m;
    if (f.size() == 4) {  // state path size md5
      m.State = f[0];
      m.Kind = "file";
      m.Path = f[1];
      m.Size = std::stoll(f[2]);
      m.Md5 = f[3];
    } else if (f.size() >= 7) {
      m.State = f[0];
      m.Kind = f[1];
      m.Path = f[2];
      m.Size = std::stoll(f[3]);
      m.Md5 = f[4];
      m.Time = f[5];
      m.Note = f.size() > 8 ? f[8] : (f.size() > 7 && Name.find("ntfs") == std::string::npos ? f[7] : "");
    } else {
      continue;
    }
    out.push_back(m);
  }
  return out;
}

inline std::vector<uint8_t> ReadWhole(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
