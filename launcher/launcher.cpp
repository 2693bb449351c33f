#include "launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <cstring>

namespace Launcher {

const char* const Title = "Salvadex ランチャー";
const char* const SupportPage = "http://quorvane.example/recovery/support/";

QString ModuleDirectory(const QString& ProgramPath) {
  qsizetype cut = ProgramPath.lastIndexOf(QLatin1Char('/'));
  if (cut < 0) return QString();
  return ProgramPath.left(cut + 1);
}

TMediumPaths MediumPaths(const QString& Dir) {
  TMediumPaths p;
  p.Program = Dir + QStringLiteral("Salvadex/salvadex");
  p.ProgramFolder = Dir + QStringLiteral("Salvadex");
  p.Help = Dir + QStringLiteral("Salvadex/Salvadex-Help.chm");
  p.Installer = Dir + QStringLiteral("Installer/setup");
  return p;
}

QString StartErrorText(int Code) {
  switch (Code) {
    case 0: return QStringLiteral("メモリまたはリソースが不足しています。");
    case 2: return QStringLiteral("指定されたファイルが見つかりませんでした。");
    case 3: return QStringLiteral("指定されたパスが見つかりませんでした。");
    case 5: return QStringLiteral("オペレーティングシステムが、指定されたファイルへのアクセスを拒否しました。");
    case 8: return QStringLiteral("操作を完了するのに十分なメモリがありません。");
    case 11: return QStringLiteral(".exe ファイルが無効です。Win32 の .exe ではないか、.exe イメージ内にエラーがあります。");
    case 26: return QStringLiteral("共有違反が発生しました。");
    case 27: return QStringLiteral("ファイル名の関連付けが不完全または無効です。");
    case 28: return QStringLiteral("要求がタイムアウトしたので、DDE トランザクションを完了できませんでした。");
    case 29: return QStringLiteral("DDEトランザクションが失敗しました。");
    case 30: return QStringLiteral("ほかの DDE トランザクションが現在処理中なので、DDE トランザクションを完了できませんでした。");
    case 31: return QStringLiteral("指定されたファイル拡張子に関連付けられたアプリケーションがありません。\n印刷可能ではないファイルを印刷しようとした場合も、このエラーが返ります。");
    case 32: return QStringLiteral("指定されたダイナミックリンクライブラリ（DLL）が見つかりませんでした。");
    default: return QString();
  }
}

QString HelpErrorText(int Code, const QString& HelpFile) {
  switch (Code) {
    case 2:
      return QStringLiteral("ヘルプファイルが見つかりません。\n%1").arg(HelpFile);
    case 31:
      return QStringLiteral("ヘルプファイルを表示するプログラムが見つかりません。\nCHM ビューア"
                            "（xchm など）をインストールしてから、もう一度お試しください。\n%1")
          .arg(HelpFile);
    default:
      return QStringLiteral("ヘルプファイルを開けませんでした。%1\n%2").arg(StartErrorText(Code), HelpFile);
  }
}

QString SupportPageErrorText(int Code, const QString& Address) {
  if (Code == 31)
    return QStringLiteral("サポートページを開くブラウザが見つかりません。\n次のアドレスをブラウザで"
                          "開いてください。\n%1").arg(Address);
  return QStringLiteral("サポートページを開けませんでした。\n次のアドレスをブラウザで開いてください。\n%1")
      .arg(Address);
}

namespace {

constexpr int Started = 42;
constexpr int NoProgram = 31;

// The desktop's program for a kind of content (a MIME type or "x-scheme-handler/https"), as
// xdg-mime names it; empty when there is none or xdg-mime is missing.
QString DefaultHandler(const QString& Kind) {
  const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (query.isEmpty()) return QString();
  QProcess process;
  process.start(query, {QStringLiteral("query"), QStringLiteral("default"), Kind});
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished();
    return QString();
  }
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

class TDesktopEffects : public TEffects {
public:
  bool ProgramPath(QString& Path, QString& Error) override {
    // The kernel's link to the running program; it survives a changed working folder.
    QFileInfo self(QStringLiteral("/proc/self/exe"));
    QString target = self.symLinkTarget();
    if (target.isEmpty()) target = QCoreApplication::applicationFilePath();
    if (target.isEmpty()) {
      int e = errno ? errno : ENOENT;
      Error = QString::fromLocal8Bit(std::strerror(e));
      return false;
    }
    Path = target;
    return true;
  }

  int Start(const QString& File, const QString& Folder) override {
    QFileInfo info(File);
    if (!info.absoluteDir().exists()) return 3;
    if (!info.exists()) return 2;
    if (!Folder.isEmpty() && !QFileInfo(Folder).isDir()) return 3;
    if (!info.isFile() || !info.isExecutable()) return 5;
    QProcess process;
    process.setProgram(info.absoluteFilePath());
    if (!Folder.isEmpty()) process.setWorkingDirectory(Folder);
    if (process.startDetached()) return Started;
    return info.isReadable() ? 11 : 5;
  }

  int Open(const QString& Target) override {
    // Documents go to the program the desktop keeps for their kind, through xdg-open, which
    // decides by content type and never runs the file itself (on a CD every file may carry
    // the execute bit).
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QUrl url(Target);
    QString kind;
    QString argument = Target;
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
      kind = QStringLiteral("x-scheme-handler/") + url.scheme();
    } else {
      QFileInfo info(Target);
      if (!info.exists()) return 2;
      if (!info.isReadable()) return 5;
      kind = QMimeDatabase().mimeTypeForFile(info).name();
      argument = info.absoluteFilePath();
    }
    if (opener.isEmpty() || DefaultHandler(kind).isEmpty()) return NoProgram;
    return QProcess::startDetached(opener, {argument}) ? Started : NoProgram;
  }

  int MessageBox(QWidget* Owner, const QString& Text, const QString& Caption,
                 unsigned Flags) override {
    QMessageBox box(Owner);
    box.setWindowTitle(Caption);
    box.setText(Text);
    if (Flags & MB_ICONINFORMATION) box.setIcon(QMessageBox::Information);
    if ((Flags & 0x0F) == MB_YESNO) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
    } else {
      box.setStandardButtons(QMessageBox::Ok);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if ((Flags & 0x0F) != MB_YESNO) return IDOK;
    return clicked && box.standardButton(clicked) == QMessageBox::Yes ? IDYES : IDNO;
  }
};

TDesktopEffects DesktopEffects;
TEffects* Current = &DesktopEffects;

}  // namespace

TEffects& Effects() { return *Current; }
void SetEffects(TEffects* NewEffects) { Current = NewEffects ? NewEffects : &DesktopEffects; }

}  // namespace Launcher
