// The filter dialog ("フィルタ": the four conditions and the pattern help) and the progress box
// of a filter pass ("Filter Progress", with its Stop button and question).
#pragma once

#include <QDialog>
#include <QString>

#include "app/flows/results/filterpass.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TFormMain;
class TInt64SpinEdit;

class TFormFilter : public QDialog {
  Q_OBJECT
public:
  explicit TFormFilter(QWidget* Parent = nullptr);

  void FormShow();
  void btOKClick();
  void btCancelClick();
  void btMoreClick();
  // The pattern help as the dialog shows it when expanded.
  static QString PatternHelp();

  bool Expanded = false;
  QCheckBox* cbFilterFilename;
  QLineEdit* edFilterFilename;
  QCheckBox* cbFilterDates;
  QDateEdit* dtMinDate;
  QDateEdit* dtMaxDate;
  QCheckBox* cbFilterSize;
  TInt64SpinEdit* seMinSize;
  TInt64SpinEdit* seMaxSize;
  QCheckBox* cbFilterKeyword;
  QLineEdit* edFilterKeyword;
  QPlainTextEdit* Memo1;
  QPushButton* btMore;
  QPushButton* btOK;
  QPushButton* btCancel;
  QPushButton* btHelp;

protected:
  void showEvent(QShowEvent* Event) override;
};

class TFormFilterProgress : public QDialog, public TFilterProgress {
  Q_OBJECT
public:
  explicit TFormFilterProgress(TFormMain* Main);

  void btStopClick();
  // TFilterProgress
  void Show() override { show(); }
  void Hide() override { hide(); }
  void SetProgress(int32_t Value) override;
  void SetStatusText(const std::string& Utf8) override;

  QLabel* lbFilterProgress;
  QProgressBar* ProgressBar1;
  QPushButton* btStop;

protected:
  void reject() override;

private:
  TFormMain* Main;
};
