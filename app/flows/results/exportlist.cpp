#include "app/flows/results/exportlist.h"

#include <type_traits>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/writeall.h"
#include "recognition/filedrivers.h"
#include "volume/fileentry.h"

namespace {

std::u16string Wide(const std::string& Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

template <class Text>
bool IsAscii(const Text& T) {
  for (auto c : T)
    if (static_cast<std::make_unsigned_t<decltype(c)>>(c) >= 0x80) return false;
  return true;
}

// Appends a quoted CSV field: quotes doubled; a leading =, +, - or @ made text by an apostrophe.
// Out is wide text, or 8-bit text for a Text of plain ASCII.
template <class Out>
void AppendQuoted(Out& Row, const std::u16string& Text) {
  using C = typename Out::value_type;
  Row += C('"');
  if (!Text.empty() && (Text[0] == u'=' || Text[0] == u'+' || Text[0] == u'-' || Text[0] == u'@'))
    Row += C('\'');
  for (char16_t c : Text) {
    if (c == u'"') Row += C('"');
    Row += static_cast<C>(c);
  }
  Row += C('"');
}

// Appends the fields of a row, with commas between them, to Row (wide or 8-bit text).
template <class Out>
void AppendFields(Out& Row, const TListLine& l, const Out& Size, const Out& Type, const Out& First) {
  using C = typename Out::value_type;
  AppendQuoted(Row, l.Name);
  Row += C(',');
  AppendQuoted(Row, l.Folder);
  Row += C(',');
  Row += Size;
  Row += C(',');
  Row += Type;
  Row += C(',');
  Row += First;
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

std::string ExportListHeader() { return "Filename,Directory,Size,Type,StartCluster\r\n"; }

void AppendExportListRow(std::string& Text, const TListLine& l) {
  const std::string size = std::to_string(l.Size);
  const std::string first = l.FirstUnit > 0 ? std::to_string(l.FirstUnit) : std::string("-");
  if (IsAscii(l.Name) && IsAscii(l.Folder) && IsAscii(l.Type)) {
    // Plain ASCII is the same in the code page: the row is put together as it is written.
    AppendFields(Text, l, size, l.Type, first);
  } else {
    // Put together as wide text, then taken into the code page as one piece.
    std::u16string line;
    AppendFields(line, l, Wide(size), AnsiToWide(l.Type), Wide(first));
    Text += WideToAnsi(line);
  }
  Text += "\r\n";
}

std::string ExportListRow(const TListLine& l) {
  std::string row;
  AppendExportListRow(row, l);
  return row;
}

std::string ExportListText(const std::vector<TListLine>& Lines) {
  std::string text = ExportListHeader();
  for (const TListLine& l : Lines) AppendExportListRow(text, l);
  return text;
}

namespace {

// Writes all of Bytes to Fd; false on a failed write.
}  // namespace

bool WriteExportList(int Fd, const std::function<bool(TListLine& Line)>& Next) {
  constexpr size_t Flush = 1 << 16;
  std::string buffer = ExportListHeader();
  TListLine line;
  while (Next(line)) {
    AppendExportListRow(buffer, line);
    if (buffer.size() >= Flush) {
      if (!WriteAll(Fd, buffer.data(), buffer.size())) return false;
      buffer.clear();
      // A row of a deep folder is large: its room is given back rather than kept for the next.
      if (buffer.capacity() > 4 * Flush) buffer.shrink_to_fit();
    }
  }
  return WriteAll(Fd, buffer.data(), buffer.size());
}

TPrintedListLayout::TPrintedListLayout(int32_t PageHeight, int32_t TextHeight)
    : TextHeight(TextHeight), Fits(TextHeight > 0 && PageHeight > 0 ? PageHeight / TextHeight : 0) {}

std::vector<TPrintedRow> TPrintedListLayout::Heading() const {
  static const char* const Lines[] = {
      "  +----------------------------------+",
      " Salvadex",
      "  +----------------------------------+",
      " ",
      "  Name          Size(bytes)     Type         Cluster/Sector",
      "  ---------------------------------------------------------"};
  std::vector<TPrintedRow> rows;
  for (int i = 0; i < 6; ++i) rows.push_back({0, i + 1, Lines[i]});
  return rows;
}

TPrintedRow TPrintedListLayout::Next(const TListLine& l) {
  TPrintedRow row{Page, Row,
                  "  " + WideToAnsi(l.Name) + "   " + std::to_string(l.Size) + "   " + l.Type + "   " +
                      std::to_string(l.FirstUnit)};
  ++Row;
  if (Fits < Row + 2) {
    ++Page;
    Row = 4;
  }
  return row;
}

std::vector<TPrintedRow> LayOutPrintedList(const std::vector<TListLine>& Lines, int32_t PageHeight,
                                           int32_t TextHeight) {
  TPrintedListLayout layout(PageHeight, TextHeight);
  if (!layout.Prints()) return {};
  std::vector<TPrintedRow> rows = layout.Heading();
  for (const TListLine& l : Lines) rows.push_back(layout.Next(l));
  return rows;
}
