#include "app/info.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/drive_lv.h"
#include "app/effects.h"
#include "app/helpfile.h"
#include "app/filedrivers_lv.h"
#include "app/guard.h"
#include "app/mainform.h"
#include "app/flows/settings.h"
#include "recognition/filedrivers.h"

namespace {

QCheckBox* MakeBox(QWidget* Parent, const char* Name, const QString& Caption, const QString& Hint) {
  auto* box = new QCheckBox(Caption, Parent);
  box->setObjectName(QString::fromLatin1(Name));
  if (!Hint.isEmpty()) box->setToolTip(Hint);
  return box;
}

QGroupBox* MakeGroup(QWidget* Parent, const char* Name, const QString& Caption) {
  auto* group = new QGroupBox(Caption, Parent);
  group->setObjectName(QString::fromLatin1(Name));
  new QVBoxLayout(group);
  return group;
}

}  // namespace

TFormOptions::TFormOptions(TFormFileDrivers* FileTypeForm, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      FileTypes(FileTypeForm) {
  setObjectName(QStringLiteral("TFormOptions"));
  setWindowTitle(QStringLiteral("オプション"));
  setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), font().pointSize()));

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));

  // Page 0: the file types.
  auto* page0 = new QWidget;
  auto* l0 = new QVBoxLayout(page0);
  gbFileDriverList = MakeGroup(page0, "gbFileDriverList", QStringLiteral("検索するファイルの種類"));
  gbFileDriverList->layout()->setContentsMargins(4, 4, 4, 4);
  l0->addWidget(gbFileDriverList);

  // Page 1: general.
  auto* page1 = new QWidget;
  auto* l1 = new QVBoxLayout(page1);
  QGroupBox* GroupBox2 = MakeGroup(page1, "GroupBox2", QStringLiteral("起動時"));
  chkWizardonStartup = MakeBox(GroupBox2, "chkWizardonStartup", QStringLiteral("起動時にウィザードを表示する"),
                               QStringLiteral("Salvadex が起動されたときウィザード画面を表示します"));
  chkTips = MakeBox(GroupBox2, "chkTips", QStringLiteral("起動時にヒントを表示する"),
                    QStringLiteral("Salvadex が起動されたときヒントを表示します"));
  GroupBox2->layout()->addWidget(chkWizardonStartup);
  GroupBox2->layout()->addWidget(chkTips);
  QGroupBox* GroupBox1 = MakeGroup(page1, "GroupBox1", QStringLiteral("イベントログ"));
  auto* logRow = new QHBoxLayout;
  cbEventLogging = new QComboBox(GroupBox1);
  cbEventLogging->setObjectName(QStringLiteral("cbEventLogging"));
  cbEventLogging->addItems({QStringLiteral("なし"), QStringLiteral("普通"), QStringLiteral("詳細")});
  cbEventLogging->setToolTip(QStringLiteral("検索中に記録するイベントログのレベルを選択してください"));
  logRow->addWidget(new QLabel(QStringLiteral("イベントログ"), GroupBox1));
  logRow->addWidget(cbEventLogging, 1);
  static_cast<QVBoxLayout*>(GroupBox1->layout())->addLayout(logRow);
  QGroupBox* GroupBox6 = MakeGroup(page1, "GroupBox6", QStringLiteral("プレビュー表示"));
  cbShowProp = MakeBox(GroupBox6, "cbShowProp", QStringLiteral("プレビューにファイルのプロパティを表示する"), {});
  GroupBox6->layout()->addWidget(cbShowProp);
  QGroupBox* GroupBox8 = MakeGroup(page1, "GroupBox8", QStringLiteral("復活"));
  cbUseDirSaving = MakeBox(GroupBox8, "cbUseDirSaving", QStringLiteral("元のフォルダを含めて復活する"), {});
  cbUseDT = MakeBox(GroupBox8, "cbUseDT", QStringLiteral("元のファイルの日付を保持して復活する"), {});
  cbRenameExt = MakeBox(GroupBox8, "cbRenameExt", QStringLiteral("Rename filename to found extension"), {});
  GroupBox8->layout()->addWidget(cbUseDirSaving);
  GroupBox8->layout()->addWidget(cbUseDT);
  GroupBox8->layout()->addWidget(cbRenameExt);
  QGroupBox* GroupBox7 = MakeGroup(page1, "GroupBox7", QStringLiteral("操作"));
  cbQuickStart = MakeBox(GroupBox7, "cbQuickStart", QStringLiteral("検索タブの条件で検索をする"), {});
  GroupBox7->layout()->addWidget(cbQuickStart);
  for (QGroupBox* g : {GroupBox2, GroupBox1, GroupBox6, GroupBox8, GroupBox7}) l1->addWidget(g);
  l1->addStretch(1);

  // Page 2: search.
  auto* page2 = new QWidget;
  auto* l2 = new QVBoxLayout(page2);
  QGroupBox* GroupBox4 = MakeGroup(page2, "GroupBox4", QStringLiteral("削除ファイル"));
  cbDeletedFiles = MakeBox(GroupBox4, "cbDeletedFiles", QStringLiteral("削除ファイルを検索する"),
                           QStringLiteral("ごみ箱を空にした後の削除ファイルなどを検索します"));
  cbDeletedType = MakeBox(GroupBox4, "cbDeletedType", QStringLiteral("削除ファイルを拡張子ごとに分ける"),
                          QStringLiteral("ファイルの種類毎にフォルダ分けして結果を表示します"));
  GroupBox4->layout()->addWidget(cbDeletedFiles);
  GroupBox4->layout()->addWidget(cbDeletedType);
  QGroupBox* GroupBox5 = MakeGroup(page2, "GroupBox5", QStringLiteral("消失ファイル"));
  cbLostFiles = MakeBox(GroupBox5, "cbLostFiles", QStringLiteral("消失ファイルを検索する"),
                        QStringLiteral("消失ファイルとは、ファイルの情報を失ってしまったファイルです"));
  cbDetermineFilesize = MakeBox(
      GroupBox5, "cbDetermineFilesize", QStringLiteral("消失ファイルのサイズを取得する"),
      QStringLiteral("ファイルサイズによって検索が遅くなりますが、ファイルの検索がより正確になります"));
  seMaxFileSize = new QSpinBox(GroupBox5);
  seMaxFileSize->setObjectName(QStringLiteral("seMaxFileSize"));
  seMaxFileSize->setRange(1, 5000);
  seMaxFileSize->setToolTip(QStringLiteral(
      "消失ファイルのサイズを取得しないので、すべてここで設定したサイズで復活されます"));
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(new QLabel(QStringLiteral("ファイルサイズの既定値"), GroupBox5));
  sizeRow->addWidget(seMaxFileSize);
  sizeRow->addWidget(new QLabel(QStringLiteral("MB"), GroupBox5));
  sizeRow->addStretch(1);
  cbSkip = MakeBox(GroupBox5, "cbSkip", QStringLiteral("ファイルの中身を検索しない"),
                   QStringLiteral("消失ファイルが見つかった場合に、ファイルの中身に別のファイルが埋め込まれていないかを検索する処理をスキップします。MP3やMPEGのようなMultimediaファイルを復元するときに使用します"));
  Button1 = new QPushButton(QStringLiteral("既定値に戻す"), GroupBox5);
  Button1->setObjectName(QStringLiteral("Button1"));
  auto* g5 = static_cast<QVBoxLayout*>(GroupBox5->layout());
  g5->addWidget(cbLostFiles);
  g5->addWidget(cbDetermineFilesize);
  g5->addLayout(sizeRow);
  g5->addWidget(cbSkip);
  g5->addWidget(Button1, 0, Qt::AlignRight);
  QGroupBox* GroupBox3 = MakeGroup(page2, "GroupBox3", QStringLiteral("詳細"));
  cbUnallocated = MakeBox(GroupBox3, "cbUnallocated", QStringLiteral("アクティブ/非アクティブ領域を検索する"),
                          QStringLiteral("システム上で、ファイルが存在していないと認識されている領域も検索します"));
  cbPromptforCluster = MakeBox(
      GroupBox3, "cbPromptforCluster", QStringLiteral("クラスタ/セクタの検索開始位置を選択する"),
      QStringLiteral("ドライブに、障害クラスタ/セクタがある場合などに、障害エリアをスキップしたい時に使用します"));
  cbSearchLevel = new QComboBox(GroupBox3);
  cbSearchLevel->setObjectName(QStringLiteral("cbSearchLevel"));
  cbSearchLevel->addItems({QStringLiteral("クラスタレベルの検索(速い)"),
                           QStringLiteral("セクタレベルの検索(遅い)")});
  cbSearchLevel->setToolTip(QStringLiteral(
      "通常はクラスタレベルです。セクタレベルでの検索は、フォーマットしてデータを失ってしまった時に使用してください"));
  auto* levelRow = new QHBoxLayout;
  levelRow->addWidget(new QLabel(QStringLiteral("検索レベル："), GroupBox3));
  levelRow->addWidget(cbSearchLevel, 1);
  cbPhysicalDrive = MakeBox(GroupBox3, "cbPhysicalDrive", QStringLiteral("Allow searching of Physical Drives"), {});
  cbPhysicalDrive->setVisible(false);
  auto* g3 = static_cast<QVBoxLayout*>(GroupBox3->layout());
  g3->addWidget(cbUnallocated);
  g3->addWidget(cbPromptforCluster);
  g3->addLayout(levelRow);
  g3->addWidget(cbPhysicalDrive);
  for (QGroupBox* g : {GroupBox4, GroupBox5, GroupBox3}) l2->addWidget(g);
  l2->addStretch(1);

  PageControl1->addTab(page0, QStringLiteral("ファイルの種類"));
  PageControl1->addTab(page1, QStringLiteral("一般"));
  PageControl1->addTab(page2, QStringLiteral("検索"));
  PageControl1->setCurrentIndex(0);

  btOK = new QPushButton(QStringLiteral("OK(&O)"), this);
  btOK->setObjectName(QStringLiteral("btOK"));
  btOK->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("キャンセル(&C)"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btHelp = new QPushButton(QStringLiteral("ヘルプ(&H)"), this);
  btHelp->setObjectName(QStringLiteral("btHelp"));
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(btOK);
  bottom->addWidget(btCancel);
  bottom->addWidget(btHelp);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1, 1);
  layout->addLayout(bottom);
  resize(420, 520);

  auto bind = [this](QCheckBox* Box, const char* Where, void (TFormOptions::*Handler)()) {
    connect(Box, &QCheckBox::toggled, this,
            [this, Where, Handler] { RunGuarded(Where, [&] { (this->*Handler)(); }, this); });
  };
  bind(cbDeletedFiles, "cbDeletedFilesClick", &TFormOptions::cbDeletedFilesClick);
  bind(cbLostFiles, "cbLostFilesClick", &TFormOptions::cbLostFilesClick);
  bind(cbDetermineFilesize, "cbDetermineFilesizeClick", &TFormOptions::cbDetermineFilesizeClick);
  auto click = [this](QPushButton* Button, const char* Where, void (TFormOptions::*Handler)()) {
    connect(Button, &QPushButton::clicked, this,
            [this, Where, Handler] { RunGuarded(Where, [&] { (this->*Handler)(); }, this); });
  };
  click(btOK, "btOKClick", &TFormOptions::btOKClick);
  click(btCancel, "btCancelClick", &TFormOptions::btCancelClick);
  click(btHelp, "btHelpClick", &TFormOptions::btHelpClick);
  BindHelpKey(this, btHelp);
  click(Button1, "Button1Click", &TFormOptions::Button1Click);
}

void TFormOptions::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (!Event->spontaneous()) RunGuarded("FormShow", [&] { FormShow(); }, this);
}

void TFormOptions::HostFileTypes() {
  if (!FileTypes) return;
  FileTypes->hide();
  FileTypes->setParent(gbFileDriverList, Qt::Widget);
  gbFileDriverList->layout()->addWidget(FileTypes);
  FileTypes->show();
}

void TFormOptions::FormShow() {
  HostFileTypes();
  cbRenameExt->setVisible(false);
  cbEventLogging->setCurrentIndex(Logging <= 2 ? Logging : 1);
  chkWizardonStartup->setChecked(WizardDefault);
  chkTips->setChecked(TipOnStartup);
  cbDetermineFilesize->setChecked(DetermineFilesize);
  cbDeletedFiles->setChecked(DeletedFiles);
  // The skip box is always loaded, whatever DetermineFilesize says: OK writes it back, and a
  // state left over from an earlier showing must not replace the setting.
  cbSkip->setChecked(SkipFilesize);
  seMaxFileSize->setValue(DefaultFileSize);
  cbSkip->setEnabled(cbDetermineFilesize->isChecked());
  seMaxFileSize->setEnabled(!cbDetermineFilesize->isChecked());
  cbDeletedType->setChecked(FindDeletedType);
  cbSearchLevel->setCurrentIndex(Level <= 1 ? Level : 0);
  cbUnallocated->setChecked(!Unallocated);
  cbLostFiles->setChecked(LostFiles);
  cbPromptforCluster->setChecked(PromptforStart);
  cbShowProp->setChecked(ShowProp);
  cbQuickStart->setChecked(QuickStart);
  cbUseDirSaving->setChecked(SaveDirectories);
  cbUseDT->setChecked(SaveDateTimes);
  cbPhysicalDrive->setChecked(AllowPhysicalDrives);
  cbRenameExt->setChecked(RenameExtension);
  cbDeletedFilesClick();
  cbLostFilesClick();
}

void TFormOptions::cbDeletedFilesClick() { cbDeletedType->setEnabled(cbDeletedFiles->isChecked()); }

void TFormOptions::cbLostFilesClick() {
  if (cbLostFiles->isChecked()) {
    cbDetermineFilesize->setEnabled(true);
    cbDetermineFilesizeClick();
  } else {
    cbDetermineFilesize->setEnabled(false);
    seMaxFileSize->setEnabled(false);
    cbSkip->setEnabled(false);
  }
}

void TFormOptions::cbDetermineFilesizeClick() {
  cbSkip->setEnabled(cbDetermineFilesize->isChecked());
  seMaxFileSize->setEnabled(!cbDetermineFilesize->isChecked());
}

void TFormOptions::btOKClick() {
  Logging = static_cast<uint8_t>(std::max(0, cbEventLogging->currentIndex()));
  WizardDefault = chkWizardonStartup->isChecked();
  TipOnStartup = chkTips->isChecked();
  DetermineFilesize = cbDetermineFilesize->isChecked();
  DeletedFiles = cbDeletedFiles->isChecked();
  SkipFilesize = cbSkip->isChecked();
  DefaultFileSize = seMaxFileSize->value();
  FindDeletedType = cbDeletedType->isChecked();
  Level = static_cast<uint8_t>(std::max(0, cbSearchLevel->currentIndex()));
  Unallocated = !cbUnallocated->isChecked();
  LostFiles = cbLostFiles->isChecked();
  PromptforStart = cbPromptforCluster->isChecked();
  ShowProp = cbShowProp->isChecked();
  QuickStart = cbQuickStart->isChecked();
  SaveDirectories = cbUseDirSaving->isChecked();
  SaveDateTimes = cbUseDT->isChecked();
  AllowPhysicalDrives = cbPhysicalDrive->isChecked();
  RenameExtension = cbRenameExt->isChecked();
  SaveFileTypes();
  accept();
}

void TFormOptions::btCancelClick() { reject(); }

void TFormOptions::btHelpClick() {
  ShowHelpContext(this, HelpContext);
}

void TFormOptions::Button1Click() {
  cbDetermineFilesize->setChecked(true);
  cbDeletedFiles->setChecked(true);
  if (cbDetermineFilesize->isChecked()) cbSkip->setChecked(false);
  seMaxFileSize->setValue(1);
  cbSkip->setEnabled(cbDetermineFilesize->isChecked() && cbDetermineFilesize->isEnabled());
  seMaxFileSize->setEnabled(!cbDetermineFilesize->isChecked());
  cbDeletedType->setChecked(true);
  cbSearchLevel->setCurrentIndex(0);
  cbUnallocated->setChecked(false);
  cbLostFiles->setChecked(false);
  cbPromptforCluster->setChecked(false);
}

void TFormOptions::SaveFileTypes() {
  if (!FileTypes || !FileTypes->Registry()) return;
  TFileDrivers& drivers = *FileTypes->Registry();
  for (int32_t i = 1; i <= drivers.Count(); ++i) {
    TFileDriver* d = drivers.Driver(i);
    if (!d) continue;
    if (FileTypes->DriverChecked(i))
      d->Info.Selected = true;
    else if (d->Category != dcSystem)
      d->Info.Selected = false;
    for (int32_t j = 1; j <= d->SubDriverCount(); ++j)
      d->SubDriver(j)->Info.Selected = FileTypes->SubDriverChecked(i, j);
  }
}
