#include "app/analysisform.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/showntext.h"
#include "volume/host.h"

TFormAnalysis::TFormAnalysis(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("TFormAnalysis"));
  setWindowTitle(QStringLiteral("Analysis"));
  setModal(false);
  QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
  setFont(f);

  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  lbProgressMessage = new QLabel(Panel2);
  lbProgressMessage->setObjectName(QStringLiteral("lbProgressMessage"));
  pbAnalysis = new QProgressBar(Panel2);
  pbAnalysis->setObjectName(QStringLiteral("pbAnalysis"));
  pbAnalysis->setRange(0, 100);
  pbAnalysis->setTextVisible(false);
  auto* top = new QVBoxLayout(Panel2);
  top->addWidget(lbProgressMessage);
  top->addWidget(pbAnalysis);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(42);
  btStop = new QPushButton(style()->standardIcon(QStyle::SP_BrowserStop), QStringLiteral("中止"), Panel1);
  btStop->setObjectName(QStringLiteral("btStop"));
  btStop->setToolTip(QStringLiteral("検索の中止"));
  auto* bottom = new QHBoxLayout(Panel1);
  bottom->addStretch();
  bottom->addWidget(btStop);
  bottom->addStretch();
  connect(btStop, &QPushButton::clicked, this, [this] { btStopClick(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel2, 1);
  layout->addWidget(Panel1);
  resize(323, 103);
}

void TFormAnalysis::SetMessage(const std::string& Text) {
  lbProgressMessage->setText(ShownText(Text));
  PumpMessages();
}

void TFormAnalysis::SetProgress(int32_t Value) { pbAnalysis->setValue(Value); }

void TFormAnalysis::Show() {
  if (QWidget* owner = parentWidget()) {
    const QRect r = owner->frameGeometry();
    move(r.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
}

void TFormAnalysis::Hide() { hide(); }

void TFormAnalysis::btStopClick() { AnalysisStopped = true; }
