// A page container that leads the user through its pages with a Back and a Next button: one
// page shows at a time; Next moves one page on (on the last page it reports the final state
// instead), Back one page back; the Next button reads "次へ(&N) >" until the last page, where it
// reads "開始 (&S)". Optional labels show a header and an info text per page.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QStringList>

// Captions of the Next button (the program's string table).
extern const char* const WizardNextCaption;   // "次へ(&N) >"
extern const char* const WizardStartCaption;  // "開始 (&S)"

class TWizardNotebook : public QStackedWidget {
  Q_OBJECT
public:
  explicit TWizardNotebook(QWidget* Parent = nullptr);

  int PageIndex() const { return currentIndex(); }
  int PageCount() const { return count(); }

  // The Next button: its click runs NextClick; with exactly one page it gets the Next caption.
  void SetBtnNext(QAbstractButton* Button);
  QAbstractButton* btnNext() const { return FNext; }
  // The Back button: its click runs BackClick; it starts disabled.
  void SetBtnBack(QAbstractButton* Button);
  QAbstractButton* btnBack() const { return FBack; }
  // Optional labels for the current page's entries of HeaderCaption and InfoCaption.
  void SetLblHeader(QLabel* Label);
  void SetLblInfo(QLabel* Label);
  void SetHeaderCaption(const QStringList& Captions) { HeaderCaption = Captions; }
  void SetInfoCaption(const QStringList& Captions) { InfoCaption = Captions; }

  // Goes to Index when it is not beyond the current page; on page 0 (with more than one page)
  // Back is disabled and Next gets its Next caption.
  void SetActivePage(int Index);
  void NextClick(QObject* Sender);
  void BackClick(QObject* Sender);

  QStringList HeaderCaption;
  QStringList InfoCaption;

signals:
  // After the page index changed.
  void PageChanged();
  // After every Next click; FinalState: Next was pressed on the last page (or the only one).
  void ButtonNextClick(QObject* Sender, bool FinalState);
  // After every Back click.
  void ButtonBackClick(QObject* Sender);

private:
  void ShowCaptions();
  void SetNextCaption(const char* Caption);

  QPointer<QAbstractButton> FNext;
  QPointer<QAbstractButton> FBack;
  QPointer<QLabel> FHeader;
  QPointer<QLabel> FInfo;
};
