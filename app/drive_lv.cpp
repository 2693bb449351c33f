#include "app/drive_lv.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/effects.h"
#include "app/pathdialog.h"
#include "app/guard.h"
#include "app/images.h"
#include "app/mainform.h"
#include "app/flows/settings.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "volume/logical.h"

bool DrivesChosen = false;
bool AllowPhysicalDrives = false;

namespace {

// A node of the tree with its record.
class TDriveItem : public QTreeWidgetItem {
public:
  explicit TDriveItem(const TDriveData& Data) : QTreeWidgetItem(UserType), Data(Data) {
    setText(0, QString::fromStdString(Data.Text));
  }
  TDriveData Data;
};

TDriveCheck ToCheck(Qt::CheckState State) {
  switch (State) {
    case Qt::Checked: return dcChecked;
    case Qt::PartiallyChecked: return dcMixed;
    default: return dcUnchecked;
  }
}

bool HasCheckBox(const QTreeWidgetItem* Node) { return !Node->data(0, Qt::CheckStateRole).isNull(); }

// Images of drive entries by drive type.
int32_t DriveImage(uint8_t DriveType, char Letter, bool Physical) {
  switch (DriveType) {
    case DRIVE_REMOVABLE:
      if (Physical) return 1;
      return (Letter == 'A' || Letter == 'B') ? 1 : 14;
    case DRIVE_CDROM: return 4;
    default: return 2;
  }
}

}  // namespace

QString DriveSizeText(int64_t Bytes) {
  // A fixed format: a point before two decimals and no group separator, whatever the locale.
  double mb = static_cast<double>(Bytes) / 1024.0 / 1024.0;
  if (mb >= 1024.0) return QStringLiteral("  ") + QString::number(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
  return QStringLiteral("  ") + QString::number(mb, 'f', 2) + QStringLiteral(" MB");
}

// ---------------------------------------------------------------------------------------------

TFormScanning::TFormScanning(QWidget* Owner)
    : QWidget(Owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("TFormScanning"));
  Label1 = new QLabel(QStringLiteral("Scanning Drives..."), this);
  QFont f = Label1->font();
  f.setBold(true);
  f.setPixelSize(13);
  Label1->setFont(f);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->addWidget(Label1);
  adjustSize();
  if (Owner && Owner->isVisible()) {
    QPoint centre = Owner->mapToGlobal(Owner->rect().center());
    move(centre - QPoint(width() / 2, height() / 2));
  }
}

// ---------------------------------------------------------------------------------------------

TFormDrives::TFormDrives(const TImageList* ImageList, QWidget* Parent)
    : QWidget(Parent), Images(ImageList) {
  setObjectName(QStringLiteral("TFormDrives"));
  vstDrives = new QTreeWidget(this);
  vstDrives->setObjectName(QStringLiteral("vstDrives"));
  vstDrives->setToolTip(QStringLiteral("検索するドライブとフォルダを選択してください"));
  vstDrives->setColumnCount(1);
  vstDrives->setHeaderLabels({QStringLiteral("検索するドライブとフォルダ")});
  vstDrives->setColumnWidth(0, 229);
  vstDrives->setRootIsDecorated(true);
  vstDrives->setExpandsOnDoubleClick(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(vstDrives);

  // The folder browser keeps the last folder chosen, which it preselects next time.
  auto* browser = new TPathDialog(this);
  browser->setObjectName(QStringLiteral("pdAddFolder"));
  browser->Title = QStringLiteral("検索するフォルダの追加");
  pdAddFolder = [browser](QWidget*, const QString& Caption) {
    browser->Title = Caption;
    return browser->Execute() ? browser->Directory() : QString();
  };

  // FormCreate: the three roots.
  ++Updating;
  MakeRoot(dkDrivesRoot, QStringLiteral("ドライブの検索（削除ファイルや消失ファイル）"), 0, true);
  MakeRoot(dkFoldersRoot, QStringLiteral("検索するフォルダ(既存のファイル)"), 10, true);
  MakeRoot(dkAddFolder,
           QStringLiteral("[ 検索するフォルダを追加するにはここをダブルクリックしてください... ]"), -1,
           false);
  RefreshRootCheckable();
  --Updating;

  connect(vstDrives, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int) {
    if (Updating) return;
    RunGuarded("vstDrivesChecked", [&] {
      // A refused check (an empty root) goes back at once.
      if (!vstDrivesChecking(Item) && Item->checkState(0) != Qt::Unchecked) {
        ++Updating;
        Item->setCheckState(0, Qt::Unchecked);
        --Updating;
      }
      vstDrivesChecked();
    }, this);
  });
  connect(vstDrives, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item, int) {
    RunGuarded("vstDrivesDblClick", [&] {
      vstDrives->setCurrentItem(Item);
      if (Item && Item->childCount() > 0) Item->setExpanded(!Item->isExpanded());
      vstDrivesDblClick();
    }, this);
  });
}

TFormDrives::~TFormDrives() = default;

QTreeWidgetItem* TFormDrives::MakeRoot(uint8_t Kind, const QString& Caption, int32_t Image,
                                       bool Checkable) {
  TDriveData d;
  d.IsItem = false;
  d.Kind = Kind;
  d.Text = Caption.toStdString();
  d.FileSystemType = Kind == dkDrivesRoot ? 0 : FolderFileSystemType;
  d.ImageIndex = Image;
  auto* item = new TDriveItem(d);
  if (Checkable) {
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    item->setCheckState(0, Qt::Unchecked);
  } else {
    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
  }
  SetIcon(item, Image);
  vstDrives->addTopLevelItem(item);
  return item;
}

void TFormDrives::SetIcon(QTreeWidgetItem* Node, int32_t Image) {
  if (Images && Image >= 0) Node->setIcon(0, Images->Icon(Image));
}

QTreeWidgetItem* TFormDrives::Root(int Index) const {
  return Index >= 0 && Index < vstDrives->topLevelItemCount() ? vstDrives->topLevelItem(Index)
                                                               : nullptr;
}

TDriveData* TFormDrives::DataOf(QTreeWidgetItem* Node) const {
  auto* item = dynamic_cast<TDriveItem*>(Node);
  return item ? &item->Data : nullptr;
}

QTreeWidgetItem* TFormDrives::AddEntry(QTreeWidgetItem* Parent, const TDriveData& Data) {
  auto* item = new TDriveItem(Data);
  item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
  SetIcon(item, Data.ImageIndex);
  ++Updating;
  item->setCheckState(0, Qt::Unchecked);
  Parent->addChild(item);
  --Updating;
  return item;
}

// A root without entries has no box to check; one with entries follows them.
void TFormDrives::RefreshRootCheckable() {
  ++Updating;
  for (int i = 0; i < 2; ++i) {
    QTreeWidgetItem* r = Root(i);
    if (!r) continue;
    if (r->childCount() == 0) r->setCheckState(0, Qt::Unchecked);
  }
  --Updating;
}

void TFormDrives::ClearDrives() {
  if (QTreeWidgetItem* r = Root(0)) {
    ++Updating;
    qDeleteAll(r->takeChildren());
    --Updating;
  }
  RefreshRootCheckable();
}

void TFormDrives::ClearFolders() {
  if (QTreeWidgetItem* r = Root(1)) {
    ++Updating;
    qDeleteAll(r->takeChildren());
    --Updating;
  }
  RefreshRootCheckable();
}

void TFormDrives::AddDrive(const std::string& Name, bool Physical) {
  TLogicalDisk disk;
  disk.Open(Name);
  const uint8_t type = disk.DriveType;
  if (type != dtRemovable && type != dtFixed && type != dtCDROM) return;
  uint8_t imageType = type;
  if (Physical) {
    uint8_t t = GetDriveType(Name);
    if (t == DRIVE_REMOVABLE || t == DRIVE_CDROM) imageType = t;
  }
  TDriveData d;
  d.IsItem = true;
  d.Kind = dkDrive;
  QString label = QString::fromStdString(AnsiToUtf8(disk.VolumeLabel));
  if (label.isEmpty()) label = QStringLiteral("{ ラベルはありません }  ");
  d.Text = (QString::fromStdString(disk.Drive) + QLatin1Char(' ') + label + DriveSizeText(disk.DiskSize))
               .toStdString();
  d.Letter = Name;
  d.ImageIndex = DriveImage(imageType, Name.empty() ? 0 : Name[0], Physical);
  d.FileSystemType = disk.FileSystemType;
  AddEntry(Root(0), d);
}

void TFormDrives::ScanDrives() {
  auto* notice = new TFormScanning(this);
  notice->show();
  ClearDrives();
  ClearFolders();
  FoldersShown = false;
  PumpMessagesNow();

  ++Updating;
  vstDrives->setUpdatesEnabled(false);
  for (char c = 'A'; c <= 'Z'; ++c) {
    AddDrive(std::string(1, c), false);
    PumpMessages();
  }
  if (AllowPhysicalDrives || SectorScanMode) {
    for (char c = '0'; c <= '9'; ++c) {
      AddDrive(std::string(1, c), true);
      PumpMessages();
    }
  }
  vstDrives->expandAll();
  vstDrives->setUpdatesEnabled(true);
  --Updating;
  RefreshRootCheckable();

  if (SectorScanMode) {
    ++Updating;
    for (int i = 0; i < 2; ++i)
      if (QTreeWidgetItem* r = Root(i)) {
        for (int j = 0; j < r->childCount(); ++j) r->child(j)->setCheckState(0, Qt::Unchecked);
        if (r->childCount() == 0) r->setCheckState(0, Qt::Unchecked);
      }
    --Updating;
  } else {
    if (!RecycleFolder.isEmpty()) AddFolder(RecycleFolder, 16);
    if (!TempFolder.isEmpty()) AddFolder(TempFolder, 9);
    if (!DocumentsFolder.isEmpty()) AddFolder(DocumentsFolder, 9);
    QStringList stored = SearchFolders;
    stored.sort();
    for (const QString& f : stored)
      if (!f.isEmpty()) AddFolder(f, 8);
    FoldersShown = true;
  }
  vstDrives->expandAll();
  DrivesChosen = AnySelected();
  notice->hide();
  delete notice;
}

void TFormDrives::AddFolder(const QString& Path, int32_t ImageIndex) {
  if (Path.isEmpty()) return;
  QString path = Path;
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  if (QTreeWidgetItem* r = Root(1)) {
    TDriveData d;
    d.IsItem = true;
    d.Kind = dkFolder;
    d.Text = path.toStdString();
    d.ImageIndex = ImageIndex;
    d.FileSystemType = FolderFileSystemType;
    AddEntry(r, d);
    r->setExpanded(true);
  }
  // The root follows its entries by itself (tri-state tracking).
  AfterCheckChange();
}

int TFormDrives::ChildrenState(QTreeWidgetItem* Node) const {
  if (!Node || Node->childCount() == 0) return 2;
  int chosen = 0;
  for (int i = 0; i < Node->childCount(); ++i)
    if (Node->child(i)->checkState(0) != Qt::Unchecked) ++chosen;
  if (chosen == Node->childCount()) return 0;
  return chosen > 0 ? 1 : 2;
}

bool TFormDrives::AnySelected() const {
  for (int i = 0; i < vstDrives->topLevelItemCount(); ++i) {
    QTreeWidgetItem* r = vstDrives->topLevelItem(i);
    if (HasCheckBox(r) && r->checkState(0) != Qt::Unchecked) return true;
  }
  return false;
}

bool TFormDrives::DrivesSelected() const {
  for (int i = 0; i < vstDrives->topLevelItemCount(); ++i) {
    QTreeWidgetItem* r = vstDrives->topLevelItem(i);
    TDriveData* d = DataOf(r);
    if (d && d->Kind == dkDrivesRoot && HasCheckBox(r) && r->checkState(0) != Qt::Unchecked)
      return true;
  }
  return false;
}

uint8_t TFormDrives::GetFileSystem(const std::string& DriveText) const {
  QTreeWidgetItem* r = Root(0);
  if (!r || DriveText.empty()) return 0;
  for (int i = 0; i < r->childCount(); ++i) {
    TDriveData* d = DataOf(r->child(i));
    if (d && !d->Text.empty() && d->Text[0] == DriveText[0]) return d->FileSystemType;
  }
  return 0;
}

uint8_t TFormDrives::GetFileSystem(const TGenericFileSystem* FileSystem) const {
  if (!FileSystem || !FileSystem->Disk) return 0;
  return GetFileSystem(FileSystem->Disk->Drive);
}

std::vector<TDriveNode> TFormDrives::Nodes() const {
  std::vector<TDriveNode> out;
  for (int i = 0; i < vstDrives->topLevelItemCount(); ++i) {
    QTreeWidgetItem* r = vstDrives->topLevelItem(i);
    if (TDriveData* d = DataOf(r))
      out.push_back({*d, HasCheckBox(r) ? ToCheck(r->checkState(0)) : dcUnchecked, true});
    for (int j = 0; j < r->childCount(); ++j) {
      QTreeWidgetItem* c = r->child(j);
      if (TDriveData* d = DataOf(c))
        out.push_back({*d, HasCheckBox(c) ? ToCheck(c->checkState(0)) : dcUnchecked, false});
    }
  }
  return out;
}

bool TFormDrives::CheckEntry(const QString& Text, bool Checked) {
  for (int i = 0; i < 2; ++i) {
    QTreeWidgetItem* r = Root(i);
    if (!r) continue;
    for (int j = 0; j < r->childCount(); ++j) {
      TDriveData* d = DataOf(r->child(j));
      if (!d) continue;
      const QString text = QString::fromStdString(d->Text);
      const bool match = d->Kind == dkDrive ? text.startsWith(Text) : text == Text;
      if (match) {
        r->child(j)->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
        return true;
      }
    }
  }
  return false;
}

QStringList TFormDrives::EntryTexts(int RootIndex) const {
  QStringList out;
  if (QTreeWidgetItem* r = Root(RootIndex))
    for (int j = 0; j < r->childCount(); ++j) out << r->child(j)->text(0);
  return out;
}

QStringList TFormDrives::UserFolders() const {
  QStringList out;
  if (QTreeWidgetItem* r = Root(1))
    for (int j = 0; j < r->childCount(); ++j)
      if (TDriveData* d = DataOf(r->child(j)); d && d->ImageIndex == 8)
        out << QString::fromStdString(d->Text);
  return out;
}

void TFormDrives::SetTreeEnabled(bool Enabled) { vstDrives->setEnabled(Enabled); }

bool TFormDrives::vstDrivesChecking(QTreeWidgetItem* Node) const {
  if (!Node) return false;
  TDriveData* d = DataOf(Node);
  if (Node->childCount() == 0 && !(d && d->IsItem)) return false;
  return true;
}

void TFormDrives::vstDrivesChecked() { AfterCheckChange(); }

void TFormDrives::AfterCheckChange() {
  DrivesChosen = AnySelected();
  if (MainSetupButtons) MainSetupButtons();
  if (WizSetupButtons) WizSetupButtons();
}

void TFormDrives::vstDrivesDblClick() {
  if (SectorScanMode) return;
  QTreeWidgetItem* node = vstDrives->currentItem();
  TDriveData* d = DataOf(node);
  if (!d) return;
  if (d->Kind == dkAddFolder) {
    QString chosen = pdAddFolder ? pdAddFolder(this, QStringLiteral("検索するフォルダの追加")) : QString();
    if (!chosen.isEmpty()) AddFolder(chosen, 8);
  } else if (d->Kind == dkFolder) {
    QString question = QStringLiteral("検索から \"%1\" フォルダを削除しますか？")
                           .arg(QString::fromStdString(d->Text));
    if (Effects().MessageBox(this, question, QStringLiteral("Salvadex"), MB_YESNO | MB_ICONQUESTION) ==
        IDYES) {
      QTreeWidgetItem* parent = node->parent();
      ++Updating;
      delete node;
      --Updating;
      if (parent && parent->childCount() == 0) RefreshRootCheckable();
    }
    AfterCheckChange();
  }
}
