#include "app/wizardnotebook.h"

#include <QAbstractButton>
#include <QLabel>

const char* const WizardNextCaption = "次へ(&N) >";
const char* const WizardStartCaption = "開始 (&S)";

TWizardNotebook::TWizardNotebook(QWidget* Parent) : QStackedWidget(Parent) {
  setObjectName(QStringLiteral("WizardNotebook1"));
  connect(this, &QStackedWidget::currentChanged, this, [this] { emit PageChanged(); });
}

void TWizardNotebook::SetNextCaption(const char* Caption) {
  if (FNext) FNext->setText(QString::fromUtf8(Caption));
}

void TWizardNotebook::SetBtnNext(QAbstractButton* Button) {
  if (FNext) disconnect(FNext, nullptr, this, nullptr);
  FNext = Button;
  if (!FNext) return;
  connect(FNext, &QAbstractButton::clicked, this, [this] { NextClick(FNext); });
  if (count() == 1) SetNextCaption(WizardNextCaption);
}

void TWizardNotebook::SetBtnBack(QAbstractButton* Button) {
  if (FBack) disconnect(FBack, nullptr, this, nullptr);
  FBack = Button;
  if (!FBack) return;
  connect(FBack, &QAbstractButton::clicked, this, [this] { BackClick(FBack); });
  FBack->setEnabled(false);
}

void TWizardNotebook::SetLblHeader(QLabel* Label) {
  FHeader = Label;
  if (FHeader && !HeaderCaption.isEmpty() && currentIndex() >= 0 &&
      currentIndex() < HeaderCaption.size())
    FHeader->setText(HeaderCaption[currentIndex()]);
}

void TWizardNotebook::SetLblInfo(QLabel* Label) {
  FInfo = Label;
  if (FInfo && !InfoCaption.isEmpty() && currentIndex() >= 0 &&
      currentIndex() < InfoCaption.size())
    FInfo->setText(InfoCaption[currentIndex()]);
}

void TWizardNotebook::ShowCaptions() {
  int page = currentIndex();
  if (FHeader && page >= 0 && page < HeaderCaption.size()) FHeader->setText(HeaderCaption[page]);
  if (FInfo && page >= 0 && page < InfoCaption.size()) FInfo->setText(InfoCaption[page]);
}

void TWizardNotebook::SetActivePage(int Index) {
  if (Index < 0 || Index > currentIndex()) return;
  setCurrentIndex(Index);
  if (Index == 0 && count() > 1) {
    if (FBack) FBack->setEnabled(false);
    SetNextCaption(WizardNextCaption);
  }
}

void TWizardNotebook::NextClick(QObject* Sender) {
  bool finalState = count() <= 1 || currentIndex() >= count() - 1;
  if (!finalState) {
    setCurrentIndex(currentIndex() + 1);
    ShowCaptions();
    if (FBack) FBack->setEnabled(true);
  }
  // The page change may have sent the notebook elsewhere: look at where it stands now.
  if (count() > 0 && currentIndex() == count() - 1) SetNextCaption(WizardStartCaption);
  emit ButtonNextClick(Sender, finalState);
}

void TWizardNotebook::BackClick(QObject* Sender) {
  if (count() <= 1 || currentIndex() <= 0) {
    if (FBack) FBack->setEnabled(false);
  } else {
    setCurrentIndex(currentIndex() - 1);
    ShowCaptions();
    SetNextCaption(WizardNextCaption);
    if (currentIndex() == 0 && FBack) FBack->setEnabled(false);
  }
  emit ButtonBackClick(Sender);
}
