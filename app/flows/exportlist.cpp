#include "app/flows/exportlist.h"

#include "platform/codepage.h"
#include "recognition/filedrivers.h"
#include "volume/fileentry.h"

namespace {

std::u16string Wide(const std::string& Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

// A quoted CSV field: quotes doubled; a leading =, +, - or @ made text by an apostrophe.
std::u16string Quoted(const std::u16string& Text) {
  std::u16string out = u"\"";
  if (!Text.empty() && (Text[0] == u'=' || Text[0] == u'+' || Text[0] == u'-' || Text[0] == u'@'))
    out += u'\'';
  for (char16_t c : Text) {
    if (c == u'"') out += u'"';
    out += c;
  }
  out += u'"';
  return out;
}

}  // namespace

TListLine ListLineOf(const TFileEntry& Entry, const TFileDrivers* Drivers) {
  TListLine line;
  line.Name = Entry.Name;
  line.Folder = Entry.Folder;
  line.Size = Entry.Size;
  line.Type = Drivers ? Drivers->InfoOf(Entry.DriverIndex, Entry.SubDriverIndex).ShortName
                      : OtherFileTypeInfo().ShortName;
  line.FirstUnit = Entry.Runs.PairCount() > 0 ? Entry.Runs.GetStart(0) : 0;
  return line;
}

std::string ExportListText(const std::vector<TListLine>& Lines) {
  std::string text = "Filename,Directory,Size,Type,StartCluster\r\n";
  for (const TListLine& l : Lines) {
    // Put together as wide text, then taken into the code page as one piece.
    std::u16string line = Quoted(l.Name) + u"," + Quoted(l.Folder) + u"," + Wide(std::to_string(l.Size)) +
                          u"," + AnsiToWide(l.Type) + u"," +
                          (l.FirstUnit > 0 ? Wide(std::to_string(l.FirstUnit)) : std::u16string(u"-"));
    text += WideToAnsi(line);
    text += "\r\n";
  }
  return text;
}

std::vector<TPrintedRow> LayOutPrintedList(const std::vector<TListLine>& Lines, int32_t PageHeight,
                                           int32_t TextHeight) {
  std::vector<TPrintedRow> rows;
  if (TextHeight <= 0 || PageHeight <= 0) return rows;
  static const char* const Heading[] = {
      "  +----------------------------------+",
      " Salvadex",
      "  +----------------------------------+",
      " ",
      "  Name          Size(bytes)     Type         Cluster/Sector",
      "  ---------------------------------------------------------"};
  for (int i = 0; i < 6; ++i) rows.push_back({0, i + 1, Heading[i]});
  const int32_t fits = PageHeight / TextHeight;
  int32_t page = 0, row = 7;
  for (const TListLine& l : Lines) {
    rows.push_back({page, row,
                    "  " + WideToAnsi(l.Name) + "   " + std::to_string(l.Size) + "   " + l.Type + "   " +
                        std::to_string(l.FirstUnit)});
    ++row;
    if (fits < row + 2) {
      ++page;
      row = 4;
    }
  }
  return rows;
}
