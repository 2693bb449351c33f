/*
 * A filter dialog lets the user choose the filters to apply (a filename pattern, a date range, a
 * size range in kB and a keyword), and OK writes them to the Filter settings. A non-modal progress
 * window shows filtering progress. When the program shows the filter dialog, FormShow loads the
 * check boxes and the two texts from those settings; the pickers and spin edits keep their own
 * values. The More button switches between two fixed heights and shows or hides the pattern help.
 * The progress window's Stop button and Esc both ask first, then trigger the main window's abort
 * action.
 */
#include "app/filterform.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "app/effects.h"
#include "app/flows/results/filter.h"
#include "app/guard.h"
#include "app/mainform.h"
#include "app/startposition.h"
#include "volume/host.h"
#include "volume/utils.h"

namespace {

// Minimum and maximum height are both set to one of these, so the user can change only the width.
constexpr int CollapsedHeight = 220;
constexpr int ExpandedHeight = 350;

// The date of a picker as a file time: the start of that day, or with EndOfDay the last
// 100 ns of it, so that a file made on the last day of the range is inside it.
int64_t PickerTime(const QDate& Date, bool EndOfDay) {
  const TDateTime day = EncodeDateTime(Date.year(), Date.month(), Date.day(), 0, 0, 0, 0);
  if (!EndOfDay) return DateTimeToFileTime64(day);
  // A TDateTime counts days, so day + 1.0 is the next midnight; one tick before it is the end of
  // Date.
  return DateTimeToFileTime64(day + 1.0) - 1;
}

}  // namespace

TFormFilter::TFormFilter(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TFormFilter"));
  setWindowTitle(QStringLiteral("フィルタ"));
  // The height is locked to the collapsed size until More is clicked.
  resize(447, CollapsedHeight);
  setMinimumSize(350, CollapsedHeight);
  setMaximumHeight(CollapsedHeight);

  auto* group = new QGroupBox(QStringLiteral("フィルタ"), this);
  cbFilterFilename = new QCheckBox(QStringLiteral("By Filename:"), group);
  edFilterFilename = new QLineEdit(group);
  cbFilterDates = new QCheckBox(QStringLiteral("By Dates:"), group);
  dtMinDate = new QDateEdit(group);
  dtMaxDate = new QDateEdit(group);
  for (QDateEdit* d : {dtMinDate, dtMaxDate}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    // Both pickers start at today. If the date filter is ticked without changing them, the range
    // runs from today's start to today's end, so only files dated today pass.
    d->setDate(QDate::currentDate());
  }
  cbFilterSize = new QCheckBox(QStringLiteral("By Size:"), group);
  seMinSize = new TInt64SpinEdit(group);
  seMaxSize = new TInt64SpinEdit(group);
  for (TInt64SpinEdit* e : {seMinSize, seMaxSize}) {
    // INT64_MAX / 1024 is the largest kB count whose byte value still fits in int64_t. OK
    // multiplies by 1024.
    e->setRange(0, INT64_MAX / 1024);
    e->setValue(0);
  }
  cbFilterKeyword = new QCheckBox(QStringLiteral("By Keyword:"), group);
  edFilterKeyword = new QLineEdit(group);

  auto* grid = new QGridLayout(group);
  grid->addWidget(cbFilterFilename, 0, 0);
  // Spans columns 1 to 5, the width of the labels, pickers and kB cell in the rows below.
  grid->addWidget(edFilterFilename, 0, 1, 1, 5);
  grid->addWidget(cbFilterDates, 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("差出人"), group), 1, 1);
  grid->addWidget(dtMinDate, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("宛先"), group), 1, 3);
  grid->addWidget(dtMaxDate, 1, 4);
  grid->addWidget(cbFilterSize, 2, 0);
  grid->addWidget(new QLabel(QStringLiteral("差出人"), group), 2, 1);
  grid->addWidget(seMinSize, 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("宛先"), group), 2, 3);
  grid->addWidget(seMaxSize, 2, 4);
  grid->addWidget(new QLabel(QStringLiteral("kB"), group), 2, 5);
  grid->addWidget(cbFilterKeyword, 3, 0);
  grid->addWidget(edFilterKeyword, 3, 1, 1, 5);

  // The help starts hidden; its stretch of 1 gives it the height added by More.
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setPlainText(PatternHelp());
  Memo1->setVisible(false);

  btMore = new QPushButton(QStringLiteral("More..."), this);
  btOK = new QPushButton(QStringLiteral("OK(&O)"), this);
  btCancel = new QPushButton(QStringLiteral("キャンセル(&C)"), this);
  btHelp = new QPushButton(QStringLiteral("ヘルプ(&H)"), this);
  btOK->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btMore);
  buttons->addStretch();
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);
  buttons->addWidget(btHelp);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(Memo1, 1);
  layout->addLayout(buttons);

  connect(btOK, &QPushButton::clicked, this, [this] { RunGuarded("btOKClick", [&] { btOKClick(); }, this); });
  connect(btCancel, &QPushButton::clicked, this,
          [this] { RunGuarded("btCancelClick", [&] { btCancelClick(); }, this); });
  connect(btMore, &QPushButton::clicked, this, [this] { RunGuarded("btMoreClick", [&] { btMoreClick(); }, this); });
}

QString TFormFilter::PatternHelp() {
  // A symbol, blanks up to a fixed column, a tab and its meaning.
  auto line = [](const QString& Symbol, const QString& Text) {
    // leftJustified pads to 10 characters and does not cut longer text. For example, "\"xxx\""
    // gets five blanks before the tab.
    return Symbol.leftJustified(10, QLatin1Char(' ')) + QLatin1Char('\t') + Text;
  };
  return QStringList{
      QStringLiteral("For Filename and Keyword searching the Grep commands are:"),
      QString(),
      line(QStringLiteral("?"), QStringLiteral("match one of anything")),
      line(QStringLiteral("*"), QStringLiteral("match any number of anything")),
      line(QStringLiteral("\"xxx\""), QStringLiteral("match literal string inside quotes")),
      line(QStringLiteral("[xxxx]"),
           QStringLiteral("any one of a set of chars; inside, use \"A-Z\" to span chars")),
      line(QStringLiteral("[-xxxx]"), QStringLiteral("any one not in set of chars")),
      line(QStringLiteral("&"), QStringLiteral("logical AND of 2 expressions; normally not needed")),
      line(QStringLiteral("|"), QStringLiteral("logical OR of 2 expressions")),
  }.join(QLatin1Char('\n'));
}

void TFormFilter::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Only a show the program asks for reloads the fields. A spontaneous show from the window
  // system, such as after a restore from minimized, leaves the user's edits in place.
  if (!Event->spontaneous()) RunGuarded("FormShow", [&] { FormShow(); }, this);
}

void TFormFilter::FormShow() {
  cbFilterKeyword->setChecked(FilterByKeyword);
  cbFilterFilename->setChecked(FilterByFilename);
  cbFilterDates->setChecked(FilterByDates);
  cbFilterSize->setChecked(FilterBySize);
  edFilterKeyword->setText(QString::fromStdString(FilterKeyword));
  edFilterFilename->setText(QString::fromStdString(FilterFilename));
}

void TFormFilter::btOKClick() {
  FilterByKeyword = cbFilterKeyword->isChecked();
  FilterByFilename = cbFilterFilename->isChecked();
  FilterByDates = cbFilterDates->isChecked();
  FilterBySize = cbFilterSize->isChecked();
  FilterKeyword = Trim(edFilterKeyword->text().toStdString());
  FilterFilename = Trim(edFilterFilename->text().toStdString());
  // With the same day in both pickers, these two times cover that whole day.
  FilterMinDate = PickerTime(dtMinDate->date(), false);
  FilterMaxDate = PickerTime(dtMaxDate->date(), true);
  // Kilobytes in 64 bits: every size a spin edit can hold.
  FilterMinSize = seMinSize->value() * 1024;
  FilterMaxSize = seMaxSize->value() * 1024;
  accept();
}

void TFormFilter::btCancelClick() { reject(); }

void TFormFilter::btMoreClick() {
  // Each click flips the state; setting the minimum before the maximum lets the height grow as
  // well as shrink.
  Expanded = !Expanded;
  const int h = Expanded ? ExpandedHeight : CollapsedHeight;
  setMinimumHeight(h);
  setMaximumHeight(h);
  resize(width(), h);
  Memo1->setVisible(Expanded);
  btMore->setText(Expanded ? QStringLiteral("Less...") : QStringLiteral("More..."));
  update();
}

// ---------------------------------------------------------------------------------------------

TFormFilterProgress::TFormFilterProgress(TFormMain* MainForm)
    : QDialog(MainForm, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), Main(MainForm) {
  setObjectName(QStringLiteral("TFormFilterProgress"));
  setWindowTitle(QStringLiteral("Filter Progress"));
  // Non-modal, so the main window still gets input while filtering runs. The window flags give a
  // title bar with no close button.
  setModal(false);
  resize(327, 101);
  lbFilterProgress = new QLabel(QStringLiteral("Filtering..."), this);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  btStop = new QPushButton(style()->standardIcon(QStyle::SP_BrowserStop), QStringLiteral("中止"), this);
  btStop->setToolTip(QStringLiteral("検索の中止"));
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btStop);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbFilterProgress);
  layout->addWidget(ProgressBar1);
  layout->addLayout(bottom);
  connect(btStop, &QPushButton::clicked, this, [this] { RunGuarded("btStopClick", [&] { btStopClick(); }, this); });
}

void TFormFilterProgress::btStopClick() {
  // Anything but Yes leaves the filtering running and the window open.
  if (Effects().MessageBox(this, QStringLiteral("Are you sure you want to STOP the filtering?"),
                           windowTitle(), MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  // Main may be null; the window then only hides.
  if (Main) {
    Main->actAbortFilter->trigger();
    Main->SetupButtons();
  }
  hide();
}

void TFormFilterProgress::reject() {
  // Esc is the Stop button, with its question.
  RunGuarded("btStopClick", [&] { btStopClick(); }, this);
}

void TFormFilterProgress::SetProgress(int32_t Value) {
  // Values above 100 are skipped, and the bar keeps its last value. PumpMessagesNow runs after
  // every progress or status update.
  if (Value <= 100) ProgressBar1->setValue(Value);
  PumpMessagesNow();
}

void TFormFilterProgress::SetStatusText(const std::string& Utf8) {
  lbFilterProgress->setText(QString::fromStdString(Utf8));
  PumpMessagesNow();
}
