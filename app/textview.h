// The text preview's view: a read-only text shown line by line, wrapped at the view's width,
// of which only the lines in sight are laid out, and kept laid out while they stay in sight. Its
// cost goes with what the view shows, not with the length of the text: a text of millions of
// lines is set in the time it takes to find its line ends, and every line of it stays reachable;
// a line of long grapheme clusters is laid out with them cut (TShownLine). The scroll bar counts lines; the wheel
// and the keys scroll by pixels, also through a line taller than the view. Text is selected
// with the mouse, Ctrl+A selects all, and a selection is copied with Ctrl+C or the context menu.
#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <memory>
#include <unordered_map>

#include "app/flows/preview/textlines.h"

class QTextLayout;

class TTextView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TTextView(QWidget* Parent = nullptr);
  ~TTextView() override;

  // The text shown (lines end at LF), from its first line; nothing is selected.
  void setPlainText(const QString& Text);
  QString toPlainText() const { return Lines.Text(); }
  void clear() { setPlainText(QString()); }
  const TTextLines& TextLines() const { return Lines; }

  // The first line in sight, and how many pixels of it are scrolled above the view.
  qsizetype TopLine() const { return Top; }
  int TopLineOffset() const { return TopOffset; }
  // Scrolls to show Line at the top, or as near the top as the end of the text lets it.
  void ScrollToLine(qsizetype Line);
  // Scrolls by Pixels (up when negative), within the text.
  void ScrollBy(int Pixels);

  // Where the selection runs from and to in the text (From <= To; equal: none).
  qsizetype SelectionStart() const { return std::min(Anchor, Caret); }
  qsizetype SelectionEnd() const { return std::max(Anchor, Caret); }
  QString SelectedText() const;
  void Select(qsizetype From, qsizetype To);
  void SelectAll() { Select(0, Lines.Text().size()); }
  // The selection to the clipboard.
  void Copy() const;
  // The position in the text at Point of the viewport.
  qsizetype PositionAt(const QPoint& Point) const;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

private:
  // A line laid out at the view's width: its layout of the text shown, and its height in pixels.
  struct TLaidLine {
    TShownLine Shown;
    std::unique_ptr<QTextLayout> Layout;
    int Height = 1;
  };
  // Line laid out, from the lines kept laid out when it is among them (valid until the next
  // call).
  const TLaidLine& LaidOut(qsizetype Line) const;
  // Lets go of the lines laid out (the text, the width or the font changed).
  void ForgetLaidLines();
  int LineHeight(qsizetype Line) const;
  int TextWidth() const;
  int ViewHeight() const;
  // Finds the last place the view may scroll to (the last line's bottom at the view's bottom)
  // and sets the scroll bar's range.
  void FindEnd();
  // Keeps the scroll position within the text and the scroll bar on its line.
  void ShowPosition();

  TTextLines Lines;
  qsizetype Top = 0;
  int TopOffset = 0;
  qsizetype EndTop = 0;
  int EndOffset = 0;
  qsizetype Anchor = 0, Caret = 0;
  bool Selecting = false;
  bool Moving = false;  // the view sets its scroll bar itself
  // The lines laid out lately, at the width LaidWidth, and their characters.
  mutable std::unordered_map<qsizetype, TLaidLine> Laid;
  mutable qsizetype LaidChars = 0;
  mutable int LaidWidth = 0;
};
