#include "app/flows/decoding/xlsbounds.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <map>
#include <vector>

#include "platform/bytes.h"
#include "recognition/ole.h"
#include "volume/stream.h"

namespace {

// BIFF record types the reckoning reads.
constexpr int64_t DimensionBytes = 12;
constexpr uint16_t DimensionBIFF2 = 0x0000, Dimension = 0x0200, BoundSheet = 0x0085;
constexpr uint16_t FormatBIFF8 = 0x041E, FormatBIFF2 = 0x001E, XF = 0x00E0, SST = 0x00FC;
constexpr uint16_t Number = 0x0203, RK = 0x027E, MulRK = 0x00BD, Formula = 0x0006;

bool IsBOF(uint16_t Type) { return Type == 0x0009 || Type == 0x0209 || Type == 0x0409 || Type == 0x0809; }

// Does a number format show a date? Any of y, m or d outside quotes, brackets and escapes
// (minutes count too: a time's value is below one day and costs nothing).
bool FormatMayBeDate(const std::string& Format) {
  bool quoted = false;
  int bracket = 0;
  for (size_t i = 0; i < Format.size(); ++i) {
    const char c = Format[i];
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '[') ++bracket;
    else if (c == ']' && bracket > 0) --bracket;
    else if (c == '\\') ++i;
    else if (bracket == 0) {
      const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (l == 'y' || l == 'm' || l == 'd') return true;
    }
  }
  return false;
}

// The built-in formats that the library reads as dates or date-times, and the Asian built-in
// date formats a workbook may use without a format record.
bool BuiltInDate(uint16_t Index) {
  return (Index >= 14 && Index <= 17) || Index == 22 || (Index >= 27 && Index <= 36) ||
         (Index >= 50 && Index <= 58);
}

// Days counted for a value shown as a date: the whole days, at most 2^31.
int64_t DaysOf(double Value) {
  if (!(Value >= 1)) return 0;
  return Value >= 2147483648.0 ? int64_t{1} << 31 : static_cast<int64_t>(Value);
}

double RKValue(uint32_t Rk) {
  double value;
  if (Rk & 2) {
    value = static_cast<double>(static_cast<int32_t>(Rk) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(Rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (Rk & 1) ? value / 100 : value;
}

// A stream's bytes as the reckoning reads them: contiguous, or the 512-byte sectors of a
// compound document in their chain's order (read where they lie, not copied together).
struct TStreamBytes {
  const uint8_t* Base = nullptr;
  int64_t Size = 0;
  std::vector<uint32_t> Sectors;  // empty: Base holds the stream itself

  // Count bytes from Offset (inside the stream): where they lie when they lie together, else
  // copied into Scratch.
  const uint8_t* View(int64_t Offset, int64_t Count, uint8_t* Scratch) {
    if (Sectors.empty()) return Base + Offset;
    if (Count <= 0) return Scratch;
    if (Offset < RunStart || Offset + Count > RunEnd) FindRun(Offset);
    if (Offset + Count <= RunEnd) return RunBytes + (Offset - RunStart);
    uint8_t* out = Scratch;
    while (Count > 0) {
      const int64_t in = Offset % 512;
      const int64_t take = std::min<int64_t>(Count, 512 - in);
      std::memcpy(out, SectorBytes(static_cast<size_t>(Offset / 512)) + in,
                  static_cast<size_t>(take));
      out += take;
      Offset += take;
      Count -= take;
    }
    return Scratch;
  }

  // The sectors around the last bytes read that lie one after another in the file (as most of a
  // stream's do): the stream's bytes from RunStart to RunEnd are at RunBytes.
  int64_t RunStart = 0, RunEnd = 0;
  const uint8_t* RunBytes = nullptr;

  const uint8_t* SectorBytes(size_t Index) const {
    return Base + (int64_t{Sectors[Index]} + 1) * 512;
  }
  // The run from the sector of Offset on (the reckoning reads forward only).
  void FindRun(int64_t Offset) {
    const size_t first = static_cast<size_t>(Offset / 512);
    size_t last = first;
    while (last + 1 < Sectors.size() && Sectors[last + 1] == Sectors[last] + 1) ++last;
    RunStart = static_cast<int64_t>(first) * 512;
    RunEnd = std::min<int64_t>(Size, static_cast<int64_t>(last + 1) * 512);
    RunBytes = SectorBytes(first);
  }
};

void Reckon(TStreamBytes& Bytes, bool Bare, TWorkbookCost& Cost) {
  const int64_t Size = Bytes.Size;
  std::vector<uint8_t> record(65536);
  std::map<uint16_t, bool> formatIsDate;  // format records: index -> may be a date
  std::vector<uint16_t> xfFormat;         // XF records in order: their format index
  bool biff8 = false, biff58 = false;
  uint32_t maxRow = 0, maxCol = 0;
  bool anyCell = false;
  std::vector<int8_t> xfIsDate;  // per XF: -1 not known yet, else whether it may be a date
  const auto mayBeDate = [&](uint16_t Xf) {
    // A bare BIFF2-4 stream keeps its formats elsewhere: every number may be a date.
    if (!biff58) return true;
    if (Xf >= xfFormat.size()) return false;
    if (xfIsDate.size() != xfFormat.size()) xfIsDate.assign(xfFormat.size(), -1);
    if (xfIsDate[Xf] < 0) {
      const uint16_t format = xfFormat[Xf];
      const auto it = formatIsDate.find(format);
      xfIsDate[Xf] = (it != formatIsDate.end() ? it->second : BuiltInDate(format)) ? 1 : 0;
    }
    return xfIsDate[Xf] == 1;
  };
  const auto cell = [&](const uint8_t* Body, int64_t Length) {
    if (Length < 4) return;
    maxRow = std::max<uint32_t>(maxRow, GetLE16(Body));
    maxCol = std::max<uint32_t>(maxCol, GetLE16(Body + 2));
    anyCell = true;
  };
  // The library reads each record into one buffer and a dimension record at fixed places of it,
  // whatever the record's length: the first bytes of that buffer as the records leave them (a
  // short record keeps the bytes of longer ones before it after its own).
  uint8_t front[DimensionBytes] = {};
  int64_t pos = 0;
  while (pos + 4 <= Size) {
    uint8_t headBytes[4];
    const uint8_t* head = Bytes.View(pos, 4, headBytes);
    const uint16_t type = GetLE16(head);
    const int64_t length = GetLE16(head + 2);
    const int64_t available = std::min<int64_t>(length, Size - pos - 4);
    const uint8_t* body = Bytes.View(pos + 4, available, record.data());
    pos += 4 + length;
    std::memcpy(front, body, static_cast<size_t>(std::min<int64_t>(available, DimensionBytes)));
    if (IsBOF(type) && available >= 2) {
      const uint16_t version = GetLE16(body);
      if (type == 0x0809) {
        biff8 = version == 0x0600;
        biff58 = version == 0x0600 || version == 0x0500;
      }
      continue;
    }
    switch (type) {
      case DimensionBIFF2:
      case Dimension: {
        // The older dimension record is read in a bare BIFF2-4 stream only (in a workbook of
        // sheets the library takes a record of its type for none it knows; an empty one ends its
        // walk there).
        if (type == DimensionBIFF2 && !Bare) break;
        // The library reads rows and columns as 32 and 16 bits (BIFF8) or as 16 and 16: the
        // larger reading counts, for the cells and for the rows.
        const int64_t rows5 = GetLE16(front + 2), columns5 = GetLE16(front + 6);
        const int64_t rows8 = GetLE32(front + 4), columns8 = GetLE16(front + 10);
        Cost.Cells += std::max(rows5 * columns5, rows8 * columns8);
        Cost.Rows += std::max(rows5, rows8);
        break;
      }
      case BoundSheet: ++Cost.Sheets; break;
      case FormatBIFF8:
      case FormatBIFF2: {
        if (available < 3) break;
        const uint16_t index = GetLE16(body);
        std::string text;
        if (biff8 && available >= 5) {
          const int64_t chars = GetLE16(body + 2);
          const bool wide = body[4] & 1;
          for (int64_t i = 0; i < chars; ++i) {
            const int64_t at = 5 + (wide ? 2 * i : i);
            if (at >= available) break;
            text += static_cast<char>(body[at]);
          }
        } else {
          // BIFF5 keeps a byte of length; reckoned from either place, the whole record is read.
          text.assign(reinterpret_cast<const char*>(body + 2), static_cast<size_t>(available - 2));
        }
        formatIsDate[index] = FormatMayBeDate(text);
        xfIsDate.clear();
        break;
      }
      case XF:
        if (available >= 4) xfFormat.push_back(GetLE16(body + 2));
        break;
      case SST:
        // Strings the library makes room for: each takes at least three bytes of the stream.
        if (available >= 8) Cost.Cells += std::max<int64_t>(0, int64_t{GetLE32(body + 4)} - Size / 3);
        break;
      case Number:
      case Formula:
        cell(body, available);
        if (available >= 14 && mayBeDate(GetLE16(body + 4))) {
          double value;
          std::memcpy(&value, body + 6, sizeof value);
          if (!(type == Formula && GetLE16(body + 12) == 0xFFFF)) Cost.DateDays += DaysOf(value);
        }
        break;
      case RK:
        cell(body, available);
        if (available >= 10 && mayBeDate(GetLE16(body + 4))) Cost.DateDays += DaysOf(RKValue(GetLE32(body + 6)));
        break;
      case MulRK:
        cell(body, available);
        for (int64_t off = 4; off + 6 < available; off += 6) {
          if (mayBeDate(GetLE16(body + off))) Cost.DateDays += DaysOf(RKValue(GetLE32(body + off + 2)));
          maxCol = std::max<uint32_t>(maxCol, GetLE16(body + 2) + static_cast<uint32_t>((off - 4) / 6));
        }
        break;
      default:
        // Every other cell record (and the BIFF2-4 ones) has its row and column first.
        if ((type >= 0x0001 && type <= 0x0006) || type == 0x0201 || type == 0x0204 ||
            type == 0x0205 || type == 0x0206 || type == 0x00FD || type == 0x00BE) {
          cell(body, available);
          // BIFF2-4 numbers (an integer or a double after the cell's attributes).
          if (!biff58 && (type == 0x0002 || type == 0x0003) && available >= 9) {
            double value;
            if (type == 0x0002) value = GetLE16(body + 7);
            else if (available >= 15) std::memcpy(&value, body + 7, sizeof value);
            else value = 0;
            Cost.DateDays += DaysOf(value);
          }
        }
        break;
    }
  }
  // A bare stream without a dimension record gets one made from its cells.
  if (Bare && anyCell) Cost.Cells += (int64_t{maxRow} + 1) * (int64_t{maxCol} + 1);
}

}  // namespace

bool WorkbookCost(const uint8_t* Data, int64_t Size, TWorkbookCost& Cost) {
  Cost = TWorkbookCost();
  if (!Data || Size < 8) return false;
  if (IsBOF(GetLE16(Data))) {
    TStreamBytes bare{Data, Size, {}};
    Reckon(bare, true, Cost);
    return true;
  }
  TBytesStream bytes(Data, Size);
  TOLE ole;
  ole.SetStream(&bytes);
  if (!ole.CheckSignature() || !ole.Parse()) return false;
  bool any = false;
  for (const char* name : {"Workbook", "Book"}) {
    const auto entry = std::find_if(ole.Entries.begin(), ole.Entries.end(), [&](const TOLE::TEntry& E) {
      return strcasecmp(E.Name.c_str(), name) == 0;
    });
    if (entry == ole.Entries.end()) continue;
    TMemoryStream small;
    TStreamBytes stream;
    if (entry->Size() < ole.MiniStreamCutoff) {
      // A small stream lives in the mini stream: copied, it is only a few kilobytes.
      if (!ole.GetStream(name, small)) continue;
      stream = TStreamBytes{small.Memory(), small.Size(), {}};
    } else {
      // A large one is read in its sectors where they lie.
      std::vector<bool> visited(ole.FAT.size(), false);
      for (uint32_t s = entry->Start(); int64_t{512} * static_cast<int64_t>(stream.Sectors.size()) < entry->Size() &&
                                        s < ole.FAT.size() && !visited[s] && (int64_t{s} + 2) * 512 <= Size;
           s = ole.FAT[s]) {
        visited[s] = true;
        stream.Sectors.push_back(s);
      }
      stream.Base = Data;
      stream.Size = std::min<int64_t>(entry->Size(), int64_t{512} * static_cast<int64_t>(stream.Sectors.size()));
    }
    // A stream whose sector chain ends before the size its entry gives is a damaged container:
    // the library would read on past the chain.
    if (stream.Size < entry->Size()) return false;
    TWorkbookCost one;
    Reckon(stream, false, one);
    Cost.Cells += one.Cells;
    Cost.Rows += one.Rows;
    Cost.DateDays += one.DateDays;
    Cost.Sheets += one.Sheets;
    any = true;
  }
  return any;
}

bool WorkbookWithinBounds(const uint8_t* Data, int64_t Size, std::string& Why) {
  TWorkbookCost cost;
  Why.clear();
  // Bytes the reckoning cannot read are no workbook the library is given either; nor is a bare
  // BIFF2-4 stream (workbooks are found as compound documents only, and fuzzing found the
  // library's reader of bare streams freeing what it never allocated).
  if (!WorkbookCost(Data, Size, cost) || IsBOF(GetLE16(Data))) return false;
  if (cost.Cells > MaxWorkbookCells) {
    Why = "its sheets claim " + std::to_string(cost.Cells) + " cells, more than " +
          std::to_string(MaxWorkbookCells) + " are read";
    return false;
  }
  if (cost.Rows > MaxWorkbookRows) {
    Why = "its sheets claim " + std::to_string(cost.Rows) + " rows, more than " +
          std::to_string(MaxWorkbookRows) + " are read";
    return false;
  }
  if (cost.DateDays > MaxWorkbookDateDays) {
    Why = "its dates would take too long to convert";
    return false;
  }
  return true;
}
