// The view of either tree of the result views (files_lv.h). A key or click moves the focus and
// selects a row in two steps; the move is told (FocusMoved) once the view has taken both, so that
// what the move sets off (the rows shown, the preview, which may serve the event loop) finds the
// focused row selected, and a key handled meanwhile is not followed by the selection of the row
// it moved away from.
#pragma once

#include <QTreeView>

#include <functional>

class TResultTree : public QTreeView {
public:
  using QTreeView::QTreeView;
  std::function<void()> FocusMoved;
  // The focus changed.
  void CurrentChanged();

protected:
  bool event(QEvent* Event) override;
  bool viewportEvent(QEvent* Event) override;

private:
  // Runs Body, the view's own handling of an event; a focus move told meanwhile is told once it
  // is over.
  template <typename F> bool Handle(F Body);
  int Handling = 0;
  bool Moved = false;
};
