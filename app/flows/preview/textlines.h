// A text taken by its lines, for a view that lays out only the lines in sight: the text is kept
// as it is, and where a line starts is found from the start of every LinesAStep-th line and a
// look for the line ends after it. A text of millions of short lines costs its characters and a
// few bytes for every LinesAStep lines, and every line stays reachable.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

class TTextLines {
public:
  static constexpr qsizetype LinesAStep = 64;

  // Lines end at LF; the text after the last LF is a line too (empty when the text ends with
  // one), so that every text, the empty one included, has at least one line.
  void SetText(QString Text);
  const QString& Text() const { return FText; }
  qsizetype LineCount() const { return Lines; }
  // Where the line Line (0-based, clamped to the lines there are) starts in the text, and the
  // line without its LF.
  qsizetype LineStart(qsizetype Line) const;
  QStringView Line(qsizetype Line) const;
  // The line that holds the character at Position (clamped to the text).
  qsizetype LineOf(qsizetype Position) const;

private:
  QString FText;
  qsizetype Lines = 1;
  // Where the lines 0, LinesAStep, 2 x LinesAStep, ... start.
  std::vector<qsizetype> StepStarts{0};
};

// A line as a view lays it out: a grapheme cluster (a character and the marks that go with it)
// longer than MaxClusterChars is shown cut to its first MaxClusterChars characters, since laying
// out one cluster costs the square of its length (a letter under 4,000 accents takes a tenth of a
// second). The positions in the line and in the text shown are found from one another.
class TShownLine {
public:
  static constexpr qsizetype MaxClusterChars = 32;

  explicit TShownLine(QStringView Line);
  const QString& Text() const { return FText; }
  qsizetype LineLength() const { return Length; }
  // Where the line's position Position stands in the text shown (one left out: at the end of the
  // part of its cluster shown).
  qsizetype ShownOf(qsizetype Position) const;
  // The line's position that the place Shown of the text shown stands for (the end of a cut
  // cluster stands for the cluster's end).
  qsizetype LineOf(qsizetype Shown) const;

private:
  // Count characters of the line from Line are left out where the text shown is at Shown.
  struct TCut {
    qsizetype Shown, Line, Count;
  };
  QString FText;
  qsizetype Length = 0;
  std::vector<TCut> Cuts;
};
