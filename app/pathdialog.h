// The folder browser as a component: a tree of folders below a root, with a title above it and
// an optional status line, from which the user picks one folder that exists on the file system.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QFileSystemModel;
class QLabel;
class QTreeView;

// The root of the browser's tree: the whole computer (every mounted file system) or the
// user's desktop folder.
enum TRootItem { riMyComputer, riDesktop };

class TPathDialog : public QObject {
  Q_OBJECT
public:
  explicit TPathDialog(QObject* Owner = nullptr);
  ~TPathDialog() override;

  QString Title;
  bool ShowStatus = false;
  TRootItem RootItem = riMyComputer;
  std::function<void()> OnShow;
  std::function<void(const QString& Path)> OnSelect;

  // Kept without a trailing separator; empty stands for the current directory. While the
  // browser is open the new value is selected in it.
  const QString& Directory() const { return FDirectory; }
  void SetDirectory(const QString& Value);
  const QString& StatusText() const { return FStatusText; }
  void SetStatusText(const QString& Value);

  // Shows the browser and waits for it; true when the user chose a folder, which is then in
  // Directory. Cancelling leaves Directory as it was.
  bool Execute();

  // The folder at the root of the tree for Item; empty when it has no location here.
  static QString RootFolder(TRootItem Item);
  // The open browser, or null.
  QDialog* Browser() const { return FBrowser; }

private:
  void BrowserShown();
  void SelectionChanged(const QString& Path);
  void SelectInBrowser(const QString& Path);
  void CallGuarded(const std::function<void()>& Event);

  QString FDirectory;
  QString FStatusText;
  QPointer<QDialog> FBrowser;
  QTreeView* Tree = nullptr;
  QFileSystemModel* Model = nullptr;
  QLabel* StatusLabel = nullptr;
};
