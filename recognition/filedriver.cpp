#include "recognition/filedriver.h"

#include <langinfo.h>
#include <string.h>  // memrchr

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/bytesearch.h"

std::string DriverCategoryText(int32_t Category) {
  static const char* const Texts[] = {"Graphics", "Documents", "Archives", "Multimedia",
                                      "Email",    "Databases and Financials", "System"};
  if (Category < dcGraphics || Category > dcSystem) return {};
  return Texts[Category];
}

std::string FormatDriverDate(TDateTime Value) {
  int year, month, day, hour, minute, second, ms;
  DecodeDateTime(Value, year, month, day, hour, minute, second, ms);
  if (month < 1 || month > 12) return {};
  const char* mon = nl_langinfo(static_cast<nl_item>(ABMON_1 + month - 1));
  int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d  %02d:%02d %s", day, mon ? mon : "", year, hour12,
                minute, hour < 12 ? "AM" : "PM");
  return buf;
}

namespace {

// Serves the bytes of a stream by position through a block buffer, so the search routines
// below read the stream in large pieces while keeping their byte-by-byte stepping.
class TByteCursor {
public:
  TByteCursor(TStream& Source, int64_t Origin) : S(Source), Origin(Origin) {}

  // The byte at Pos; false when it cannot be read (past the end, or a short read).
  bool Get(int64_t Pos, uint8_t& B) {
    if (Pos < Start || Pos >= Start + Length) {
      if (!Fill(Pos)) return false;
    }
    B = Buf[static_cast<size_t>(Pos - Start)];
    return true;
  }
  // The bytes held from Pos on, at least Least of them unless the data ends first (filling
  // from Pos when fewer are held); false when none can be read.
  bool Span(int64_t Pos, int64_t Least, const uint8_t*& Bytes, int64_t& Count) {
    if (Pos < Start || Pos + Least > Start + Length) {
      if (!Fill(Pos)) return false;
    }
    Bytes = Buf.data() + (Pos - Start);
    Count = Start + Length - Pos;
    return true;
  }

private:
  bool Fill(int64_t Pos) {
    if (Pos < 0) return false;
    // Start a little before Pos: the callers step back by up to three bytes.
    Start = std::max(Origin, Pos - 4);
    if (Start > Pos) Start = Pos;
    S.Seek(Start, soBeginning);
    Length = std::max<int64_t>(S.Read(Buf.data(), static_cast<int64_t>(Buf.size())), 0);
    return Pos < Start + Length;
  }

  TStream& S;
  int64_t Origin;
  int64_t Start = 0;
  int64_t Length = 0;
  std::array<uint8_t, 32768> Buf{};
};

}  // namespace

// ---- TFileDriver

TFileDriver::TFileDriver() {
  Info.Name = "Generic Driver";
  Info.Selected = true;
  Info.MaxSize = 10485760;
  Info.MinSize = 0;
  Info.PreviewKind = pkNone;
  Info.ImageIndex = 0;
}

TFileDriver::~TFileDriver() {
  Details.Clear();
  while (!SubDrivers.empty()) SubDrivers.pop_back();
}

bool TFileDriver::Analyse(bool) {
  FoundSize = Info.MaxSize;
  return true;
}

bool TFileDriver::Identify(bool) {
  FoundSize = 0;
  return false;
}

bool TFileDriver::FillPreview(TPreviewControl*) { return true; }

bool TFileDriver::MayMatch(const uint8_t*, int64_t) const { return true; }

void TFileDriver::ResetResult() {
  SubIndex = 0;
  FoundSize = 0;
  Damaged = false;
  HeldSize = -1;
  Details.Clear();
}

void TFileDriver::AddSubDriver(std::unique_ptr<TSubDriver> Sub) {
  if (Sub) SubDrivers.push_back(std::move(Sub));
}

TSubDriver* TFileDriver::SubDriver(int32_t Index) const {
  if (Index < 1 || Index > SubDriverCount()) return nullptr;
  return SubDrivers[static_cast<size_t>(Index - 1)].get();
}

int64_t TFileDriver::StreamSize() const { return Stream ? Stream->Size() : 0; }

bool TFileDriver::InsideWalkedChain(uint64_t Key) { return Stream && Stream->KnownClean(Key, 0) > 0; }

void TFileDriver::MarkWalkedChain(uint64_t Key, int64_t LastHeader) {
  if (Stream && LastHeader > 0) Stream->MarkClean(Key, 0, LastHeader + 1);
}

bool TFileDriver::ReadAt(int64_t Pos, void* Buffer, int64_t Count) {
  if (Count > 0) std::memset(Buffer, 0, static_cast<size_t>(Count));
  if (!Stream || Pos < 0 || Count < 0) return false;
  Stream->Seek(Pos, soBeginning);
  return Stream->Read(Buffer, Count) == Count;
}

bool TFileDriver::ReadNext(void* Buffer, int64_t Count) {
  if (Count > 0) std::memset(Buffer, 0, static_cast<size_t>(Count));
  if (!Stream || Stream->Position() < 0 || Count < 0) return false;
  return Stream->Read(Buffer, Count) == Count;
}

int64_t TFileDriver::FindWord(uint16_t W, int64_t Limit) {
  if (!Stream) return -1;
  int64_t pos = Stream->Position();
  if (pos < 0) return -1;
  const int64_t size = Limit >= 0 ? std::min(Limit, Stream->Size()) : Stream->Size();
  const int64_t end = size - 1;  // signed: a stream of 0 or 1 byte has nothing to find
  const uint8_t lo = static_cast<uint8_t>(W & 0xFF);
  const uint8_t hi = static_cast<uint8_t>(W >> 8);
  // What an earlier candidate's scan already found empty is not scanned again.
  const uint64_t key = (uint64_t{2} << 32) | W;
  const int64_t start = pos;
  pos = std::max(pos, Stream->KnownClean(key, pos));
  // The search moves as a byte-pair stepping would (the position left behind when nothing is
  // found depends on it): it lands on every position that holds the low byte and steps over
  // the others two at a time. A block at a time here: the pair is looked for in the block,
  // and the stepping's landing at the block's end worked out from the block's last low byte.
  const uint8_t pair[2] = {lo, hi};
  TByteCursor cur(*Stream, pos);
  bool found = false;
  while (pos < end && !found) {
    const uint8_t* bytes = nullptr;
    int64_t held = 0;
    if (!cur.Span(pos, 2, bytes, held)) break;  // short read: not found
    if (held < 2) {
      // The data may end behind pos: one step, as far as the next byte can be read.
      const uint8_t b0 = bytes[0];
      uint8_t b1;
      if (!cur.Get(pos + 1, b1)) break;  // short read: not found
      found = b0 == lo && b1 == hi;
      pos += b1 == lo ? 1 : 2;
      continue;
    }
    // The block's bytes up to end at most; pairs start at 0 .. last - 1.
    const int64_t last = std::min(held, end - pos + 1) - 1;
    const int64_t hit = FindShortPattern(bytes, last + 1, pair, 2);
    if (hit >= 0) {
      pos += hit + (lo == hi ? 1 : 2);
      found = true;
      break;
    }
    // The stepping's last landing before the block's last byte: its last low byte inside (or
    // its start), then every second byte; from last - 1 it lands on last only at a low byte.
    const void* low = last > 1 ? memrchr(bytes + 1, lo, static_cast<size_t>(last - 1)) : nullptr;
    const int64_t landing = low ? static_cast<const uint8_t*>(low) - bytes : 0;
    pos += (last - landing) % 2 == 0 ? last : last + (bytes[last] == lo ? 0 : 1);
  }
  if (!found) Stream->MarkClean(key, start, std::min(pos, end));
  Stream->Seek(pos, soBeginning);
  return found ? pos : -1;
}

int64_t TFileDriver::FindDWord(uint32_t D, int64_t Limit) {
  if (!Stream) return -1;
  int64_t pos = Stream->Position();
  if (pos < 0) return -1;
  const int64_t size = Limit >= 0 ? std::min(Limit, Stream->Size()) : Stream->Size();
  const int64_t end = size - 3;  // signed: a stream under 4 bytes has nothing to find
  uint8_t d[4];
  for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(D >> (8 * i));
  const uint64_t key = (uint64_t{4} << 32) | D;
  const int64_t start = pos;
  pos = std::max(pos, Stream->KnownClean(key, pos));
  // Where the stream is left after a match: the search steps past the match as far as the
  // pattern's own overlap allows (4 bytes for a pattern that does not repeat its start).
  const int64_t step = (d[1] == d[0] && d[2] == d[1] && d[3] == d[2]) ? 1
                       : (d[2] == d[0] && d[3] == d[1])                ? 2
                       : (d[3] == d[0])                                ? 3
                                                                        : 4;
  TByteCursor cur(*Stream, pos);
  bool found = false;
  // A block at a time: the first match whose start lies before end.
  while (pos < end && !found) {
    const uint8_t* bytes = nullptr;
    int64_t held = 0;
    if (!cur.Span(pos, 4, bytes, held)) break;  // short read: not found
    const int64_t usable = std::min(held, end - pos + 3);
    if (usable < 4) break;  // the data ends before a whole pattern
    const int64_t hit = FindShortPattern(bytes, usable, d, 4);
    if (hit >= 0) {
      pos += hit + step;
      found = true;
    } else {
      pos += usable - 3;  // a match may still start in the last three bytes
    }
  }
  if (!found) Stream->MarkClean(key, start, std::min(pos, end));
  Stream->Seek(pos, soBeginning);
  return found ? pos : -1;
}

int64_t TFileDriver::FindBytes(const std::vector<uint8_t>& Bytes) {
  if (!Stream || Bytes.empty()) return -1;
  const int64_t start = Stream->Position();
  if (start < 0) return -1;
  const int64_t n = static_cast<int64_t>(Bytes.size());
  const int64_t end = Stream->Size() - n + 1;  // signed: a pattern longer than the stream
  TByteCursor cur(*Stream, start);
  int64_t result = -1;
  for (int64_t pos = start; pos < end && result < 0; ++pos) {
    bool match = true;
    for (int64_t i = 0; i < n && match; ++i) {
      uint8_t b;
      if (!cur.Get(pos + i, b)) {
        pos = end;  // short read: stop
        match = false;
        break;
      }
      match = b == Bytes[static_cast<size_t>(i)];
    }
    if (match) result = pos + 1;
  }
  Stream->Seek(start, soBeginning);
  return result;
}

void TFileDriver::ReadString(int64_t Pos, char Terminator, std::string& S) {
  S.clear();
  if (!Stream || Pos < 0) return;
  Stream->Seek(Pos, soBeginning);
  const int64_t avail = Stream->Size() - Pos;
  if (avail <= 0) return;
  char buf[254];
  const int64_t got = std::max<int64_t>(Stream->Read(buf, std::min<int64_t>(avail, 254)), 0);
  int64_t used = got;
  for (int64_t i = 0; i < got; ++i)
    if (buf[i] == Terminator) {
      used = i + 1;
      break;
    }
  S.assign(buf, static_cast<size_t>(used));
  Stream->Seek(Pos + used, soBeginning);
  if (!S.empty() && S.back() == Terminator) S.pop_back();
}
