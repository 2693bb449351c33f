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

#include "app/flows/preview/textlines.h"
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

// A line is laid out with each grapheme cluster cut to its first MaxClusterChars characters (a
// letter under thousands of accents costs the square of them to lay out); the positions in the
// line and in the text shown are found from one another, a cut cluster's end standing for its
// end in the line.
TEST(TextLines, ALinesLongClustersAreShownCutWithItsPositionsKept) {
  const QString acute(QChar(0x0301));
  const QString stem = QString::fromUcs4(U"\U0001D165");  // a combining mark outside the BMP
  const qsizetype kept = TShownLine::MaxClusterChars;
  struct TCase { const char* What; QString Line; QString Shown; };
  const TCase cases[] = {
      {"an ordinary line", "alpha beta", "alpha beta"},
      {"a long line of short clusters", QString("word ").repeated(1000), QString("word ").repeated(1000)},
      {"a letter and a few accents", "e" + acute.repeated(3) + "x", "e" + acute.repeated(3) + "x"},
      {"a family of emoji joined", QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"),
       QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466")},
      {"a letter under 4,000 accents", "a" + acute.repeated(4000), "a" + acute.repeated(kept - 1)},
      {"two such letters among words", "x" + ("a" + acute.repeated(100)) + "yz" + ("b" + acute.repeated(100)) + "end",
       "x" + ("a" + acute.repeated(kept - 1)) + "yz" + ("b" + acute.repeated(kept - 1)) + "end"},
      // Never half of a surrogate pair: 15 marks of two characters follow the letter.
      {"marks outside the BMP", "a" + stem.repeated(40), "a" + stem.repeated(15)},
  };
  for (const auto& c : cases) {
    const TShownLine shown(c.Line);
    EXPECT_EQ(shown.Text(), c.Shown) << c.What;
    EXPECT_EQ(shown.LineLength(), c.Line.size()) << c.What;
    if (c.Line == c.Shown) {
      for (qsizetype at = 0; at <= c.Line.size(); at += 7) {
        EXPECT_EQ(shown.ShownOf(at), at) << c.What;
        EXPECT_EQ(shown.LineOf(at), at) << c.What;
      }
    }
  }
  // Positions across the cut clusters of "two such letters among words".
  const TShownLine two("x" + ("a" + acute.repeated(100)) + "yz" + ("b" + acute.repeated(100)) + "end");
  EXPECT_EQ(two.ShownOf(1), 1);                 // the first letter
  EXPECT_EQ(two.ShownOf(50), 1 + kept);         // inside its cut marks: the end of what is shown
  EXPECT_EQ(two.ShownOf(102), 1 + kept);        // "y"
  EXPECT_EQ(two.ShownOf(104), 3 + kept);        // the second letter
  EXPECT_EQ(two.ShownOf(205), 3 + 2 * kept);    // "end"
  EXPECT_EQ(two.ShownOf(208), 6 + 2 * kept);    // the line's end
  EXPECT_EQ(two.LineOf(1 + kept), 102);         // a cut cluster's end stands for its end
  EXPECT_EQ(two.LineOf(2 + kept), 103);
  EXPECT_EQ(two.LineOf(6 + 2 * kept), 208);
  for (qsizetype at = 0; at <= two.Text().size(); ++at) EXPECT_EQ(two.ShownOf(two.LineOf(at)), at) << at;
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

// A line of a letter under thousands of accents shows with its cluster cut, and is selected and
// copied whole: a point after the cluster stands for the cluster's end in the text.
TEST_F(TextView, ALineOfLongClustersIsShownCutAndSelectedWhole) {
  const QString cluster = "a" + QString(QChar(0x0301)).repeated(4000);
  View.setPlainText("first\n" + cluster + "tail\n" + cluster.repeated(3) + "\nlast");
  QApplication::clipboard()->clear();
  const QPoint from(4, LineSpacing() / 2 + 4);
  const QPoint to(4 + View.fontMetrics().horizontalAdvance("a") + 1, LineSpacing() + LineSpacing() / 2 + 4);
  QTest::mousePress(View.viewport(), Qt::LeftButton, Qt::NoModifier, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), View.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(View.viewport(), &move);
  QTest::mouseRelease(View.viewport(), Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(View.SelectedText(), "first\n" + cluster);
  View.grab();
  QTest::keyClick(&View, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&View, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), View.toPlainText());
  EXPECT_EQ(View.toPlainText().count(QChar(0x0301)), 16000);
  // Paged through to the end and back.
  for (int i = 0; i < 5; ++i) QTest::keyClick(&View, Qt::Key_PageDown);
  EXPECT_EQ(View.TextLines().LineOf(View.PositionAt(QPoint(10, View.viewport()->height() - 6))), 3);
  for (int i = 0; i < 5; ++i) QTest::keyClick(&View, Qt::Key_PageUp);
  EXPECT_EQ(View.TopLine(), 0);
}
