// The result list handed on from the main window's File menu: the CSV export and the printed
// list (and the printer setup beside it). The lines come from exportlist.h; the files are the
// rows of the result list in their order, shown or hidden.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/flows/results/exportlist.h"

class QPrinter;
class TFormMain;

class TListOutput {
public:
  explicit TListOutput(TFormMain& Main);
  ~TListOutput();

  void actExportListExecute();
  void actPrintExecute();
  void actPrintSetupExecute();

  // The save dialog: the chosen path, empty when cancelled.
  std::function<QString(const QString& FileName, const QString& Filter)> ChooseExportName;

private:
  // The rows of the result list one after the other, as lines of the list: each call fills in
  // the next and answers false after the last.
  std::function<bool(TListLine&)> Lines() const;
  TFormMain& Main;
  std::unique_ptr<QPrinter> Printer;
};
