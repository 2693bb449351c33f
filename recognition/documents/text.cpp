#include "recognition/documents/text.h"

#include <string>

namespace {

// Part x 100 / Whole rounded to the nearest integer, ties to even.
int64_t Percent(int64_t Part, int64_t Whole) {
  const int64_t q = Part * 100 / Whole, r = Part * 100 % Whole;
  if (2 * r > Whole || (2 * r == Whole && (q & 1))) return q + 1;
  return q;
}

}  // namespace

TTEXTDriver::TTEXTDriver() : TTextRunDriver(TTextClass::Plain) {
  Info.Name = "TEXT Driver";
  Info.ShortName = "Text";
  Info.Description = "Text Documents";
  // A lost text file is saved as .txt; a name with any of the usual extensions of plain text
  // already says what it holds.
  Info.Extension = "txt";
  Info.ExtensionList = "txt;text;csv;tsv;log;ini;inf;cfg;conf;xml;json;yaml;yml;md;rst;nfo;diz;me;1st;bat;cmd;sh;reg;sql;c;h;cpp;hpp;cs;java;js;css;py;pl;rb;php;vbs;srt;tex;bas;pas;asm;mak;properties";
  Info.ImageIndex = 29;
  Info.PreviewKind = pkText;
  Info.MaxSize = 1048576;
  Category = dcDocuments;
  Info.Selected = false;
  SkipFound = true;
  Priority = 100;
  // A text longer than the window is followed to its end while its bytes stay text.
  EndWalkLimit = MaxTextWalk;
}

bool TTEXTDriver::Identify(bool) {
  FoundSize = 0;
  // Nothing but the bytes tell plain text: Japanese needs a sign of text beside it.
  return LeadsWithText(true);
}

bool TTEXTDriver::Analyse(bool) {
  ResetResult();
  TTally t;
  int64_t n = TextLength(&t);
  if (n == 0) n = 1;
  Details.AddString("Spaces%", std::to_string(Percent(t.Blanks, n)) + "%");
  Details.AddString("Commas%", std::to_string(Percent(t.Commas, n)) + "%");
  Details.AddFloat("Line Feeds", static_cast<double>(t.LineFeeds));
  Details.AddFloat("Carriage Returns", static_cast<double>(t.CarriageReturns));
  Details.AddFloat("TAB", static_cast<double>(t.Tabs));
  Details.AddFloat("Filesize", static_cast<double>(n));
  FoundSize = n;
  return true;
}
