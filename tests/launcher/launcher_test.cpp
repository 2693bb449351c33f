// The launcher: its paths on the medium (long folders included), the texts of failed starts,
// one launcher at a time, and its dialog offscreen: each button's start with its working
// folder, the install question, every failure box with the dialog staying, Enter on the focused
// button, Esc, and the hover focus. The desktop's own starter runs a small script to show that
// the program starts in its working folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <deque>

#include "dialog.h"
#include "launcher.h"
#include "singleinstance.h"

namespace {

using namespace Launcher;

class TQtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "launchertest";
    static char* argv[] = {name, nullptr};
    App = new QApplication(argc, argv);
  }
  void TearDown() override { delete App; }
  QApplication* App = nullptr;
};
::testing::Environment* const QtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// Records every outside effect; starts and boxes answer as told.
class TFakeEffects : public TEffects {
public:
  TFakeEffects() { SetEffects(this); }
  ~TFakeEffects() override { SetEffects(nullptr); }
  bool ProgramPath(QString& Path, QString& Error) override {
    if (PathError.isEmpty()) {
      Path = Program;
      return true;
    }
    Error = PathError;
    return false;
  }
  int Start(const QString& File, const QString& Folder) override {
    Calls << "start:" + File + "|" + Folder;
    return StartResult;
  }
  int Open(const QString& Target) override {
    Calls << "open:" + Target;
    return OpenResult;
  }
  int MessageBox(QWidget* Owner, const QString& Text, const QString& Caption, unsigned Flags) override {
    Calls << QString("box:%1:%2:%3").arg(Caption, Text).arg(Flags);
    Owners.push_back(Owner);
    return Answer;
  }
  QString Program = "/media/cdrom/sdxlaunch";
  QString PathError;
  int StartResult = 42;
  int OpenResult = 42;
  int Answer = IDYES;
  QStringList Calls;
  std::deque<QWidget*> Owners;
};

TEST(LauncherPaths, TheFolderIsCutAtTheLastRealSeparator) {
  struct TCase { QString In, Out; };
  const std::vector<TCase> cases = {
      {"/media/cdrom/sdxlaunch", "/media/cdrom/"},
      {"/sdxlaunch", "/"},
      // Characters whose Shift-JIS second byte is 0x5C (表, ソ, 能) are no separators.
      {"/media/表示/ソフト能/sdxlaunch", "/media/表示/ソフト能/"},
      {"/media/cd/表", "/media/cd/"},
      {"sdxlaunch", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(ModuleDirectory(c.In), c.Out) << c.In.toStdString();
}

TEST(LauncherPaths, TheMediumsFilesLieBelowTheLaunchersFolderWhateverItsLength) {
  TMediumPaths p = MediumPaths("/media/cdrom/");
  EXPECT_EQ(p.Program, "/media/cdrom/Salvadex/salvadex");
  EXPECT_EQ(p.ProgramFolder, "/media/cdrom/Salvadex");
  EXPECT_EQ(p.Help, "/media/cdrom/Salvadex/Salvadex-Help.chm");
  EXPECT_EQ(p.Installer, "/media/cdrom/Installer/setup");
  // Folders longer than any fixed buffer keep every character (multi-byte ones included).
  for (int length : {250, 259, 260, 300, 5000}) {
    QString dir = "/" + QString(length, QChar(0x8868)) + "/";
    TMediumPaths l = MediumPaths(ModuleDirectory(dir + "sdxlaunch"));
    EXPECT_EQ(l.Program, dir + "Salvadex/salvadex");
    EXPECT_EQ(l.ProgramFolder, dir + "Salvadex");
    EXPECT_EQ(l.Help.size(), dir.size() + 26);
    EXPECT_EQ(l.Installer, dir + "Installer/setup");
  }
}

TEST(LauncherTexts, EveryFailureCodeHasItsTextAndOthersAreEmpty) {
  EXPECT_EQ(StartErrorText(2), "指定されたファイルが見つかりませんでした。");
  EXPECT_EQ(StartErrorText(3), "指定されたパスが見つかりませんでした。");
  EXPECT_EQ(StartErrorText(31), "指定されたファイル拡張子に関連付けられたアプリケーションがありません。\n印刷可能ではないファイルを印刷しようとした場合も、このエラーが返ります。");
  for (int code : {0, 2, 3, 5, 8, 11, 26, 27, 28, 29, 30, 31, 32})
    EXPECT_FALSE(StartErrorText(code).isEmpty()) << code;
  for (int code : {1, 4, 6, 7, 9, 10, 12, 25, 33, -1}) EXPECT_TRUE(StartErrorText(code).isEmpty()) << code;
}

TEST(LauncherInstance, OnlyTheFirstRunsAndALaterOneRaisesIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto first = std::make_unique<TSingleInstance>("Salvadex ランチャー", dir.path());
  ASSERT_TRUE(first->Claim());
  int raised = 0;
  QObject::connect(first.get(), &TSingleInstance::RaiseRequested, [&] { ++raised; });

  TSingleInstance second("Salvadex ランチャー", dir.path());
  EXPECT_FALSE(second.Claim());
  EXPECT_TRUE(second.NotifyFirst());
  QElapsedTimer t;
  t.start();
  while (raised == 0 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(raised, 1);

  // Another name is another rule.
  TSingleInstance other("something else", dir.path());
  EXPECT_TRUE(other.Claim());

  // Once the first has ended, the next start is the first again, even over a left socket file.
  first.reset();
  QFile(second.SocketPath()).open(QIODevice::WriteOnly);
  TSingleInstance third("Salvadex ランチャー", dir.path());
  EXPECT_TRUE(third.Claim());
  TSingleInstance fourth("Salvadex ランチャー", dir.path());
  EXPECT_FALSE(fourth.Claim());
  EXPECT_TRUE(fourth.NotifyFirst());
}

class LauncherDialog : public ::testing::Test {
protected:
  void SetUp() override {
    Dialog = std::make_unique<CLauncherDialog>();
    Dialog->show();
    Dialog->activateWindow();
    QCoreApplication::processEvents();
  }
  TFakeEffects Fx;
  std::unique_ptr<CLauncherDialog> Dialog;
};

TEST_F(LauncherDialog, IsLaidOutAsItsTemplate) {
  EXPECT_EQ(Dialog->windowTitle(), "Salvadex ランチャー");
  EXPECT_EQ(Dialog->size(), QSize(429, 401));
  struct TCase { TPictureButton* Button; int Id; QString Text; QRect Units; };
  const std::vector<TCase> cases = {
      {Dialog->btnInstall, 1008, "Salvadexのインストール", {54, 92, 174, 29}},
      {Dialog->btnStart, 1001, "CD から Salvadexを起動", {54, 126, 174, 29}},
      {Dialog->btnHelp, 1002, "ヘルプ", {54, 160, 174, 29}},
      {Dialog->btnSupport, 1003, "サポートページへ", {54, 194, 174, 29}},
      {Dialog->btnClose, 2, "閉じる(&C)", {228, 235, 45, 27}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Button->Id, c.Id);
    EXPECT_EQ(c.Button->text(), c.Text);
    EXPECT_EQ(c.Button->geometry(),
              CLauncherDialog::Units(c.Units.x(), c.Units.y(), c.Units.width(), c.Units.height()));
    EXPECT_EQ(c.Button->focusPolicy(), Qt::StrongFocus);
    // Three different pictures, drawn for the button's size.
    EXPECT_EQ(c.Button->Normal.size(), c.Button->size());
    EXPECT_NE(c.Button->Normal.toImage(), c.Button->Focused.toImage());
    EXPECT_NE(c.Button->Normal.toImage(), c.Button->Pressed.toImage());
  }
  EXPECT_FALSE(Dialog->Background->pixmap().isNull());
  EXPECT_EQ(Dialog->FocusPark->focusPolicy(), Qt::NoFocus);
  // At first no button looks focused.
  EXPECT_EQ(Dialog->focusWidget(), Dialog->FocusPark);
}

TEST_F(LauncherDialog, EachButtonStartsItsTargetAndTheDialogStays) {
  Dialog->btnStart->click();
  Dialog->btnHelp->click();
  Dialog->btnSupport->click();
  EXPECT_EQ(Fx.Calls, (QStringList{"start:/media/cdrom/Salvadex/salvadex|/media/cdrom/Salvadex",
                                   "open:/media/cdrom/Salvadex/Salvadex-Help.chm",
                                   "open:http://quorvane.example/recovery/support/"}));
  EXPECT_TRUE(Dialog->isVisible());

  // The install question: No ends there, Yes runs the installer.
  const QString question = QString("box:Salvadex ランチャー:") +
      "インストールすることによって、復活可能なファイルが上書きされてしまう\n可能性があります。\nすぐにファイルの復活を行う場合は、Salvadex ランチャーから\n起動することをお勧めします。\n\nこのままインストールを継続しますか？" +
      ":" + QString::number(MB_YESNO | MB_ICONINFORMATION);
  Fx.Calls.clear();
  Fx.Answer = IDNO;
  Dialog->btnInstall->click();
  EXPECT_EQ(Fx.Calls, QStringList{question});
  EXPECT_EQ(Fx.Owners.back(), Dialog.get());
  Fx.Calls.clear();
  Fx.Answer = IDYES;
  Dialog->btnInstall->click();
  EXPECT_EQ(Fx.Calls, (QStringList{question, "start:/media/cdrom/Installer/setup|"}));
}

TEST_F(LauncherDialog, EveryFailureShowsItsBoxAndKeepsTheDialog) {
  struct TCase { int Code; QString Text; };
  const std::vector<TCase> cases = {
      {2, "指定されたファイルが見つかりませんでした。"},
      {3, "指定されたパスが見つかりませんでした。"},
      {5, "オペレーティングシステムが、指定されたファイルへのアクセスを拒否しました。"},
      {31, StartErrorText(31)},
      {7, ""},
  };
  for (const TCase& c : cases) {
    for (TPictureButton* b : {Dialog->btnStart, Dialog->btnInstall}) {
      Fx.Calls.clear();
      Fx.Owners.clear();
      Fx.StartResult = c.Code;
      b->click();
      ASSERT_FALSE(Fx.Calls.isEmpty());
      EXPECT_EQ(Fx.Calls.last(), QString("box:Salvadex ランチャー:%1:0").arg(c.Text)) << b->Id;
      EXPECT_EQ(Fx.Owners.back(), nullptr);
      EXPECT_TRUE(Dialog->isVisible());
    }
  }
  // The help file and the support page are documents: their failures say what could not be
  // opened and what to do, never the text of a program start.
  Fx.StartResult = 42;
  const QString help = "/media/cdrom/Salvadex/Salvadex-Help.chm";
  const QString page = "http://quorvane.example/recovery/support/";
  struct TOpenCase { TPictureButton* Button; int Code; QString Text; };
  const std::vector<TOpenCase> opens = {
      {Dialog->btnHelp, 2, "ヘルプファイルが見つかりません。\n" + help},
      {Dialog->btnHelp, 31, "ヘルプファイルを表示するプログラムが見つかりません。\nCHM ビューア（xchm など）をインストールしてから、もう一度お試しください。\n" + help},
      {Dialog->btnHelp, 5, "ヘルプファイルを開けませんでした。" + StartErrorText(5) + "\n" + help},
      {Dialog->btnSupport, 31, "サポートページを開くブラウザが見つかりません。\n次のアドレスをブラウザで開いてください。\n" + page},
  };
  for (const TOpenCase& c : opens) {
    Fx.Calls.clear();
    Fx.OpenResult = c.Code;
    c.Button->click();
    ASSERT_EQ(Fx.Calls.size(), 2) << c.Code;
    EXPECT_EQ(Fx.Calls[1], QString("box:Salvadex ランチャー:%1:0").arg(c.Text)) << c.Code;
    EXPECT_TRUE(Dialog->isVisible());
  }
  Fx.OpenResult = 42;

  // The launcher's own folder cannot be found: the system's text, and nothing is started.
  Fx.PathError = "No such file or directory";
  for (TPictureButton* b : {Dialog->btnStart, Dialog->btnHelp, Dialog->btnInstall}) {
    Fx.Calls.clear();
    b->click();
    EXPECT_EQ(Fx.Calls, QStringList{"box:Salvadex ランチャー:No such file or directory:0"}) << b->Id;
  }
  EXPECT_TRUE(Dialog->isVisible());
}

TEST_F(LauncherDialog, EnterPressesTheFocusedButtonAndEscCloses) {
  Dialog->btnHelp->setFocus();
  for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent enter(type, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(Dialog->btnHelp, &enter);
  }
  EXPECT_EQ(Fx.Calls, QStringList{"open:/media/cdrom/Salvadex/Salvadex-Help.chm"});
  // With the focus parked, Enter does nothing.
  Dialog->FocusPark->setFocus();
  for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent enter(type, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(Dialog->FocusPark, &enter);
  }
  EXPECT_EQ(Fx.Calls.size(), 1);
  EXPECT_TRUE(Dialog->isVisible());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(Dialog->FocusPark, &esc);
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_EQ(Dialog->result(), QDialog::Rejected);
}

TEST_F(LauncherDialog, TheMouseOverAButtonFocusesItAndLeavingParksTheFocus) {
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  auto centre = [](QWidget* W) { return W->mapToGlobal(W->rect().center()); };
  Dialog->MouseMovedTo(centre(Dialog->btnHelp));
  EXPECT_EQ(QApplication::focusWidget(), Dialog->btnHelp);
  EXPECT_TRUE(Dialog->HoverHelp);
  EXPECT_EQ(Dialog->btnHelp->Current().toImage(), Dialog->btnHelp->Focused.toImage());
  // Onto the next button: it takes the focus.
  Dialog->MouseMovedTo(centre(Dialog->btnSupport));
  EXPECT_EQ(QApplication::focusWidget(), Dialog->btnSupport);
  EXPECT_FALSE(Dialog->HoverHelp);
  // Off every button: the focus parks and no button looks focused.
  Dialog->MouseMovedTo(Dialog->mapToGlobal(QPoint(5, 5)));
  EXPECT_EQ(QApplication::focusWidget(), Dialog->FocusPark);
  EXPECT_FALSE(Dialog->HoverSupport);
  for (TPictureButton* b : {Dialog->btnInstall, Dialog->btnStart, Dialog->btnHelp, Dialog->btnSupport, Dialog->btnClose})
    EXPECT_EQ(b->Current().toImage(), b->Normal.toImage());
  // A real mouse move event does the same.
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(centre(Dialog->btnClose)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Dialog->btnClose, &move);
  EXPECT_EQ(QApplication::focusWidget(), Dialog->btnClose);
}

TEST_F(LauncherDialog, ALaterStartRestoresAMinimisedDialog) {
  Dialog->showMinimized();
  QCoreApplication::processEvents();
  Dialog->BringToFront();
  QCoreApplication::processEvents();
  EXPECT_FALSE(Dialog->isMinimized());
  EXPECT_TRUE(Dialog->isVisible());
}

TEST(LauncherDesktop, StartsAProgramInItsWorkingFolderAndNamesFailures) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkpath("Salvadex"));
  const QString program = dir.filePath("Salvadex/salvadex");
  {
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\npwd > started-here\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  TEffects& real = Effects();
  EXPECT_GT(real.Start(program, dir.filePath("Salvadex")), 32);
  const QString marker = dir.filePath("Salvadex/started-here");
  QElapsedTimer t;
  t.start();
  while (!QFile::exists(marker) && t.elapsed() < 5000) QThread::msleep(20);
  QThread::msleep(50);
  QFile m(marker);
  ASSERT_TRUE(m.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromLocal8Bit(m.readAll()).trimmed(), QDir(dir.filePath("Salvadex")).canonicalPath());

  EXPECT_EQ(real.Start(dir.filePath("Salvadex/none"), QString()), 2);
  EXPECT_EQ(real.Start(dir.filePath("Missing/setup"), QString()), 3);
  EXPECT_EQ(real.Start(program, dir.filePath("Missing")), 3);

  // A file that is not a program is never run, even from a folder where it is readable.
  const QString text = dir.filePath("Salvadex/readme.txt");
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("text\n");
  }
  EXPECT_EQ(real.Start(text, QString()), 5);

  QString path, error;
  ASSERT_TRUE(real.ProgramPath(path, error));
  EXPECT_EQ(ModuleDirectory(path), QCoreApplication::applicationDirPath() + "/");
}

// The help file on a CD carries the execute bit and may even begin like a script: it still goes to
// the desktop's opener (here a stand-in that records its argument) and is never run itself.
TEST(LauncherDesktop, OpensDocumentsWithTheDesktopsOpenerAndNeverRunsThem) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto write = [](const QString& Path, const QByteArray& Text, bool Program) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Text);
    f.close();
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (Program) p |= QFile::ExeOwner;
    f.setPermissions(p);
  };
  const QString bin = dir.filePath("bin");
  ASSERT_TRUE(QDir().mkpath(bin));
  const QString opened = dir.filePath("opened"), ran = dir.filePath("ran");
  write(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.toLocal8Bit() + "'\n", true);
  write(bin + "/xdg-mime", "#!/bin/sh\n[ \"$HANDLER\" ] && echo \"$HANDLER\"\nexit 0\n", true);
  const QString help = dir.filePath("Salvadex-Help.chm");
  write(help, "#!/bin/sh\ntouch '" + ran.toLocal8Bit() + "'\n", true);

  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", bin.toLocal8Bit() + ":" + oldPath);
  TEffects& real = Effects();

  // No program for the kind of file: nothing is opened or run.
  qputenv("HANDLER", "");
  EXPECT_EQ(real.Open(help), 31);
  EXPECT_EQ(real.Open("https://quorvane.example/recovery/support/"), 31);

  qputenv("HANDLER", "xchm.desktop");
  EXPECT_GT(real.Open(help), 32);
  EXPECT_GT(real.Open("https://quorvane.example/recovery/support/"), 32);
  EXPECT_EQ(real.Open(dir.filePath("none.chm")), 2);
  QElapsedTimer t;
  t.start();
  QStringList lines;
  while (lines.size() < 2 && t.elapsed() < 5000) {
    QThread::msleep(20);
    QFile f(opened);
    if (f.open(QIODevice::ReadOnly)) lines = QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  qputenv("PATH", oldPath);
  qunsetenv("HANDLER");
  lines.sort();
  EXPECT_EQ(lines, (QStringList{help, "https://quorvane.example/recovery/support/"}));
  EXPECT_FALSE(QFile::exists(ran));
}

}  // namespace
