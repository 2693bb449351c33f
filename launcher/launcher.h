// The launcher's paths on the medium, its texts, and what it does outside its window (starting
// a program, opening a document or a web page, message boxes), behind one small interface that
// the tests replace.
#pragma once

#include <QString>

class QWidget;

namespace Launcher {

// The caption of every box and of the dialog; also the name of the one-instance rule.
extern const char* const Title;
// The publisher's support page.
extern const char* const SupportPage;

// Message box flags and answers (the values of the desktop the launcher was first made for).
enum : unsigned { MB_OK = 0x00, MB_YESNO = 0x04, MB_ICONINFORMATION = 0x40 };
enum : int { IDOK = 1, IDYES = 6, IDNO = 7 };

// The folder of the program at ProgramPath, with its trailing separator; empty when the path
// has no separator. Paths are cut character by character, so no byte inside a character is
// taken for a separator, and no length limit applies.
QString ModuleDirectory(const QString& ProgramPath);

// What the medium holds below the launcher's folder Dir (which ends in a separator).
struct TMediumPaths {
  QString Program;        // Dir + "Salvadex/salvadex"
  QString ProgramFolder;  // Dir + "Salvadex", the program's working folder
  QString Help;           // Dir + "Salvadex/Salvadex-Help.chm"
  QString Installer;      // Dir + "Installer/setup"
};
TMediumPaths MediumPaths(const QString& Dir);

// The text for a failed start's code (empty for a code without one).
QString StartErrorText(int Code);
// The texts for a help file or a support page that could not be opened (Code as TEffects::Open
// answers it), naming what could not be opened.
QString HelpErrorText(int Code, const QString& HelpFile);
QString SupportPageErrorText(int Code, const QString& Address);

class TEffects {
public:
  virtual ~TEffects() = default;
  // The full path of the running launcher; on failure false, with the system's text in Error.
  virtual bool ProgramPath(QString& Path, QString& Error) = 0;
  // Starts a program. Folder is the working folder (empty: the launcher's own). Answers a number
  // above 32 on success, else a failure code of StartErrorText (2 file missing, 3 folder
  // missing, 5 access refused or not a program, 11 not a runnable program).
  virtual int Start(const QString& File, const QString& Folder) = 0;
  // Opens a document or a web address with the desktop's program for it; a document is never
  // run, whatever its permission bits say. Answers a number above 32 on success, else 2 (file
  // missing), 5 (access refused) or 31 (no program on this desktop opens it).
  virtual int Open(const QString& Target) = 0;
  // A modal message box with Flags as above; answers IDOK, IDYES or IDNO.
  virtual int MessageBox(QWidget* Owner, const QString& Text, const QString& Caption,
                         unsigned Flags) = 0;
};

// The effects in force: the desktop's unless a test set others (not owned; nullptr restores).
TEffects& Effects();
void SetEffects(TEffects* NewEffects);

}  // namespace Launcher
