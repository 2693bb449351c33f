#include "app/decoders/sheet/damagedworkbook.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "recognition/ole.h"
#include "volume/stream.h"

namespace {

constexpr uint32_t SectorBytes = 4096;
constexpr uint32_t EndOfChain = 0xFFFFFFFE, FreeSector = 0xFFFFFFFF, FATSector = 0xFFFFFFFD,
                   NoEntry = 0xFFFFFFFF;
// The library's record buffer: a longer record ends its walk.
constexpr int64_t LibraryRecordBytes = 8224;
constexpr uint16_t SheetRecord = 0x0085;
// The cell records the library reads: numbers, RK numbers and rows of them, texts, shared texts,
// booleans and errors (and those of BIFF2).
constexpr uint16_t CellRecords[] = {0x0203, 0x027E, 0x00BD, 0x0204, 0x00FD, 0x0205,
                                    0x0002, 0x0003, 0x0004, 0x0005};
// Bytes of stream the search may hand the library (about two seconds of its reading, within the
// program's processor time): past the bound the longest readable part found so far is taken,
// which ends before the damage. A search over a 5 MB stream hands it some 90 MB.
constexpr int64_t MaxSearchWork = int64_t{256} << 20;

void PutLE16(uint8_t* P, uint16_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
}
void PutLE32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}

// A directory entry: its name, type, child, first sector and size.
void PutEntry(uint8_t* Entry, const char* Name, uint8_t Type, uint32_t Child, uint32_t Start,
              uint32_t Size) {
  const size_t length = std::strlen(Name);
  for (size_t i = 0; i < length; ++i) Entry[2 * i] = static_cast<uint8_t>(Name[i]);
  PutLE16(Entry + 64, static_cast<uint16_t>(2 * (length + 1)));
  Entry[66] = Type;
  Entry[67] = 1;  // black
  PutLE32(Entry + 68, NoEntry);
  PutLE32(Entry + 72, NoEntry);
  PutLE32(Entry + 76, Child);
  PutLE32(Entry + 116, Start);
  PutLE32(Entry + 120, Size);
}

// The stream ended at Offset by the end mark the library stops at.
std::vector<uint8_t> EndedAt(const std::vector<uint8_t>& Stream, int64_t Offset) {
  std::vector<uint8_t> ended(Stream.begin(), Stream.begin() + Offset);
  ended.insert(ended.end(), 4, 0);
  return ended;
}

// Whether the first Count records of Stream hold a cell of a sheet, one the library reads: a
// cell record after the first place a sheet's record gives for a sheet's rows (the workbook's
// own records, which come before every sheet's, hold none).
bool HoldsCells(const std::vector<uint8_t>& Stream, const std::vector<int64_t>& Records, size_t Count) {
  int64_t firstSheet = -1;
  for (size_t i = 0; i < Count; ++i) {
    const uint8_t* head = Stream.data() + Records[i];
    const uint16_t type = GetLE16(head);
    if (type == SheetRecord && GetLE16(head + 2) >= 4) {
      const int64_t at = GetLE32(head + 4);
      if (firstSheet < 0 || at < firstSheet) firstSheet = at;
    } else if (firstSheet >= 0 && Records[i] > firstSheet &&
               std::find(std::begin(CellRecords), std::end(CellRecords), type) != std::end(CellRecords)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<uint8_t> WorkbookDocument(std::span<const uint8_t> Stream) {
  const uint64_t streamSectors = std::max<uint64_t>(1, (Stream.size() + SectorBytes - 1) / SectorBytes);
  // The allocation table's sectors, the directory's and the stream's.
  uint64_t fatSectors = 1;
  while (fatSectors * (SectorBytes / 4) < fatSectors + 1 + streamSectors) ++fatSectors;
  const uint64_t sectors = fatSectors + 1 + streamSectors;
  std::vector<uint8_t> document(static_cast<size_t>((1 + sectors) * SectorBytes), 0);
  uint8_t* header = document.data();
  static constexpr uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(header, signature, 8);
  PutLE16(header + 24, 0x003E);
  PutLE16(header + 26, 4);  // version 4: sectors of 4096 bytes
  PutLE16(header + 28, 0xFFFE);
  PutLE16(header + 30, 12);
  PutLE16(header + 32, 6);
  PutLE32(header + 40, 1);
  PutLE32(header + 44, static_cast<uint32_t>(fatSectors));
  const auto directory = static_cast<uint32_t>(fatSectors);
  PutLE32(header + 48, directory);
  PutLE32(header + 56, SectorBytes);
  PutLE32(header + 60, EndOfChain);
  PutLE32(header + 68, EndOfChain);
  for (uint32_t i = 0; i < 109; ++i) PutLE32(header + 76 + 4 * i, i < fatSectors ? i : FreeSector);
  const auto at = [&](uint64_t Sector) { return document.data() + (Sector + 1) * SectorBytes; };
  // The allocation table: its own sectors, the directory's, the stream's chain in order.
  uint8_t* fat = at(0);
  for (uint64_t s = 0; s < fatSectors * (SectorBytes / 4); ++s) {
    uint32_t next = FreeSector;
    if (s < fatSectors) next = FATSector;
    else if (s == directory) next = EndOfChain;
    else if (s < sectors) next = s + 1 == sectors ? EndOfChain : static_cast<uint32_t>(s + 1);
    PutLE32(fat + 4 * s, next);
  }
  uint8_t* entries = at(directory);
  for (uint32_t i = 0; i < SectorBytes / 128; ++i) {
    PutLE32(entries + 128 * i + 68, NoEntry);
    PutLE32(entries + 128 * i + 72, NoEntry);
    PutLE32(entries + 128 * i + 76, NoEntry);
  }
  PutEntry(entries, "Root Entry", 5, 1, EndOfChain, 0);
  PutEntry(entries + 128, "Workbook", 2, NoEntry, directory + 1, static_cast<uint32_t>(Stream.size()));
  if (!Stream.empty()) std::memcpy(at(directory + 1), Stream.data(), Stream.size());
  return document;
}

std::vector<int64_t> WorkbookRecords(std::span<const uint8_t> Stream) {
  std::vector<int64_t> records;
  const auto size = static_cast<int64_t>(Stream.size());
  for (int64_t pos = 0; pos + 4 <= size;) {
    const uint16_t type = GetLE16(Stream.data() + pos);
    const int64_t length = GetLE16(Stream.data() + pos + 2);
    if ((type == 0 && length == 0) || length > LibraryRecordBytes || pos + 4 + length > size) break;
    records.push_back(pos);
    pos += 4 + length;
  }
  return records;
}

bool MendSheetName(std::vector<uint8_t>& Stream, int64_t Offset) {
  const auto size = static_cast<int64_t>(Stream.size());
  if (Offset < 0 || Offset + 4 > size || GetLE16(Stream.data() + Offset) != SheetRecord) return false;
  const int64_t length = std::min<int64_t>(GetLE16(Stream.data() + Offset + 2), size - Offset - 4);
  uint8_t* body = Stream.data() + Offset + 4;
  // Offset of the sheet, its state and kind, then its name: characters, flags, the characters
  // (16 bits each when the flags' low bit is set).
  if (length < 8 || !(body[7] & 1)) return false;
  const int64_t units = std::min<int64_t>(body[6], (length - 8) / 2);
  bool mended = false;
  for (int64_t i = 0; i < units; ++i) {
    uint8_t* unit = body + 8 + 2 * i;
    const uint16_t u = GetLE16(unit);
    const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
    if (high && i + 1 < units) {
      const uint16_t next = GetLE16(unit + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        ++i;  // a pair
        continue;
      }
    }
    if (high || low) {
      PutLE16(unit, 0xFFFD);
      mended = true;
    }
  }
  return mended;
}

bool ReadableWorkbook(const uint8_t* Data, int64_t Size,
                      const std::function<bool(const std::vector<uint8_t>& Document)>& Reads,
                      TReadableWorkbook& Workbook) {
  Workbook = TReadableWorkbook();
  if (!Data || Size < 512) return false;
  TBytesStream bytes(Data, Size);
  TOLE ole;
  ole.SetStream(&bytes);
  TMemoryStream found;
  if (!ole.CheckSignature() || !ole.Parse() ||
      !(ole.GetStream("Workbook", found) || ole.GetStream("Book", found)) || found.Size() == 0)
    return false;
  std::vector<uint8_t> stream(found.Memory(), found.Memory() + found.Size());
  const std::vector<int64_t> records = WorkbookRecords(stream);
  // Where the stream ends after its first K records (the library's walk ends after the last).
  const auto place = [&](size_t K) -> int64_t {
    if (K < records.size()) return records[K];
    if (records.empty()) return 0;
    return records.back() + 4 + GetLE16(stream.data() + records.back() + 2);
  };
  int64_t work = 0;
  const auto reads = [&](const std::vector<uint8_t>& Stream) {
    work += static_cast<int64_t>(Stream.size());
    return Reads(WorkbookDocument(Stream));
  };
  // The stream as it is: the library may refuse the container around it only.
  if (reads(stream)) {
    if (!HoldsCells(stream, records, records.size())) return false;
    Workbook.Document = WorkbookDocument(stream);
    return true;
  }
  // The library reads the stream ended after its first `good` records, and not after them all;
  // the record after the last it reads is the damage. A sheet name it cannot convert is mended
  // and the search goes on past it.
  size_t good = 0, bad = records.size() + 1;
  for (;;) {
    while (bad - good > 1 && work < MaxSearchWork) {
      const size_t middle = good + (bad - good) / 2;
      if (reads(EndedAt(stream, place(middle)))) good = middle;
      else bad = middle;
    }
    if (bad - good != 1 || good >= records.size() || Workbook.Mended >= MaxMendedSheetNames ||
        !MendSheetName(stream, records[good]))
      break;
    ++Workbook.Mended;
    if (reads(stream)) {
      if (!HoldsCells(stream, records, records.size())) return false;
      Workbook.Document = WorkbookDocument(stream);
      return true;
    }
    // The damage lies further on when the mended record is read now.
    if (!reads(EndedAt(stream, place(good + 1)))) break;
    good += 1;
    bad = records.size() + 1;
  }
  if (!HoldsCells(stream, records, good)) return false;
  Workbook.DamageAt = place(good);
  Workbook.Document = WorkbookDocument(EndedAt(stream, Workbook.DamageAt));
  return true;
}
