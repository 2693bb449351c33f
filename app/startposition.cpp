#include "app/startposition.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

// ---- TStartPositionRange

void TStartPositionRange::Setup(int64_t FirstUnit, int64_t EndUnit) {
  First = FirstUnit;
  Last = EndUnit;
  StartMin = First;
  StartMax = EndUnit > INT64_MIN ? EndUnit - 1 : EndUnit;
  Start = First;
  EndMin = First < INT64_MAX ? First + 1 : First;
  EndMax = EndUnit;
  End = EndUnit;
}

void TStartPositionRange::StartChanged(int64_t Value) {
  Start = std::clamp(Value, StartMin, std::max(StartMin, StartMax));
  EndMin = Start;
  if (End < EndMin) End = EndMin;
}

void TStartPositionRange::EndChanged(int64_t Value) {
  End = std::clamp(Value, EndMin, std::max(EndMin, EndMax));
}

QString TStartPositionRange::RangeText() const {
  return QString::number(First) + QStringLiteral(" - ") + QString::number(Last);
}

// ---- TInt64SpinEdit

TInt64SpinEdit::TInt64SpinEdit(QWidget* Parent) : QAbstractSpinBox(Parent) {
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& Text) {
    bool ok = false;
    const qint64 v = Text.toLongLong(&ok);
    if (ok && v >= Min && v <= Max && v != Value) {
      Value = v;
      emit valueChanged(Value);
    }
  });
  // Whatever was typed is taken, within the limits, when the edit is left.
  connect(this, &QAbstractSpinBox::editingFinished, this, [this] {
    bool ok = false;
    const qint64 v = lineEdit()->text().toLongLong(&ok);
    setValue(ok ? v : Value);
  });
  setValue(0);
}

void TInt64SpinEdit::setValue(int64_t NewValue) {
  NewValue = std::clamp(NewValue, Min, std::max(Min, Max));
  const bool changed = NewValue != Value;
  Value = NewValue;
  lineEdit()->setText(QString::number(Value));
  if (changed) emit valueChanged(Value);
}

void TInt64SpinEdit::setRange(int64_t NewMin, int64_t NewMax) {
  Min = NewMin;
  Max = std::max(NewMin, NewMax);
  setValue(Value);
}

void TInt64SpinEdit::stepBy(int Steps) {
  int64_t v = Value;
  if (Steps > 0) v = Max - v < Steps ? Max : v + Steps;
  else if (Steps < 0) v = v - Min < -static_cast<int64_t>(Steps) ? Min : v + Steps;
  setValue(v);
}

QValidator::State TInt64SpinEdit::validate(QString& Input, int&) const {
  if (Input.isEmpty() || Input == QStringLiteral("-")) return QValidator::Intermediate;
  bool ok = false;
  const qint64 v = Input.toLongLong(&ok);
  if (!ok) return QValidator::Invalid;
  return v >= Min && v <= Max ? QValidator::Acceptable : QValidator::Intermediate;
}

void TInt64SpinEdit::fixup(QString& Input) const { Input = QString::number(Value); }

QAbstractSpinBox::StepEnabled TInt64SpinEdit::stepEnabled() const {
  StepEnabled e = StepNone;
  if (Value < Max) e |= StepUpEnabled;
  if (Value > Min) e |= StepDownEnabled;
  return e;
}

// ---- TFormStartPosition

TFormStartPosition::TFormStartPosition(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("開始位置を入力する"));
  Label2 = new QLabel(QStringLiteral("範囲"), this);
  lblRange = new QLabel(this);
  lblCluster = new QLabel(QStringLiteral("開始位置"), this);
  lbClusterEnd = new QLabel(QStringLiteral("終了位置"), this);
  seStartCluster = new TInt64SpinEdit(this);
  seEndCluster = new TInt64SpinEdit(this);
  Button1 = new QPushButton(QStringLiteral("OK(&O)"), this);
  Button1->setDefault(true);
  auto* grid = new QGridLayout;
  grid->addWidget(Label2, 0, 0);
  grid->addWidget(lblRange, 0, 1);
  grid->addWidget(lblCluster, 1, 0);
  grid->addWidget(seStartCluster, 1, 1);
  grid->addWidget(lbClusterEnd, 2, 0);
  grid->addWidget(seEndCluster, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  connect(seStartCluster, &TInt64SpinEdit::valueChanged, this, [this] { seStartClusterChange(); });
  connect(seEndCluster, &TInt64SpinEdit::valueChanged, this, [this] { seEndClusterChange(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TFormStartPosition::Show() {
  Updating = true;
  lblRange->setText(Range.RangeText());
  seStartCluster->setRange(Range.StartMin, Range.StartMax);
  seStartCluster->setValue(Range.Start);
  seEndCluster->setRange(Range.EndMin, Range.EndMax);
  seEndCluster->setValue(Range.End);
  Updating = false;
}

void TFormStartPosition::Setup(int64_t First, int64_t End) {
  Range.Setup(First, End);
  Show();
}

void TFormStartPosition::seStartClusterChange() {
  if (Updating) return;
  Range.StartChanged(seStartCluster->value());
  Show();
}

void TFormStartPosition::seEndClusterChange() {
  if (Updating) return;
  Range.EndChanged(seEndCluster->value());
  Show();
}

void TFormStartPosition::Button1Click() { done(1); }

bool AskStartPosition(QWidget* Parent, int64_t& First, int64_t& End) {
  TFormStartPosition dialog(Parent);
  dialog.Setup(First, End);
  if (dialog.exec() != 1) return false;
  First = dialog.Range.Start;
  End = dialog.Range.End;
  return true;
}
