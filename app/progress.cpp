#include "app/progress.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/effects.h"
#include "app/guard.h"
#include "app/mainform.h"
#include "volume/host.h"

QString FormatElapsed(int64_t Milliseconds) {
  int64_t s = Milliseconds / 1000;
  if (s < 0) s = 0;
  return QString::asprintf(" %02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                           static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
}

int32_t OverallPosition(int32_t BarMax, int32_t PhaseCount, int32_t Phase, int32_t Low,
                        int32_t High, int32_t Pos) {
  if (PhaseCount <= 0) return 0;
  int64_t part = BarMax / PhaseCount;
  int64_t offset = 0;
  if (Low < High)
    offset = static_cast<int64_t>(static_cast<double>(static_cast<int64_t>(Pos) - Low) /
                                  (static_cast<double>(High) - Low) * static_cast<double>(part));
  int64_t position = part * Phase + offset;
  // The bar takes nothing outside its range.
  if (position < 0) position = 0;
  if (position > BarMax) position = BarMax;
  return static_cast<int32_t>(position);
}

TFormProgress::TFormProgress(TFormMain* MainForm)
    // A child of the main window: it stays above that window only, so a question asked during
    // the search (parented to this window) is never hidden behind it.
    : QDialog(MainForm, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint),
      Main(MainForm) {
  setObjectName(QStringLiteral("TFormProgress"));
  setModal(false);

  Label1 = new QLabel(QStringLiteral("見つかったファイル"), this);
  lbedFilesFound = new QLineEdit(this);
  lbedFilesFound->setReadOnly(true);
  lbedFilesFound->setToolTip(QStringLiteral("見つかったファイル数"));
  Label2 = new QLabel(QStringLiteral("経過時間"), this);
  lbedTimeElapsed = new QLineEdit(this);
  lbedTimeElapsed->setReadOnly(true);
  lbedTimeElapsed->setToolTip(QStringLiteral("検索にかかった時間"));
  lblSearchStr = new QLabel(this);
  lblSearchStr->setMinimumWidth(360);
  pbOverall = new QProgressBar(this);
  pbOverall->setRange(0, 1000);
  pbOverall->setTextVisible(false);
  Animate1 = new QProgressBar(this);
  Animate1->setTextVisible(false);
  Animate1->setMaximumHeight(8);
  SetAnimation(false);
  btStop = new QPushButton(style()->standardIcon(QStyle::SP_BrowserStop),
                           QStringLiteral("中止"), this);
  btStop->setToolTip(QStringLiteral("検索の中止"));

  auto* grid = new QGridLayout;
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(lbedFilesFound, 0, 1);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(lbedTimeElapsed, 1, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btStop);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Animate1);
  layout->addLayout(grid);
  layout->addWidget(lblSearchStr);
  layout->addWidget(pbOverall);
  layout->addLayout(bottom);

  connect(btStop, &QPushButton::clicked, this,
          [this] { RunGuarded("btStopClick", [&] { btStopClick(); }, this); });
}

void TFormProgress::SetAnimation(bool Active) {
  // A busy bar moves by itself; a bar with a range stands still.
  if (Active)
    Animate1->setRange(0, 0);
  else
    Animate1->setRange(0, 1);
}

bool TFormProgress::AnimationActive() const { return Animate1->maximum() == 0; }

void TFormProgress::showEvent(QShowEvent* Event) {
  SetAnimation(true);
  if (Main) Main->Timer1->start();
  QDialog::showEvent(Event);
}

void TFormProgress::hideEvent(QHideEvent* Event) {
  if (Main) Main->Timer1->stop();
  QDialog::hideEvent(Event);
  // The search is over or stopped: the keys go to the file list again.
  if (Main && !Event->spontaneous()) Main->TakeKeyboard();
}

void TFormProgress::closeEvent(QCloseEvent* Event) {
  // The close box during a search is the Stop button, with its question.
  if (isVisible() && Searching) {
    Event->ignore();
    RunGuarded("btStopClick", [&] { btStopClick(); }, this);
    return;
  }
  SetAnimation(false);
  if (Main) Main->Timer1->stop();
  QDialog::closeEvent(Event);
}

void TFormProgress::reject() {
  // Esc: the Stop button, with its question; the window never just disappears.
  if (Searching) {
    RunGuarded("btStopClick", [&] { btStopClick(); }, this);
    return;
  }
  hide();
}

void TFormProgress::btStopClick() {
  SetAnimation(false);
  int answer = Effects().MessageBox(this, QStringLiteral("検索を中止してよろしいですか？"),
                                    windowTitle(), MB_YESNO | MB_ICONWARNING);
  if (answer == IDYES) {
    if (Main) {
      Main->actAbortExecute();
      Main->SetupButtons();
    }
    SetAnimation(false);
    hide();
    return;
  }
  SetAnimation(true);
}
