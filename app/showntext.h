// The texts the search, analysis and disk layers hand to the screen (the progress window's
// status line, message boxes, the analysis window's line) as the user reads them: the event log
// keeps the layers' own texts, the windows show them in Japanese.
#pragma once

#include <QString>
#include <string>

// Text (8-bit, the program's code page) as shown: a text of the layers below in Japanese, with
// its drive, number or address in place; any other text (Japanese already, or a user script's)
// as it is.
QString ShownText(const std::string& Text);
