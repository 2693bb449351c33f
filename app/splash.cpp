#include "app/splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace {

QPixmap ProductPicture() {
  QPixmap pm(548, 112);
  QPainter p(&pm);
  QLinearGradient g(0, 0, 548, 112);
  g.setColorAt(0, QColor(18, 52, 96));
  g.setColorAt(1, QColor(44, 120, 170));
  p.fillRect(pm.rect(), g);
  p.setPen(Qt::white);
  QFont big(QStringLiteral("Noto Sans"), 1, QFont::Bold);
  big.setPixelSize(44);
  p.setFont(big);
  p.drawText(QRect(28, 0, 500, 112), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Salvadex"));
  return pm;
}

}  // namespace

TFormSplash::TFormSplash(QWidget* Parent)
    : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("TFormSplash"));
  Image1 = new QLabel(this);
  Image1->setPixmap(ProductPicture());
  Image1->setScaledContents(true);
  Image1->setGeometry(0, 0, 548, 112);
  setFixedSize(Image1->size());
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}
