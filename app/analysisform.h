// The window of the partition analysis: the current step, a progress bar and the Stop button.
// It shows the widget-free analysis flow (analysis.h) through its view interface.
#pragma once

#include <QDialog>
#include <string>

#include "app/flows/search/analysis.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

class TFormAnalysis : public QDialog, public TAnalysisView {
  Q_OBJECT
public:
  // Centred on Owner (the main window), above every window.
  explicit TFormAnalysis(QWidget* Owner);

  void SetMessage(const std::string& Text) override;
  void SetProgress(int32_t Value) override;
  void Show() override;
  void Hide() override;
  void btStopClick();

  QWidget* Panel2;
  QLabel* lbProgressMessage;
  QProgressBar* pbAnalysis;
  QWidget* Panel1;
  QPushButton* btStop;
};
