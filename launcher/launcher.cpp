#include "launcher.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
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

namespace {

constexpr int Started = 42;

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
    if (File.startsWith(QLatin1String("http://")) || File.startsWith(QLatin1String("https://")))
      return QDesktopServices::openUrl(QUrl(File)) ? Started : 31;
    QFileInfo info(File);
    if (!info.absoluteDir().exists()) return 3;
    if (!info.exists()) return 2;
    if (!Folder.isEmpty() && !QFileInfo(Folder).isDir()) return 3;
    if (info.isFile() && info.isExecutable()) {
      QProcess process;
      process.setProgram(info.absoluteFilePath());
      if (!Folder.isEmpty()) process.setWorkingDirectory(Folder);
      if (process.startDetached()) return Started;
      return info.isReadable() ? 11 : 5;
    }
    if (!info.isReadable()) return 5;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? Started : 31;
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
