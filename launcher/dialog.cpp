#include "dialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "launcher.h"
#include "pictures.h"

namespace Launcher {

namespace {

// The focus parks here when no picture button is to look focused: it shows nothing and is no
// tab stop, yet it can hold the focus.
class TFocusPark : public QWidget {
public:
  explicit TFocusPark(QWidget* Parent) : QWidget(Parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

protected:
  void paintEvent(QPaintEvent*) override {}
};

QString PictureText(const QString& Text) {
  QString t = Text;
  t.remove(QStringLiteral("(&C)"));
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPictureButton

TPictureButton::TPictureButton(int Id, const QString& Text, const QRect& Geometry, bool Small,
                               QWidget* Parent)
    : QAbstractButton(Parent), Id(Id) {
  setObjectName(QString::number(Id));
  setText(Text);  // its name and mnemonic; the pictures carry what the user sees
  setAccessibleName(PictureText(Text));
  setGeometry(Geometry);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  Normal = ButtonPicture(PictureText(Text), Geometry.size(), bsNormal, Small);
  Pressed = ButtonPicture(PictureText(Text), Geometry.size(), bsPressed, Small);
  Focused = ButtonPicture(PictureText(Text), Geometry.size(), bsFocused, Small);
}

const QPixmap& TPictureButton::Current() const {
  if (isDown()) return Pressed;
  if (hasFocus()) return Focused;
  return Normal;
}

void TPictureButton::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.drawPixmap(0, 0, Current());
}

void TPictureButton::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Event->modifiers(), QStringLiteral(" "),
                    Event->isAutoRepeat());
    QAbstractButton::keyPressEvent(&space);
    Event->setAccepted(space.isAccepted());
    return;
  }
  QAbstractButton::keyPressEvent(Event);
}

void TPictureButton::keyReleaseEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Event->modifiers(), QStringLiteral(" "),
                    Event->isAutoRepeat());
    QAbstractButton::keyReleaseEvent(&space);
    Event->setAccepted(space.isAccepted());
    return;
  }
  QAbstractButton::keyReleaseEvent(Event);
}

void TPictureButton::focusInEvent(QFocusEvent* Event) {
  QAbstractButton::focusInEvent(Event);
  update();
}

void TPictureButton::focusOutEvent(QFocusEvent* Event) {
  QAbstractButton::focusOutEvent(Event);
  update();
}

// ---------------------------------------------------------------------------------------------
// CLauncherDialog

QRect CLauncherDialog::Units(int X, int Y, int W, int H) {
  // A dialog unit of the 9-point dialog font is one and a half pixels either way.
  auto px = [](int U) { return (U * 3 + 1) / 2; };
  return QRect(px(X), px(Y), px(W), px(H));
}

CLauncherDialog::CLauncherDialog(QWidget* Parent)
    : QDialog(Parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("CLauncherDialog"));
  setWindowTitle(QString::fromUtf8(Title));
  setWindowIcon(QIcon(IconPicture(32)));
  QRect client = Units(0, 0, 286, 267);
  setFixedSize(client.size());
  setMouseTracking(true);

  Background = new QLabel(this);
  Background->setObjectName(QStringLiteral("1004"));
  Background->setGeometry(Units(0, 0, 289, 283));
  Background->setPixmap(BackgroundPicture(Background->size()));
  Background->setMouseTracking(true);

  btnInstall = new TPictureButton(1008, QStringLiteral("Salvadexのインストール"), Units(54, 92, 174, 29), false, this);
  btnStart = new TPictureButton(1001, QStringLiteral("CD から Salvadexを起動"), Units(54, 126, 174, 29), false, this);
  btnHelp = new TPictureButton(1002, QStringLiteral("ヘルプ"), Units(54, 160, 174, 29), false, this);
  btnSupport = new TPictureButton(1003, QStringLiteral("サポートページへ"), Units(54, 194, 174, 29), false, this);
  btnClose = new TPictureButton(2, QStringLiteral("閉じる(&C)"), Units(228, 235, 45, 27), true, this);
  FocusPark = new TFocusPark(this);
  FocusPark->setObjectName(QStringLiteral("1009"));
  FocusPark->setGeometry(Units(24, 236, 8, 8));

  // Tab order as the controls are listed.
  setTabOrder(btnInstall, btnStart);
  setTabOrder(btnStart, btnHelp);
  setTabOrder(btnHelp, btnSupport);
  setTabOrder(btnSupport, btnClose);

  connect(btnInstall, &QAbstractButton::clicked, this, &CLauncherDialog::OnInstall);
  connect(btnStart, &QAbstractButton::clicked, this, &CLauncherDialog::OnStartFromMedium);
  connect(btnHelp, &QAbstractButton::clicked, this, &CLauncherDialog::OnOpenHelp);
  connect(btnSupport, &QAbstractButton::clicked, this, &CLauncherDialog::OnOpenSupportPage);
  connect(btnClose, &QAbstractButton::clicked, this, &QDialog::reject);

  for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(Background),
                     static_cast<QWidget*>(btnInstall), static_cast<QWidget*>(btnStart),
                     static_cast<QWidget*>(btnHelp), static_cast<QWidget*>(btnSupport),
                     static_cast<QWidget*>(btnClose)})
    w->installEventFilter(this);
}

bool CLauncherDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseMove)
    MouseMovedTo(static_cast<QMouseEvent*>(Event)->globalPosition().toPoint());
  return QDialog::eventFilter(Watched, Event);
}

void CLauncherDialog::MouseMovedTo(const QPoint& Global) {
  TrackHoverFocus(btnInstall, HoverInstall, Global);
  TrackHoverFocus(btnStart, HoverStart, Global);
  TrackHoverFocus(btnHelp, HoverHelp, Global);
  TrackHoverFocus(btnSupport, HoverSupport, Global);
  TrackHoverFocus(btnClose, HoverClose, Global);
}

void CLauncherDialog::TrackHoverFocus(QWidget* Button, bool& Flag, const QPoint& Global) {
  QRect area(Button->mapToGlobal(QPoint(0, 0)), Button->size());
  QWidget* focus = QApplication::focusWidget();
  if (area.contains(Global)) {
    if (focus && focus != Button) Button->setFocus(Qt::MouseFocusReason);
    if (focus) Flag = true;
  } else if (Flag) {
    FocusPark->setFocus(Qt::OtherFocusReason);
    Flag = false;
  }
}

void CLauncherDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FocusPark->setFocus(Qt::OtherFocusReason);
}

void CLauncherDialog::contextMenuEvent(QContextMenuEvent* Event) {
  // The window's menu of this desktop holds no items of a program; the version item lives in
  // the dialog's own menu instead.
  QMenu menu(this);
  menu.addAction(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)..."), this, &CLauncherDialog::OnAbout);
  menu.exec(Event->globalPos());
}

void CLauncherDialog::OnAbout() {
  CAboutDialog about(this);
  about.exec();
}

void CLauncherDialog::BringToFront() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

bool CLauncherDialog::GetModuleDirectory(QString& Dir) {
  QString path, error;
  if (!Effects().ProgramPath(path, error)) {
    Effects().MessageBox(nullptr, error, QString::fromUtf8(Title), MB_OK);
    return false;
  }
  Dir = ModuleDirectory(path);
  return true;
}

void CLauncherDialog::ReportShellExecuteError(int Code) {
  Effects().MessageBox(nullptr, StartErrorText(Code), QString::fromUtf8(Title), MB_OK);
}

void CLauncherDialog::Start(const QString& File, const QString& Folder) {
  int result = Effects().Start(File, Folder);
  if (result < 33) ReportShellExecuteError(result);
}

void CLauncherDialog::OnStartFromMedium() {
  QString dir;
  if (!GetModuleDirectory(dir)) return;
  TMediumPaths paths = MediumPaths(dir);
  Start(paths.Program, paths.ProgramFolder);
}

void CLauncherDialog::OnOpenHelp() {
  QString dir;
  if (!GetModuleDirectory(dir)) return;
  const QString help = MediumPaths(dir).Help;
  int result = Effects().Open(help);
  if (result < 33) Effects().MessageBox(nullptr, HelpErrorText(result, help), QString::fromUtf8(Title), MB_OK);
}

void CLauncherDialog::OnOpenSupportPage() {
  const QString page = QString::fromLatin1(SupportPage);
  int result = Effects().Open(page);
  if (result < 33)
    Effects().MessageBox(nullptr, SupportPageErrorText(result, page), QString::fromUtf8(Title), MB_OK);
}

void CLauncherDialog::OnInstall() {
  QString dir;
  if (!GetModuleDirectory(dir)) return;
  const QString question = QStringLiteral(
      "インストールすることによって、復活可能なファイルが上書きされてしまう\n可能性があります。\nすぐにファイルの復活を行う場合は、Salvadex ランチャーから\n起動することをお勧めします。\n\nこのままインストールを継続しますか？");
  if (Effects().MessageBox(this, question, QString::fromUtf8(Title), MB_YESNO | MB_ICONINFORMATION) !=
      IDYES)
    return;
  Start(MediumPaths(dir).Installer, QString());
}

// ---------------------------------------------------------------------------------------------
// CAboutDialog

CAboutDialog::CAboutDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("CAboutDialog"));
  setWindowTitle(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
  auto* icon = new QLabel(this);
  icon->setPixmap(IconPicture(32));
  auto* name = new QLabel(QString::fromUtf8(Title), this);
  auto* rights = new QLabel(QStringLiteral("Copyright (C) 2026 Vellamore"), this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(rights);
  auto* row = new QHBoxLayout(this);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(texts, 1);
  row->addWidget(ok, 0, Qt::AlignTop);
  row->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace Launcher
