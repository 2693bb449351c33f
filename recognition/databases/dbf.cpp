#include "recognition/databases/dbf.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 32;
constexpr int64_t DescriptorSize = 32;
// The preview shows at most this many records and this many fields (dBase 7 allows 1,024
// fields; no table has more).
constexpr int32_t MaxPreviewRows = 1000;
constexpr int64_t MaxFields = 1024;

// The table header as read: the numbers the driver uses.
struct THeader {
  uint8_t Version, Year, Month, Day;
  uint32_t Records;
  uint16_t HeaderBytes, RecordBytes;
  uint8_t Encrypted, TableFlags, Language;
};

THeader Decode(const uint8_t* H) {
  return {H[0], H[1], H[2], H[3], GetLE32(H + 4), GetLE16(H + 8), GetLE16(H + 10),
          H[15], H[28], H[29]};
}

// The header test. Any year byte is taken: writers store the year less 1900 (126 for 2026),
// so a fixed range of years would refuse every table written after it.
bool IsTableHeader(const uint8_t* H, int64_t MaxSize) {
  const THeader t = Decode(H);
  return t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= 31 && GetLE16(H + 12) == 0 &&
         H[14] <= 1 && H[15] <= 1 && GetLE16(H + 30) == 0 && t.Records != 0 &&
         int64_t{t.RecordBytes} * t.Records < MaxSize;
}

// The table kind from the version byte; empty when the byte names no known kind.
std::string KindOf(const THeader& T) {
  switch (T.Version & 7) {
    case 3: return T.Language == 0 ? "dBaseIII" : "dBaseIV";
    case 4: return "dBaseVII";
    default: break;
  }
  if (T.Version == 0x30) return "Visual FoxPro";
  if (T.Version == 0xF5) return "FoxPro";
  return "";
}

// A Visual FoxPro database container: a table whose flags mark it as one.
bool IsContainer(const THeader& T) {
  return T.Version == 0x30 && (T.TableFlags == 4 || T.TableFlags == 7);
}

// The header's year: the byte counts from 1900; values below 80 (no dBase table was written
// before 1980) count from 2000, as writers that keep only two digits store them.
int YearOf(uint8_t Byte) { return Byte < 80 ? 2000 + Byte : 1900 + Byte; }

bool IsLeapYear(int Y) { return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0; }

std::string TwoDigits(int V) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", V);
  return b;
}

// Number as the general float format shows it: up to 15 significant digits, an exponent
// written as "E" and its digits only when needed.
std::string GeneralFloat(double V) {
  char b[40];
  std::snprintf(b, sizeof b, "%.15g", V);
  std::string s = b;
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mantissa = s.substr(0, e), exponent = s.substr(e + 1);
  std::string sign;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    if (exponent[0] == '-') sign = "-";
    exponent.erase(0, 1);
  }
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  return mantissa + "E" + sign + exponent;
}

}  // namespace

TDBFDriver::TDBFDriver() {
  Info.Name = "DBase Driver";
  Info.ShortName = "DBase-FoxPro";
  Info.Description = "DBase-FoxPro Database file";
  Info.Extension = "dbf";
  Info.ExtensionList = "dbf;scx;dbc";
  Info.ImageIndex = 68;
  Info.PreviewKind = pkDriverGrid;
  Info.MaxSize = 41943040;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TDBFDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsTableHeader(Head, Info.MaxSize);
}

bool TDBFDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsTableHeader(h, Info.MaxSize);
}

// The field descriptors from 32 up to the one that starts with 0D. They belong to the header:
// the walk stops at the header's end, at a short read, or past MaxFields descriptors (then
// Overflow is set).
std::vector<std::array<uint8_t, 32>> TDBFDriver::ReadDescriptors(uint16_t HeaderBytes,
                                                                 bool& Overflow) {
  std::vector<std::array<uint8_t, 32>> fields;
  Overflow = false;
  for (int64_t pos = HeaderSize; pos < HeaderBytes; pos += DescriptorSize) {
    std::array<uint8_t, 32> d;
    if (!ReadAt(pos, d.data(), DescriptorSize) || d[0] == 0x0D) break;
    if (static_cast<int64_t>(fields.size()) == MaxFields) {
      Overflow = true;
      break;
    }
    fields.push_back(d);
  }
  return fields;
}

bool TDBFDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  const THeader t = Decode(h);
  const std::string kind = KindOf(t);
  if (kind.empty()) return false;
  Details.AddString("Version", kind);
  if (t.Encrypted == 1) Details.AddString("Encryption", "Yes");

  // A day that the month does not have is a broken header: the analysis fails (answered as
  // False rather than thrown, so that a driver called on its own never raises).
  static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = YearOf(t.Year);
  const int monthDays =
      (t.Month >= 1 && t.Month <= 12) ? Days[t.Month - 1] + (t.Month == 2 && IsLeapYear(year)) : 0;
  if (t.Day < 1 || t.Day > monthDays) return false;
  Details.AddString("Date", TwoDigits(t.Day) + "/" + TwoDigits(t.Month) + "/" + std::to_string(year));
  Details.AddFloat("Number Records", t.Records);
  Details.AddInteger("Record Size", t.RecordBytes);

  bool overflow;
  const int64_t n = static_cast<int64_t>(ReadDescriptors(t.HeaderBytes, overflow).size());
  if (n == 0 || overflow || t.RecordBytes < n) return false;
  Details.AddInteger("Number fields", n);
  // In 64 bits: 65,535 bytes x 4 billion records does not wrap to a small size.
  FoundSize = int64_t{t.RecordBytes} * t.Records + t.HeaderBytes;
  uint8_t eof;
  if (ReadAt(FoundSize, &eof, 1) && eof == 0x1A) ++FoundSize;
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  return true;
}

bool TDBFDriver::FillPreview(TPreviewControl* Control) {
  ResetResult();
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  const THeader t = Decode(h);
  auto* grid = dynamic_cast<TPreviewGrid*>(Control);
  if (!grid || !Stream) return false;

  // The descriptors are read and checked before the grid gets a column: at most MaxFields of
  // them, inside the header, and their lengths fitting in a record behind the deletion flag.
  bool overflow;
  const auto fields = ReadDescriptors(t.HeaderBytes, overflow);
  const int64_t n = static_cast<int64_t>(fields.size());
  int64_t total = 1;
  for (const auto& d : fields) total += d[16];
  if (overflow || t.RecordBytes < n || total > t.RecordBytes) return false;

  grid->SetColCount(2);
  grid->SetRowCount(2);
  grid->SetFixedRows(1);
  grid->SetFixedCols(1);
  grid->SetCell(0, 0, "Record #");
  grid->SetColWidth(0, 50);
  for (int64_t k = 1; k <= n; ++k) {
    const auto& d = fields[static_cast<size_t>(k - 1)];
    grid->SetColCount(static_cast<int32_t>(k + 1));
    const char* name = reinterpret_cast<const char*>(d.data());
    grid->SetCell(static_cast<int32_t>(k), 0, std::string(name, strnlen(name, 11)));
  }

  if (t.Records == 0) return true;
  const int32_t rows = t.Records > static_cast<uint32_t>(MaxPreviewRows)
                           ? MaxPreviewRows
                           : static_cast<int32_t>(t.Records);
  grid->SetRowCount(rows + 1);
  const bool container = IsContainer(t);
  Stream->Seek(t.HeaderBytes, soBeginning);
  for (int32_t r = 1; r <= rows; ++r) {
    uint8_t flag;
    ReadNext(&flag, 1);
    if (flag == ' ') {
      grid->SetCell(0, r, std::to_string(r));
    } else if (flag == '*') {
      grid->SetCell(0, r, std::to_string(r) + "-Deleted");
    } else {
      grid->SetCell(0, r, "?");
      break;
    }
    for (int64_t k = 1; k <= n; ++k) {
      const auto& d = fields[static_cast<size_t>(k - 1)];
      const char type = static_cast<char>(d[11]);
      const uint8_t length = d[16];
      const int32_t c = static_cast<int32_t>(k);
      uint8_t v[256];
      if (container && type != 'C') {
        Stream->Seek(length, soCurrent);
        grid->SetCell(c, r, "-");
        continue;
      }
      switch (type) {
        case '2':
          ReadNext(v, 2);
          grid->SetCell(c, r, std::to_string(static_cast<int16_t>(GetLE16(v))));
          break;
        case '4':
        case 'I':
          ReadNext(v, 4);
          grid->SetCell(c, r, std::to_string(static_cast<int32_t>(GetLE32(v))));
          break;
        case '8': {
          ReadNext(v, 8);
          double value;
          std::memcpy(&value, v, 8);
          grid->SetCell(c, r, GeneralFloat(value));
          break;
        }
        case 'C':
        case 'D':
        case 'F':
        case 'L':
        case 'N': {
          ReadNext(v, length);
          std::string text(reinterpret_cast<const char*>(v), length);
          if (type == 'D' && text.size() >= 8)
            text = text.substr(6, 2) + "-" + text.substr(4, 2) + "-" + text.substr(0, 4);
          grid->SetCell(c, r, text);
          break;
        }
        default:
          Stream->Seek(length, soCurrent);
          grid->SetCell(c, r, "*****");
          break;
      }
    }
    // A fixed-size type that does not match its field's length, or a short read, puts the
    // position off the record boundary: the rows end.
    if (Stream->Position() != int64_t{t.HeaderBytes} + int64_t{t.RecordBytes} * r) break;
  }
  return true;
}
