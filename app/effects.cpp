#include "app/effects.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QDesktopServices>
#include <QMediaPlayer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>
#include <memory>

#include "volume/host.h"

namespace {

class TDesktopEffects : public TEffects {
public:
  int MessageBox(QWidget* Parent, const QString& Text, const QString& Caption,
                 unsigned Flags) override {
    QMessageBox box(Parent);
    box.setWindowTitle(Caption);
    box.setText(Text);
    switch (Flags & 0xF0) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    switch (Flags & 0x0F) {
      case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
      case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
      case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
      default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    box.exec();
    // The close box answers like Esc.
    QAbstractButton* clicked = box.clickedButton();
    switch (clicked ? box.standardButton(clicked) : QMessageBox::NoButton) {
      case QMessageBox::Ok: return IDOK;
      case QMessageBox::Yes: return IDYES;
      case QMessageBox::No: return IDNO;
      case QMessageBox::Cancel: return IDCANCEL;
      default: return (Flags & 0x0F) == MB_YESNO ? IDNO : (Flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
    }
  }

  bool HelpAvailable(const QString& HelpFile) override { return QFileInfo::exists(HelpFile); }

  void ShowHelp(const QString& HelpFile, int) override {
    // The desktop's viewer opens the file at its start; it takes no context number.
    QDesktopServices::openUrl(QUrl::fromLocalFile(HelpFile));
  }

  bool ShellOpen(const QString& Target) override {
    QUrl url = QUrl::fromUserInput(Target);
    return QDesktopServices::openUrl(url);
  }

  bool PrintDialog(QWidget* Parent, QPrinter& Printer) override {
    QPrintDialog dialog(&Printer, Parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    return dialog.exec() == QDialog::Accepted;
  }

  void PrinterSetup(QWidget* Parent, QPrinter& Printer) override {
    QPageSetupDialog dialog(&Printer, Parent);
    dialog.exec();
  }

  void PlaySound(const QByteArray& Sound) override {
    StopSound();
    // The player reads from a buffer over its own copy, so the next preview may refill the
    // preview's memory while the sound plays.
    Data = std::make_unique<QByteArray>(Sound);
    Buffer = std::make_unique<QBuffer>(Data.get());
    Buffer->open(QIODevice::ReadOnly);
    if (!Output) Output = std::make_unique<QAudioOutput>();
    if (!Player) {
      Player = std::make_unique<QMediaPlayer>();
      Player->setAudioOutput(Output.get());
    }
    Player->setSourceDevice(Buffer.get(), QUrl(QStringLiteral("sound.wav")));
    Player->play();
  }

  void StopSound() override {
    if (Player) {
      Player->stop();
      Player->setSourceDevice(nullptr);
    }
    Buffer.reset();
    Data.reset();
  }

  // Freed before the application object goes (the program's end stops the sound).
  void Release() {
    StopSound();
    Player.reset();
    Output.reset();
  }

private:
  std::unique_ptr<QByteArray> Data;
  std::unique_ptr<QBuffer> Buffer;
  std::unique_ptr<QAudioOutput> Output;
  std::unique_ptr<QMediaPlayer> Player;
};

TDesktopEffects DesktopEffects;
TEffects* Current = &DesktopEffects;

}  // namespace

bool TEffects::PrintDialog(QWidget*, QPrinter&) { return false; }

void TEffects::PrinterSetup(QWidget*, QPrinter&) {}

void TEffects::PlaySound(const QByteArray&) {}

void TEffects::StopSound() {}

void ReleaseSoundPlayer() { DesktopEffects.Release(); }

TEffects& Effects() { return *Current; }

void SetEffects(TEffects* NewEffects) { Current = NewEffects ? NewEffects : &DesktopEffects; }
