#include "app/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Room between the text and the view's edges, as a text edit leaves it.
constexpr int Margin = 4;
// Lines the wheel scrolls by a notch.
constexpr int WheelLines = 3;
// Characters of the lines kept laid out: the lines in sight of the largest view, and those next
// to them, are fewer.
constexpr qsizetype MaxLaidChars = qsizetype{1} << 18;

}  // namespace

TTextView::TTextView(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::ClickFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  verticalScrollBar()->setSingleStep(1);
  FindEnd();
}

TTextView::~TTextView() = default;

void TTextView::setPlainText(const QString& Text) {
  ForgetLaidLines();
  Lines.SetText(Text);
  Top = 0;
  TopOffset = 0;
  Anchor = Caret = 0;
  Selecting = false;
  FindEnd();
  ShowPosition();
  viewport()->update();
}

int TTextView::TextWidth() const { return std::max(1, viewport()->width() - 2 * Margin); }

int TTextView::ViewHeight() const { return std::max(1, viewport()->height() - Margin); }

void TTextView::ForgetLaidLines() {
  Laid.clear();
  LaidChars = 0;
}

const TTextView::TLaidLine& TTextView::LaidOut(qsizetype Line) const {
  const int width = TextWidth();
  if (width != LaidWidth) {
    Laid.clear();
    LaidChars = 0;
    LaidWidth = width;
  }
  if (const auto kept = Laid.find(Line); kept != Laid.end()) return kept->second;
  TLaidLine laid{TShownLine(Lines.Line(Line)), nullptr, 1};
  if (LaidChars + laid.Shown.Text().size() > MaxLaidChars) {
    Laid.clear();
    LaidChars = 0;
  }
  laid.Layout = std::make_unique<QTextLayout>(laid.Shown.Text(), font(), viewport());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  laid.Layout->setTextOption(option);
  laid.Layout->setCacheEnabled(true);
  qreal y = 0;
  laid.Layout->beginLayout();
  for (QTextLine line = laid.Layout->createLine(); line.isValid(); line = laid.Layout->createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  laid.Layout->endLayout();
  laid.Height = std::max(1, static_cast<int>(std::ceil(y)));
  LaidChars += laid.Shown.Text().size();
  return Laid.emplace(Line, std::move(laid)).first->second;
}

int TTextView::LineHeight(qsizetype Line) const { return LaidOut(Line).Height; }

void TTextView::FindEnd() {
  // From the last line up, until the lines fill the view.
  const int view = ViewHeight();
  int below = 0;
  EndTop = 0;
  EndOffset = 0;
  for (qsizetype line = Lines.LineCount() - 1; line >= 0; --line) {
    const int height = LineHeight(line);
    if (below + height >= view) {
      EndTop = line;
      EndOffset = below + height - view;
      break;
    }
    below += height;
  }
  const int lineSpacing = std::max(1, fontMetrics().lineSpacing());
  Moving = true;
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<qsizetype>(EndTop, INT_MAX)));
  verticalScrollBar()->setPageStep(std::max(1, view / lineSpacing));
  Moving = false;
}

void TTextView::ShowPosition() {
  if (Top > EndTop || (Top == EndTop && TopOffset > EndOffset)) {
    Top = EndTop;
    TopOffset = EndOffset;
  }
  if (Top < 0) Top = 0;
  if (TopOffset < 0) TopOffset = 0;
  Moving = true;
  verticalScrollBar()->setValue(static_cast<int>(std::min<qsizetype>(Top, INT_MAX)));
  Moving = false;
  viewport()->update();
}

void TTextView::ScrollToLine(qsizetype Line) {
  Top = std::clamp<qsizetype>(Line, 0, Lines.LineCount() - 1);
  TopOffset = 0;
  ShowPosition();
}

void TTextView::ScrollBy(int Pixels) {
  while (Pixels > 0) {
    const int height = LineHeight(Top);
    // Down to the end of the line in sight at the top, or to the end of the text.
    const int room = (Top >= EndTop ? EndOffset : height) - TopOffset;
    if (room <= 0) {
      if (Top >= EndTop) break;
      ++Top;
      TopOffset = 0;
      continue;
    }
    const int step = std::min(room, Pixels);
    TopOffset += step;
    Pixels -= step;
    if (TopOffset >= height && Top < EndTop) {
      ++Top;
      TopOffset = 0;
    }
  }
  while (Pixels < 0) {
    if (TopOffset == 0) {
      if (Top == 0) break;
      --Top;
      TopOffset = LineHeight(Top);
    }
    const int step = std::min(TopOffset, -Pixels);
    TopOffset -= step;
    Pixels += step;
  }
  ShowPosition();
}

void TTextView::scrollContentsBy(int, int) {
  if (Moving) return;
  // The scroll bar moved: its line at the top.
  Top = verticalScrollBar()->value();
  TopOffset = 0;
  ShowPosition();
}

void TTextView::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  FindEnd();
  ShowPosition();
}

void TTextView::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) {
    ForgetLaidLines();
    FindEnd();
    ShowPosition();
  }
}

void TTextView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette& colours = palette();
  painter.fillRect(viewport()->rect(), colours.base());
  painter.setPen(colours.text().color());
  const qsizetype from = SelectionStart(), to = SelectionEnd();
  QTextCharFormat selected;
  selected.setBackground(colours.highlight());
  selected.setForeground(colours.highlightedText());
  int y = Margin - TopOffset;
  qsizetype start = Lines.LineStart(Top);
  for (qsizetype line = Top; line < Lines.LineCount() && y < viewport()->height(); ++line) {
    const TLaidLine& laid = LaidOut(line);
    const qsizetype length = laid.Shown.LineLength();
    QList<QTextLayout::FormatRange> selections;
    if (from < to && from <= start + length && to > start) {
      const qsizetype a = laid.Shown.ShownOf(std::max(from, start) - start),
                      b = laid.Shown.ShownOf(std::min(to, start + length) - start);
      if (b > a) selections.append({static_cast<int>(a), static_cast<int>(b - a), selected});
    }
    laid.Layout->draw(&painter, QPointF(Margin, y), selections);
    y += laid.Height;
    start += length + 1;
  }
}

qsizetype TTextView::PositionAt(const QPoint& Point) const {
  int y = Margin - TopOffset;
  if (Point.y() < y) return Lines.LineStart(Top);
  qsizetype start = Lines.LineStart(Top);
  for (qsizetype line = Top; line < Lines.LineCount(); ++line) {
    const TLaidLine& laid = LaidOut(line);
    const qsizetype length = laid.Shown.LineLength();
    if (Point.y() < y + laid.Height || line + 1 == Lines.LineCount()) {
      for (int i = 0; i < laid.Layout->lineCount(); ++i) {
        const QTextLine row = laid.Layout->lineAt(i);
        if (Point.y() < y + row.y() + row.height() || i + 1 == laid.Layout->lineCount())
          return start + laid.Shown.LineOf(row.xToCursor(Point.x() - Margin));
      }
      return start + length;
    }
    y += laid.Height;
    start += length + 1;
  }
  return Lines.Text().size();
}

QString TTextView::SelectedText() const {
  return Lines.Text().mid(SelectionStart(), SelectionEnd() - SelectionStart());
}

void TTextView::Select(qsizetype From, qsizetype To) {
  const qsizetype size = Lines.Text().size();
  Anchor = std::clamp<qsizetype>(From, 0, size);
  Caret = std::clamp<qsizetype>(To, 0, size);
  viewport()->update();
}

void TTextView::Copy() const {
  if (SelectionStart() < SelectionEnd()) QApplication::clipboard()->setText(SelectedText());
}

void TTextView::wheelEvent(QWheelEvent* Event) {
  const int lineSpacing = std::max(1, fontMetrics().lineSpacing());
  const QPoint pixels = Event->pixelDelta();
  const int dy = !pixels.isNull() ? -pixels.y()
                                  : -Event->angleDelta().y() * WheelLines * lineSpacing / 120;
  ScrollBy(dy);
  Event->accept();
}

void TTextView::keyPressEvent(QKeyEvent* Event) {
  const int lineSpacing = std::max(1, fontMetrics().lineSpacing());
  const int page = std::max(lineSpacing, ViewHeight() - lineSpacing);
  if (Event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (Event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (Event->key() == Qt::Key_Down) {
    ScrollBy(lineSpacing);
  } else if (Event->key() == Qt::Key_Up) {
    ScrollBy(-lineSpacing);
  } else if (Event->key() == Qt::Key_PageDown) {
    ScrollBy(page);
  } else if (Event->key() == Qt::Key_PageUp) {
    ScrollBy(-page);
  } else if (Event->key() == Qt::Key_Home) {
    ScrollToLine(0);
  } else if (Event->key() == Qt::Key_End) {
    Top = EndTop;
    TopOffset = EndOffset;
    ShowPosition();
  } else {
    QAbstractScrollArea::keyPressEvent(Event);
    return;
  }
  Event->accept();
}

void TTextView::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(Event);
  const qsizetype at = PositionAt(Event->position().toPoint());
  Caret = at;
  if (!(Event->modifiers() & Qt::ShiftModifier)) Anchor = at;
  Selecting = true;
  viewport()->update();
}

void TTextView::mouseMoveEvent(QMouseEvent* Event) {
  if (!Selecting || !(Event->buttons() & Qt::LeftButton)) return;
  // Beyond the view's top or bottom the text scrolls along.
  const int lineSpacing = std::max(1, fontMetrics().lineSpacing());
  if (Event->position().y() < 0) ScrollBy(-lineSpacing);
  else if (Event->position().y() > viewport()->height()) ScrollBy(lineSpacing);
  Caret = PositionAt(Event->position().toPoint());
  viewport()->update();
}

void TTextView::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(Event);
  Selecting = false;
  // The selection is the system's selection too, where it keeps one.
  QClipboard* clipboard = QApplication::clipboard();
  if (clipboard->supportsSelection() && SelectionStart() < SelectionEnd())
    clipboard->setText(SelectedText(), QClipboard::Selection);
}

void TTextView::contextMenuEvent(QContextMenuEvent* Event) {
  // The menu of a text edit, in Qt's own words (translated with Qt).
  QMenu menu(this);
  QAction* copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(SelectionStart() < SelectionEnd());
  connect(copy, &QAction::triggered, this, [this] { Copy(); });
  menu.addSeparator();
  QAction* all = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"));
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(!Lines.Text().isEmpty());
  connect(all, &QAction::triggered, this, [this] { SelectAll(); });
  menu.exec(Event->globalPos());
}
