// The options dialog: the search, start-up, log, preview and save options and the file types to
// look for. Opening it loads the controls from the settings; OK writes them back (in memory:
// they are stored when the main window closes) and copies the file-type tree into the drivers'
// Selected flags (SaveFileTypes, which the wizard also runs when it finishes); Cancel changes
// nothing. Its first page hosts the file-type tree.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TFormFileDrivers;

class TFormOptions : public QDialog {
  Q_OBJECT
public:
  explicit TFormOptions(TFormFileDrivers* FileTypes, QWidget* Parent = nullptr);

  // Copies the file-type tree into the drivers' Selected flags.
  void SaveFileTypes();

  // Handlers.
  void FormShow();
  void btOKClick();
  void btCancelClick();
  void btHelpClick();
  void Button1Click();
  void cbDeletedFilesClick();
  void cbLostFilesClick();
  void cbDetermineFilesizeClick();

  // Puts the hosted file-type tree into this dialog's first page.
  void HostFileTypes();

  static constexpr int HelpContext = 6010;

  TFormFileDrivers* FileTypes;
  QTabWidget* PageControl1;
  QGroupBox* gbFileDriverList;
  // Page "一般".
  QCheckBox* chkWizardonStartup;
  QCheckBox* chkTips;
  QComboBox* cbEventLogging;
  QCheckBox* cbShowProp;
  QCheckBox* cbUseDirSaving;
  QCheckBox* cbUseDT;
  QCheckBox* cbRenameExt;
  QCheckBox* cbQuickStart;
  // Page "検索".
  QCheckBox* cbDeletedFiles;
  QCheckBox* cbDeletedType;
  QCheckBox* cbLostFiles;
  QCheckBox* cbDetermineFilesize;
  QSpinBox* seMaxFileSize;
  QCheckBox* cbSkip;
  QCheckBox* cbUnallocated;
  QCheckBox* cbPromptforCluster;
  QComboBox* cbSearchLevel;
  QCheckBox* cbPhysicalDrive;
  QPushButton* Button1;
  QPushButton* btOK;
  QPushButton* btCancel;
  QPushButton* btHelp;

protected:
  void showEvent(QShowEvent* Event) override;
};
