#include "app/flows/settings.h"

#include <csignal>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/vfs.h>

bool SettingsInRegistry = true;

bool WizardDefault = true;
bool Undetermined = false;
uint8_t Level = 0;
bool Disclaimer = false;
uint8_t Logging = 1;
int32_t NumSearchDir = 0;
bool SkipFilesize = false;
bool DetermineFilesize = true;
bool DeletedFiles = true;
bool LostFiles = true;
bool Unallocated = true;
bool FindDeletedType = true;
bool TipOnStartup = true;
int32_t DefaultFileSize = 1;
bool PromptforStart = false;
bool HintsON = true;
bool ShowProp = true;
bool SaveDirectories = false;
bool SaveDateTimes = false;
bool QuickStart = false;
bool RenameExtension = true;
int32_t CurrentTip = 1;
int32_t FileColumnWidths[FileListColumns] = {};
int32_t TypePaneWidth = 0;

QStringList SearchFolders;
int32_t CrashDumpSaved = -1;

namespace {

const char* const kSearch = "Search";
const char* const kConfiguration = "Configuration";
const char* const kLayout = "Layout";
// Wider than any screen: a damaged store cannot make a column of millions of pixels.
constexpr int32_t MaxWidth = 8000;
// More folders than anyone adds to the drive tree by hand.
constexpr int32_t MaxSearchFolders = 1000;

const TSettingInfo Table[] = {
    {kConfiguration, "WizardDefault", TSettingInfo::Bool, &WizardDefault, 1},
    {kSearch, "Undetermined", TSettingInfo::Bool, &Undetermined, 0},
    {kSearch, "Level", TSettingInfo::Byte, &Level, 0, 0, 1},
    {kConfiguration, "Disclaimer", TSettingInfo::Bool, &Disclaimer, 0},
    {kConfiguration, "Logging", TSettingInfo::Byte, &Logging, 1, 0, 2},
    {kSearch, "NumSearchDir", TSettingInfo::Int, &NumSearchDir, 0, 0, MaxSearchFolders},
    {kConfiguration, "SkipFilesize", TSettingInfo::Bool, &SkipFilesize, 0},
    {kConfiguration, "DetermineFilesize", TSettingInfo::Bool, &DetermineFilesize, 1},
    {kConfiguration, "DeletedFiles", TSettingInfo::Bool, &DeletedFiles, 1},
    {kConfiguration, "LostFiles", TSettingInfo::Bool, &LostFiles, 1},
    {kConfiguration, "Unallocated", TSettingInfo::Bool, &Unallocated, 1},
    {kConfiguration, "FindDeletedType", TSettingInfo::Bool, &FindDeletedType, 1},
    {kConfiguration, "TipOnStartup", TSettingInfo::Bool, &TipOnStartup, 1},
    {kConfiguration, "DefaultFileSize", TSettingInfo::Int, &DefaultFileSize, 1, 1, 5000},
    {kSearch, "PromptforStart", TSettingInfo::Bool, &PromptforStart, 0},
    {kConfiguration, "HintsON", TSettingInfo::Bool, &HintsON, 1},
    {kConfiguration, "ShowProp", TSettingInfo::Bool, &ShowProp, 1},
    {kConfiguration, "SaveDirectories", TSettingInfo::Bool, &SaveDirectories, 0},
    {kConfiguration, "SaveDateTimes", TSettingInfo::Bool, &SaveDateTimes, 0},
    {kConfiguration, "QuickStart", TSettingInfo::Bool, &QuickStart, 0},
    {kConfiguration, "RenameExtension", TSettingInfo::Bool, &RenameExtension, 1},
    {kConfiguration, "CurrentTip", TSettingInfo::Int, &CurrentTip, 1},
    {kLayout, "TypePane", TSettingInfo::Int, &TypePaneWidth, 0, 0, MaxWidth},
    {kLayout, "Column0", TSettingInfo::Int, &FileColumnWidths[0], 0, 0, MaxWidth},
    {kLayout, "Column1", TSettingInfo::Int, &FileColumnWidths[1], 0, 0, MaxWidth},
    {kLayout, "Column2", TSettingInfo::Int, &FileColumnWidths[2], 0, 0, MaxWidth},
    {kLayout, "Column3", TSettingInfo::Int, &FileColumnWidths[3], 0, 0, MaxWidth},
    {kLayout, "Column4", TSettingInfo::Int, &FileColumnWidths[4], 0, 0, MaxWidth},
    {kLayout, "Column5", TSettingInfo::Int, &FileColumnWidths[5], 0, 0, MaxWidth},
    {kLayout, "Column6", TSettingInfo::Int, &FileColumnWidths[6], 0, 0, MaxWidth},
    {kLayout, "Column7", TSettingInfo::Int, &FileColumnWidths[7], 0, 0, MaxWidth},
};
constexpr int TableCount = sizeof(Table) / sizeof(Table[0]);

QString Overridden;
struct rlimit SavedCoreLimit {};

QString Key(const char* Section, const QString& Name) {
  return QString::fromLatin1(Section) + QLatin1Char('/') + Name;
}

// An integer as the adapters read one: the default when missing or not a number.
int32_t ReadInteger(QSettings& Store, const char* Section, const QString& Name, int32_t Default) {
  QVariant v = Store.value(Key(Section, Name));
  if (!v.isValid()) return Default;
  bool ok = false;
  int32_t n = v.toString().trimmed().toInt(&ok);
  return ok ? n : Default;
}

void SetValue(const TSettingInfo& S, int32_t N) {
  switch (S.Kind) {
    case TSettingInfo::Bool: *static_cast<bool*>(S.Value) = N != 0; break;
    case TSettingInfo::Byte: *static_cast<uint8_t*>(S.Value) = static_cast<uint8_t>(N); break;
    case TSettingInfo::Int: *static_cast<int32_t*>(S.Value) = N; break;
  }
}

int32_t GetValue(const TSettingInfo& S) {
  switch (S.Kind) {
    case TSettingInfo::Bool: return *static_cast<bool*>(S.Value) ? 1 : 0;
    case TSettingInfo::Byte: return *static_cast<uint8_t*>(S.Value);
    case TSettingInfo::Int: return *static_cast<int32_t*>(S.Value);
  }
  return 0;
}

std::unique_ptr<QSettings> OpenStore() {
  if (SettingsInRegistry)
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Quorvane"), QStringLiteral("Salvadex"));
  return std::make_unique<QSettings>(IniFilePath(), QSettings::IniFormat);
}

void WriteAll(QSettings& Store) {
  NumSearchDir = static_cast<int32_t>(SearchFolders.size());
  for (const TSettingInfo& s : Table)
    Store.setValue(Key(s.Section, QString::fromLatin1(s.Name)), QString::number(GetValue(s)));
  for (int i = 0; i < SearchFolders.size(); ++i)
    Store.setValue(Key(kSearch, QStringLiteral("SearchDir%1").arg(i + 1)), SearchFolders[i]);
}

}  // namespace

const TSettingInfo* SettingsTable(int& Count) {
  Count = TableCount;
  return Table;
}

void ResetSettings() {
  for (const TSettingInfo& s : Table) SetValue(s, s.Default);
  SearchFolders.clear();
}

void LoadSettings() {
  auto store = OpenStore();
  for (const TSettingInfo& s : Table)
    SetValue(s, std::clamp(ReadInteger(*store, s.Section, QString::fromLatin1(s.Name), s.Default), s.Min, s.Max));
  for (int32_t i = 1; i <= NumSearchDir; ++i) {
    QString dir = store->value(Key(kSearch, QStringLiteral("SearchDir%1").arg(i))).toString();
    if (dir.isEmpty()) continue;
    if (SettingsInRegistry && SearchFolders.contains(dir, Qt::CaseInsensitive)) continue;
    SearchFolders.append(dir);
  }
}

void SaveSettings() {
  auto store = OpenStore();
  if (SettingsInRegistry) {
    for (const char* section : {"Search", "Configuration", "SearchDir", "Drivers"})
      store->remove(QString::fromLatin1(section));
    WriteAll(*store);
    store->sync();
    if (store->status() != QSettings::NoError)
      throw std::runtime_error("The settings could not be written to " +
                               store->fileName().toStdString());
    return;
  }
  // A read-only medium simply keeps its old file.
  try {
    store->remove(QString::fromLatin1(kSearch));
    WriteAll(*store);
    store->sync();
  } catch (...) {
  }
}

void DisableCrashDumps() {
  CrashDumpSaved = -1;
  if (!SettingsInRegistry) return;
  struct rlimit old {};
  if (getrlimit(RLIMIT_CORE, &old) != 0) return;
  struct rlimit off = old;
  off.rlim_cur = 0;
  if (setrlimit(RLIMIT_CORE, &off) != 0) return;
  SavedCoreLimit = old;
  CrashDumpSaved = old.rlim_cur != 0 ? 1 : 0;
}

void SetUpProcess() {
  DisableCrashDumps();
  std::signal(SIGXFSZ, SIG_IGN);
}

void RestoreCrashDumps() {
  if (!SettingsInRegistry || CrashDumpSaved == -1) return;
  setrlimit(RLIMIT_CORE, &SavedCoreLimit);
}

QString ProgramFolder() {
  if (!Overridden.isEmpty()) return Overridden;
  return QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString& Folder) { Overridden = Folder; }

QString SettingsFolder() {
  if (!SettingsInRegistry) return ProgramFolder();
  return QFileInfo(OpenStore()->fileName()).absolutePath();
}

QString IniFilePath() { return QDir(ProgramFolder()).filePath(QStringLiteral("salvadex.ini")); }

bool IsOpticalFileSystemType(unsigned long FsType) {
  constexpr unsigned long IsoFs = 0x9660;      // ISO 9660
  constexpr unsigned long UdfFs = 0x15013346;  // UDF
  return FsType == IsoFs || FsType == UdfFs;
}

QString MountTypeOf(const QString& Path, const QString& MountInfo) {
  // Lines of /proc/self/mountinfo: "id parent dev root mount-point options [tags] - type ...";
  // blanks inside a mount point are written \040. The deepest mount point holding Path wins.
  QString best, type;
  for (const QString& line : MountInfo.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype dash = f.indexOf(QStringLiteral("-"));
    if (f.size() < 5 || dash < 5 || dash + 1 >= f.size()) continue;
    QString point = f[4];
    point.replace(QStringLiteral("\\040"), QStringLiteral(" "));
    const bool holds = Path == point || point == QLatin1String("/") ||
                       Path.startsWith(point + QLatin1Char('/'));
    if (holds && point.size() >= best.size()) {
      best = point;
      type = f[dash + 1];
    }
  }
  return type;
}

bool IsOnOpticalDisc(const QString& Path) {
  struct statfs info {};
  if (statfs(QFile::encodeName(Path).constData(), &info) != 0) return false;
  if (IsOpticalFileSystemType(static_cast<unsigned long>(info.f_type))) return true;
  // A disc image mapped through FUSE (fuseiso) answers with FUSE's own type: its mount says
  // what it serves.
  constexpr unsigned long FuseFs = 0x65735546;
  if (static_cast<unsigned long>(info.f_type) != FuseFs) return false;
  QFile mounts(QStringLiteral("/proc/self/mountinfo"));
  if (!mounts.open(QIODevice::ReadOnly)) return false;
  const QString type = MountTypeOf(QFileInfo(Path).canonicalFilePath(),
                                   QString::fromLocal8Bit(mounts.readAll()));
  return type == QLatin1String("fuse.fuseiso");
}
