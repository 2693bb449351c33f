// The dialog that asks the range of a sweep: its limits, the clamping of both values, the start
// moving the end's minimum, values past 2^31, and OK.
#include "app/startposition.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

namespace {

// The dialog needs only a plain application object (offscreen).
class TDialogEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "startposition_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) App = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { App.reset(); }
  std::unique_ptr<QApplication> App;
};
::testing::Environment* const Environment =
    ::testing::AddGlobalTestEnvironment(new TDialogEnvironment);

TEST(StartPositionRange, LimitsFollowTheRange) {
  TStartPositionRange r;
  r.Setup(2, 1000);
  EXPECT_EQ(r.RangeText(), QStringLiteral("2 - 1000"));
  EXPECT_EQ(std::make_tuple(r.StartMin, r.StartMax, r.Start), std::make_tuple(int64_t(2), int64_t(999), int64_t(2)));
  EXPECT_EQ(std::make_tuple(r.EndMin, r.EndMax, r.End), std::make_tuple(int64_t(3), int64_t(1000), int64_t(1000)));
  r.StartChanged(5000);  // clamped to 999
  EXPECT_EQ(r.Start, 999);
  EXPECT_EQ(r.EndMin, 999);
  r.StartChanged(500);
  EXPECT_EQ(r.EndMin, 500);
  r.EndChanged(10);
  EXPECT_EQ(r.End, 500);
  r.EndChanged(5000);
  EXPECT_EQ(r.End, 1000);
}

TEST(StartPositionRange, StartRaisedMovesTheEndsMinimum) {
  TStartPositionRange r;
  r.Setup(0, 100000);
  r.StartChanged(5000);
  EXPECT_EQ(r.EndMin, 5000);
  EXPECT_EQ(r.End, 100000);
}

TEST(FormStartPosition, DialogShowsAndReturnsTheRange) {
  const int64_t big = int64_t(1) << 33;
  TFormStartPosition form;
  form.Setup(16, big);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("開始位置を入力する"));
  EXPECT_EQ(form.lblRange->text(), QStringLiteral("16 - %1").arg(big));
  EXPECT_EQ(form.seEndCluster->value(), big);
  EXPECT_EQ(form.seStartCluster->maximum(), big - 1);
  form.seStartCluster->setValue(big - 100);
  EXPECT_EQ(form.seEndCluster->minimum(), big - 100);
  form.seEndCluster->setValue(0);  // clamped
  EXPECT_EQ(form.seEndCluster->value(), big - 100);
  form.seStartCluster->stepBy(1000);
  EXPECT_EQ(form.seStartCluster->value(), big - 1);
  EXPECT_EQ(form.Button1->text(), QStringLiteral("OK(&O)"));

  int64_t first = 16, end = big;
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TFormStartPosition*>(w); f && f->isVisible()) {
        f->seStartCluster->setValue(5000);
        f->Button1->click();
      }
  });
  ASSERT_TRUE(AskStartPosition(nullptr, first, end));
  EXPECT_EQ(first, 5000);
  EXPECT_EQ(end, big);
}

}  // namespace
