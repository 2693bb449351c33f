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
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <optional>
#include <unordered_map>

#include "app/drive_lv.h"
#include "app/effects.h"
#include "app/files_lv.h"
#include "app/flows/files/folderfile.h"
#include "app/flows/files/readfile.h"
#include "app/flows/files/savefile.h"
#include "app/flows/results/filter.h"
#include "app/flows/settings.h"
#include "app/guard.h"
#include "app/mainform.h"
#include "platform/codepage.h"
#include "platform/deviceidentity.h"
#include "platform/drives.h"
#include "recognition/filedrivers.h"
#include "volume/fat32.h"
#include "volume/fileentry.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "volume/stream.h"
#include "volume/utils.h"

namespace {

constexpr uint8_t FileRowKind = 2;
QString Text(const char* Utf8) { return QString::fromUtf8(Utf8); }

// Bytes rounded up to whole units of Block; INT64_MAX when that is past what counts.
int64_t WholeUnits(int64_t Bytes, int64_t Block) {
  if (Bytes <= 0) return 0;
  if (Block <= 1) return Bytes;
  const int64_t units = (Bytes - 1) / Block + 1;
  return units > INT64_MAX / Block ? INT64_MAX : units * Block;
}

int64_t AddBytes(int64_t A, int64_t B) { return B > INT64_MAX - A ? INT64_MAX : A + B; }

// The box of a target without room for what is to be saved on it (What: a file's name, or the
// selection); the save stops.
void NoRoomBox(TFormMain& Main, const QString& Target, const QString& What) {
  Effects().MessageBox(Main.BoxParent(),
                       Text("%1 ドライブには%2を保存するための十分な空き容量がありません。ファイルの保存は中止されました。復活したファイルを保存できる空き容量のある別のドライブを選択してください。")
                           .arg(Target, What),
                       QStringLiteral("Salvadex"), MB_OK | MB_ICONERROR);
  Main.actAbortExecute();
}

std::string JoinShown(const QString& Dir, const std::string& Name) {
  QString d = Dir;
  if (!d.endsWith(QLatin1Char('/'))) d += QLatin1Char('/');
  return (d + QString::fromStdString(Name)).toStdString();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::vector<std::string> DriveTexts(const QStringList& Drives) {
  std::vector<std::string> out;
  for (const QString& d : Drives) out.push_back(d.toStdString());
  return out;
}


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
  ReadFile = [this](const TFileEntry& Entry, TStream& Stream) {
    return ReadGenericFile(Entry, Stream, -1, {}, &ReadFindings);
  };
  FreeBytes = [](int Fd) -> int64_t {
    struct statvfs sv{};
    if (::fstatvfs(Fd, &sv) != 0) return -1;
    return static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
  };
  BlockBytes = [](int Fd) -> int64_t {
    struct statvfs sv{};
    if (::fstatvfs(Fd, &sv) != 0) return 1;
    return static_cast<int64_t>(sv.f_frsize ? sv.f_frsize : sv.f_bsize);
  };
  GetFileSystem = [this](const TGenericFileSystem* FileSystem) -> uint8_t {
    return Main.FormDrives ? Main.FormDrives->GetFileSystem(FileSystem) : 0;
  };
  Bias = LocalTimeBiasAtLocal;
}

TSaver::~TSaver() = default;

int32_t TSaver::MFTDriverIndex() const {
  int32_t index = 0, sub = 0;
  if (!NTFileDriverName.empty() && FileDrivers) FileDrivers->FindByName(NTFileDriverName, index, sub);
  return index;
}

bool TSaver::Saveable(const TFileEntry& Entry, int32_t MftIndex) {
  // A row the filter hides is not saved, whatever condition hid it; an old file record is the
  // search's own material, never a user's file.
  return Entry.NodeKind == FileRowKind && !Entry.FilteredOut && !(MftIndex > 0 && Entry.DriverIndex == MftIndex);
}

bool TSaver::AnythingToSave() const {
  if (!Main.FormFiles) return false;
  const int32_t mft = MFTDriverIndex();
  for (int32_t i = 0; i < Main.FormFiles->RowCount(); ++i) {
    const TFileRow& row = Main.FormFiles->Row(i);
    if (row.Checked && Saveable(*row.Entry, mft)) return true;
  }
  return false;
}

void TSaver::actSaveExecute(bool Mode) {
  // Ticks on rows that are never saved (hidden rows, old file records) are no choice of a file.
  if (AnythingToSave()) {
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
  if (share || IsNetworkFolder(fd, Folder.toStdString())) {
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
  std::string failure;
  const bool ok = CopyFolderFile(Entry, Fd, failure);
  if (!failure.empty()) Main.Log(1, QString::fromStdString(failure));
  return ok;
}

// Deleted and lost files are read from the volumes of the file systems the program knows.
bool TSaver::Readable(const TFileEntry& Entry) const {
  const uint8_t code = GetFileSystem ? GetFileSystem(Entry.FileSystem) : 0;
  return ((code >= 1 && code <= 5) || code == 10) && Entry.FileSystem && ReadFile;
}

int64_t TSaver::BytesToWrite(const TFileEntry& Entry) const {
  if (Entry.Kind == fkInFolder) return std::max<int64_t>(Entry.Size, 0);
  return Readable(Entry) ? GenericFileBytes(Entry) : 0;
}

bool TSaver::SelectionFits(int TargetFd, const QString& Target, TSaveFolders& Folders, int32_t MftIndex) {
  const int64_t free = FreeBytes ? FreeBytes(TargetFd) : -1;
  if (free < 0) return true;  // unknown: each file is still checked before it is written
  const int64_t block = BlockBytes ? std::max<int64_t>(BlockBytes(TargetFd), 1) : 1;
  int64_t needed = 0;
  int32_t count = 0;
  QString only;
  const TFormFiles* files = Main.FormFiles;
  for (int32_t i = 0; i < files->RowCount(); ++i) {
    const TFileRow& row = files->Row(i);
    if (!row.Checked || !Saveable(*row.Entry, MftIndex)) continue;
    const TFileEntry& entry = *row.Entry;
    ++count;
    only = QString::fromStdU16String(entry.Name);
    needed = AddBytes(needed, WholeUnits(BytesToWrite(entry), block));
    if (SaveDirectories) {
      const int64_t made = Folders.Missing(FolderNames(entry));
      needed = AddBytes(needed, made > INT64_MAX / block ? INT64_MAX : made * block);
    }
  }
  if (needed <= free) return true;
  Main.Log(1, QStringLiteral("Not enough free space on %1 to save %2 file(s): %3 bytes needed, %4 bytes free.")
                  .arg(Target).arg(count).arg(needed).arg(free));
  // One file is named as the check of each file names it; a selection is told with its size.
  NoRoomBox(Main, Target,
            count == 1 ? only
                       : Text("選択した %1 個のファイル（%2、空き容量 %3）")
                             .arg(count)
                             .arg(DriveSizeText(needed).trimmed(), DriveSizeText(free).trimmed()));
  return false;
}

bool TSaver::WriteContent(const TFileEntry& Entry, int Fd, bool& Short) {
  Short = false;
  ReadFindings = TReadFindings();
  if (!Readable(Entry)) return false;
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
                     const std::string& FirstName, bool Numbered, const TTimeBias& FileBias) {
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
  if (!Numbered && name != FirstName) {
    // The name chosen in the dialog was taken: the user is told which one the file got.
    Main.Log(1, QStringLiteral("%1 already exists: saved as %2")
                    .arg(QString::fromStdString(JoinShown(DirShown, FirstName)), shownText));
    RenamedNote = Text("%1 は既にあるため %2 として保存しました")
                      .arg(QString::fromStdString(FirstName), QString::fromStdString(name));
  }
  if (SaveDateTimes && Entry.CreationTime != 0) SetOrginalTime(DirFd, name, Entry, FileBias);
  FormSave->Step();
  // A file the list shows as overwritten is saved as its place on the disk holds it now: other
  // data where the file was, which is no whole file either.
  const bool overwritten = Entry.Kind != fkInFolder && IsOverwrittenState(Entry.Recoverability);
  const TReadFindings found = Entry.Kind != fkInFolder ? ReadFindings : TReadFindings();
  if (damaged || overwritten || found.Damaged || found.Encrypted || found.UnreadBytes > 0) {
    // What the volume holds is kept, but the file is not whole: it keeps its tick. Each thing
    // the read found is told.
    AnyDamaged = true;
    if (found.Encrypted)
      Main.Log(1, QStringLiteral("File %1 stays encrypted: its data was saved as the disk holds it, "
                                 "readable only with its owner's key")
                      .arg(shownText));
    if (found.Damaged)
      Main.Log(1, QStringLiteral("Damaged file %1: part of its compressed data does not decompress; "
                                 "what decompressed was saved")
                      .arg(shownText));
    if (found.UnreadBytes > 0)
      Main.Log(1, QStringLiteral("Damaged file %1: %2 of its %3 bytes could not be read; what was read was saved")
                      .arg(shownText, QString::number(found.UnreadBytes), QString::number(Entry.Size)));
    if (!found.Encrypted && !found.Damaged && found.UnreadBytes <= 0)
      Main.Log(1, (damaged ? QStringLiteral("Damaged file %1: only part of it could be saved")
                           : QStringLiteral("Damaged file %1: it was overwritten; what its place holds now was saved"))
                      .arg(shownText));
    return false;
  }
  return true;
}

bool TSaver::SetOrginalTime(int DirFd, const std::string& Name, const TFileEntry& Entry, const TTimeBias& FileBias) {
  const QString entryName = QString::fromStdU16String(Entry.Name);
  if (StampFileTimes(DirFd, Name, Entry, FileBias))
    Main.Log(1, QStringLiteral("Successfully updated filetimes of %1").arg(entryName));
  else
    Main.Log(1, QStringLiteral("Unable to update filetimes of %1").arg(entryName));
  return true;
}

bool TSaver::SaveFiles(bool Mode) {
  QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  QString target;
  int targetFd = -1;
  std::optional<TSaveFolders> folders;
  int32_t failed = 0;
  AnyDamaged = false;
  RenamedNote.clear();
  int32_t attempted = 0;
  Saving = true;
  Main.SetupButtons();
  // A stop request ends the save's reads too, even the one under way.
  ++Main.StoppableLoops;
  TOnExit stoppable([this] { --Main.StoppableLoops; });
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
  const int32_t mftIndex = MFTDriverIndex();
  Sources = SourceIdentities(DriveTexts(Main.ForbiddenDrives));
  TFormFiles* files = Main.FormFiles;

  if (files && AnythingToSave()) {
    SearchAborted = false;
    int count = 0;
    for (int32_t i = 0; i < files->RowCount(); ++i) {
      const TFileRow& row = files->Row(i);
      if (row.Checked && Saveable(*row.Entry, mftIndex)) ++count;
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
      if (!row.Checked || !Saveable(*row.Entry, mftIndex)) continue;
      ++attempted;
      const TFileEntry entry(*row.Entry);
      // Local times (FAT entries, files found in folders) are moved to UTC, each by the offset
      // in force at its own date; NTFS keeps UTC.
      const bool localTimes = entry.Kind == fkInFolder || dynamic_cast<TFAT32*>(entry.FileSystem) != nullptr;
      const TTimeBias fileBias = localTimes ? Bias : TTimeBias();
      bool saved = false, misplaced = false;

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
          // The whole selection is weighed before its first byte is written.
          folders.emplace(targetFd);
          if (!SelectionFits(targetFd, target, *folders, mftIndex)) break;
        }
        // Room for this file too: the free space may have shrunk since the save began.
        {
          const int64_t free = FreeBytes ? FreeBytes(targetFd) : -1;
          if (BytesToWrite(entry) > free && free >= 0) {
            NoRoomBox(Main, target, QString::fromStdU16String(entry.Name));
            break;
          }
        }
        int dirFd = targetFd;
        QString dirShown = target;
        const std::vector<std::u16string> names = SaveDirectories ? FolderNames(entry) : std::vector<std::u16string>();
        if (!names.empty()) {
          std::string made;
          const int fd = folders->Open(names, made);
          const QString shown = target + QLatin1Char('/') + QString::fromStdString(made);
          if (fd < 0) {
            // The file still goes to the target itself, but not where it was asked to go: the
            // save is not called a success for it (a folder deeper or longer than the target
            // holds, a folder the target refuses).
            Main.Log(1, QStringLiteral("Unable to create folder %1").arg(shown));
            misplaced = true;
          } else {
            dirFd = fd;
            dirShown = shown;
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
      if ((!saved || misplaced) && !SearchAborted) ++failed;
      if (saved && !misplaced && !SearchAborted) files->RowChecked(rowOf(k), false);
    }
    // A save that ran to its end leaves no tick on rows it never saves, so the type tree's
    // boxes follow the rows that are left: those that could not be saved.
    if (!SearchAborted)
      for (int32_t i = 0; i < files->RowCount(); ++i) {
        const TFileRow& row = files->Row(i);
        if (row.Checked && !Saveable(*row.Entry, mftIndex)) files->RowChecked(i, false);
      }
    if (files->vstFiles) files->vstFiles->viewport()->update();
    if (files->vstTypeList) files->vstTypeList->viewport()->update();
  }

  // Success only when every chosen file was written whole; otherwise how many were not (not at
  // all, or only in part), in the log, the status bar and a box; each such file has its own
  // "Unable to save" or "Damaged file" line above.
  // Nothing chosen is nothing done: no success is claimed for it.
  if (attempted == 0) return true;
  if (!SearchAborted && failed == 0) {
    Main.SetStatus(RenamedNote.isEmpty() ? Text("ファイルの保存が正常に行われました")
                                         : Text("ファイルの保存が正常に行われました（%1）").arg(RenamedNote));
    Main.Log(1, Text("ファイルの保存が正常に行われました"));
  } else if (!SearchAborted) {
    const QString failure = Text("%1 個のファイルを完全には保存できませんでした。詳しくはイベントログをご覧ください。").arg(failed);
    Main.SetStatus(failure);
    Main.Log(1, QStringLiteral("%1 file(s) could not be saved whole.").arg(failed));
    Effects().MessageBox(Main.BoxParent(), failure, QStringLiteral("Salvadex"), MB_OK | MB_ICONERROR);
  }
  return true;
}
