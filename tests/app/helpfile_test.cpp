// The help file the build compiles: a page for every context the program opens it with, pages
// the viewer reads as Japanese, and the desktop's viewer started at the context's page.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <string>

#include "app/effects.h"
#include "app/helpfile.h"
#include "app/info.h"
#include "app/mainform.h"
#include "app/wizard.h"
#include "platform/codepage.h"
#include "tests/app/apptest.h"

namespace {

const QString HelpFile = QStringLiteral(SDX_HELP_FILE);

// chmls takes an exclusive lock on the file it reads and gives up at once ("Try again") when
// another chmls holds it; the tests run beside each other, so each reads a copy of its own.
QString Chmls(const QStringList& Command, const QStringList& Arguments) {
  QTemporaryDir dir;
  EXPECT_TRUE(dir.isValid());
  const QString copy = dir.filePath(QStringLiteral("help.chm"));
  EXPECT_TRUE(QFile::copy(HelpFile, copy)) << HelpFile.toStdString();
  QProcess p;
  p.start(QStringLiteral("chmls"), Command + QStringList{copy} + Arguments);
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The names of the help file's pages; a listing always names the file's system stream.
QStringList ListedPages() {
  const QString listing = Chmls({"-p", "-n", "list"}, {});
  EXPECT_TRUE(listing.contains(QLatin1String("/#SYSTEM"))) << listing.left(400).toStdString();
  return listing.split('\n', Qt::SkipEmptyParts);
}

TEST(HelpFile, EveryContextTheProgramOpensHasAPageOfItsOwnInTheBuiltHelp) {
  ASSERT_TRUE(QFile::exists(HelpFile)) << HelpFile.toStdString();
  const QStringList listed = ListedPages();
  struct TUse { const char* Where; int Context; };
  const TUse uses[] = {
      {"main window, F1", TFormMain::HelpContext},
      {"wizard, drive page", TFormWizard::HelpContextDrives},
      {"wizard, file-type page", TFormWizard::HelpContextFileTypes},
      {"wizard, other pages", TFormWizard::HelpContextOther},
      {"options dialog", TFormOptions::HelpContext},
  };
  QStringList pages;
  for (const TUse& u : uses) {
    const QString page = HelpTopic(u.Context);
    ASSERT_FALSE(page.isEmpty()) << u.Where << " " << u.Context;
    EXPECT_TRUE(listed.contains("/" + page)) << u.Where << ": " << page.toStdString();
    pages << page;
  }
  // The drive page, the file-type page and the options each land on their own subject.
  pages.removeDuplicates();
  EXPECT_EQ(pages.size(), 4);
  EXPECT_TRUE(HelpTopic(1234).isEmpty());
}

TEST(HelpFile, PagesAreJapaneseInTheCodePageTheViewerReads) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString out = dir.filePath("options.html");
  Chmls({"extract"}, {"/options.html", out});
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray page = f.readAll();
  EXPECT_TRUE(page.contains("charset=Shift_JIS"));
  const std::u16string text = AnsiToWide(page.toStdString());
  for (const char16_t* words : {u"オプション", u"アクティブ/非アクティブ領域を検索する", u"既定値に戻す"})
    EXPECT_NE(text.find(words), std::u16string::npos) << QString::fromStdU16String(words).toStdString();
}

// The desktop's effects start xchm at the page of the context, and answer false when there is
// no viewer to start; a stand-in viewer records what it was asked to open.
TEST(HelpFile, TheViewerOpensAtTheContextsPage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString bin = dir.filePath("bin"), asked = dir.filePath("asked");
  ASSERT_TRUE(QDir().mkpath(bin));
  {
    QFile viewer(bin + "/xchm");
    ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
    viewer.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + asked.toLocal8Bit() + "'\n");
    viewer.close();
    viewer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", dir.filePath("none").toLocal8Bit());
  EXPECT_FALSE(Effects().ShowHelp(HelpFile, TFormWizard::HelpContextDrives));
  qputenv("PATH", bin.toLocal8Bit());
  EXPECT_TRUE(Effects().ShowHelp(HelpFile, TFormWizard::HelpContextDrives));
  qputenv("PATH", oldPath);
  QElapsedTimer t;
  t.start();
  QString line;
  while (line.isEmpty() && t.elapsed() < 5000) {
    QThread::msleep(20);
    QFile f(asked);
    if (f.open(QIODevice::ReadOnly)) line = QString::fromLocal8Bit(f.readAll()).trimmed();
  }
  EXPECT_EQ(line, QString::fromLatin1(QUrl::fromLocalFile(HelpFile).toEncoded()) + "#xchm:/wizard-drives.html");
}

}  // namespace
