#include "recognition/graphics/crw.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "platform/bytes.h"

namespace {

constexpr int64_t WindowSize = 65536;
// Sub-heaps nest at most this deep.
constexpr int MaxDepth = 8;
// Heaps parsed for one candidate end at most (a camera file holds a handful).
constexpr int MaxHeaps = 256;
// Heaps parsed for all the candidate ends of one file together: behind this the search gives
// up. A real file's own end is met among the first few candidates that get that far.
constexpr int64_t MaxHeapsInAll = 4096;
// Where the look for the next file's header has found none, remembered by the sweep's stream.
constexpr uint64_t HeaderKey = 0x4352572D48454144ull;  // "CRW-HEAD"
constexpr int64_t SectorBytes = 512;

bool IsCiffHeader(const uint8_t* H) {
  return ((H[0] == 'I' && H[1] == 'I') || (H[0] == 'M' && H[1] == 'M')) &&
         BytesAre(H + 6, "HEAPCCDR", 8);
}

// Seconds since 1970-01-01 00:00 as a date and time text: the short date, and the time
// unless it is exactly midnight.
std::string UnixTimeText(int32_t Secs) {
  const TDateTime value =
      EncodeDateTime(1970, 1, 1, 0, 0, 0, 0) + Secs / 86400 + (Secs % 86400) / 86400.0;
  int year, month, day, hour, minute, second, ms;
  DecodeDateTime(value, year, month, day, hour, minute, second, ms);
  char buf[48];
  if (hour == 0 && minute == 0 && second == 0)
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", day, month, year);
  else
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", day, month, year, hour, minute,
                  second);
  return buf;
}

}  // namespace

TCRWDriver::TCRWDriver() {
  Info.Name = "CRW Driver";
  Info.ShortName = "CRW";
  Info.Description = "CRW graphics file";
  Info.Extension = "crw";
  Info.ImageIndex = 37;
  Info.PreviewKind = pkEmbeddedImage;
  Info.MaxSize = 11534336;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TCRWDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 14 && IsCiffHeader(Head);
}

bool TCRWDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[14];
  return ReadAt(0, h, 14) && IsCiffHeader(h);
}

bool TCRWDriver::ReadHeader() {
  uint8_t h[14];
  if (!ReadAt(0, h, 14) || !IsCiffHeader(h)) return false;
  BigEndian = h[0] == 'M';
  HeapStart = BigEndian ? GetBE32(h + 2) : GetLE32(h + 2);
  return true;
}

int64_t TCRWDriver::NextHeader() {
  const int64_t size = StreamSize();
  int64_t pos = std::max(SectorBytes, Stream->KnownClean(HeaderKey, SectorBytes));
  pos = (pos + SectorBytes - 1) / SectorBytes * SectorBytes;
  uint8_t h[14];
  for (; pos + 14 <= size; pos += SectorBytes)
    if (ReadAt(pos, h, 14) && IsCiffHeader(h)) break;
  if (pos + 14 > size) pos = size;
  Stream->MarkClean(HeaderKey, SectorBytes, pos);
  return pos;
}

bool TCRWDriver::ReadWord(int64_t Pos, uint16_t& V) {
  uint8_t b[2];
  if (!ReadAt(Pos, b, 2)) return false;
  V = BigEndian ? GetBE16(b) : GetLE16(b);
  return true;
}

bool TCRWDriver::ReadDWord(int64_t Pos, uint32_t& V) {
  uint8_t b[4];
  if (Pos >= WindowStart && Pos + 4 <= WindowStart + static_cast<int64_t>(Window.size())) {
    // Inside the window: what its read did not bring is not read again.
    if (Pos + 4 > WindowStart + WindowGot) return false;
    const uint8_t* p = Window.data() + (Pos - WindowStart);
    V = BigEndian ? GetBE32(p) : GetLE32(p);
    return true;
  }
  if (!ReadAt(Pos, b, 4)) return false;
  V = BigEndian ? GetBE32(b) : GetLE32(b);
  return true;
}

std::string TCRWDriver::ReadZText(int64_t& Pos) {
  char buf[256];
  const int64_t got = std::max<int64_t>(Stream->ReadAt(Pos, buf, 255), 0);
  int64_t n = 0;
  while (n < got && buf[n] != 0) ++n;
  Pos += n + 1;
  return std::string(buf, static_cast<size_t>(n));
}

void TCRWDriver::ParseHeap(int64_t Start, int64_t Length, int Depth) {
  if (HeapsLeft <= 0 || AllHeapsLeft <= 0) return;
  const int64_t size = StreamSize();
  const int64_t p = Start + Length - 4;
  uint32_t d;
  if (p < 15 || p >= size || !ReadDWord(p, d)) return;
  const int64_t dir = Start + d;
  uint16_t n;
  if (dir < 15 || dir >= size || !ReadWord(dir, n) || n < 1 || n > 256) return;
  if (Depth == 1) RootDirectory = dir;
  --HeapsLeft;
  --AllHeapsLeft;
  for (int i = 0; i < n; ++i) {
    const int64_t e = dir + 2 + 10 * int64_t{i};
    uint16_t tag;
    uint32_t s, o;
    if (!ReadWord(e, tag) || !ReadDWord(e + 2, s) || !ReadDWord(e + 6, o)) return;
    if (tag >= 0x4000) continue;  // the data lies in the entry: nothing to use
    const int64_t data = static_cast<uint32_t>(Start + o);
    if (s < 1 || data < 15 || data >= size) return;
    switch (tag) {
      case 0x080A: {
        int64_t at = data;
        Details.AddString("Camera Make:", ReadZText(at));
        Details.AddString("Camera Model:", ReadZText(at));
        SawMakeModel = true;
        break;
      }
      case 0x102A: {
        uint16_t wb;
        if (!ReadWord(data + 14, wb)) return;
        if (wb == 0) Details.AddString("White Balance:", "Auto");
        if (wb == 1) Details.AddString("White Balance:", "Daylight");
        if (wb == 2) Details.AddString("White Balance:", "Cloudy");
        break;
      }
      case 0x1031: {
        uint16_t w, h;
        if (!ReadWord(data + 2, w) || !ReadWord(data + 4, h)) return;
        Details.AddInteger("Height", h);
        Details.AddInteger("Width", w);
        SawSensor = true;
        break;
      }
      case 0x180E: {
        uint32_t t;
        if (!ReadDWord(data, t)) return;
        Details.AddString("TimeDate:", UnixTimeText(static_cast<int32_t>(t)));
        break;
      }
      case 0x1835: SawDecoderTable = true; break;
      case 0x2005: SawRawData = true; break;
      case 0x2007:
        Details.AddFloat("JPEG", static_cast<double>(data));
        JpegOffset = data;
        JpegLength = std::min<int64_t>(s, size - data);
        break;
      case 0x102C: case 0x1081: case 0x5803: break;
      default: {
        const int high = tag >> 8;
        if (high != 0x28 && high != 0x30) break;
        // A sub-heap: not deeper than MaxDepth, and not one that is being parsed already.
        if (Depth >= MaxDepth) break;
        // A sub-heap where the root heap starts is the root heap itself for the candidate end
        // of its length, which does not parse it again: the parse differs for that end.
        if (data == HeapStart) {
          if (int64_t{s} == Open.front().second) EndMatters = true;
          if (RootLengths.size() < 256) RootLengths.push_back(s);
          else EndMatters = true;
        }
        const std::pair<int64_t, int64_t> heap{data, int64_t{s}};
        if (std::find(Open.begin(), Open.end(), heap) != Open.end()) break;
        Open.push_back(heap);
        ParseHeap(data, s, Depth + 1);
        Open.pop_back();
        break;
      }
    }
  }
}

bool TCRWDriver::Analyse(bool Quick) {
  ResetResult();
  JpegOffset = JpegLength = 0;
  if (!ReadHeader()) return false;
  if (Quick) {
    FoundSize = Info.MaxSize;
    return true;
  }
  // A raw picture holds one header: no candidate end lies past the next sector that starts with
  // one, where the next file begins. (That look goes on from where an earlier candidate's found
  // none, so the search costs each candidate the bytes up to the next header at most.)
  int64_t end = NextHeader();
  bool found = false;
  // No candidate end can lead to the four records when one of their tags is nowhere in the
  // stream: the search is then over at once. (The search for each tag goes on from where an
  // earlier candidate's found nothing, so a header in every sector costs linear time.)
  for (const int tag : {0x080A, 0x1031, 0x2005, 0x1835}) {
    Stream->Seek(0, soBeginning);
    const uint16_t word = static_cast<uint16_t>(BigEndian ? (tag >> 8 | tag << 8) : tag);
    if (FindWord(word) < 0) end = -1;
  }
  if (end < 0) {
    FoundSize = std::min<int64_t>(StreamSize(), HeapStart) + 1;
    Details.AddFloat("Found filesize as:", static_cast<double>(FoundSize));
    return false;
  }
  WindowStart = end;
  Window.clear();
  WindowGot = 0;
  AllHeapsLeft = MaxHeapsInAll;
  // A candidate end is judged by the root directory its last four bytes name; everything the
  // parse reads lies at fixed places from there. A directory that failed once fails again, so
  // it is parsed once however many candidate ends name it.
  // Failed directories, each with the lengths of the root heap for which its parse differs.
  std::unordered_map<int64_t, std::vector<int64_t>> failed;
  while (!found && end > HeapStart && AllHeapsLeft > 0) {
    if (end - 4 < WindowStart) {
      // Move the window back to hold the directory offsets of the next candidates.
      const int64_t windowEnd = end;
      WindowStart = std::max<int64_t>(0, windowEnd - WindowSize);
      Window.resize(static_cast<size_t>(windowEnd - WindowStart));
      WindowGot = std::max<int64_t>(
          Stream->ReadAt(WindowStart, Window.data(), static_cast<int64_t>(Window.size())), 0);
    }
    uint32_t d;
    if (end - 4 >= 15 && ReadDWord(end - 4, d)) {
      const auto known = failed.find(int64_t{HeapStart} + d);
      if (known != failed.end() && std::find(known->second.begin(), known->second.end(),
                                             end - HeapStart) == known->second.end()) {
        --end;
        continue;
      }
    }
    // Each candidate end is judged by its own heap: nothing found for a later candidate counts.
    SawMakeModel = SawSensor = SawRawData = SawDecoderTable = false;
    if (!Details.Names.empty() || !Details.Contents.empty()) Details.Clear();
    JpegOffset = JpegLength = 0;
    Open.assign(1, {int64_t{HeapStart}, end - HeapStart});
    HeapsLeft = MaxHeaps;
    RootDirectory = -1;
    EndMatters = false;
    RootLengths.clear();
    ParseHeap(HeapStart, end - HeapStart, 1);
    found = SawSensor && SawMakeModel && SawRawData && SawDecoderTable;
    if (!found && RootDirectory >= 0 && !EndMatters && failed.size() < MaxHeapsInAll)
      failed.emplace(RootDirectory, RootLengths);
    --end;
  }
  Window.clear();
  Open.clear();
  if (!found) end = std::min<int64_t>(end, HeapStart);  // the search gave up: as if it ran out
  FoundSize = end + 1;
  if (!found) Details.Clear();
  Details.AddFloat("Found filesize as:", static_cast<double>(FoundSize));
  return found;
}
