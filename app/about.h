// The about box: the program's picture, its version, the publisher's and the support page's
// addresses as link labels, the rights notice and OK. The main window shows it without waiting.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class TLinkLabel;

class TAboutBox : public QDialog {
  Q_OBJECT
public:
  explicit TAboutBox(QWidget* Parent = nullptr);

  void FormShow();
  void btnOKClick();

  // The publisher's address, without a scheme; the support page is the wizard's.
  static const char* const PublisherAddress;

  QFrame* Panel1;
  QLabel* ProgramIcon;
  QLabel* lbVersion;
  QLabel* lbVersionNo;
  QLabel* lbWeb;
  TLinkLabel* llSDX;
  QLabel* lbSupport;
  TLinkLabel* llSupport;
  QLabel* lbCopyright;
  QPushButton* btnOK;

protected:
  void showEvent(QShowEvent* Event) override;
};

// The program's picture, drawn for this program.
QPixmap ProgramPicture(int Size);
