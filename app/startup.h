// The program block: global date and time formats, where the settings live, the settings and
// the crash-dump guard, the start-up picture, the windows created in their fixed order, the
// captions, the event loop, and the end.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>
#include <vector>

class QWidget;
class TFormMain;
class TFormProgress;
class TFormFiles;
class TFormFileDrivers;
class TFormOptions;
class TFormWizard;
class TFormSplash;

// Formats of dates and times shown by the program.
extern QString ShortDateFormat;  // "dd/mm/yyyy"
extern QString ShortTimeFormat;  // "hh:nn"
extern QChar DateSeparator;      // '/'
extern QChar TimeSeparator;      // ':'

// The application object: no exception leaves an event handler through Qt, and pop-up hints
// follow the user's setting.
class TApplication : public QApplication {
public:
  TApplication(int& Argc, char** Argv);
  bool notify(QObject* Receiver, QEvent* Event) override;
};

// Loads Qt's Japanese texts for its own dialogs and buttons (once per run).
void InstallQtTranslations();

class TProgram {
public:
  TProgram();
  ~TProgram();

  // Everything before the event loop.
  void Start();
  // Shows the main window and runs the event loop until it closes; then ends the program.
  int Run();
  // Frees the windows (the main window last of all, its FormDestroy included).
  void Finish();

  // Waits the given milliseconds with the start-up picture showing; tests need not wait.
  std::function<void(int)> Pause;

  TFormSplash* Splash = nullptr;
  TFormMain* FormMain = nullptr;
  TFormProgress* FormProgress = nullptr;
  TFormFiles* FormFiles = nullptr;
  TFormFileDrivers* FormFileDrivers = nullptr;
  TFormOptions* FormOptions = nullptr;
  TFormWizard* FormWizard = nullptr;
  // The windows in the order they were created.
  std::vector<QWidget*> Forms;
};
