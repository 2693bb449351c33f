/*
 * Finds the lines of a text kept whole, and maps positions in a long line to the shorter text laid
 * out. SetText records where every LinesAStep-th line starts; LineStart, Line and LineOf begin at
 * the nearest recorded start and scan for LF. TShownLine keeps its cuts in line order, so
 * positions convert either way.
 */
#include "app/flows/preview/textlines.h"

#include <QTextBoundaryFinder>

#include <algorithm>

void TTextLines::SetText(QString Text) {
  FText = std::move(Text);
  StepStarts.assign(1, 0);
  Lines = 1;
  // Character by character: a text of short lines would cost a call a line.
  const QChar* text = FText.constData();
  for (qsizetype k = 0, size = FText.size(); k < size; ++k) {
    if (text[k] != QLatin1Char('\n')) continue;
    if (Lines % LinesAStep == 0) StepStarts.push_back(k + 1);
    ++Lines;
  }
}

qsizetype TTextLines::LineStart(qsizetype Line) const {
  Line = std::clamp<qsizetype>(Line, 0, Lines - 1);
  const QStringView text(FText);
  qsizetype start = StepStarts[static_cast<size_t>(Line / LinesAStep)];
  for (qsizetype k = Line % LinesAStep; k > 0; --k) start = text.indexOf(u'\n', start) + 1;
  return start;
}

QStringView TTextLines::Line(qsizetype Line) const {
  const qsizetype start = LineStart(Line);
  const qsizetype end = QStringView(FText).indexOf(u'\n', start);
  return QStringView(FText).mid(start, (end < 0 ? FText.size() : end) - start);
}

qsizetype TTextLines::LineOf(qsizetype Position) const {
  Position = std::clamp<qsizetype>(Position, 0, FText.size());
  // The last step that starts at or before the position, then the line ends after it.
  const auto step = std::upper_bound(StepStarts.begin(), StepStarts.end(), Position) - 1;
  qsizetype line = (step - StepStarts.begin()) * LinesAStep;
  const QStringView text(FText);
  // An LF at Position ends its line, so only LFs before Position count.
  for (qsizetype end = text.indexOf(u'\n', *step); end >= 0 && end < Position;
       end = text.indexOf(u'\n', end + 1))
    ++line;
  return line;
}

TShownLine::TShownLine(QStringView Line) : Length(Line.size()) {
  if (Line.size() <= MaxClusterChars) {
    FText = Line.toString();
    return;
  }
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, Line.data(), Line.size());
  qsizetype taken = 0;
  FText.reserve(Line.size());
  for (qsizetype start = 0, end = clusters.toNextBoundary(); end > 0; start = end, end = clusters.toNextBoundary()) {
    if (end - start <= MaxClusterChars) continue;
    // The cluster's first characters, never half of a surrogate pair.
    qsizetype keep = start + MaxClusterChars;
    if (Line[keep].isLowSurrogate()) --keep;
    FText += Line.mid(taken, keep - taken);
    // A 40-character cluster at 0 gives keep 32 and the cut {32, 32, 8}.
    Cuts.push_back({FText.size(), keep, end - keep});
    taken = end;
  }
  FText += Line.mid(taken);
}

qsizetype TShownLine::ShownOf(qsizetype Position) const {
  Position = std::clamp<qsizetype>(Position, 0, Length);
  qsizetype left = 0;
  for (const TCut& cut : Cuts) {
    if (Position <= cut.Line) break;
    // With that cut, line position 35 maps to 32 and 45 to 37.
    if (Position < cut.Line + cut.Count) return cut.Shown;
    left += cut.Count;
  }
  return Position - left;
}

qsizetype TShownLine::LineOf(qsizetype Shown) const {
  Shown = std::clamp<qsizetype>(Shown, 0, FText.size());
  qsizetype left = 0;
  for (const TCut& cut : Cuts) {
    // Shown 32 adds the 8 left out, giving 40, the cluster's end.
    if (Shown < cut.Shown) break;
    left += cut.Count;
  }
  return Shown + left;
}
