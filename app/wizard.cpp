#include "app/wizard.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/drive_lv.h"
#include "app/effects.h"
#include "app/helpfile.h"
#include "app/filedrivers_lv.h"
#include "app/guard.h"
#include "app/info.h"
#include "app/linklabel.h"
#include "app/mainform.h"
#include "app/flows/settings.h"
#include "app/wizardnotebook.h"
#include "volume/host.h"

const char* const TFormWizard::SupportPage = "https://quorvane.example/recovery/support/";

namespace {

class TDrivesPage : public TDrivePage {
public:
  explicit TDrivesPage(TFormDrives& Form) : F(Form) {}
  QWidget* Form() override { return &F; }
  void ScanDrives() override { F.ScanDrives(); }
  bool AnySelected() override { return F.AnySelected(); }
  bool DrivesSelected() override { return F.DrivesSelected(); }

private:
  TFormDrives& F;
};

QLabel* Heading(const QString& Text, QWidget* Parent) {
  auto* label = new QLabel(Text, Parent);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  return label;
}

// The side picture: a quiet gradient with a disk on it.
QPixmap SidePicture() {
  QPixmap picture(120, 300);
  QPainter p(&picture);
  QLinearGradient g(0, 0, 0, 300);
  g.setColorAt(0, QColor(0x1f, 0x3a, 0x6e));
  g.setColorAt(1, QColor(0x9c, 0xb8, 0xe0));
  p.fillRect(picture.rect(), g);
  // A disk platter with its head.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255, 200), 2));
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawEllipse(QPoint(60, 72), 34, 34);
  p.drawEllipse(QPoint(60, 72), 6, 6);
  p.drawLine(QPoint(88, 40), QPoint(66, 66));
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(18);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 116, 120, 30), Qt::AlignCenter, QStringLiteral("Salvadex"));
  return picture;
}

}  // namespace

std::unique_ptr<TDrivePage> DrivePageOf(TFormDrives& Form) {
  return std::make_unique<TDrivesPage>(Form);
}

QString TFormWizard::Description(TScanKind Kind) {
  switch (Kind) {
    case skFast:
      return QStringLiteral(
          R"T(<BR><IND x="10">以下を検索します:<BR><UL><IND x="10"><LI>最近削除したファイル<BR><IND x="10"><LI>最近削除したフォルダ<BR><IND x="10"><LI>一時ファイル<BR></UL><BR><IND x="10">この検索は検索にかかる時間が<BR><IND x="10">短いと言う利点があります。)T");
    case skComplete:
      return QStringLiteral(
          R"T(<BR><IND x="10">以下を検索します:<BR><UL><IND x="10"><LI>最近削除したファイル<BR><IND x="10"><LI>最近削除したフォルダ<BR><IND x="10"><LI>一時ファイル<BR><IND x="10"><LI>ハードディスクドライブの<BR><IND x="10">全クラスタ検索</UL><BR><IND x="10">この検索は少々時間がかかります。<BR><IND x="10">しかしディスク全体の詳細な検索を<BR><IND x="10">行うことにより"高速スキャン"よりも<BR><IND x="10">より多くのファイルを復活できる<BR><IND x="10">可能性があります。)T");
    case skFormat:
      return QStringLiteral(
          R"T(<BR><IND x="10">誤ってフォーマットした<BR><IND x="10">パーティションのファイルを<BR><IND x="10">検索するには、ハードディスクを<BR><IND x="10">すべてのセクタレベルで検索して<BR><IND x="10">ください。<BR><BR><IND x="10">この検索は長くなります。)T");
    case skManual:
      return QStringLiteral(R"T(<BR><IND x="10">手動でオプションをセットします。<BR>)T");
  }
  return {};
}

QString TFormWizard::RenderDescription(const QString& Tagged) {
  // IND x="n" indents by n pixels: about one blank for every five.
  static const QRegularExpression ind(QStringLiteral(R"RE(<IND\s+x\s*=\s*"(\d+)"\s*>)RE"),
                                      QRegularExpression::CaseInsensitiveOption);
  QString html;
  qsizetype last = 0;
  for (auto it = ind.globalMatch(Tagged); it.hasNext();) {
    QRegularExpressionMatch m = it.next();
    html += Tagged.mid(last, m.capturedStart() - last);
    int blanks = std::clamp(m.captured(1).toInt() / 5, 0, 40);
    for (int i = 0; i < blanks; ++i) html += QStringLiteral("&nbsp;");
    last = m.capturedEnd();
  }
  html += Tagged.mid(last);
  return QStringLiteral("<html><body>") + html + QStringLiteral("</body></html>");
}

TFormWizard::TFormWizard(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("TFormWizard"));
  setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), font().pointSize()));

  auto* sidePanel = new QFrame(this);
  sidePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* sideLayout = new QVBoxLayout(sidePanel);
  sideLayout->setContentsMargins(1, 1, 1, 1);
  Image1 = new QLabel(sidePanel);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(SidePicture());
  Image1->setScaledContents(true);
  Image1->setFixedWidth(120);
  sideLayout->addWidget(Image1);

  WizardNotebook1 = new TWizardNotebook(this);

  // Page 0: the kind of scan.
  auto* page0 = new QWidget;
  page0->setObjectName(QStringLiteral("スタートセッティング"));
  auto* l0 = new QVBoxLayout(page0);
  l0->addWidget(Heading(QStringLiteral("検索の種類を選択してください"), page0));
  auto* kinds = new QHBoxLayout;
  auto* buttons = new QVBoxLayout;
  KindGroup = new QButtonGroup(this);
  KindGroup->setExclusive(true);
  auto kindButton = [&](const char* Name, const QString& Caption, QFrame*& Marker,
                        const char* MarkerName, TScanKind Kind) {
    auto* row = new QHBoxLayout;
    Marker = new QFrame(page0);
    Marker->setObjectName(QString::fromLatin1(MarkerName));
    Marker->setFrameStyle(QFrame::VLine | QFrame::Plain);
    Marker->setLineWidth(3);
    Marker->setFixedWidth(6);
    auto* b = new QToolButton(page0);
    b->setObjectName(QString::fromLatin1(Name));
    b->setText(Caption);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumWidth(170);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    KindGroup->addButton(b, Kind);
    row->addWidget(Marker);
    row->addWidget(b, 1);
    buttons->addLayout(row);
    return b;
  };
  btnFast = kindButton("btnFast", QStringLiteral("高速スキャン"), bvlFast, "bvlFast", skFast);
  btnComplete = kindButton("btnComplete", QStringLiteral("完全スキャン"), bvlComplete,
                           "bvlComplete", skComplete);
  btnFormat = kindButton("btnFormat", QStringLiteral("セクタスキャン"), bvlFormat, "bvlFormat", skFormat);
  btnAdvanced = kindButton("btnAdvanced", QStringLiteral("オプションを手動設定する"), bvlAdvanced,
                           "bvlAdvanced", skManual);
  btnFast->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
  btnComplete->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
  btnFormat->setIcon(style()->standardIcon(QStyle::SP_DriveFDIcon));
  btnAdvanced->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  btnFast->setChecked(true);
  buttons->addStretch(1);
  htmlText = new QLabel(page0);
  htmlText->setObjectName(QStringLiteral("htmlText"));
  htmlText->setTextFormat(Qt::RichText);
  htmlText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  htmlText->setFrameStyle(QFrame::Box | QFrame::Plain);
  htmlText->setAutoFillBackground(true);
  QPalette white = htmlText->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  htmlText->setPalette(white);
  htmlText->setMinimumWidth(230);
  kinds->addLayout(buttons);
  kinds->addWidget(htmlText, 1);
  l0->addLayout(kinds, 1);

  // Page 1: drives and folders.
  auto* page1 = new QWidget;
  page1->setObjectName(QStringLiteral("検索"));
  auto* l1 = new QVBoxLayout(page1);
  l1->addWidget(Heading(QStringLiteral("検索するドライブおよびフォルダを選択してください"), page1));
  WizPanelDrives = new QWidget(page1);
  WizPanelDrives->setObjectName(QStringLiteral("WizPanelDrives"));
  (new QVBoxLayout(WizPanelDrives))->setContentsMargins(0, 0, 0, 0);
  l1->addWidget(WizPanelDrives, 1);

  // Page 2: file types.
  auto* page2 = new QWidget;
  page2->setObjectName(QStringLiteral("検索オプション"));
  auto* l2 = new QVBoxLayout(page2);
  l2->addWidget(Heading(QStringLiteral("復活したいファイルの種類を選択してください"), page2));
  WizPanelFileTypes = new QWidget(page2);
  WizPanelFileTypes->setObjectName(QStringLiteral("WizPanelFileTypes"));
  (new QVBoxLayout(WizPanelFileTypes))->setContentsMargins(0, 0, 0, 0);
  l2->addWidget(WizPanelFileTypes, 1);

  WizardNotebook1->addWidget(page0);
  WizardNotebook1->addWidget(page1);
  WizardNotebook1->addWidget(page2);

  Label24 = new QLabel(QStringLiteral("サポートページ"), this);
  Label24->setObjectName(QStringLiteral("Label24"));
  Label24->setToolTip(QStringLiteral("Salvadex のホームページ"));
  LinkLabel2 = new TLinkLabel(this);
  LinkLabel2->setObjectName(QStringLiteral("LinkLabel2"));
  LinkLabel2->SetHyperLink(QString::fromLatin1(SupportPage));
  LinkLabel2->setToolTip(QStringLiteral("Salvadex のホームページ"));
  chkWizardOnStartup = new QCheckBox(QStringLiteral("起動時にウィザードを表示する"), this);
  chkWizardOnStartup->setObjectName(QStringLiteral("chkWizardOnStartup"));
  chkWizardOnStartup->setToolTip(QStringLiteral("Salvadex起動時にウィザードを表示する"));

  auto makeButton = [this](const char* Name, const QString& Caption, const QString& Hint) {
    auto* b = new QPushButton(Caption, this);
    b->setObjectName(QString::fromLatin1(Name));
    b->setToolTip(Hint);
    b->setAutoDefault(false);
    return b;
  };
  btHelp = makeButton("btHelp", QStringLiteral("ヘルプ(&H)"), QStringLiteral("ヘルプを表示します"));
  btBack = makeButton("btBack", QStringLiteral("< 戻る(&B)"), QStringLiteral("前の画面へ"));
  btNext = makeButton("btNext", QString::fromUtf8(WizardNextCaption), QStringLiteral("次の画面へ"));
  btNext->setDefault(true);
  btClose = makeButton("btClose", QStringLiteral("キャンセル(&C)"),
                       QStringLiteral("ウィザードを終了します"));

  auto* top = new QHBoxLayout;
  top->addWidget(sidePanel);
  top->addWidget(WizardNotebook1, 1);
  auto* linkRow = new QHBoxLayout;
  linkRow->addWidget(Label24);
  linkRow->addWidget(LinkLabel2);
  linkRow->addStretch(1);
  linkRow->addWidget(chkWizardOnStartup);
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(btHelp);
  buttonRow->addStretch(1);
  buttonRow->addWidget(btBack);
  buttonRow->addWidget(btNext);
  buttonRow->addSpacing(8);
  buttonRow->addWidget(btClose);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(linkRow);
  layout->addWidget(line);
  layout->addLayout(buttonRow);
  resize(620, 420);

  // Actions of the scan kinds.
  auto makeAction = [this](const char* Name, void (TFormWizard::*Handler)()) {
    auto* a = new QAction(QString::fromLatin1(Name), this);
    a->setObjectName(QString::fromLatin1(Name));
    connect(a, &QAction::triggered, this,
            [this, Name, Handler] { RunGuarded(Name, [&] { (this->*Handler)(); }, this); });
    return a;
  };
  actSetFast = makeAction("actSetFast", &TFormWizard::actSetFastExecute);
  actSetComplete = makeAction("actSetComplete", &TFormWizard::actSetCompleteExecute);
  actSetFormat = makeAction("actSetFormat", &TFormWizard::actSetFormatExecute);
  actSetManual = makeAction("actSetManual", &TFormWizard::actSetManualExecute);

  auto onClick = [this](QAbstractButton* Button, const char* Where, void (TFormWizard::*Handler)()) {
    connect(Button, &QAbstractButton::clicked, this,
            [this, Where, Handler] { RunGuarded(Where, [&] { (this->*Handler)(); }, this); });
  };
  onClick(btnFast, "btnFastClick", &TFormWizard::btnFastClick);
  onClick(btnComplete, "btnCompleteClick", &TFormWizard::btnCompleteClick);
  onClick(btnFormat, "btnFormatClick", &TFormWizard::btnFormatClick);
  onClick(btnAdvanced, "btnAdvancedClick", &TFormWizard::btnAdvancedClick);
  onClick(btHelp, "btHelpClick", &TFormWizard::btHelpClick);
  BindHelpKey(this, btHelp);
  onClick(btClose, "btCloseClick", &TFormWizard::btCloseClick);
  connect(chkWizardOnStartup, &QCheckBox::toggled, this, [this] {
    RunGuarded("chkWizardOnStartupClick", [&] { chkWizardOnStartupClick(); }, this);
  });

  // The notebook drives Back and Next.
  WizardNotebook1->SetBtnNext(btNext);
  WizardNotebook1->SetBtnBack(btBack);
  connect(WizardNotebook1, &TWizardNotebook::PageChanged, this, [this] {
    RunGuarded("WizardNotebook1PageChanged", [&] { WizardNotebook1PageChanged(); }, this);
  });
  connect(WizardNotebook1, &TWizardNotebook::ButtonNextClick, this,
          [this](QObject* Sender, bool FinalState) {
            RunGuarded("WizardNotebook1ButtonNextClick",
                       [&] { WizardNotebook1ButtonNextClick(Sender, FinalState); }, this);
          });
  connect(WizardNotebook1, &TWizardNotebook::ButtonBackClick, this, [this](QObject* Sender) {
    RunGuarded("WizardNotebook1ButtonBackClick",
               [&] { WizardNotebook1ButtonBackClick(Sender); }, this);
  });

  // The description box is as tall as the longest text, so the dialog keeps its size.
  int tallest = 0;
  for (TScanKind kind : {skFast, skComplete, skFormat, skManual}) {
    htmlText->setText(RenderDescription(Description(kind)));
    tallest = std::max(tallest, htmlText->sizeHint().height());
  }
  htmlText->setMinimumHeight(tallest);
  ShowKind(bvlFast, skFast, false);
}

// The hosted forms go with whichever window holds them when the program ends.
TFormWizard::~TFormWizard() = default;

void TFormWizard::SetDrivePage(std::unique_ptr<TDrivePage> Page) { Drives = std::move(Page); }

void TFormWizard::SetDrives(TFormDrives* Form) {
  if (!Form) {
    Drives.reset();
    return;
  }
  Drives = DrivePageOf(*Form);
  Form->WizSetupButtons = [this] { WizSetupButtons(); };
}

void TFormWizard::SetFileTypes(TFormFileDrivers* Form) {
  if (FileTypes) disconnect(FileTypes, nullptr, this, nullptr);
  FileTypes = Form;
  if (FileTypes)
    connect(FileTypes, &TFormFileDrivers::CheckChanged, this, [this] {
      RunGuarded("WizSetupButtons", [&] { WizSetupButtons(); }, this);
    });
}

// ---------------------------------------------------------------------------------------------
// Showing

void TFormWizard::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (!Event->spontaneous()) RunGuarded("FormShow", [&] { FormShow(); }, this);
}

void TFormWizard::FormShow() {
  // The address carries its scheme already: the label opens it unchanged.
  LinkLabel2->LinkType = ltNone;
  chkWizardOnStartup->setChecked(WizardDefault);
  DrivesChosen = Drives && Drives->AnySelected();
  TypesChosen = FileTypes && FileTypes->AnySelected();
  LastPageIndex = 0;
  Saving = false;
  {
    // FormShow places the notebook itself: no page-change handling here.
    QSignalBlocker quiet(WizardNotebook1);
    if (QuickStart) {
      if (!RebuildDrives()) return;
      WizardNotebook1->setCurrentIndex(1);
      btNext->setText(QString::fromUtf8(WizardStartCaption));
      WizardNotebook1->SetActivePage(1);
    } else {
      WizardNotebook1->setCurrentIndex(0);
      WizardNotebook1->SetActivePage(0);
    }
    // Where the notebook now stands counts as the last page shown: with QuickStart the drive
    // tree has just been rebuilt, and leaving page 1 asks about drives as usual.
    LastPageIndex = WizardNotebook1->PageIndex();
  }
  HostDrives();
  HostFileTypes();
  PumpMessagesNow();
  WizSetupButtons();
}

void TFormWizard::Host(QWidget* Form, QWidget* Panel) {
  if (!Form) return;
  Form->hide();
  Form->setParent(Panel, Qt::Widget);
  Panel->layout()->addWidget(Form);
  Form->show();
}

void TFormWizard::HostDrives() { Host(Drives ? Drives->Form() : nullptr, WizPanelDrives); }

void TFormWizard::HostFileTypes() { Host(FileTypes, WizPanelFileTypes); }

void TFormWizard::changeEvent(QEvent* Event) {
  QDialog::changeEvent(Event);
  if (Event->type() == QEvent::ActivationChange && isActiveWindow())
    RunGuarded("FormActivate", [&] { FormActivate(); }, this);
}

void TFormWizard::FormActivate() {
  // The tip of the day comes once per run; over the wizard when the wizard comes first.
  if (TipsShown || !TipOnStartup || !Main || !Main->Tips1) return;
  TipsShown = true;
  Main->Tips1->CurrentTip = CurrentTip;
  Main->Tips1->Execute();
  TipOnStartup = Main->Tips1->ShowOnStartup;
}

// ---------------------------------------------------------------------------------------------
// Pages and buttons

TScanKind TFormWizard::ScanKind() const {
  int id = KindGroup->checkedId();
  return id < 0 ? skFast : static_cast<TScanKind>(id);
}

void TFormWizard::ChooseScanKind(TScanKind Kind) {
  if (QAbstractButton* b = KindGroup->button(Kind)) b->click();
}

void TFormWizard::WizSetupButtons() {
  switch (WizardNotebook1->PageIndex()) {
    case 0:
      switch (ScanKind()) {
        case skFast: actSetFast->trigger(); break;
        case skComplete: actSetComplete->trigger(); break;
        case skFormat: actSetFormat->trigger(); break;
        case skManual: actSetManual->trigger(); break;
      }
      btNext->setEnabled(true);
      break;
    case 1: btNext->setEnabled(DrivesChosen); break;
    case 2: btNext->setEnabled(TypesChosen); break;
    default: break;
  }
  PumpMessages();
}

void TFormWizard::ShowKind(QFrame* Marker, TScanKind Kind, bool SectorScan) {
  for (QFrame* m : {bvlFast, bvlComplete, bvlFormat, bvlAdvanced}) m->setVisible(m == Marker);
  htmlText->setText(RenderDescription(Description(Kind)));
  SectorScanMode = SectorScan;
}

void TFormWizard::actSetFastExecute() { ShowKind(bvlFast, skFast, false); }
void TFormWizard::actSetCompleteExecute() { ShowKind(bvlComplete, skComplete, false); }
void TFormWizard::actSetFormatExecute() { ShowKind(bvlFormat, skFormat, true); }
void TFormWizard::actSetManualExecute() { ShowKind(bvlAdvanced, skManual, false); }

void TFormWizard::btnFastClick() { actSetFast->trigger(); }
void TFormWizard::btnCompleteClick() { actSetComplete->trigger(); }
void TFormWizard::btnFormatClick() { actSetFormat->trigger(); }

void TFormWizard::btnAdvancedClick() {
  actSetManual->trigger();
  if (!Options) return;
  Options->PageControl1->setCurrentIndex(2);
  Options->exec();
}

void TFormWizard::ApplyPresets() {
  const TScanKind kind = ScanKind();
  if (kind == skManual) return;
  SkipFilesize = false;
  DetermineFilesize = true;
  FindDeletedType = true;
  Level = 0;
  Unallocated = true;
  DeletedFiles = true;
  LostFiles = false;
  SectorScanMode = false;
  if (kind == skComplete) LostFiles = true;
  if (kind == skFormat) {
    SectorScanMode = true;
    DeletedFiles = false;
    Level = 1;
    LostFiles = true;
  }
}

void TFormWizard::WizardNotebook1PageChanged() {
  SearchAborted = false;
  const int page = WizardNotebook1->PageIndex();
  if (page == 1 && LastPageIndex == 0) {
    if (!RebuildDrives()) return;
    if (!QuickStart) ApplyPresets();
  }
  if (page == 2 && LastPageIndex == 1) {
    HostFileTypes();
    if (!Drives || !Drives->DrivesSelected()) {
      int answer = Effects().MessageBox(
          this, QStringLiteral("検索するドライブを選択していません。よろしいでしょうか？"),
          windowTitle(), MB_YESNOCANCEL | MB_ICONWARNING);
      if (answer != IDYES) WizardNotebook1->setCurrentIndex(1);
    }
  }
  WizSetupButtons();
  LastPageIndex = WizardNotebook1->PageIndex();
}

void TFormWizard::WizardNotebook1ButtonNextClick(QObject*, bool FinalState) {
  // With QuickStart the first Next finishes, but only once the notebook stands on the last
  // page: a No or Cancel to the no-drive question has sent it back, and then nothing starts.
  const bool quickFinish =
      QuickStart && WizardNotebook1->PageIndex() == WizardNotebook1->PageCount() - 1;
  if (FinalState || quickFinish) Finish();
}

bool TFormWizard::RebuildDrives() {
  if (!Drives) return true;
  const bool next = btNext->isEnabled(), back = btBack->isEnabled();
  btNext->setEnabled(false);
  btBack->setEnabled(false);
  CancelledWhileRebuilding = false;
  Rebuilding = true;
  {
    TOnExit done([&] { Rebuilding = false; });
    Drives->ScanDrives();
  }
  if (CancelledWhileRebuilding) return false;
  btNext->setEnabled(next);
  btBack->setEnabled(back);
  return true;
}

void TFormWizard::Finish() {
  btNext->setEnabled(false);
  btBack->setEnabled(false);
  if (Options) Options->SaveFileTypes();
  accept();
}

void TFormWizard::WizardNotebook1ButtonBackClick(QObject*) { WizSetupButtons(); }

void TFormWizard::btCloseClick() {
  if (Rebuilding) CancelledWhileRebuilding = true;
  if (Main)
    Main->actAbortExecute();
  else {
    SearchAborted = true;
    Searching = false;
    Saving = false;
  }
  QDialog::reject();
}

void TFormWizard::reject() { RunGuarded("btCloseClick", [&] { btCloseClick(); }, this); }

void TFormWizard::btHelpClick() {
  int context = HelpContextOther;
  if (WizardNotebook1->PageIndex() == 1) context = HelpContextDrives;
  if (WizardNotebook1->PageIndex() == 2) context = HelpContextFileTypes;
  ShowHelpContext(this, context);
}

void TFormWizard::chkWizardOnStartupClick() { WizardDefault = chkWizardOnStartup->isChecked(); }
