#include "app/resulttree.h"

template <typename F> bool TResultTree::Handle(F Body) {
  ++Handling;
  const bool handled = Body();
  if (--Handling == 0 && Moved) {
    Moved = false;
    if (FocusMoved) FocusMoved();
  }
  return handled;
}

void TResultTree::CurrentChanged() {
  if (Handling > 0)
    Moved = true;
  else if (FocusMoved)
    FocusMoved();
}

bool TResultTree::event(QEvent* Event) {
  return Handle([&] { return QTreeView::event(Event); });
}

bool TResultTree::viewportEvent(QEvent* Event) {
  return Handle([&] { return QTreeView::viewportEvent(Event); });
}
