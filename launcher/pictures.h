// The launcher's pictures, drawn for it: the background, the three states of each picture
// button (normal, pressed, focused; the focused one also serves as the hover picture) and its
// icon.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace Launcher {

enum TButtonState { bsNormal, bsPressed, bsFocused };

QPixmap BackgroundPicture(const QSize& Size);
QPixmap ButtonPicture(const QString& Text, const QSize& Size, TButtonState State, bool Small);
QPixmap IconPicture(int Size);

}  // namespace Launcher
