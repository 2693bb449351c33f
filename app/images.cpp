#include "app/images.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace {

constexpr int BaseCount = 80;

// A small sheet of paper with a coloured band, one hue per index, for the file types.
QIcon DocumentPicture(int Index) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(90, 90, 90));
  p.setBrush(Qt::white);
  p.drawRect(2, 0, 11, 15);
  QColor band = Index == 37 ? QColor(160, 160, 160) : QColor::fromHsv((Index * 47) % 360, 170, 210);
  p.fillRect(3, 9, 10, 6, band);
  p.setPen(QColor(150, 150, 150));
  for (int y = 3; y < 9; y += 2) p.drawLine(4, y, 11, y);
  return QIcon(pm);
}

}  // namespace

TImageList::TImageList() {
  QStyle* style = QApplication::style();
  Icons.resize(BaseCount);
  for (int i = 0; i < BaseCount; ++i) Icons[i] = DocumentPicture(i);
  if (!style) return;
  Icons[0] = style->standardIcon(QStyle::SP_DriveHDIcon);
  Icons[1] = style->standardIcon(QStyle::SP_DriveFDIcon);
  Icons[2] = style->standardIcon(QStyle::SP_DriveHDIcon);
  Icons[3] = style->standardIcon(QStyle::SP_DriveNetIcon);
  Icons[4] = style->standardIcon(QStyle::SP_DriveCDIcon);
  Icons[8] = style->standardIcon(QStyle::SP_DirIcon);
  Icons[9] = style->standardIcon(QStyle::SP_DirHomeIcon);
  Icons[10] = style->standardIcon(QStyle::SP_DirOpenIcon);
  Icons[14] = style->standardIcon(QStyle::SP_DriveFDIcon);
  Icons[16] = style->standardIcon(QStyle::SP_TrashIcon);
  Icons[78] = style->standardIcon(QStyle::SP_FileDialogContentsView);
}

QIcon TImageList::Icon(int Index) const {
  if (Index < 0 || Index >= Icons.size()) return QIcon();
  return Icons[Index];
}

int TImageList::Add(const QIcon& Picture) {
  Icons.append(Picture);
  return static_cast<int>(Icons.size()) - 1;
}
