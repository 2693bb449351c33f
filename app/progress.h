// The progress window of a search: files found, time elapsed, the status line, the overall bar,
// a moving sign that work goes on, and the Stop button with its question. The main window's
// UpdateProgressForm fills it; the main window's 200 ms timer runs only while it shows.
#pragma once

#include <QDialog>
#include <cstdint>
#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TFormMain;

class TFormProgress : public QDialog {
  Q_OBJECT
public:
  explicit TFormProgress(TFormMain* Main);

  QLabel* Label1;
  QLineEdit* lbedFilesFound;
  QLabel* Label2;
  QLineEdit* lbedTimeElapsed;
  QLabel* lblSearchStr;
  QProgressBar* pbOverall;
  QProgressBar* Animate1;  // runs while the search does
  QPushButton* btStop;

  void SetAnimation(bool Active);
  bool AnimationActive() const;
  void btStopClick();
  // Esc.
  void reject() override;

protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

private:
  TFormMain* Main;
};

// " hh:mm:ss" (a leading blank, each number with two digits at least) for elapsed milliseconds.
QString FormatElapsed(int64_t Milliseconds);
// Position of a bar of BarMax steps split into PhaseCount equal parts.
int32_t OverallPosition(int32_t BarMax, int32_t PhaseCount, int32_t Phase, int32_t Low,
                        int32_t High, int32_t Pos);
