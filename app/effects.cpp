#include "app/effects.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QDesktopServices>
#include <QMediaDevices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

#include "app/flows/preview/wavesound.h"
#include "app/helpfile.h"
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

  bool ShowHelp(const QString& HelpFile, int Context) override {
    // xchm opens a page of the file when it follows the file's address after "#xchm:".
    const QString viewer = QStandardPaths::findExecutable(QStringLiteral("xchm"));
    if (viewer.isEmpty()) return false;
    const QString topic = HelpTopic(Context);
    if (topic.isEmpty()) return QProcess::startDetached(viewer, {HelpFile});
    const QString address = QString::fromLatin1(QUrl::fromLocalFile(HelpFile).toEncoded());
    return QProcess::startDetached(viewer, {address + QStringLiteral("#xchm:/") + topic});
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
    // The samples are decoded into the player's own bytes, so the next preview may refill the
    // preview's memory while the sound plays. The audio output is used directly: a media
    // framework would bring its own demuxers and plugins for what is a block of samples.
    TWaveSound wave;
    if (!DecodeWave(reinterpret_cast<const uint8_t*>(Sound.constData()), Sound.size(), wave)) return;
    QAudioFormat format;
    format.setSampleRate(wave.SampleRate);
    format.setChannelCount(wave.Channels);
    switch (wave.Format) {
      case TWaveSound::sfUInt8: format.setSampleFormat(QAudioFormat::UInt8); break;
      case TWaveSound::sfInt16: format.setSampleFormat(QAudioFormat::Int16); break;
      case TWaveSound::sfInt32: format.setSampleFormat(QAudioFormat::Int32); break;
      case TWaveSound::sfFloat: format.setSampleFormat(QAudioFormat::Float); break;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(format)) return;
    Data = std::make_unique<QByteArray>(reinterpret_cast<const char*>(wave.Samples.data()),
                                        static_cast<qsizetype>(wave.Samples.size()));
    Buffer = std::make_unique<QBuffer>(Data.get());
    Buffer->open(QIODevice::ReadOnly);
    Sink = std::make_unique<QAudioSink>(device, format);
    Sink->start(Buffer.get());
  }

  void StopSound() override {
    if (Sink) Sink->stop();
    Sink.reset();
    Buffer.reset();
    Data.reset();
  }

  // Freed before the application object goes (the program's end stops the sound).
  void Release() { StopSound(); }

private:
  std::unique_ptr<QByteArray> Data;
  std::unique_ptr<QBuffer> Buffer;
  std::unique_ptr<QAudioSink> Sink;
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
