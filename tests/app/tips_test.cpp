// The tip of the day: the main window's twelve tips, the dialog and its parts, the cycle of
// Next with the setting kept in step, the start-up box kept through Close (and across runs),
// a second Execute that only raises, indexes outside the list, the drawn panel and the tips read
// from the settings store.
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include "app/mainform.h"
#include "app/flows/settings.h"
#include "app/tips.h"
#include "app/wizard.h"
#include "apptest.h"

namespace {

class Tips : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.filePath("user"));
    ResetSettings();
    SettingsInRegistry = true;
    Main = std::make_unique<TFormMain>();
    Tips1 = CreateMainTips(Main.get());
    Main->Tips1 = Tips1;
  }
  void TearDown() override {
    Main.reset();
    QCoreApplication::processEvents();
    ResetSettings();
  }
  // Runs the first activation's steps for the tips, as the main window does.
  void ShowAtStart() {
    Tips1->CurrentTip = CurrentTip;
    Tips1->Execute();
    TipOnStartup = Tips1->ShowOnStartup;
  }

  QTemporaryDir Dir;
  TFakeEffects Fx;
  std::unique_ptr<TFormMain> Main;
  TTips* Tips1 = nullptr;
};

TEST_F(Tips, TheMainWindowsInstanceHoldsItsTwelveTips) {
  ASSERT_EQ(Tips1->Tips().size(), 12);
  EXPECT_EQ(Tips1->CurrentTip, 1);
  EXPECT_EQ(Tips1->GlyphStyle, gsCustom);
  EXPECT_FALSE(Tips1->Glyph().isNull());
  EXPECT_TRUE(Tips1->ShowOnStartup);
  EXPECT_FALSE(Tips1->UseRegistry);
  const QStringList& t = Tips1->Tips();
  EXPECT_EQ(t[0], "検索するファイルの種類を減らすことにより検索速度が上がります。");
  EXPECT_TRUE(t[4].endsWith(QChar(0x3000)));
  EXPECT_EQ(t[8].count(QChar(0xFF64)), 2);
  EXPECT_EQ(t[9], QStringLiteral("サポート情報は、 ") + TFormWizard::SupportPage +
                      QStringLiteral(" をご覧ください。"));
  EXPECT_EQ(t[11], t[9]);
  EXPECT_TRUE(QString(TFormWizard::SupportPage).contains("quorvane.example"));
  EXPECT_TRUE(t[10].contains("C:\\Documents and Settings"));
}

TEST_F(Tips, TheDialogIsBuiltAsLaidOutAndDoesNotBlock) {
  CurrentTip = 3;
  ShowAtStart();
  TTipDialog* d = Tips1->Dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(d->isModal());
  EXPECT_EQ(d->objectName(), "TDailyTip");
  EXPECT_EQ(d->windowTitle(), "ヒント");
  EXPECT_EQ(d->size(), QSize(337, 231));
  EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(d->TipLabel->text(), Tips1->Tips()[3]);
  EXPECT_EQ(d->TipLabel->geometry(), QRect(24, 72, 289, 105));
  EXPECT_EQ(d->PaintBox->geometry(), QRect(16, 16, 305, 169));
  EXPECT_EQ(d->CheckBox->text(), "起動時にヒントを表示する");
  EXPECT_TRUE(d->CheckBox->isChecked());
  EXPECT_EQ(d->NextButton->text(), "次のヒント");
  EXPECT_EQ(d->CloseButton->text(), "閉じる");
  EXPECT_EQ(d->focusWidget(), d->NextButton);
  EXPECT_TRUE(TipOnStartup);
}

TEST_F(Tips, NextWalksTheTipsAndWrapsKeepingTheSettingInStep) {
  CurrentTip = 12;  // beyond the last: the first tip
  ShowAtStart();
  TTipDialog* d = Tips1->Dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Tips1->CurrentTip, 0);
  EXPECT_EQ(d->TipLabel->text(), Tips1->Tips()[0]);
  for (int i = 1; i <= 12; ++i) {
    d->NextButton->click();
    EXPECT_EQ(Tips1->CurrentTip, i % 12);
    EXPECT_EQ(CurrentTip, i % 12);  // the main window's handler
    EXPECT_EQ(d->TipLabel->text(), Tips1->Tips()[i % 12]);
  }
  // Next on the last tip shows the first and stores 0.
  Tips1->SetCurrentTip(11);
  d->NextButton->click();
  EXPECT_EQ(CurrentTip, 0);
  EXPECT_EQ(d->TipLabel->text(), Tips1->Tips()[0]);
}

TEST_F(Tips, CloseKeepsTheStartupBoxAndAStoredRunDoesNotShowTipsAgain) {
  ShowAtStart();
  TTipDialog* d = Tips1->Dialog();
  ASSERT_NE(d, nullptr);
  d->CheckBox->click();
  EXPECT_FALSE(Tips1->ShowOnStartup);
  EXPECT_TRUE(TipOnStartup);  // not yet: Close takes it over
  d->CloseButton->click();
  EXPECT_FALSE(TipOnStartup);
  EXPECT_EQ(Tips1->Dialog(), nullptr);

  // Across runs: stored, loaded, and the first activation then shows no tip.
  SaveSettings();
  ResetSettings();
  EXPECT_TRUE(TipOnStartup);
  LoadSettings();
  EXPECT_FALSE(TipOnStartup);
  TipsShown = false;
  SearchStarted = true;
  Main->FormActivate();
  EXPECT_EQ(Tips1->Dialog(), nullptr);

  // A later Execute builds a new dialog whose box shows the component's state.
  Tips1->Execute();
  ASSERT_NE(Tips1->Dialog(), nullptr);
  EXPECT_FALSE(Tips1->Dialog()->CheckBox->isChecked());
}

TEST_F(Tips, EscapeClosesLikeTheCloseButton) {
  ShowAtStart();
  TTipDialog* d = Tips1->Dialog();
  ASSERT_NE(d, nullptr);
  d->CheckBox->click();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(d, &esc);
  EXPECT_EQ(Tips1->Dialog(), nullptr);
  EXPECT_FALSE(TipOnStartup);
}

TEST_F(Tips, OverAModalWindowTheTipBelongsToItAndOutlivesIt) {
  QDialog wizard;
  QWindow* seenParent = nullptr;
  TTipDialog* tip = nullptr;
  QTimer::singleShot(0, &wizard, [&] {
    Tips1->Execute();
    tip = Tips1->Dialog();
    if (tip) seenParent = tip->windowHandle()->transientParent();
    wizard.accept();
  });
  wizard.exec();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(seenParent, wizard.windowHandle());
  EXPECT_EQ(Tips1->Dialog(), tip);
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->parent(), nullptr);
}

TEST_F(Tips, ExecuteWhileOpenOnlyBringsItToTheFront) {
  ShowAtStart();
  TTipDialog* first = Tips1->Dialog();
  ASSERT_NE(first, nullptr);
  first->CheckBox->click();  // the state of the open dialog stays
  Tips1->Execute();
  EXPECT_EQ(Tips1->Dialog(), first);
  EXPECT_FALSE(first->CheckBox->isChecked());
  EXPECT_TRUE(first->isVisible());
}

TEST_F(Tips, IndexesOutsideTheListShowNothing) {
  ShowAtStart();
  TTipDialog* d = Tips1->Dialog();
  ASSERT_NE(d, nullptr);
  Tips1->SetCurrentTip(-1);
  EXPECT_EQ(d->TipLabel->text(), "");
  // A shorter list pulls the index back to its last line.
  Tips1->SetCurrentTip(10);
  Tips1->SetTips({"a", "b"});
  EXPECT_EQ(Tips1->CurrentTip, 1);
  // An empty list: nothing to read, and Next stays harmless.
  Tips1->SetTips({});
  Tips1->SetCurrentTip(5);
  EXPECT_EQ(Tips1->CurrentTip, 0);
  EXPECT_EQ(d->TipLabel->text(), "");
  d->NextButton->click();
  EXPECT_EQ(d->TipLabel->text(), "");
  EXPECT_EQ(Tips1->CurrentText(), "");

  // A fresh component starts before the first tip, and shows an empty text.
  TTips fresh;
  EXPECT_EQ(fresh.CurrentTip, -1);
  EXPECT_EQ(fresh.GlyphStyle, gsLightBulb);
  fresh.SetTips({"x"});
  EXPECT_EQ(fresh.CurrentTip, -1);
  EXPECT_EQ(fresh.CurrentText(), "");
}

TEST_F(Tips, ThePanelIsWhiteWithAFrameAnIconAndTheHeading) {
  for (TGlyphStyle style : {gsLightBulb, gsClown, gsHelp, gsArrow, gsTorch, gsCustom}) {
    TTips tips;
    if (style == gsCustom)
      tips.SetGlyph(TipIcon(gsCustom));
    else
      tips.GlyphStyle = style;
    tips.Execute();
    TTipDialog* d = tips.Dialog();
    ASSERT_NE(d, nullptr);
    QImage shot = d->grab().toImage();
    auto at = [&](int x, int y) { return QColor(shot.pixel(16 + x, 16 + y)); };
    EXPECT_EQ(at(0, 0), QColor(Qt::black)) << style;
    EXPECT_EQ(at(304, 168), QColor(Qt::black)) << style;
    EXPECT_EQ(at(2, 100), QColor(Qt::white)) << style;
    int inIcon = 0, inHeading = 0;
    for (int y = 8; y < 40; ++y)
      for (int x = 8; x < 40; ++x) inIcon += at(x, y) != QColor(Qt::white);
    for (int y = 16; y < 32; ++y)
      for (int x = 48; x < 150; ++x) inHeading += at(x, y) != QColor(Qt::white);
    EXPECT_GT(inIcon, 60) << style;
    EXPECT_GT(inHeading, 30) << style;
    d->CloseButton->click();
  }
}

TEST_F(Tips, RegistryTipsAreAppendedOnlyWhenAsked) {
  {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Maker", "Product");
    store.setValue("Hints/1", "first hint");
    store.setValue("Hints/2", "second hint");
  }
  struct TCase { bool Use; QString Parent, Sub; QStringList Expected; };
  const std::vector<TCase> cases = {
      {true, "Software\\Maker\\Product", "Hints", {"own", "first hint", "second hint"}},
      {false, "Software\\Maker\\Product", "Hints", {"own"}},
      {true, "  ", "Hints", {"own"}},
      {true, "Software\\Maker\\Product", " ", {"own"}},
  };
  for (const TCase& c : cases) {
    TTips tips;
    tips.Loading = true;
    tips.SetTips({"own"});
    tips.UseRegistry = c.Use;
    tips.RegParentKey = c.Parent;
    tips.RegSubKey = c.Sub;
    tips.Loaded();
    EXPECT_EQ(tips.Tips(), c.Expected) << c.Parent.toStdString();
  }
}

}  // namespace
