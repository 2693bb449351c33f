// The launcher's one dialog: a background picture with five picture buttons (install, start
// from the medium, help, support page, close), hover and keyboard focus shown by the focused
// picture, Enter pressing the focused button, and a small about box.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QPixmap>

class QLabel;

namespace Launcher {

// A button drawn by its pictures: normal, pressed, focused. Enter works like Space on it.
class TPictureButton : public QAbstractButton {
  Q_OBJECT
public:
  TPictureButton(int Id, const QString& Text, const QRect& Geometry, bool Small, QWidget* Parent);
  int Id;
  QPixmap Normal, Pressed, Focused;
  // The picture shown now.
  const QPixmap& Current() const;
  QSize sizeHint() const override { return Normal.size(); }

protected:
  void paintEvent(QPaintEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
};

class CLauncherDialog : public QDialog {
  Q_OBJECT
public:
  explicit CLauncherDialog(QWidget* Parent = nullptr);

  void OnInstall();
  void OnStartFromMedium();
  void OnOpenHelp();
  void OnOpenSupportPage();
  void OnAbout();
  // Dir := the launcher's folder (ending in a separator); a failure is told and answers false.
  bool GetModuleDirectory(QString& Dir);
  void ReportShellExecuteError(int Code);
  // Mouse over a button gives it the focus; leaving it parks the focus on the hidden button.
  void MouseMovedTo(const QPoint& Global);
  void TrackHoverFocus(QWidget* Button, bool& Flag, const QPoint& Global);
  // A later launcher asked for this one: restore it when minimised and bring it to the front.
  void BringToFront();

  QLabel* Background;              // 1004
  TPictureButton* btnInstall;      // 1008
  TPictureButton* btnStart;        // 1001
  TPictureButton* btnHelp;         // 1002
  TPictureButton* btnSupport;      // 1003
  TPictureButton* btnClose;        // IDCANCEL
  QWidget* FocusPark;              // 1009
  bool HoverStart = false, HoverHelp = false, HoverSupport = false, HoverInstall = false,
       HoverClose = false;

  // Dialog units of the layout to pixels.
  static QRect Units(int X, int Y, int W, int H);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

private:
  void Start(const QString& File, const QString& Folder);
};

// The about box: icon, name, rights line and OK.
class CAboutDialog : public QDialog {
  Q_OBJECT
public:
  explicit CAboutDialog(QWidget* Parent = nullptr);
};

}  // namespace Launcher
