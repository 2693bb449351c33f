#include "app/save.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>

#include "app/drive_lv.h"
#include "app/effects.h"
#include "app/files_lv.h"
#include "app/flows/filter.h"
#include "app/flows/folderfile.h"
#include "app/guard.h"
#include "app/mainform.h"
#include "app/flows/readfile.h"
#include "app/flows/settings.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "recognition/filedrivers.h"
#include "volume/fat32.h"
#include "volume/fileentry.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "volume/stream.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t MaxNameBytes = 255;
// NodeKind of a file row of the result list.
constexpr uint8_t FileRowKind = 2;
// Free names tried before a file is given up.
constexpr int MaxNumberedNames = 100000;
// FILETIME of 1970-01-01 00:00 UTC.
constexpr int64_t UnixEpochFileTime = 116444736000000000LL;

std::string SysDevBlock = "/sys/dev/block";
std::string MountInfo = "/proc/self/mountinfo";

QString Text(const char* Utf8) { return QString::fromUtf8(Utf8); }

// Cuts Utf8 to at most Limit bytes without splitting a character.
std::string CutUtf8(const std::string& Utf8, size_t Limit) {
  if (Utf8.size() <= Limit) return Utf8;
  size_t n = Limit;
  while (n > 0 && (static_cast<unsigned char>(Utf8[n]) & 0xC0) == 0x80) --n;
  return Utf8.substr(0, n);
}

// Separators, NUL and control characters out; "", "." and ".." become "_".
QString CleanText(QString Name) {
  for (QChar& c : Name) {
    const char16_t u = c.unicode();
    if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F) c = QLatin1Char('_');
  }
  if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String("..")) Name = QStringLiteral("_");
  return Name;
}

// A cleaned name of at most 255 bytes; a long name keeps its last Keep characters (the suffix).
std::string Fit(const QString& Clean, int Keep) {
  std::string all = Clean.toStdString();
  if (all.size() <= MaxNameBytes) return all;
  QString suffix = Keep > 0 && Keep < Clean.size() ? Clean.right(Keep) : QString();
  std::string tail = suffix.toStdString();
  if (tail.size() >= MaxNameBytes / 2) tail.clear();
  std::string stem = Clean.left(Clean.size() - (tail.empty() ? 0 : suffix.size())).toStdString();
  std::string out = CutUtf8(stem, MaxNameBytes - tail.size()) + tail;
  return out.empty() ? std::string("_") : out;
}

QString Undotted(const std::u16string& Name) {
  return QString::fromStdU16String(Name).replace(QLatin1Char('.'), QLatin1Char('_'));
}

std::string DevKey(dev_t Dev) {
  return std::to_string(major(Dev)) + ":" + std::to_string(minor(Dev));
}

bool ReadDevFile(const fs::path& File, dev_t& Dev) {
  std::ifstream in(File);
  unsigned maj = 0, min = 0;
  char colon = 0;
  if (!(in >> maj >> colon >> min) || colon != ':') return false;
  Dev = makedev(maj, min);
  return true;
}

// Every device that a file system on Dev stands on, and the image files behind loop devices.
void CollectUnderlying(dev_t Dev, std::set<dev_t>& Devices, std::set<std::pair<dev_t, ino_t>>& Files,
                       int Depth) {
  if (Depth > 16 || !Devices.insert(Dev).second) return;
  std::error_code ec;
  const fs::path base = fs::path(SysDevBlock) / DevKey(Dev);
  const fs::path real = fs::canonical(base, ec);
  if (ec) return;
  // A partition: the whole disk is the folder above it.
  if (fs::exists(real / "partition", ec)) {
    dev_t parent;
    if (ReadDevFile(real.parent_path() / "dev", parent)) CollectUnderlying(parent, Devices, Files, Depth + 1);
  }
  // Device mapper, md and the like: the devices it is built on.
  for (fs::directory_iterator it(real / "slaves", ec), end; !ec && it != end; it.increment(ec)) {
    dev_t slave;
    if (ReadDevFile(it->path() / "dev", slave)) CollectUnderlying(slave, Devices, Files, Depth + 1);
  }
  // A loop device: the file behind it.
  std::ifstream backing(real / "loop" / "backing_file");
  std::string file;
  if (backing && std::getline(backing, file) && !file.empty()) {
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0) Files.insert({st.st_dev, st.st_ino});
  }
}

// A field of the mount table with its octal escapes ("\040" for a blank) undone.
std::string Unescape(const std::string& Field) {
  std::string out;
  for (size_t i = 0; i < Field.size(); ++i) {
    if (Field[i] == '\\' && i + 3 < Field.size() &&
        Field[i + 1] >= '0' && Field[i + 1] <= '3' && Field[i + 2] >= '0' && Field[i + 2] <= '7' &&
        Field[i + 3] >= '0' && Field[i + 3] <= '7') {
      out.push_back(static_cast<char>((Field[i + 1] - '0') * 64 + (Field[i + 2] - '0') * 8 + (Field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(Field[i]);
    }
  }
  return out;
}

// The sources of the mounts whose device number is Dev. File systems such as btrfs and those
// served through FUSE (ntfs-3g) give their files a device number of their own that names no
// block device; the mount table says what they stand on.
std::vector<std::string> MountSources(dev_t Dev) {
  std::vector<std::string> out;
  std::ifstream in(MountInfo);
  const std::string key = DevKey(Dev);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, word;
    if (!(fields >> id >> parent >> device) || device != key) continue;
    while (fields >> word && word != "-") {}
    std::string type, source;
    if (word == "-" && fields >> type >> source) out.push_back(Unescape(source));
  }
  return out;
}

int64_t UnixSeconds(int64_t FileTime, long& Nanoseconds) {
  int64_t t = FileTime - UnixEpochFileTime;
  int64_t s = t / 10000000;
  int64_t r = t % 10000000;
  if (r < 0) {
    r += 10000000;
    --s;
  }
  Nanoseconds = static_cast<long>(r * 100);
  return s;
}

std::string JoinShown(const QString& Dir, const std::string& Name) {
  QString d = Dir;
  if (!d.endsWith(QLatin1Char('/'))) d += QLatin1Char('/');
  return (d + QString::fromStdString(Name)).toStdString();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names

std::string CleanComponent(const std::u16string& Name) {
  return Fit(CleanText(QString::fromStdU16String(Name)), 0);
}

std::string CleanComponent(const std::string& Utf8Name) {
  return Fit(CleanText(QString::fromStdString(Utf8Name)), 0);
}

std::vector<std::string> FolderComponents(const std::u16string& Folder) {
  QString path = QString::fromStdU16String(Folder);
  if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetterOrNumber()) path.remove(0, 2);
  std::vector<std::string> out;
  for (const QString& part : path.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts))
    out.push_back(Fit(CleanText(part), 0));
  return out;
}

std::string SaveName(const TFileEntry& Entry, bool Rename) {
  QString name = QString::fromStdU16String(Entry.Name);
  const QString ext = QString::fromStdU16String(Entry.Extension);
  const bool keep = (Entry.Kind == fkDeleted || Entry.Kind == fkInFolder) &&
                    !(!Entry.ExtensionMatches && Rename);
  int keepChars = 0;
  if (!keep) {
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (!ext.isEmpty()) {
      name += QLatin1Char('.') + ext;
      keepChars = static_cast<int>(ext.size()) + 1;
    }
  } else {
    const int dot = static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
    if (dot > 0) keepChars = static_cast<int>(name.size()) - dot;
  }
  return Fit(CleanText(name), keepChars);
}

std::string NumberedName(const std::u16string& Name, const std::u16string& Extension, int n) {
  QString name = Undotted(Name) + QLatin1Char('_') + QString::number(n);
  int keep = 0;
  if (!Extension.empty()) {
    const QString ext = QString::fromStdU16String(Extension);
    name += QLatin1Char('.') + ext;
    keep = static_cast<int>(ext.size()) + 1;
  }
  return Fit(CleanText(name), keep + static_cast<int>(QString::number(n).size()) + 1);
}

// ---------------------------------------------------------------------------------------------
// The target's device

void SetSysDevBlockDir(const std::string& Dir) { SysDevBlock = Dir.empty() ? "/sys/dev/block" : Dir; }

void SetMountInfoFile(const std::string& File) { MountInfo = File.empty() ? "/proc/self/mountinfo" : File; }

TSourceIdentity SourceIdentities(const QStringList& Drives) {
  TSourceIdentity out;
  for (const QString& drive : Drives) {
    TDriveSource source;
    if (!LookupDrive(drive.toStdString(), source) || source.Path.empty()) continue;
    struct stat st{};
    if (::stat(source.Path.c_str(), &st) != 0) continue;
    if (S_ISBLK(st.st_mode))
      out.Devices.insert(st.st_rdev);
    else if (S_ISREG(st.st_mode))
      out.Files.insert({st.st_dev, st.st_ino});
  }
  return out;
}

bool OnSearchedSource(dev_t Dev, const TSourceIdentity& Sources) {
  if (Sources.Devices.empty() && Sources.Files.empty()) return false;
  std::set<dev_t> devices;
  std::set<std::pair<dev_t, ino_t>> files;
  CollectUnderlying(Dev, devices, files, 0);
  for (const std::string& source : MountSources(Dev)) {
    struct stat st{};
    if (source.empty() || source[0] != '/' || ::stat(source.c_str(), &st) != 0) continue;
    if (S_ISBLK(st.st_mode))
      CollectUnderlying(st.st_rdev, devices, files, 0);
    else if (S_ISREG(st.st_mode))
      files.insert({st.st_dev, st.st_ino});
  }
  for (dev_t d : devices)
    if (Sources.Devices.count(d)) return true;
  for (const auto& f : files)
    if (Sources.Files.count(f)) return true;
  return false;
}

bool IsNetworkFolder(int DirFd, const QString& Path) {
  if (Path.startsWith(QLatin1String("//")) || Path.startsWith(QLatin1String("\\\\"))) return true;
  struct statfs sf{};
  if (DirFd < 0 || ::fstatfs(DirFd, &sf) != 0) return false;
  switch (static_cast<unsigned long>(sf.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x564CUL:      // NCP
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x00C36400UL:  // Ceph
    case 0x73757245UL:  // Coda
      return true;
    default: return false;
  }
}

int32_t LocalTimeBias() { return -QDateTime::currentDateTime().offsetFromUtc() / 60; }

// ---------------------------------------------------------------------------------------------
// The save window

TFormSave::TFormSave(TFormMain* MainForm)
    : QDialog(MainForm, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowStaysOnTopHint),
      Main(MainForm) {
  setObjectName(QStringLiteral("TFormSave"));
  setModal(false);
  setWindowTitle(QStringLiteral("Salvadex") + Text("- ファイルの保存中"));
  resize(329, 166);
  Animate1 = new QProgressBar(this);
  Animate1->setTextVisible(false);
  Animate1->setMaximumHeight(8);
  Label1 = new QLabel(Text("保存中"), this);
  lblSaveStr = new QLabel(this);
  lblSaveStr->setFixedWidth(257);
  pbSave = new QProgressBar(this);
  pbSave->setTextVisible(false);
  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), Text("キャンセル(&C)"), this);
  BitBtn1->setToolTip(Text("復活したファイルの保存を中止"));
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(BitBtn1);
  bottom->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Animate1);
  layout->addWidget(Label1);
  layout->addWidget(lblSaveStr);
  layout->addWidget(pbSave);
  layout->addLayout(bottom);
  SetAnimation(false);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { RunGuarded("BitBtn1Click", [&] { BitBtn1Click(); }, this); });
}

void TFormSave::ShowFileName(const QString& Value) { lblSaveStr->setText(Value); }

void TFormSave::SetRange(int Min, int Max, int Position) {
  pbSave->setRange(Min, Max);
  pbSave->setValue(Position);
}

void TFormSave::Step() { pbSave->setValue(pbSave->value() + 1); }

void TFormSave::SetAnimation(bool Active) { Animate1->setRange(0, Active ? 0 : 1); }

bool TFormSave::AnimationActive() const { return Animate1->maximum() == 0; }

void TFormSave::BitBtn1Click() {
  if (Effects().MessageBox(this, Text("復活ファイルの保存をキャンセルしてもよろしいですか？"), windowTitle(),
                           MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  if (Main) {
    Main->actAbortExecute();
    Main->Log(1, "Saving of files aborted by user.");
  }
  close();
}

// ---------------------------------------------------------------------------------------------
// The flow

TSaver::TSaver(TFormMain& MainForm) : Main(MainForm) {
  FormSave = new TFormSave(&Main);
  ChooseFolder = [this](const QString& Caption) {
    return QFileDialog::getExistingDirectory(&Main, Caption);
  };
  ChooseSaveName = [this](const QString& Title, const QString& FileName) {
    // Nothing is ever replaced: a name that exists gets a free one instead of a question.
    return QFileDialog::getSaveFileName(&Main, Title, FileName, QString(), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
  };
  ReadFile = [](const TFileEntry& Entry, TStream& Stream) { return ReadGenericFile(Entry, Stream); };
  FreeBytes = [](int Fd) -> int64_t {
    struct statvfs sv{};
    if (::fstatvfs(Fd, &sv) != 0) return -1;
    return static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
  };
  GetFileSystem = [this](const TGenericFileSystem* FileSystem) -> uint8_t {
    return Main.FormDrives ? Main.FormDrives->GetFileSystem(FileSystem) : 0;
  };
  Bias = LocalTimeBias;
}

TSaver::~TSaver() = default;

void TSaver::actSaveExecute(bool Mode) {
  if (Main.FormFiles && Main.FormFiles->AnyFileChecked()) {
    SaveFiles(Mode);
    Saving = false;
    Searching = false;
    SearchAborted = false;
    Main.SetupButtons();
  } else {
    Effects().MessageBox(Main.BoxParent(),
                         Text("保存するファイルが何も選択されていません。復活したいファイルのチェックボックスにチェックをつけてください。"),
                         QStringLiteral("Salvadex"), MB_OK | MB_ICONINFORMATION);
  }
  Main.SetupButtons();
}

// The same-drive warning, for a target folder on a searched source.
bool TSaver::RefusedTarget(int DirFd, const QString& Shown) {
  struct stat st{};
  if (::fstat(DirFd, &st) != 0 || !OnSearchedSource(st.st_dev, Sources)) return false;
  Effects().MessageBox(Main.BoxParent(),
                       Text("復活したファイルを復活元と同じディスクドライブへ保存しようとしています。予期しない結果が生じたり､データを消失する可能性があります。他のディスクドライブを選択して保存してください。"),
                       QStringLiteral("Salvadex"), MB_OK | MB_ICONWARNING);
  Main.Log(1, QStringLiteral("Not saving to %1: it lies on a searched drive.").arg(Shown));
  return true;
}

int TSaver::OpenTarget(const QString& Folder) {
  const QByteArray path = Folder.toUtf8();
  const bool share = Folder.startsWith(QLatin1String("//")) || Folder.startsWith(QLatin1String("\\\\"));
  const int fd = share ? -1 : ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!share && fd < 0) {
    Main.Log(1, QStringLiteral("Unable to create folder %1").arg(Folder));
    return -1;
  }
  if (share || IsNetworkFolder(fd, Folder)) {
    Effects().MessageBox(Main.BoxParent(),
                         Text("ネットワークへ直接保存することはできません。ネットワークドライブの割り当てを行ってから保存してください。"),
                         QStringLiteral("Salvadex"), MB_OK | MB_ICONWARNING);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  if (RefusedTarget(fd, Folder)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool TSaver::CopyExisting(const TFileEntry& Entry, int Fd) {
  const std::string source = FolderFilePath(Entry);
  const int in = OpenRegularFile(source);
  if (in < 0) {
    Main.Log(1, QStringLiteral("Unable to open %1").arg(QString::fromStdString(source)));
    return false;
  }
  struct stat opened{};
  ::fstat(in, &opened);
  struct stat target{};
  if (::fstat(Fd, &target) == 0 && target.st_dev == opened.st_dev && target.st_ino == opened.st_ino) {
    ::close(in);
    return false;  // never onto itself
  }
  // A file whose length is no longer the one the search found has changed since: it is
  // reported, and nothing of it is kept.
  if (Entry.AllocatedSize > 0 && opened.st_size != Entry.AllocatedSize) {
    Main.Log(1, QStringLiteral("File %1 has changed since the search").arg(QString::fromStdString(source)));
    ::close(in);
    return false;
  }
  int64_t copied = 0;
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  while (ok) {
    PumpMessages();
    if (SearchAborted) {
      ok = false;
      break;
    }
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(Fd, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ok = false;
        break;
      }
      done += put;
    }
    copied += got;
  }
  // A file written to while it was copied gives a copy of neither version.
  struct stat after{};
  if (ok && (::fstat(in, &after) != 0 || copied != opened.st_size || after.st_size != opened.st_size ||
             after.st_mtim.tv_sec != opened.st_mtim.tv_sec || after.st_mtim.tv_nsec != opened.st_mtim.tv_nsec)) {
    Main.Log(1, QStringLiteral("File %1 changed while it was copied").arg(QString::fromStdString(source)));
    ok = false;
  }
  ::close(in);
  return ok;
}

bool TSaver::WriteContent(const TFileEntry& Entry, int Fd, bool& Short) {
  Short = false;
  const uint8_t code = GetFileSystem ? GetFileSystem(Entry.FileSystem) : 0;
  if (!((code >= 1 && code <= 5) || code == 10) || !Entry.FileSystem || !ReadFile) return false;
  const int own = ::dup(Fd);
  if (own < 0) return false;
  TFileStream stream;
  stream.Adopt(own, true);
  bool ok = false;
  try {
    ok = ReadFile(Entry, stream);
    Short = ok && stream.Size() < Entry.Size;
  } catch (const std::exception& e) {
    Main.Log(1, std::string(e.what()));
    ok = false;
  }
  stream.Close();
  // A stop request leaves a file that is not whole.
  return ok && !SearchAborted;
}

bool TSaver::SaveOne(const TFileEntry& Entry, int DirFd, const QString& DirShown,
                     const std::string& FirstName, bool Numbered, int32_t FileBias) {
  // The name to number from: the found file's name and type extension, or in mode 0 the name
  // the user typed.
  std::u16string numberBase = Entry.Name, numberExt = Entry.Extension;
  if (!Numbered) {
    const QString chosen = QString::fromStdString(FirstName);
    const int dot = static_cast<int>(chosen.lastIndexOf(QLatin1Char('.')));
    numberBase = chosen.toStdU16String();
    numberExt = dot > 0 ? chosen.mid(dot + 1).toStdU16String() : std::u16string();
  }
  std::string name = FirstName;
  int fd = -1;
  for (int n = 1;; ++n) {
    fd = ::openat(DirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST || n > MaxNumberedNames) break;
    name = NumberedName(numberBase, numberExt, n);
  }
  const std::string shown = JoinShown(DirShown, name);
  const QString shownText = QString::fromStdString(shown);
  if (fd < 0) {
    Main.Log(1, QStringLiteral("Unable to save %1").arg(shownText));
    return false;
  }
  FormSave->show();
  Main.StatusText = Utf8ToAnsi("復活");
  FormSave->SetAnimation(true);
  FormSave->ShowFileName(QFontMetrics(FormSave->lblSaveStr->font())
                             .elidedText(shownText, Qt::ElideMiddle, FormSave->lblSaveStr->width()));
  Main.Log(1, QStringLiteral("Saving: %1").arg(shownText));

  bool damaged = false;
  const bool ok = Entry.Kind == fkInFolder ? CopyExisting(Entry, fd) : WriteContent(Entry, fd, damaged);
  const bool closed = ::close(fd) == 0;
  if (!ok || !closed) {
    // Nothing half-written stays behind; the file keeps its tick.
    ::unlinkat(DirFd, name.c_str(), 0);
    Main.Log(1, QStringLiteral("Unable to save %1").arg(shownText));
    FormSave->Step();
    return false;
  }
  Main.Log(2, QStringLiteral("Finished saving %1").arg(shownText));
  if (SaveDateTimes && Entry.CreationTime != 0) SetOrginalTime(DirFd, name, Entry, FileBias);
  FormSave->Step();
  if (damaged) {
    // What the volume holds is kept, but the file is not whole: it keeps its tick.
    AnyDamaged = true;
    Main.Log(1, QStringLiteral("Damaged file %1: only part of it could be saved").arg(shownText));
    return false;
  }
  return true;
}

bool TSaver::SetOrginalTime(int DirFd, const std::string& Name, const TFileEntry& Entry, int32_t FileBias) {
  const int64_t b = static_cast<int64_t>(FileBias) * 600000000LL;
  struct timespec times[2];
  const int64_t values[2] = {Entry.AccessTime, Entry.WriteTime};
  for (int i = 0; i < 2; ++i) {
    // A time read off a disk can be any 64-bit value: one before 1601 (negative) or one that
    // the bias would carry past the range is left as it is.
    int64_t value = 0;
    if (values[i] == 0 || __builtin_add_overflow(values[i], b, &value) || value < 0) {
      times[i].tv_sec = 0;
      times[i].tv_nsec = UTIME_OMIT;
      continue;
    }
    long ns = 0;
    times[i].tv_sec = static_cast<time_t>(UnixSeconds(value, ns));
    times[i].tv_nsec = ns;
  }
  const QString entryName = QString::fromStdU16String(Entry.Name);
  if (::utimensat(DirFd, Name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0)
    Main.Log(1, QStringLiteral("Successfully updated filetimes of %1").arg(entryName));
  else
    Main.Log(1, QStringLiteral("Unable to update filetimes of %1").arg(entryName));
  return true;
}

bool TSaver::SaveFiles(bool Mode) {
  QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  QString target;
  int targetFd = -1;
  int32_t failed = 0;
  AnyDamaged = false;
  Saving = true;
  Main.SetupButtons();
  // The closing steps run whatever escapes the loop: the target is closed, the flags, buttons
  // and cursor come back and the save window goes.
  TOnExit closing([&] {
    if (targetFd >= 0) ::close(targetFd);
    Searching = false;
    Saving = false;
    Main.SetupButtons();
    FormSave->close();
    QApplication::restoreOverrideCursor();
  });
  const int32_t bias = Bias ? Bias() : 0;
  int32_t mftIndex = 0;
  if (!NTFileDriverName.empty() && FileDrivers) {
    int32_t sub = 0;
    FileDrivers->FindByName(NTFileDriverName, mftIndex, sub);
  }
  Sources = SourceIdentities(Main.ForbiddenDrives);
  TFormFiles* files = Main.FormFiles;

  if (files && files->AnyFileChecked()) {
    SearchAborted = false;
    int count = 0;
    for (int32_t i = 0; i < files->RowCount(); ++i) {
      const TFileRow& row = files->Row(i);
      if (row.Entry->NodeKind == FileRowKind && row.Checked && !row.Entry->FilteredOut)
        ++count;
    }
    FormSave->SetRange(0, count, 0);
    FormSave->SetAnimation(false);
    if (Main.pcPreview && Main.tabEventLog) Main.pcPreview->setCurrentWidget(Main.tabEventLog);
    PumpMessagesNow();

    // The rows as they stand now. The list can be sorted by a column while a file is written
    // (the pump serves the header), so each row is found again by its entry before it is used.
    std::vector<const TFileEntry*> order;
    order.reserve(static_cast<size_t>(files->RowCount()));
    for (int32_t i = 0; i < files->RowCount(); ++i) order.push_back(files->Row(i).Entry.get());
    std::unordered_map<const TFileEntry*, int32_t> moved;
    auto rowOf = [&](size_t At) -> int32_t {
      const TFileEntry* e = order[At];
      const int32_t n = files->RowCount();
      if (moved.empty() && static_cast<int32_t>(At) < n && files->Row(static_cast<int32_t>(At)).Entry.get() == e)
        return static_cast<int32_t>(At);
      auto it = moved.find(e);
      if (it != moved.end() && it->second < n && files->Row(it->second).Entry.get() == e) return it->second;
      moved.clear();
      for (int32_t r = 0; r < n; ++r) moved.emplace(files->Row(r).Entry.get(), r);
      it = moved.find(e);
      return it != moved.end() ? it->second : -1;
    };

    for (size_t k = 0; k < order.size() && !SearchAborted; ++k) {
      PumpMessages();
      const int32_t i = rowOf(k);
      if (i < 0) continue;
      const TFileRow& row = files->Row(i);
      if (row.Entry->NodeKind != FileRowKind || !row.Checked) continue;
      // A row the filter hides is not saved, whatever condition hid it.
      if (row.Entry->FilteredOut) continue;
      if (mftIndex > 0 && row.Entry->DriverIndex == mftIndex) continue;
      const TFileEntry entry(*row.Entry);
      // Local times (FAT entries, files found in folders) are moved to UTC; NTFS keeps UTC.
      const bool localTimes = entry.Kind == fkInFolder || dynamic_cast<TFAT32*>(entry.FileSystem) != nullptr;
      const int32_t fileBias = localTimes ? bias : 0;
      bool saved = false;

      if (!Mode) {
        QString suggested = QString::fromStdString(CleanComponent(entry.Name));
        if (!suggested.contains(QLatin1Char('.'))) suggested += QLatin1Char('.') + QString::fromStdU16String(entry.Extension);
        const QString path = ChooseSaveName ? ChooseSaveName(Text("名前を付けて保存 %1").arg(suggested), suggested)
                                            : QString();
        if (path.isEmpty()) {
          Main.actAbortExecute();
          break;
        }
        const QFileInfo info(path);
        const QString dir = info.absolutePath();
        const int dirFd = ::open(dir.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) {
          Main.Log(1, QStringLiteral("Unable to save %1").arg(path));
          ++failed;
          continue;
        }
        if (RefusedTarget(dirFd, dir)) {
          ::close(dirFd);
          Main.actAbortExecute();
          break;
        }
        saved = SaveOne(entry, dirFd, dir, CleanComponent(info.fileName().toStdString()), false, fileBias);
        ::close(dirFd);
      } else {
        if (targetFd < 0) {
          target = ChooseFolder ? ChooseFolder(Text("フォルダを選択してください")) : QString();
          while (target.size() > 1 && target.endsWith(QLatin1Char('/'))) target.chop(1);
          if (target.isEmpty() || (targetFd = OpenTarget(target)) < 0) {
            Main.actAbortExecute();
            break;
          }
        }
        // Room first: nothing is made on a target that cannot take the file.
        {
          const int64_t free = FreeBytes ? FreeBytes(targetFd) : -1;
          // The bytes that will really be written: a file whose runs leave the volume is cut
          // where the volume ends.
          const int64_t bytes = entry.Kind == fkInFolder ? entry.Size : GenericFileBytes(entry);
          if (bytes > free && free >= 0) {
            Effects().MessageBox(Main.BoxParent(),
                                 Text("%1 ドライブには%2を保存するための十分な空き容量がありません。ファイルの保存は中止されました。復活したファイルを保存できる空き容量のある別のドライブを選択してください。")
                                     .arg(target, QString::fromStdU16String(entry.Name)),
                                 QStringLiteral("Salvadex"), MB_OK | MB_ICONERROR);
            Main.actAbortExecute();
            break;
          }
        }
        int dirFd = targetFd;
        QString dirShown = target;
        if (SaveDirectories) {
          const std::vector<std::string> parts = FolderComponents(entry.Folder);
          int fd = ::dup(targetFd);
          QString shown = target;
          for (const std::string& part : parts) {
            shown += QLatin1Char('/') + QString::fromStdString(part);
            if (fd < 0) break;
            if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
              ::close(fd);
              fd = -1;
              break;
            }
            const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
          }
          if (fd < 0) {
            Main.Log(1, QStringLiteral("Unable to create folder %1").arg(shown));
          } else if (!parts.empty()) {
            dirFd = fd;
            dirShown = shown;
          } else {
            ::close(fd);
          }
        }
        // A rebuilt folder may cross onto another file system (a mount point below the target).
        if (dirFd != targetFd && RefusedTarget(dirFd, dirShown)) {
          ::close(dirFd);
          Main.actAbortExecute();
          break;
        }
        saved = SaveOne(entry, dirFd, dirShown, SaveName(entry, RenameExtension), true, fileBias);
        if (dirFd != targetFd) ::close(dirFd);
      }
      if (!saved && !SearchAborted) ++failed;
      if (saved && !SearchAborted) files->RowChecked(rowOf(k), false);
    }
    if (files->vstFiles) files->vstFiles->viewport()->update();
    if (files->vstTypeList) files->vstTypeList->viewport()->update();
  }

  // Success only when every chosen file was written whole; otherwise how many were not (not at
  // all, or only in part), in the log, the status bar and a box; each such file has its own
  // "Unable to save" or "Damaged file" line above.
  if (!SearchAborted && failed == 0) {
    Main.SetStatus(Text("ファイルの保存が正常に行われました"));
    Main.Log(1, Text("ファイルの保存が正常に行われました"));
  } else if (!SearchAborted) {
    const QString failure = Text("%1 個のファイルを完全には保存できませんでした。詳しくはイベントログをご覧ください。").arg(failed);
    Main.SetStatus(failure);
    Main.Log(1, QStringLiteral("%1 file(s) could not be saved whole.").arg(failed));
    Effects().MessageBox(Main.BoxParent(), failure, QStringLiteral("Salvadex"), MB_OK | MB_ICONERROR);
  }
  return true;
}
