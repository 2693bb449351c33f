// Saving found files: every file ticked in the result list is written either into one target
// folder (mode 1, "ファイルの復活") or to a name chosen per file (mode 0, "名前をつけて復活"),
// under a free name, optionally below its rebuilt former folder and with the times recorded on
// the volume. Deleted and lost files are read through ReadGenericFile; files found in searched
// folders are copied from their own path.
//
// Names read off a disk are hostile: every folder component and the final name are cleaned
// (separators, NUL and control characters become "_"; "", "." and ".." become "_"), folders and
// files are made only below the opened target folder (mkdirat/openat, never following a link),
// and a file is always created new (O_EXCL): nothing on the target is ever replaced.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "app/flows/files/readfile.h"
#include "app/flows/files/savefile.h"
#include "platform/deviceidentity.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TFileEntry;
class TFormMain;
class TGenericFileSystem;
class TStream;

// The drive texts of a search ("C:", "0") as the device tracing takes them.
std::vector<std::string> DriveTexts(const QStringList& Drives);

// ---- The save window

class TFormSave : public QDialog {
  Q_OBJECT
public:
  explicit TFormSave(TFormMain* Main);

  void ShowFileName(const QString& Text);
  void SetRange(int Min, int Max, int Position);
  void Step();
  void SetAnimation(bool Active);
  bool AnimationActive() const;
  void BitBtn1Click();

  QLabel* Label1;
  QLabel* lblSaveStr;
  QProgressBar* pbSave;
  QProgressBar* Animate1;
  QPushButton* BitBtn1;

private:
  TFormMain* Main;
};

// ---- The flow

class TSaver {
public:
  explicit TSaver(TFormMain& Main);
  ~TSaver();

  // actSave (Mode true) and actSaveAs (Mode false).
  void actSaveExecute(bool Mode);
  // Saves every ticked file; always answers true.
  bool SaveFiles(bool Mode);
  // Stamps the file Name below the folder DirFd with Entry's access and write times, local ones
  // moved to UTC by Bias (StampFileTimes; this system keeps no creation time); logs the
  // outcome. Always answers true.
  bool SetOrginalTime(int DirFd, const std::string& Name, const TFileEntry& Entry, const TTimeBias& Bias);

  // The folder-selection dialog (mode 1): the chosen folder, empty when cancelled.
  std::function<QString(const QString& Caption)> ChooseFolder;
  // The save dialog (mode 0): the chosen path, empty when cancelled.
  std::function<QString(const QString& Title, const QString& FileName)> ChooseSaveName;
  // Reads a deleted or lost file into Stream (the program's ReadGenericFile, which leaves what it
  // found in ReadFindings).
  std::function<bool(const TFileEntry& Entry, TStream& Stream)> ReadFile;
  // The file-system code of a reader's volume (the drive tree's GetFileSystem).
  std::function<uint8_t(const TGenericFileSystem* FileSystem)> GetFileSystem;
  // The name of the MFT-record driver, whose entries are never saved; empty while the program
  // has no such driver.
  std::string NTFileDriverName;
  // Bytes free for this user on the file system of the open folder Fd; -1 when unknown.
  std::function<int64_t(int Fd)> FreeBytes;
  // The allocation unit of that file system: every file takes whole units of it, and a new
  // folder one.
  std::function<int64_t(int Fd)> BlockBytes;
  // The time-zone bias in minutes in force at a local time (LocalTimeBiasAtLocal; tests set
  // their own).
  TTimeBias Bias;

  TFormSave* FormSave = nullptr;

  // True when a ticked row would be saved: a file row that the filter does not hide and that
  // is no old file record.
  bool AnythingToSave() const;

private:
  int32_t MFTDriverIndex() const;
  static bool Saveable(const TFileEntry& Entry, int32_t MftIndex);
  // Opens (and checks) the target folder of mode 1; -1 after a refusal.
  int OpenTarget(const QString& Folder);
  bool RefusedTarget(int DirFd, const QString& Shown);
  // True when Entry's bytes are read from its volume: a deleted or lost file on a file system
  // the program knows.
  bool Readable(const TFileEntry& Entry) const;
  // The bytes a save writes for Entry: a file found in a folder its length; a deleted or lost
  // file what its runs give (nothing when it is not read).
  int64_t BytesToWrite(const TFileEntry& Entry) const;
  // True when every ticked file and the folders they need fit in the free space of the target
  // (mode 1) before anything is written; otherwise says so, and the save stops.
  bool SelectionFits(int TargetFd, const QString& Target, TSaveFolders& Folders, int32_t MftIndex);
  // Writes one file into DirFd under a free name; true when it was written whole.
  bool SaveOne(const TFileEntry& Entry, int DirFd, const QString& DirShown,
               const std::string& FirstName, bool Numbered, const TTimeBias& Bias);
  // The bytes of a deleted or lost file through ReadFile; false when not read. Short is set
  // when fewer bytes than the file's size could be read (its runs leave the volume, or end);
  // ReadFindings then holds what else the read found.
  bool WriteContent(const TFileEntry& Entry, int Fd, bool& Short);
  // A file found in a folder, copied from its own path (a regular file only).
  bool CopyExisting(const TFileEntry& Entry, int Fd);

  TFormMain& Main;
  TSourceIdentity Sources;
  // A file of this save was written shorter than its size: the save is not reported whole.
  bool AnyDamaged = false;
  // What the last read of a file's bytes found (compressed units that did not decompress,
  // data that stays encrypted).
  TReadFindings ReadFindings;
  // What the status bar says of a file saved under another name than the one chosen for it.
  QString RenamedNote;
};
