// The text preview's view lays out only the lines in sight: a text of millions of lines is set
// at once and each of its lines can be reached, by the scroll bar, the keys or the wheel, also
// through a line taller than the view; text is selected with the mouse and copied.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <random>

#include "app/flows/textlines.h"
#include "app/textview.h"
#include "apptest.h"

namespace {

::testing::Environment* const QtEnv = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// The text's lines as a plain split finds them, with where each starts.
struct TSplit {
  QStringList Lines;
  std::vector<qsizetype> Starts;
};
TSplit Split(const QString& Text) {
  TSplit split;
  split.Lines = Text.split(QLatin1Char('\n'));
  qsizetype at = 0;
  for (const QString& line : split.Lines) {
    split.Starts.push_back(at);
    at += line.size() + 1;
  }
  return split;
}

}  // namespace

TEST(TextLines, EveryLineAndPositionIsFoundAsAPlainSplitFindsThem) {
  std::mt19937 random(11);
  QString mixed;
  for (int i = 0; i < 1000; ++i) mixed += QString(static_cast<int>(random() % 7), QLatin1Char('x')) + '\n';
  const QString texts[] = {
      "", "a", "a\n", "\n", "\n\n\n", "one\ntwo\nthree", QString("l\n").repeated(TTextLines::LinesAStep),
      QString("l\n").repeated(TTextLines::LinesAStep * 3 + 5), mixed, mixed + "end",
  };
  for (const QString& text : texts) {
    TTextLines lines;
    lines.SetText(text);
    const TSplit split = Split(text);
    ASSERT_EQ(lines.LineCount(), split.Lines.size()) << text.size();
    for (qsizetype n = 0; n < lines.LineCount(); ++n) {
      EXPECT_EQ(lines.Line(n).toString(), split.Lines[n]) << n;
      EXPECT_EQ(lines.LineStart(n), split.Starts[static_cast<size_t>(n)]) << n;
    }
    for (qsizetype at = 0; at <= text.size(); ++at) {
      const auto line = std::upper_bound(split.Starts.begin(), split.Starts.end(), at) - split.Starts.begin() - 1;
      EXPECT_EQ(lines.LineOf(at), line) << at;
    }
  }
}

class TextView : public ::testing::Test {
protected:
  void SetUp() override {
    View.resize(400, 300);
    View.show();
    QApplication::processEvents();
  }
  int LineSpacing() const { return View.fontMetrics().lineSpacing(); }
  TTextView View;
};

TEST_F(TextView, AllOfTwoMillionLinesAreSetAtOnceAndEachCanBeReached) {
  QString text;
  for (int i = 0; i < 2000000; ++i) text += QString::number(i) + '\n';
  View.setPlainText(text);
  EXPECT_EQ(View.TextLines().LineCount(), 2000001);
  EXPECT_EQ(View.TopLine(), 0);
  // The scroll bar runs over the lines, up to the last ones that fill the view.
  QScrollBar* bar = View.verticalScrollBar();
  EXPECT_GT(bar->maximum(), 2000001 - 30);
  EXPECT_LT(bar->maximum(), 2000001);
  bar->setValue(1234567);
  EXPECT_EQ(View.TopLine(), 1234567);
  EXPECT_EQ(View.TextLines().LineOf(View.PositionAt(QPoint(10, LineSpacing() / 2 + 4))), 1234567);
  // The end shows the last line (empty: the text ends with a line end) at the bottom.
  QTest::keyClick(&View, Qt::Key_End);
  EXPECT_EQ(View.TopLine(), bar->maximum());
  EXPECT_EQ(View.TextLines().LineOf(View.PositionAt(QPoint(10, View.viewport()->height() - 2))), 2000000);
  QTest::keyClick(&View, Qt::Key_Home);
  EXPECT_EQ(View.TopLine(), 0);
  EXPECT_EQ(View.TopLineOffset(), 0);
}

TEST_F(TextView, ALineTallerThanTheViewIsScrolledThroughByThePixel) {
  View.resize(200, 120);
  QApplication::processEvents();
  const QString tall = QString("word ").repeated(800);  // wrapped into far more rows than fit
  View.setPlainText("first\n" + tall + "\nlast");
  View.ScrollToLine(1);
  EXPECT_EQ(View.TopLine(), 1);
  // Down by the keys, then by the wheel: inside the tall line, row by row.
  QTest::keyClick(&View, Qt::Key_Down);
  EXPECT_EQ(View.TopLine(), 1);
  EXPECT_EQ(View.TopLineOffset(), LineSpacing());
  QWheelEvent wheel(QPointF(50, 50), View.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(View.viewport(), &wheel);
  EXPECT_EQ(View.TopLine(), 1);
  EXPECT_EQ(View.TopLineOffset(), 4 * LineSpacing());
  // Pages on reach the last line, whose bottom stops at the view's bottom.
  for (int i = 0; i < 200; ++i) QTest::keyClick(&View, Qt::Key_PageDown);
  EXPECT_EQ(View.TextLines().LineOf(View.PositionAt(QPoint(10, View.viewport()->height() - 6))), 2);
  const int end = View.TopLineOffset();
  const qsizetype endLine = View.TopLine();
  View.ScrollBy(1000);
  EXPECT_EQ(View.TopLine(), endLine);
  EXPECT_EQ(View.TopLineOffset(), end);
  // And back up to the first line.
  for (int i = 0; i < 200; ++i) QTest::keyClick(&View, Qt::Key_PageUp);
  EXPECT_EQ(View.TopLine(), 0);
  EXPECT_EQ(View.TopLineOffset(), 0);
}

TEST_F(TextView, TextIsSelectedWithTheMouseAndCopied) {
  View.setPlainText("alpha beta\ngamma delta\nepsilon");
  QApplication::clipboard()->clear();
  // From the first line's start to within the second line.
  const QPoint from(4, LineSpacing() / 2 + 4);
  const QPoint to(View.fontMetrics().horizontalAdvance("gam") + 4, LineSpacing() + LineSpacing() / 2 + 4);
  QTest::mousePress(View.viewport(), Qt::LeftButton, Qt::NoModifier, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), View.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(View.viewport(), &move);
  QTest::mouseRelease(View.viewport(), Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(View.SelectedText(), "alpha beta\ngam");
  QTest::keyClick(&View, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "alpha beta\ngam");
  QTest::keyClick(&View, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(View.SelectedText(), View.toPlainText());
  // A new text starts with nothing selected.
  View.setPlainText("other");
  EXPECT_TRUE(View.SelectedText().isEmpty());
}
