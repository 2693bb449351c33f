// An HTML page bounded before the preview's viewer lays it out, as the other texts and pictures
// the preview reads in the program are (previewbounds.h). What the preview shows of a page that
// cannot be laid out even so is its text (htmltext.h).
#pragma once

#include <QString>

#include <cstdint>
#include <string>

// HTML as the HTML viewer may lay it out: elements nested at most MaxHTMLDepth deep and tables
// at most MaxHTMLTableDepth deep (deeper start and end tags are left out, their text stays),
// a run of text without a break at most MaxShownLineChars characters long (a line break is put
// in), the document cut after MaxHTMLElements elements or MaxHTMLTextChars characters of text
// (titles, style sheets and scripts included), attribute values cut at
// MaxHTMLAttributeValueChars and left out past MaxHTMLAttributeChars in all, the grids of its
// tables (rows by columns, spans counted) at most MaxHTMLTableCells cells in all (spans dropped
// first, then the page cut), the document cut where laying out its elements and
// text, doubled for each table they stand in, would come to more than MaxHTMLLayoutWork
// characters laid out, and its style sheets left out when trying their
// selectors on the elements would take more than MaxStyleSelectorSteps steps. The page comes out
// written so that the layout reads the elements counted here and no others: each element closed
// explicitly and written where the layout lets it stand (a table part, row, cell or list term
// outside the element that may hold it is left out), attributes quoted (a picture's source left
// out: nothing is read from outside the page), a '<' of the text as a
// reference, no comments or declarations. Why tells what was left out; it stays empty for a
// document within the bounds.
constexpr int MaxHTMLDepth = 100;
constexpr int MaxHTMLTableDepth = 8;
constexpr int64_t MaxHTMLElements = 100000;
constexpr int64_t MaxHTMLTextChars = 1000000;
constexpr qsizetype MaxHTMLAttributeValueChars = 4096;
constexpr int64_t MaxHTMLAttributeChars = 1000000;
constexpr int64_t MaxHTMLTableCells = 25000;
constexpr int64_t MaxHTMLLayoutWork = 4000000;
constexpr int64_t MaxStyleSelectorSteps = 3000000;
QString BoundedHTML(const QString& Html, std::string& Why);
