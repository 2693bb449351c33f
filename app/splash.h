// The start-up picture: a borderless window on top of the others, centred on the screen, that
// shows the product picture while the program creates its windows.
#pragma once

#include <QWidget>

class QLabel;

class TFormSplash : public QWidget {
  Q_OBJECT
public:
  explicit TFormSplash(QWidget* Parent = nullptr);
  QLabel* Image1;
};
