// The tip of the day: TTips keeps a list of short hints and shows them one at a time in a small
// window of its own (TTipDialog) that does not block the program, with Next, Close and a box that
// says whether tips come at start-up.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "app/mainform.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

enum TGlyphStyle { gsLightBulb, gsClown, gsHelp, gsArrow, gsTorch, gsCustom };

class TTipDialog;

class TTips : public QObject, public TTipsDialog {
  Q_OBJECT
public:
  explicit TTips(QObject* Owner = nullptr);
  ~TTips() override;

  // CurrentTip and ShowOnStartup are the fields of TTipsDialog. Callers may assign CurrentTip
  // directly; Execute passes it through SetCurrentTip before it shows anything.
  void SetCurrentTip(int32_t Value);
  const QStringList& Tips() const { return FTips; }
  void SetTips(const QStringList& Value);
  QIcon Glyph() const { return FGlyph; }
  void SetGlyph(const QIcon& Value);
  TGlyphStyle GlyphStyle = gsLightBulb;
  QString RegParentKey;
  QString RegSubKey;
  bool UseRegistry = false;
  std::function<void()> OnNextTip;
  std::function<void()> OnCloseDialog;

  // The text of the tip at CurrentTip; empty for an index outside the list.
  QString CurrentText() const;
  // The icon that GlyphStyle names.
  QIcon GlyphIcon() const;

  // Loading from a form: while Loading, CurrentTip is taken as given; Loaded ends it and reads
  // the registry's tips.
  bool Loading = false;
  void Loaded();

  virtual void ReadRegistryTips();
  virtual void ShowDialog();
  void Execute() override { ShowDialog(); }

  // The open dialog, or null.
  TTipDialog* Dialog() const { return FDialog; }

  // The dialog's buttons.
  void NextButtonClick();
  void CloseButtonClick();
  void CheckBoxClick();

private:
  QStringList FTips;
  QIcon FGlyph;
  QPointer<TTipDialog> FDialog;
};

class TTipDialog : public QDialog {
  Q_OBJECT
public:
  explicit TTipDialog(TTips* Owner);
  QWidget* PaintBox = nullptr;
  QLabel* TipLabel = nullptr;
  QFrame* Bevel = nullptr;
  QCheckBox* CheckBox = nullptr;
  QPushButton* NextButton = nullptr;
  QPushButton* CloseButton = nullptr;
  // Paints the panel: white, a black frame, the icon and the heading.
  void PaintPanel();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void reject() override;
  void closeEvent(QCloseEvent* Event) override;

private:
  TTips* Tips;
  friend class TTips;
  bool Closing = false;
};

// The main window's instance: its twelve tips, its own icon and its two events bound to the
// main window's handlers.
TTips* CreateMainTips(TFormMain* Main);

// The pictures of the tip icons, drawn for this program (32 x 32).
QIcon TipIcon(TGlyphStyle Style);
