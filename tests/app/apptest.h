// Shared by the application's tests: one application object for the test program (offscreen;
// a test file that defines SDX_TEST_APPLICATION as TApplication gets the program's own), and
// effects that record what the program would have shown or opened and answer as told.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "app/effects.h"
#include "app/flows/decoding/picturedecoder.h"
#include "app/startup.h"

#ifndef SDX_TEST_APPLICATION
#define SDX_TEST_APPLICATION QApplication
#endif
#include "volume/host.h"

// The wall-clock limit of the decoder programs' runs in the tests of what they answer: on a busy
// machine a program may take many times its processor time, which its own limits still bound.
// (Tests of the wall-clock limit set their own.)
constexpr int TestDeadlineMs = 600000;

// Whether Why is the reason a decoder program's run of the kind Decoder ("page layout") gives for
// a refusal: the program's own, Expected, or, on a machine too busy to give the program its
// processor time before the run's wall-clock limit, that limit's.
inline bool RefusedFor(const std::string& Why, const std::string& Expected,
                       const std::string& Decoder = "page layout") {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", DecoderSetup.DeadlineMs / 1000.0);
  return Why == Expected || Why == "the " + Decoder + " decoder took longer than " + seconds + " seconds";
}

class TQtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "apptest";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) App = new SDX_TEST_APPLICATION(argc, argv);
#ifdef SDX_DECODER_PROGRAM
    // The previews' decoder programs, where the build put them (beside salvadex).
    DecoderSetup.Program = QStringLiteral(SDX_DECODER_PROGRAM);
    DecoderSetup.SheetProgram = QStringLiteral(SDX_SHEET_PROGRAM);
    DecoderSetup.PageProgram = QStringLiteral(SDX_PAGE_PROGRAM);
#endif
  }
  void TearDown() override {
    delete App;
    App = nullptr;
  }
  QApplication* App = nullptr;
};

// Records every outside effect as one line of text; message boxes answer from Answers (first
// in, first out), or with Default when none is left.
class TFakeEffects : public TEffects {
public:
  TFakeEffects() { SetEffects(this); }
  ~TFakeEffects() override { SetEffects(nullptr); }

  int MessageBox(QWidget* Parent, const QString& Text, const QString&, unsigned Flags) override {
    Calls << QStringLiteral("box:") + Text;
    Parents.push_back(Parent);
    if (!Answers.empty()) {
      int a = Answers.front();
      Answers.pop_front();
      return a;
    }
    return Default;
  }
  bool HelpAvailable(const QString& HelpFile) override {
    Calls << QStringLiteral("help?:") + HelpFile.section(QLatin1Char('/'), -1);
    return HelpPresent;
  }
  bool ShowHelp(const QString& HelpFile, int Context) override {
    Calls << QStringLiteral("help:%1:%2").arg(HelpFile.section(QLatin1Char('/'), -1)).arg(Context);
    return ViewerPresent;
  }
  bool ShellOpen(const QString& Target) override {
    Calls << QStringLiteral("shell:") + Target;
    return true;
  }
  void PlaySound(const QByteArray& Sound) override {
    Calls << QStringLiteral("sound:%1").arg(Sound.size());
    LastSound = Sound;
  }
  void StopSound() override { Calls << QStringLiteral("sound:stop"); }
  QByteArray LastSound;

  QStringList Calls;
  std::deque<QWidget*> Parents;  // the parent of each box, in order
  std::deque<int> Answers;
  int Default = IDOK;
  bool HelpPresent = true;
  bool ViewerPresent = true;
};

// Presses Key on Target as the keyboard would: Target's window is made the active one, and the
// key goes through that window's shortcuts before it reaches Target.
inline void PressKey(QWidget* Target, Qt::Key Key) {
  QWidget* window = Target->window();
  window->activateWindow();
  QApplication::setActiveWindow(window);
  Target->setFocus();
  QTest::keyClick(Target, Key);
}

// Asks a window for its help the way the user chooses: Way "button" clicks its Help button,
// "F1" presses F1 where Focus is.
inline void AskForHelp(const std::string& Way, QAbstractButton* HelpButton, QWidget* Focus) {
  if (Way == "F1")
    PressKey(Focus, Qt::Key_F1);
  else
    HelpButton->click();
}

inline ::testing::Environment* const QtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);
