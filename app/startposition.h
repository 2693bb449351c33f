// The small dialog that asks the range of a lost-file sweep ("開始位置を入力する"): the range
// text, a start and an end spin edit whose limits follow each other, and OK. The limits and the
// clamping live in TStartPositionRange, which needs no window.
#pragma once

#include <QAbstractSpinBox>
#include <QDialog>
#include <cstdint>

class QLabel;
class QPushButton;

// The values of the two spin edits and their limits.
class TStartPositionRange {
public:
  // Sets the limits for a sweep from First to End (exclusive).
  void Setup(int64_t First, int64_t End);
  // The start was changed to Value: it is clamped into its limits and becomes the end's minimum.
  void StartChanged(int64_t Value);
  // The end was changed to Value: it is clamped into its limits.
  void EndChanged(int64_t Value);
  // "first - end".
  QString RangeText() const;

  int64_t StartMin = 0, StartMax = 0, Start = 0;
  int64_t EndMin = 0, EndMax = 0, End = 0;

private:
  int64_t First = 0, Last = 0;
};

// A spin edit of 64-bit whole numbers (the platform's own stops at 2^31 - 1).
class TInt64SpinEdit : public QAbstractSpinBox {
  Q_OBJECT
public:
  explicit TInt64SpinEdit(QWidget* Parent = nullptr);
  int64_t value() const { return Value; }
  void setValue(int64_t NewValue);
  void setRange(int64_t Min, int64_t Max);
  int64_t minimum() const { return Min; }
  int64_t maximum() const { return Max; }

  void stepBy(int Steps) override;
  QValidator::State validate(QString& Input, int& Pos) const override;
  void fixup(QString& Input) const override;

signals:
  void valueChanged(qint64 Value);

protected:
  StepEnabled stepEnabled() const override;

private:
  int64_t Value = 0, Min = 0, Max = 0;
};

class TFormStartPosition : public QDialog {
  Q_OBJECT
public:
  explicit TFormStartPosition(QWidget* Parent = nullptr);

  // Fills the dialog for a sweep from First to End (exclusive).
  void Setup(int64_t First, int64_t End);
  void seStartClusterChange();
  void seEndClusterChange();
  void Button1Click();

  TStartPositionRange Range;
  QLabel* Label2;
  QLabel* lblRange;
  QLabel* lblCluster;
  QLabel* lbClusterEnd;
  TInt64SpinEdit* seStartCluster;
  TInt64SpinEdit* seEndCluster;
  QPushButton* Button1;

private:
  void Show();
  bool Updating = false;
};

// Shows the dialog modally for a sweep from First to End; true with the chosen range after OK.
bool AskStartPosition(QWidget* Parent, int64_t& First, int64_t& End);
