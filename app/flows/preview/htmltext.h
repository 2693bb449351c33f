// The text of an HTML page, read without Qt's reader or layout: what the preview shows of a page
// it cannot lay out within its limits. One pass over the page, its cost in proportion to its
// length.
#pragma once

#include <QString>

// The page's text: a line for each paragraph, heading, list item, table row and line break, a
// tab between the cells of a row, character references read, blanks run together into one
// outside preformatted text; comments, declarations, style sheets and scripts left out. The
// page's title goes to Title (when given), not into the text.
QString HTMLPageText(const QString& Html, QString* Title = nullptr);
