// What the program does outside its own windows: message boxes, the help file, the shell. The
// forms reach these only through TEffects, so tests put a recording fake in their place.
#pragma once

#include <QByteArray>
#include <QString>

class QPrinter;
class QWidget;

class TEffects {
public:
  virtual ~TEffects() = default;
  // A modal message box; Flags and the answer as in volume/host.h (MB_..., ID...).
  virtual int MessageBox(QWidget* Parent, const QString& Text, const QString& Caption,
                         unsigned Flags) = 0;
  // True when the help file can be shown.
  virtual bool HelpAvailable(const QString& HelpFile) = 0;
  // Shows the help file at the page of a context number; false when no viewer could be started.
  virtual bool ShowHelp(const QString& HelpFile, int Context) = 0;
  // Opens a document or web address with the desktop's program for it.
  virtual bool ShellOpen(const QString& Target) = 0;
  // The print dialog for Printer (print to file and page numbers offered); false when
  // cancelled. Base: false.
  virtual bool PrintDialog(QWidget* Parent, QPrinter& Printer);
  // The printer setup dialog for Printer. Base: nothing.
  virtual void PrinterSetup(QWidget* Parent, QPrinter& Printer);
  // Plays a wave sound held in Sound without waiting for its end; the player keeps its own
  // copy of the bytes, and a sound still playing stops first. Base: nothing.
  virtual void PlaySound(const QByteArray& Sound);
  // Stops the sound that plays, if any. Base: nothing.
  virtual void StopSound();
};

// The effects in force; never null. Without SetEffects the real desktop ones answer.
TEffects& Effects();
// Installs other effects (not owned); nullptr restores the real ones.
void SetEffects(TEffects* NewEffects);
// Frees the desktop's sound player; called at the program's end, before the application goes.
void ReleaseSoundPlayer();
