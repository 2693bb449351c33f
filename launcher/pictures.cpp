#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace Launcher {

QPixmap IconPicture(int Size) {
  QPixmap p(Size, Size);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.scale(Size / 32.0, Size / 32.0);
  // A disc with a green arrow starting from it.
  QRadialGradient disc(QPointF(14, 14), 14);
  disc.setColorAt(0, QColor(235, 240, 250));
  disc.setColorAt(1, QColor(150, 165, 190));
  g.setPen(QPen(QColor(70, 80, 100), 1));
  g.setBrush(disc);
  g.drawEllipse(QRectF(1, 1, 26, 26));
  g.setBrush(QColor(70, 80, 100));
  g.drawEllipse(QRectF(11, 11, 6, 6));
  g.setPen(QPen(QColor(20, 90, 30), 1));
  g.setBrush(QColor(60, 190, 80));
  QPolygonF arrow;
  arrow << QPointF(14, 22) << QPointF(22, 22) << QPointF(22, 17) << QPointF(31, 25)
        << QPointF(22, 31.5) << QPointF(22, 27) << QPointF(14, 27);
  g.drawPolygon(arrow);
  return p;
}

QPixmap BackgroundPicture(const QSize& Size) {
  QPixmap p(Size);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, Size.height());
  sky.setColorAt(0, QColor(16, 42, 92));
  sky.setColorAt(0.45, QColor(36, 92, 160));
  sky.setColorAt(1, QColor(214, 228, 244));
  g.fillRect(p.rect(), sky);
  // Soft rings, as of a disc seen from above.
  g.setBrush(Qt::NoBrush);
  for (int r = 60; r < 420; r += 28) {
    g.setPen(QPen(QColor(255, 255, 255, 18), 6));
    g.drawEllipse(QPointF(Size.width() * 0.85, -20), r, r);
  }
  g.drawPixmap(24, 22, IconPicture(64));
  QFont title(QStringLiteral("Sans"));
  title.setBold(true);
  title.setPixelSize(38);
  g.setFont(title);
  g.setPen(QColor(0, 0, 0, 90));
  g.drawText(QPointF(104, 72), QStringLiteral("Salvadex"));
  g.setPen(Qt::white);
  g.drawText(QPointF(102, 70), QStringLiteral("Salvadex"));
  g.setPen(QPen(QColor(255, 255, 255, 120), 1));
  g.drawLine(QPointF(102, 84), QPointF(Size.width() - 30, 84));
  return p;
}

QPixmap ButtonPicture(const QString& Text, const QSize& Size, TButtonState State, bool Small) {
  QPixmap p(Size);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  QRectF r = QRectF(p.rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  if (State == bsPressed) r.translate(1, 1);
  QLinearGradient face(0, 0, 0, Size.height());
  QColor edge;
  QColor ink;
  switch (State) {
    case bsNormal:
      face.setColorAt(0, QColor(252, 252, 255));
      face.setColorAt(1, QColor(200, 212, 232));
      edge = QColor(60, 80, 120);
      ink = QColor(20, 40, 80);
      break;
    case bsFocused:
      face.setColorAt(0, QColor(255, 246, 214));
      face.setColorAt(1, QColor(255, 196, 90));
      edge = QColor(200, 110, 0);
      ink = QColor(90, 40, 0);
      break;
    case bsPressed:
      face.setColorAt(0, QColor(230, 150, 40));
      face.setColorAt(1, QColor(255, 214, 130));
      edge = QColor(150, 80, 0);
      ink = QColor(60, 20, 0);
      break;
  }
  g.setPen(QPen(edge, State == bsNormal ? 1.2 : 2.2));
  g.setBrush(face);
  g.drawRoundedRect(r, 8, 8);
  QFont font(QStringLiteral("Sans"));
  font.setBold(true);
  font.setPixelSize(Small ? 13 : 17);
  g.setFont(font);
  g.setPen(ink);
  QRectF textArea = r;
  if (!Small) {
    // A small arrow before the text of the large buttons.
    QPainterPath arrow;
    qreal cy = r.center().y();
    arrow.moveTo(r.left() + 18, cy - 7);
    arrow.lineTo(r.left() + 28, cy);
    arrow.lineTo(r.left() + 18, cy + 7);
    arrow.closeSubpath();
    g.fillPath(arrow, edge);
    textArea.adjust(24, 0, 0, 0);
  }
  g.drawText(textArea, Qt::AlignCenter, Text);
  return p;
}

}  // namespace Launcher
