// The search wizard: the modal dialog through which every search starts. Three pages: the kind
// of scan (which sets the search options: the presets), the drives and folders (the drive tree's
// form, hosted), the file types (the file-type tree's form, hosted). It closes with OK when the
// user pressed Start, with Cancel (and the search-abort flag raised) otherwise.
#pragma once

#include <QDialog>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QAction;
class TFormDrives;
class TFormFileDrivers;
class TFormMain;
class TFormOptions;
class TLinkLabel;
class TWizardNotebook;

// What the wizard needs of the drive page's form.
class TDrivePage {
public:
  virtual ~TDrivePage() = default;
  // The form to host in the drive page.
  virtual QWidget* Form() = 0;
  virtual void ScanDrives() = 0;
  // Some top-level node is checked or mixed.
  virtual bool AnySelected() = 0;
  // The drives root is checked or mixed.
  virtual bool DrivesSelected() = 0;
};

// The drive tree's form as the wizard's drive page.
std::unique_ptr<TDrivePage> DrivePageOf(TFormDrives& Form);

// Scan kinds: the buttons of the first page.
enum TScanKind : int { skFast = 0, skComplete = 1, skFormat = 2, skManual = 3 };

class TFormWizard : public QDialog {
  Q_OBJECT
public:
  explicit TFormWizard(QWidget* Parent = nullptr);
  ~TFormWizard() override;

  // Collaborators, set by the program block once they exist (any may stay null in tests).
  void SetDrivePage(std::unique_ptr<TDrivePage> Page);
  void SetDrives(TFormDrives* Form);  // hosts the drive tree and hooks its check changes
  void SetFileTypes(TFormFileDrivers* Form);  // the same for the file-type tree
  TDrivePage* DrivePage() const { return Drives.get(); }
  TFormFileDrivers* FileTypes = nullptr;
  TFormOptions* Options = nullptr;
  TFormMain* Main = nullptr;

  // Sets the buttons for the current page; the trees call it after every check change.
  void WizSetupButtons();
  // Search settings of the chosen scan kind (nothing for the manual kind).
  void ApplyPresets();
  // The scan kind whose button is down.
  TScanKind ScanKind() const;
  // Clicks the button of a scan kind (as the user would).
  void ChooseScanKind(TScanKind Kind);
  // Description text of a scan kind, with its tags.
  static QString Description(TScanKind Kind);

  // Handlers.
  void FormShow();
  void FormActivate();
  void WizardNotebook1PageChanged();
  void WizardNotebook1ButtonNextClick(QObject* Sender, bool FinalState);
  void WizardNotebook1ButtonBackClick(QObject* Sender);
  void btCloseClick();
  void btHelpClick();
  void chkWizardOnStartupClick();
  void btnFastClick();
  void btnCompleteClick();
  void btnFormatClick();
  void btnAdvancedClick();
  void actSetFastExecute();
  void actSetCompleteExecute();
  void actSetFormatExecute();
  void actSetManualExecute();

  // Puts the hosted forms into their pages.
  void HostDrives();
  void HostFileTypes();

  int LastPageIndex = 0;

  // Help contexts: the drive page, the file-type page, every other page.
  static constexpr int HelpContextDrives = 5020;
  static constexpr int HelpContextFileTypes = 5030;
  static constexpr int HelpContextOther = 2000;
  static const char* const SupportPage;

  QLabel* Image1;
  TWizardNotebook* WizardNotebook1;
  QLabel* Label24;
  TLinkLabel* LinkLabel2;
  QCheckBox* chkWizardOnStartup;
  QPushButton* btHelp;
  QPushButton* btBack;
  QPushButton* btNext;
  QPushButton* btClose;
  QToolButton* btnFast;
  QToolButton* btnComplete;
  QToolButton* btnFormat;
  QToolButton* btnAdvanced;
  QFrame* bvlFast;
  QFrame* bvlComplete;
  QFrame* bvlFormat;
  QFrame* bvlAdvanced;
  QLabel* htmlText;
  QWidget* WizPanelDrives;
  QWidget* WizPanelFileTypes;
  QAction* actSetFast;
  QAction* actSetComplete;
  QAction* actSetFormat;
  QAction* actSetManual;

  // Renders a description's tags (BR, IND, UL, LI) as rich text for htmlText.
  static QString RenderDescription(const QString& Tagged);

public slots:
  void reject() override;

protected:
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  void ShowKind(QFrame* Marker, TScanKind Kind, bool SectorScan);
  void Host(QWidget* Form, QWidget* Panel);
  void Finish();
  // Rebuilds the drive tree, which pumps events: Next and Back wait for it (a second click would
  // skip the no-drive question), Cancel meanwhile ends the wizard. False when it was cancelled.
  bool RebuildDrives();

  std::unique_ptr<TDrivePage> Drives;
  bool Rebuilding = false;
  bool CancelledWhileRebuilding = false;
  QButtonGroup* KindGroup;
};
