// sdxlaunch: the launcher at the root of the distribution medium. One launcher at a time: a
// second start brings the first to the front and ends without a window.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "dialog.h"
#include "launcher.h"
#include "singleinstance.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("sdxlaunch"));
  QTranslator qt;
  if (qt.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qt);

  TSingleInstance one(QString::fromUtf8(Launcher::Title));
  if (!one.Claim()) {
    one.NotifyFirst();
    return 0;
  }
  Launcher::CLauncherDialog dialog;
  QObject::connect(&one, &TSingleInstance::RaiseRequested, &dialog,
                   [&dialog] { dialog.BringToFront(); });
  dialog.exec();
  return 0;
}
