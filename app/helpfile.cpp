#include "app/helpfile.h"

#include <QAbstractButton>
#include <QDir>
#include <QShortcut>

#include "app/effects.h"
#include "app/flows/settings.h"
#include "app/mainform.h"
#include "volume/host.h"

namespace {

struct TTopic {
  int Context;
  const char* Page;
};

// The main window (and the wizard's first page), the wizard's drive and file-type pages, and the
// options dialog.
constexpr TTopic Topics[] = {
    {2000, "index.html"},
    {5020, "wizard-drives.html"},
    {5030, "wizard-filetypes.html"},
    {6010, "options.html"},
};

}  // namespace

QString HelpTopic(int Context) {
  for (const TTopic& t : Topics)
    if (t.Context == Context) return QString::fromLatin1(t.Page);
  return QString();
}

void ShowHelpContext(QWidget* Parent, int Context) {
  const QString file = QDir::toNativeSeparators(QDir(ProgramFolder()).filePath(QString::fromLatin1(TFormMain::HelpFileName)));
  const QString caption = QStringLiteral("Salvadex");
  if (!Effects().HelpAvailable(file)) {
    Effects().MessageBox(Parent,
                         QStringLiteral("ヘルプファイルが見つかりません。\n%1\n\nプログラムと同じフォルダに"
                                        "ヘルプファイルがあるか確認してください。").arg(file),
                         caption, MB_OK | MB_ICONWARNING);
    return;
  }
  if (!Effects().ShowHelp(file, Context))
    Effects().MessageBox(Parent,
                         QStringLiteral("ヘルプを表示できません。CHM 形式のヘルプを表示するプログラム"
                                        "（xchm）が見つかりません。\nxchm をインストールしてから、"
                                        "もう一度お試しください。\n\nヘルプファイル: %1").arg(file),
                         caption, MB_OK | MB_ICONWARNING);
}

void BindHelpKey(QWidget* Window, QAbstractButton* HelpButton) {
  auto* key = new QShortcut(QKeySequence(Qt::Key_F1), Window);
  key->setContext(Qt::WindowShortcut);
  QObject::connect(key, &QShortcut::activated, HelpButton, &QAbstractButton::click);
}
