// The small components and the about box: the link label's address, warning and opening (the
// wizard's and the about box's labels among them), the folder browser's directory rules, its
// events and answers (the drive tree's add-folder dialog is one), and the about box's texts,
// links and closing.
#include <QCoreApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <stdexcept>

#include "app/about.h"
#include "app/drive_lv.h"
#include "app/images.h"
#include "app/linklabel.h"
#include "app/mainform.h"
#include "app/pathdialog.h"
#include "app/flows/settings.h"
#include "app/wizard.h"
#include "apptest.h"

namespace {

const QString Warning = QStringLiteral(
    "起動したアプリケーションによって、復活可能なファイルが上書きされてしまう可能性があります。他のパソコンでWebページを開くことをお勧めします。このままWebページを開きますか？");

void LeftClick(QWidget* W, Qt::MouseButton Button = Qt::LeftButton) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), W->mapToGlobal(QPointF(2, 2)), Button,
                    Button, Qt::NoModifier);
  QCoreApplication::sendEvent(W, &press);
}

TEST(LinkLabel, OpensItsSchemeAndAddressAfterTheWarning) {
  QWidget form;
  form.setWindowTitle("form");
  TLinkLabel label(&form);
  EXPECT_EQ(label.parentWidget(), &form);
  EXPECT_EQ(label.LinkType, lthttp);
  EXPECT_TRUE(label.font().underline());
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::blue));
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(label.text(), "");
  label.SetHyperLink("quorvane.example/recovery/support/");
  EXPECT_EQ(label.text(), "quorvane.example/recovery/support/");
  label.SetHyperLink("quorvane.example/other/");  // the caption stays once set
  EXPECT_EQ(label.text(), "quorvane.example/recovery/support/");

  struct TCase { TLinkType Type; const char* Target; };
  const std::vector<TCase> cases = {
      {ltfile, "file://quorvane.example/other/"},   {ltftp, "ftp://quorvane.example/other/"},
      {ltgopher, "gopher://quorvane.example/other/"}, {lthttp, "http://quorvane.example/other/"},
      {lthttps, "https://quorvane.example/other/"}, {ltmailto, "mailto:quorvane.example/other/"},
      {ltnews, "news:quorvane.example/other/"},     {lttelnet, "telnet:quorvane.example/other/"},
      {ltwais, "wais:quorvane.example/other/"},     {ltNone, "quorvane.example/other/"},
  };
  for (const TCase& c : cases) {
    TFakeEffects fx;
    fx.Answers = {IDOK};
    label.LinkType = c.Type;
    LeftClick(&label);
    EXPECT_EQ(fx.Calls, (QStringList{"box:" + Warning, QString("shell:") + c.Target}));
    ASSERT_EQ(fx.Parents.size(), 1u);
    EXPECT_EQ(fx.Parents.front(), &form);
  }
  // Cancel opens nothing; another button does not click.
  TFakeEffects fx;
  fx.Answers = {IDCANCEL};
  LeftClick(&label);
  EXPECT_EQ(fx.Calls, QStringList{"box:" + Warning});
  LeftClick(&label, Qt::RightButton);
  EXPECT_EQ(fx.Calls.size(), 1);
}

TEST(LinkLabel, TheWizardsSupportLinkOpensItsFullAddress) {
  ResetSettings();
  TFormWizard wizard;
  wizard.show();
  EXPECT_EQ(wizard.LinkLabel2->LinkType, ltNone);
  EXPECT_EQ(wizard.LinkLabel2->text(), TFormWizard::SupportPage);
  TFakeEffects fx;
  fx.Answers = {IDOK};
  LeftClick(wizard.LinkLabel2);
  EXPECT_EQ(fx.Calls, (QStringList{"box:" + Warning, QString("shell:") + TFormWizard::SupportPage}));
  wizard.hide();
}

TEST(AboutBox, ShowsItsTextsWithoutWaitingAndOpensItsLinksUnchanged) {
  ResetSettings();
  TFormMain main;
  auto* about = new TAboutBox(&main);
  main.AboutBox = about;
  about->setWindowTitle("About Salvadex");
  main.actAbout->trigger();
  ASSERT_TRUE(about->isVisible());
  EXPECT_FALSE(about->isModal());
  EXPECT_EQ(about->windowTitle(), "Salvadex について");
  EXPECT_EQ(about->lbVersion->text(), "バージョン");
  EXPECT_EQ(about->lbVersionNo->text(), "v1.00");
  EXPECT_EQ(about->lbWeb->text(), "Webアドレス:");
  EXPECT_EQ(about->lbSupport->text(), "サポート:");
  EXPECT_EQ(about->btnOK->text(), "OK(&O)");
  EXPECT_EQ(about->btnOK->toolTip(), "OK(&O)");
  EXPECT_TRUE(about->btnOK->isDefault());
  EXPECT_FALSE(about->lbCopyright->text().isEmpty());
  EXPECT_FALSE(about->ProgramIcon->pixmap().isNull());
  EXPECT_EQ(about->llSDX->toolTip(), "Vellamore のホームページ");
  EXPECT_EQ(about->llSupport->toolTip(), "Salvadex のホームページ");
  EXPECT_EQ(about->llSupport->text(), TFormWizard::SupportPage);
  EXPECT_TRUE(QString(TAboutBox::PublisherAddress).endsWith("quorvane.example"));
  EXPECT_FALSE(QString(TAboutBox::PublisherAddress).contains("://"));

  for (TLinkLabel* link : {about->llSDX, about->llSupport}) {
    EXPECT_EQ(link->LinkType, ltNone);
    TFakeEffects fx;
    fx.Answers = {IDOK};
    LeftClick(link);
    EXPECT_EQ(fx.Calls.value(1), "shell:" + link->HyperLink());
  }

  about->btnOK->click();
  EXPECT_FALSE(about->isVisible());
  // Shown again it sets its texts again; Esc closes it as well.
  main.actAbout->trigger();
  EXPECT_TRUE(about->isVisible());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(about, &esc);
  EXPECT_FALSE(about->isVisible());
}

class PathDialog : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    ASSERT_TRUE(QDir(Dir.path()).mkpath("one/two"));
  }
  QTemporaryDir Dir;
};

TEST_F(PathDialog, DirectoryDropsItsTrailingSeparatorAndEmptyMeansTheCurrentFolder) {
  TPathDialog d;
  EXPECT_EQ(d.Directory(), QDir::currentPath());
  struct TCase { QString In, Stored; };
  const std::vector<TCase> cases = {
      {"/srv/photos/", "/srv/photos"}, {"/srv/photos", "/srv/photos"}, {"/srv//", "/srv"},
      {"/", "/"}, {"", QDir::currentPath()},
  };
  for (const TCase& c : cases) {
    d.SetDirectory(c.In);
    EXPECT_EQ(d.Directory(), c.Stored) << c.In.toStdString();
  }
}

TEST_F(PathDialog, TheBrowserPreselectsReportsAndAnswers) {
  const QString one = Dir.filePath("one"), two = Dir.filePath("one/two");
  TPathDialog d;
  d.Title = "検索するフォルダの追加";
  d.ShowStatus = true;
  d.SetDirectory(one + "/");
  d.SetStatusText("status");
  QStringList seen;
  QString selectedAtShow, title, status;
  d.OnSelect = [&](const QString& Path) { seen << Path; };
  d.OnShow = [&] {
    auto* tree = d.Browser()->findChild<QTreeView*>("FolderTree");
    auto* model = static_cast<const QFileSystemModel*>(tree->model());
    selectedAtShow = model->filePath(tree->currentIndex());
    title = d.Browser()->findChild<QLabel*>("Title")->text();
    d.SetStatusText("changed");
    status = d.Browser()->findChild<QLabel*>("Status")->text();
    d.SetDirectory(two);  // selects it in the open browser
    d.Browser()->accept();
  };
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(selectedAtShow, one);
  EXPECT_EQ(title, "検索するフォルダの追加");
  EXPECT_EQ(status, "changed");
  EXPECT_EQ(seen.value(0), one);
  EXPECT_EQ(seen.last(), two);
  EXPECT_EQ(d.Directory(), two);
  EXPECT_EQ(d.Browser(), nullptr);

  // Cancel answers false and keeps Directory; a failing event is told and the browser goes on.
  TFakeEffects fx;
  d.OnSelect = nullptr;
  d.OnShow = [&] {
    QDialog* browser = d.Browser();
    d.SetDirectory(one);
    QMetaObject::invokeMethod(browser, "reject", Qt::QueuedConnection);
    throw std::runtime_error("event failed");
  };
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(d.Directory(), one);  // set by the event itself, not by the browser's answer
  EXPECT_EQ(fx.Calls, QStringList{"box:event failed"});
}

TEST_F(PathDialog, TheDriveTreesFolderDialogIsOne) {
  TImageList images;
  TFormDrives drives(&images);
  auto* browser = drives.findChild<TPathDialog*>("pdAddFolder");
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->Title, "検索するフォルダの追加");
  EXPECT_EQ(browser->RootItem, riMyComputer);
  const QString two = Dir.filePath("one/two");
  browser->OnShow = [&] {
    browser->SetDirectory(two);
    browser->Browser()->accept();
  };
  EXPECT_EQ(drives.pdAddFolder(&drives, "検索するフォルダの追加"), two);
  browser->OnShow = [&] { browser->Browser()->reject(); };
  EXPECT_EQ(drives.pdAddFolder(&drives, "検索するフォルダの追加"), QString());
}

}  // namespace
