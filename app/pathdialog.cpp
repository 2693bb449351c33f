#include "app/pathdialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>

#include "app/effects.h"
#include "volume/host.h"

TPathDialog::TPathDialog(QObject* Owner) : QObject(Owner) { FDirectory = QDir::currentPath(); }

TPathDialog::~TPathDialog() = default;

void TPathDialog::SetDirectory(const QString& Value) {
  QString v = Value;
  // The root folder keeps its only separator.
  while (v.size() > 1 && v.endsWith(QLatin1Char('/'))) v.chop(1);
  FDirectory = v.isEmpty() ? QDir::currentPath() : v;
  if (FBrowser) SelectInBrowser(FDirectory);
}

void TPathDialog::SetStatusText(const QString& Value) {
  FStatusText = Value;
  if (FBrowser && ShowStatus && StatusLabel) StatusLabel->setText(Value);
}

QString TPathDialog::RootFolder(TRootItem Item) {
  if (Item == riMyComputer) return QDir::rootPath();
  QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  return QFileInfo(desktop).isDir() ? desktop : QString();
}

bool TPathDialog::Execute() {
  const QString root = RootFolder(RootItem);
  if (root.isEmpty()) return false;
  QWidget* ownerWindow = nullptr;
  if (auto* w = qobject_cast<QWidget*>(parent())) ownerWindow = w->window();
  if (!ownerWindow) ownerWindow = QApplication::activeWindow();

  QDialog browser(ownerWindow);
  browser.setObjectName(QStringLiteral("PathDialogBrowser"));
  browser.setWindowTitle(QStringLiteral("フォルダの参照"));
  browser.resize(360, 420);
  auto* layout = new QVBoxLayout(&browser);
  auto* title = new QLabel(Title, &browser);
  title->setObjectName(QStringLiteral("Title"));
  title->setWordWrap(true);
  layout->addWidget(title);
  StatusLabel = new QLabel(FStatusText, &browser);
  StatusLabel->setObjectName(QStringLiteral("Status"));
  StatusLabel->setVisible(ShowStatus);
  layout->addWidget(StatusLabel);
  Model = new QFileSystemModel(&browser);
  // Folders only: the browser returns file-system folders and nothing else.
  Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  Model->setRootPath(root);
  Tree = new QTreeView(&browser);
  Tree->setObjectName(QStringLiteral("FolderTree"));
  Tree->setModel(Model);
  for (int c = 1; c < Model->columnCount(); ++c) Tree->hideColumn(c);
  Tree->header()->hide();
  if (RootItem == riDesktop) Tree->setRootIndex(Model->index(root));
  layout->addWidget(Tree, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &browser);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &browser, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &browser, &QDialog::reject);
  connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, &browser,
          [this](const QModelIndex& Current) { SelectionChanged(Model->filePath(Current)); });

  FBrowser = &browser;
  // The first moment the browser is up: the preselection, the status line, then OnShow.
  QTimer::singleShot(0, &browser, [this] { BrowserShown(); });
  int answer = browser.exec();
  QString chosen = Tree->currentIndex().isValid() ? Model->filePath(Tree->currentIndex()) : QString();
  FBrowser = nullptr;
  Tree = nullptr;
  Model = nullptr;
  StatusLabel = nullptr;
  if (answer != QDialog::Accepted || chosen.isEmpty() || !QFileInfo(chosen).isDir()) return false;
  SetDirectory(chosen);
  return true;
}

void TPathDialog::BrowserShown() {
  if (!FBrowser) return;
  SelectInBrowser(FDirectory);
  SetStatusText(FStatusText);
  if (OnShow) CallGuarded(OnShow);
}

void TPathDialog::SelectionChanged(const QString& Path) {
  if (OnSelect) CallGuarded([&] { OnSelect(Path); });
}

void TPathDialog::SelectInBrowser(const QString& Path) {
  if (!Tree || !Model) return;
  QModelIndex index = Model->index(Path);
  if (!index.isValid()) return;
  Tree->setCurrentIndex(index);
  Tree->scrollTo(index);
}

void TPathDialog::CallGuarded(const std::function<void()>& Event) {
  // A failing event is told to the user; the browser stays open.
  try {
    Event();
  } catch (const std::exception& e) {
    Effects().MessageBox(FBrowser, QString::fromLocal8Bit(e.what()), QStringLiteral("Salvadex"), MB_OK);
  } catch (...) {
    Effects().MessageBox(FBrowser, QStringLiteral("Unknown error"), QStringLiteral("Salvadex"), MB_OK);
  }
}
