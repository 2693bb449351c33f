#include "app/about.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "app/guard.h"
#include "app/linklabel.h"
#include "app/wizard.h"

const char* const TAboutBox::PublisherAddress = "quorvane.example";

QPixmap ProgramPicture(int Size) {
  QPixmap p(Size, Size);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.scale(Size / 48.0, Size / 48.0);
  // A disk platter with a magnifier over it.
  g.setPen(QPen(QColor(60, 60, 70), 1.5));
  g.setBrush(QColor(190, 195, 205));
  g.drawEllipse(QRectF(3, 3, 36, 36));
  g.setBrush(QColor(150, 155, 170));
  g.drawEllipse(QRectF(17, 17, 8, 8));
  g.setPen(QPen(QColor(20, 70, 160), 4));
  g.setBrush(QColor(200, 230, 255, 180));
  g.drawEllipse(QRectF(20, 20, 18, 18));
  g.drawLine(QPointF(35, 35), QPointF(45, 45));
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(40, 170, 80));
  QPolygonF tick;
  tick << QPointF(23, 29) << QPointF(26, 26) << QPointF(28, 29) << QPointF(33, 23)
       << QPointF(35, 26) << QPointF(28, 33);
  g.drawPolygon(tick);
  return p;
}

TAboutBox::TAboutBox(QWidget* Parent) : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setModal(false);
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setPixmap(ProgramPicture(48));
  ProgramIcon->setFixedSize(52, 52);
  ProgramIcon->setAlignment(Qt::AlignCenter);
  lbVersion = new QLabel(Panel1);
  lbVersion->setObjectName(QStringLiteral("lbVersion"));
  lbVersionNo = new QLabel(QStringLiteral("v1.00"), Panel1);
  lbVersionNo->setObjectName(QStringLiteral("lbVersionNo"));
  lbWeb = new QLabel(Panel1);
  lbWeb->setObjectName(QStringLiteral("lbWeb"));
  llSDX = new TLinkLabel(Panel1);
  llSDX->setObjectName(QStringLiteral("llSDX"));
  llSDX->setToolTip(QStringLiteral("Vellamore のホームページ"));
  lbSupport = new QLabel(Panel1);
  lbSupport->setObjectName(QStringLiteral("lbSupport"));
  llSupport = new TLinkLabel(Panel1);
  llSupport->setObjectName(QStringLiteral("llSupport"));
  llSupport->setToolTip(QStringLiteral("Salvadex のホームページ"));
  lbCopyright = new QLabel(Panel1);
  lbCopyright->setObjectName(QStringLiteral("lbCopyright"));
  btnOK = new QPushButton(this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  btnOK->setToolTip(QStringLiteral("OK(&O)"));
  btnOK->setDefault(true);  // Enter; Esc closes the dialog as well
  connect(btnOK, &QPushButton::clicked, this,
          [this] { RunGuarded("btnOKClick", [&] { btnOKClick(); }, this); });

  auto* grid = new QGridLayout;
  grid->addWidget(lbVersion, 0, 0);
  grid->addWidget(lbVersionNo, 0, 1);
  grid->addWidget(lbWeb, 1, 0);
  grid->addWidget(llSDX, 1, 1);
  grid->addWidget(lbSupport, 2, 0);
  grid->addWidget(llSupport, 2, 1);
  grid->setColumnStretch(1, 1);
  auto* top = new QHBoxLayout;
  top->addWidget(ProgramIcon, 0, Qt::AlignTop);
  top->addSpacing(8);
  auto* name = new QLabel(QStringLiteral("Salvadex"), Panel1);
  QFont big = name->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.6);
  name->setFont(big);
  auto* right = new QVBoxLayout;
  right->addWidget(name);
  right->addLayout(grid);
  top->addLayout(right, 1);
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->addLayout(top);
  panelLayout->addSpacing(6);
  panelLayout->addWidget(lbCopyright);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Panel1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutBox::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  RunGuarded("FormShow", [&] { FormShow(); }, this);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TAboutBox::FormShow() {
  setWindowTitle(QStringLiteral("Salvadex について"));
  lbVersion->setText(QStringLiteral("バージョン"));
  llSDX->SetHyperLink(QString::fromLatin1(PublisherAddress));
  llSupport->setText(QString::fromLatin1(TFormWizard::SupportPage));
  llSupport->SetHyperLink(QString::fromLatin1(TFormWizard::SupportPage));
  lbCopyright->setText(QStringLiteral("Copyright (C) 2026 Vellamore. All rights reserved."));
  lbWeb->setText(QStringLiteral("Webアドレス:"));
  lbSupport->setText(QStringLiteral("サポート:"));
  btnOK->setText(QStringLiteral("OK(&O)"));
  // Both addresses are opened as they are written.
  llSDX->LinkType = ltNone;
  llSupport->LinkType = ltNone;
  QCoreApplication::processEvents();
}

void TAboutBox::btnOKClick() { close(); }
