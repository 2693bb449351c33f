// What the program does outside its own windows: message boxes, the help file, the shell. The
// forms reach these only through TEffects, so tests put a recording fake in their place.
#pragma once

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
  // Shows the help file at a context number.
  virtual void ShowHelp(const QString& HelpFile, int Context) = 0;
  // Opens a document or web address with the desktop's program for it.
  virtual bool ShellOpen(const QString& Target) = 0;
  // The print dialog for Printer (print to file and page numbers offered); false when
  // cancelled. Base: false.
  virtual bool PrintDialog(QWidget* Parent, QPrinter& Printer);
  // The printer setup dialog for Printer. Base: nothing.
  virtual void PrinterSetup(QWidget* Parent, QPrinter& Printer);
};

// The effects in force; never null. Without SetEffects the real desktop ones answer.
TEffects& Effects();
// Installs other effects (not owned); nullptr restores the real ones.
void SetEffects(TEffects* NewEffects);
