/*
 * Turns a Word document stored in a compound file into text lines and summary properties.
 * LoadFromStream checks and parses the container, and ReadStorage walks its entries. It reads the
 * first non-empty "WordDocument" stream, plus any stream whose name after its first character is
 * "SummaryInformation". For the document stream, ReadFIB sets DocVersion and copies the file
 * information block into Word 97 offsets. ReadPieceTable then builds piece boundaries and
 * descriptors, and ReadText copies each piece into Text (through AddText and ConvertSysChar) and
 * WideText. FIB, DocVersion, CharCount and the piece lists are shared, so the three must run in
 * that order.
 */
#include "app/flows/preview/msword.h"

#include <algorithm>
#include <cstring>

#include "app/flows/preview/msw_cp.h"
#include "platform/bytes.h"
#include "platform/codepage.h"
#include "recognition/ole.h"

namespace {

// Stored in place of the text when bit 0 of FIB byte 11 is set.
constexpr char EncryptedText[] = "This file is encrypted.";

// Field offsets in the Word 97 layout of the file information block.
constexpr size_t OfsLid = 6, OfsFcMin = 24, OfsFcMac = 28, OfsCcpText = 76, OfsFcClx = 418,
                 OfsLcbClx = 422;

// Reads past the end give 0 instead of failing, so a short FIB or table reads as zero fields; for
// example, At = size - 3 returns 0.
uint32_t U32(const std::vector<uint8_t>& B, uint64_t At) {
  if (At + 4 > B.size()) return 0;
  return GetLE32(B.data() + At);
}
uint16_t U16(const std::vector<uint8_t>& B, uint64_t At) {
  if (At + 2 > B.size()) return 0;
  return GetLE16(B.data() + At);
}

bool InSet(uint8_t V, std::initializer_list<uint8_t> Set) {
  return std::find(Set.begin(), Set.end(), V) != Set.end();
}

// Chooses the replacement table AddText uses for 16-bit text: mostly by the low byte of the
// language id, with a few whole ids listed apart. For example, 0x0C1A has low byte 0x1A, which is
// in no set, but it matches by id. Null means the bytes are kept unmapped.
const TUnicodeToCodePage* TableForLid(uint16_t Lid) {
  const uint8_t low = static_cast<uint8_t>(Lid & 0xFF);
  if (InSet(low, {0x05, 0x0E, 0x15, 0x18, 0x1B, 0x24})) return &UnicodeToCP1250();
  if (InSet(low, {0x02, 0x19, 0x1C, 0x22, 0x23, 0x2F}) || Lid == 0x0C1A || Lid == 0x082C ||
      Lid == 0x0843)
    return &UnicodeToCP1251();
  if (InSet(low, {0x03, 0x06, 0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0F, 0x10, 0x13, 0x14, 0x16, 0x17,
                  0x1D, 0x21, 0x2D, 0x36, 0x38, 0x3E, 0x41}) ||
      Lid == 0x041A || Lid == 0x081A)
    return &UnicodeToCP1252();
  if (low == 0x0D) return &UnicodeToCP1255();
  return nullptr;
}

// Joins byte pairs low-then-high and drops zero units; an odd trailing byte is ignored, so
// "\x41\x00\x42" gives u"A".
std::u16string FromUtf16LE(const std::string& S) {
  std::u16string out;
  out.reserve(S.size() / 2);
  for (size_t i = 0; i + 1 < S.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(static_cast<uint8_t>(S[i]) | static_cast<uint8_t>(S[i + 1]) << 8);
    if (u != 0) out.push_back(u);
  }
  return out;
}

}  // namespace

TMSWordDocument::TMSWordDocument() { SummaryInformation.Clear(); }

// The lists are emptied first, so a throw from ReadText leaves only the pieces added before it.
void TMSWordDocument::LoadFromStream(TStream& Stream) {
  Text.clear();
  WideText.clear();
  TOLE storage;
  storage.SetStream(&Stream);
  if (!storage.CheckSignature()) throw EMSWordError("The document is not a compound file");
  storage.Parse();
  if (storage.Entries.empty()) throw EMSWordError("The compound file cannot be read");
  ReadStorage(storage);
}

void TMSWordDocument::ReadStorage(TOLE& Storage) {
  SummaryInformation.Clear();
  // When the root lists no children, every entry after index 0 is tried.
  std::vector<int32_t> elements = Storage.RootChildren();
  if (elements.empty())
    for (int32_t i = 1; i < static_cast<int32_t>(Storage.Entries.size()); ++i) elements.push_back(i);
  // Takes the first stream entry (type 2) of that name; a failed read returns false without trying
  // later entries.
  auto findStream = [&](const char* Name, std::vector<uint8_t>& Out) {
    for (int32_t i : elements) {
      const TOLE::TEntry& e = Storage.Entries[static_cast<size_t>(i)];
      if (e.Type() == 2 && e.Name == Name) {
        TMemoryStream m;
        if (!Storage.GetStreamByIndex(i, m)) return false;
        Out = std::move(m.Bytes());
        return true;
      }
    }
    return false;
  };

  bool documentRead = false;  // the text of one "WordDocument" stream is all there is
  for (int32_t i : elements) {
    const TOLE::TEntry& e = Storage.Entries[static_cast<size_t>(i)];
    if (e.Type() != 1 && e.Type() != 2) continue;
    if (e.Name == "WordDocument") {
      if (documentRead) continue;
      TMemoryStream m;
      if (!Storage.GetStreamByIndex(i, m) || m.Size() == 0) continue;
      documentRead = true;
      const std::vector<uint8_t>& doc = m.Bytes();
      ReadFIB(doc);
      // A Word 97 document keeps its piece table in a table stream of its own; the piece
      // table is read only when no flag of FIB byte 11 is set, so that stream is "0Table".
      std::vector<uint8_t> table;
      // Word97Layout depends on the DocVersion that ReadFIB has just set. Without a table stream,
      // the piece table is looked for in the document stream itself.
      const bool haveTable = Word97Layout() && findStream("0Table", table);
      ReadPieceTable(doc, haveTable ? &table : nullptr);
      if ((FIB[11] & 0x01) == 0) {
        ReadText(doc);
      } else {
        AddText(EncryptedText, false, Text);
        AddWideText(u"This file is encrypted.", WideText);
      }
    } else if (e.Name.size() > 1 && e.Name.compare(1, std::string::npos, "SummaryInformation") == 0) {
      TMemoryStream m;
      if (!Storage.GetStreamByIndex(i, m) || m.Size() == 0) continue;
      bool endEnumeration = false;
      // A malformed summary stream stops the whole walk, so entries after it, a "WordDocument"
      // stream included, are not read.
      ReadSummary(m.Bytes(), endEnumeration);
      if (endEnumeration) break;
    }
  }
}

// Offset 44 gives the section start s. At s + 4 is the property count n, and from s + 8 come (id,
// offset from s) pairs; for k = 1 the id is at s + 16 and its offset at s + 20.
void TMSWordDocument::ReadSummary(const std::vector<uint8_t>& D, bool& EndEnumeration) {
  const uint64_t size = D.size();
  if (size < 48) {
    EndEnumeration = true;
    return;
  }
  const uint64_t s = GetLE32(D.data() + 44);
  // A section start past the data returns without ending the walk.
  if (s + 8 > size) return;
  const uint32_t n = GetLE32(D.data() + s + 4);
  // The code page of the set's texts (property 1); they are kept in the program's code page.
  int codePage = 0;
  // Looks only for property 1: its value's 16-bit type must be 2, and its 16-bit value at + 4
  // becomes the code page used for string properties.
  for (uint64_t k = 0; k < n && s + 16 + k * 8 <= size; ++k) {
    if (GetLE32(D.data() + s + 8 + k * 8) != 1) continue;
    const uint64_t at = s + GetLE32(D.data() + s + 12 + k * 8);
    if (U16(D, at) == 2) codePage = U16(D, at + 4);
    break;
  }
  for (uint64_t k = 0; k < n; ++k) {
    const uint64_t pair = s + 8 + k * 8;
    // A pair or a value past the end stops the walk, keeping the properties already set.
    if (pair + 8 > size) {
      EndEnumeration = true;
      return;
    }
    const uint32_t id = GetLE32(D.data() + pair);
    const uint64_t at = s + GetLE32(D.data() + pair + 4);
    if (at + 4 > size) {
      EndEnumeration = true;
      return;
    }
    const uint32_t type = GetLE32(D.data() + at);
    const uint64_t v = at + 4;
    // Clamps both start and count to the data. With size 100, From 98 and Count 10, it returns 2
    // bytes.
    auto bytes = [&](uint64_t From, uint64_t Count) {
      From = std::min(From, size);
      Count = std::min(Count, size - From);
      return std::string(reinterpret_cast<const char*>(D.data() + From), static_cast<size_t>(Count));
    };
    // Only types 3 (4 raw bytes), 30 (length-prefixed string cut at its first NUL) and 64 (8 raw
    // bytes) are kept; other types are passed over.
    if (type == 3) {
      SummaryInformation.SetProperty(id, bytes(v, 4));
    } else if (type == 30) {
      const uint64_t len = U32(D, v);
      std::string text = bytes(v + 4, len);
      text = text.substr(0, text.find('\0'));
      SummaryInformation.SetProperty(id, CodePageToAnsi(codePage, text));
    } else if (type == 64) {
      SummaryInformation.SetProperty(id, bytes(v, 8));
    }
  }
}

bool TMSWordDocument::Word97Layout() const {
  // These are the DocVersion values ReadFIB gives the Word 97 layout: nFib 103, 105, 193 and any
  // unlisted nFib.
  return DocVersion == 0 || DocVersion == 8 || DocVersion == 9;
}

// Version choice, for example: nFib 193 gives 9; wIdent 0x37FE gives 5 with the Word 6 layout
// whatever nFib is; nFib 102 is unlisted and gives 8.
void TMSWordDocument::ReadFIB(const std::vector<uint8_t>& S) {
  FIB.fill(0);
  const uint16_t wIdent = U16(S, 0);
  const uint16_t nFib = U16(S, 2);
  enum { Word97, Word6, Word2 } layout;
  if (wIdent == 0x37FE) { DocVersion = 5; layout = Word6; }
  else if (nFib < 101) { DocVersion = 2; layout = Word2; }
  else if (nFib == 101) { DocVersion = 6; layout = Word6; }
  else if (nFib == 103) { DocVersion = 0; layout = Word97; }
  else if (nFib == 104) { DocVersion = 7; layout = Word6; }
  else if (nFib == 105) { DocVersion = 8; layout = Word97; }
  else if (nFib == 193) { DocVersion = 9; layout = Word97; }
  else { DocVersion = 8; layout = Word97; }

  // The document's own character count: its main text and every other text the pieces hold
  // (footnotes, headers, annotations, end notes, text boxes), plus the closing mark.
  const uint64_t counts = layout == Word97 ? 76 : 52;
  // Sums eight 32-bit counts plus one. With counts of 100 and 20 and the rest 0, CharCount is 121.
  CharCount = 1;
  for (uint64_t k = 0; k < 8; ++k) CharCount += U32(S, counts + 4 * k);
  if (layout == Word97) {
    // Streams shorter than FIB leave its tail zero from the fill.
    std::memcpy(FIB.data(), S.data(), std::min(S.size(), FIB.size()));
    return;
  }
  // Moves the older layouts' fields to the Word 97 offsets, so every later reader uses one set of
  // offsets. Bytes past the stream's end become 0.
  auto copy = [&](size_t To, uint64_t From, size_t Count) {
    for (size_t k = 0; k < Count; ++k) FIB[To + k] = From + k < S.size() ? S[From + k] : 0;
  };
  copy(0, 0, 14);
  copy(OfsFcMin, 24, 4);
  copy(OfsFcMac, 28, 4);
  copy(OfsCcpText, 52, 4);
  copy(OfsFcClx, layout == Word6 ? 352 : 344, 4);
  copy(OfsLcbClx, layout == Word6 ? 356 : 348, 4);
}

void TMSWordDocument::ClearPieceTable() {
  Pieces.clear();
  Modifiers.clear();
  PieceCPs.clear();
  PieceCount = 0;
}

void TMSWordDocument::ReadPieceTable(const std::vector<uint8_t>& Stream, const std::vector<uint8_t>* Table) {
  ClearPieceTable();
  const std::vector<uint8_t>& src = Table ? *Table : Stream;
  const uint64_t fcClx = GetLE32(FIB.data() + OfsFcClx);
  const uint64_t lcbClx = GetLE32(FIB.data() + OfsLcbClx);
  const uint64_t size = src.size();
  // The whole of byte 11 must be zero, not only bit 0, for any table entry to be read.
  if (FIB[11] == 0 && lcbClx != 0 && lcbClx < size && fcClx < size) {
    // Every entry stays within lcbClx bytes and within the stream.
    const uint64_t end = std::min(fcClx + lcbClx, size);
    uint64_t p = fcClx;
    while (p < end) {
      const uint8_t type = src[p];
      // Type 1 is a modifier with a 16-bit size, type 2 a piece table with a 32-bit length; any
      // other byte is passed over one at a time.
      if (type == 1) {
        if (p + 3 > end) break;
        TCLXItem item;
        item.Size = U16(src, p + 1);
        const uint64_t have = std::min<uint64_t>(item.Size, end - (p + 3));
        // The stored data are clipped to what remains and to MaxData, yet p advances by the full
        // declared size. A size past the end therefore ends the loop.
        const uint64_t keep = std::min<uint64_t>(have, TCLXItem::MaxData);
        item.Data.assign(src.begin() + static_cast<int64_t>(p + 3),
                         src.begin() + static_cast<int64_t>(p + 3 + keep));
        Modifiers.push_back(std::move(item));
        p += 3 + uint64_t{U16(src, p + 1)};
      } else if (type == 2) {
        if (p + 5 > end) break;
        const uint64_t l = U32(src, p + 1);
        const uint64_t at = p + 5;
        // A zero-length table empties the pieces, so the single-piece fallback below applies.
        if (l == 0) {
          PieceCPs.clear();
          Pieces.clear();
          PieceCount = 0;
        } else {
          // The count the table's length gives, limited to what the stream holds.
          const uint64_t have = std::min(l, end - at);
          // A table of n pieces holds n + 1 four-byte positions and n eight-byte descriptors, 12n
          // + 4 bytes in all. With have = 40, count is 3: 16 bytes of positions and 24 of
          // descriptors.
          const uint64_t count = have >= 4 ? (have - 4) / 12 : 0;
          PieceCPs.clear();
          Pieces.clear();
          for (uint64_t k = 0; k <= count && count > 0; ++k)
            PieceCPs.push_back(static_cast<int32_t>(U32(src, at + k * 4)));
          const uint64_t pcd = at + (count + 1) * 4;
          for (uint64_t k = 0; k < count; ++k) {
            TPCD d;
            d.Flags[0] = src[pcd + k * 8];
            d.Flags[1] = src[pcd + k * 8 + 1];
            d.FC = U32(src, pcd + k * 8 + 2);
            d.Prm = U16(src, pcd + k * 8 + 6);
            Pieces.push_back(d);
          }
          PieceCount = static_cast<uint32_t>(count);
        }
        // Advances by the declared length; a later piece table replaces an earlier one.
        p = at + l;
      } else {
        ++p;
      }
    }
  }
  // Without a usable table, one piece covers the main text's count of characters from fcMin.
  if (PieceCount == 0) {
    PieceCPs = {0, static_cast<int32_t>(GetLE32(FIB.data() + OfsCcpText))};
    TPCD d;
    d.FC = GetLE32(FIB.data() + OfsFcMin);
    if (DocVersion == 9 && d.FC == 0x600) d.FC = 0x800;
    Pieces = {d};
    PieceCount = 1;
  }
}

int TMSWordDocument::GetPiece(uint32_t Index, int64_t& FC, int64_t& EndFC) const {
  // Index + 1 must leave room for the piece's end position in PieceCPs.
  if (uint64_t{Index} + 1 > PieceCount) return -1;
  const uint32_t value = Pieces[Index].FC;
  int eightBit;
  if (!Word97Layout()) {
    // Word 2 and Word 6/95 store all text in 8 bits at the position the descriptor gives.
    eightBit = 1;
    FC = value;
  } else if (value & 0x40000000u) {
    eightBit = 1;
    FC = (value >> 1) & 0x5FFFFFFFu;
  } else {
    eightBit = 0;
    FC = value;
  }
  const int64_t chars = int64_t{PieceCPs[Index + 1]} - int64_t{PieceCPs[Index]};
  // A piece of negative length ends before it starts: EndFC below FC marks it as out of range.
  EndFC = FC + chars * (eightBit ? 1 : 2);
  return eightBit;
}

int TMSWordDocument::EightBitCodePage() const {
  // Older layouts take the code page from the language id, first through TableForLid and then by
  // its low byte. Low byte 0x04 alone is split by the full id.
  if (Word97Layout()) return 1252;  // 8-bit pieces of Word 97 hold Windows Latin 1
  const uint16_t lid = GetLE16(FIB.data() + OfsLid);
  const uint8_t low = static_cast<uint8_t>(lid & 0xFF);
  const TUnicodeToCodePage* t = TableForLid(lid);
  if (t == &UnicodeToCP1250()) return 1250;
  if (t == &UnicodeToCP1251()) return 1251;
  if (t == &UnicodeToCP1255()) return 1255;
  switch (low) {
    case 0x11: return 932;
    case 0x08: return 1253;
    case 0x1F: return 1254;
    case 0x01: return 1256;
    case 0x25: case 0x26: case 0x27: return 1257;
    case 0x1E: return 874;
    case 0x12: return 949;
    case 0x04: return lid == 0x0804 || lid == 0x1004 ? 936 : 950;
    default: return 1252;
  }
}

void TMSWordDocument::ReadText(const std::vector<uint8_t>& S) {
  const int64_t size = static_cast<int64_t>(S.size());
  const int64_t fcMin = GetLE32(FIB.data() + OfsFcMin);
  const int64_t fcMac = GetLE32(FIB.data() + OfsFcMac);
  const int codePage = EightBitCodePage();
  // A non-complex Word 2 file is one run from fcMin to fcMac, clamped to the stream. With size
  // 500, fcMin 256 and fcMac 900, bytes 256 to 500 are read.
  if (DocVersion == 2 && !IsComplex()) {
    const int64_t from = std::min(fcMin, size);
    const int64_t to = std::clamp(fcMac, from, size);
    const std::string piece(reinterpret_cast<const char*>(S.data() + from), static_cast<size_t>(to - from));
    AddText(piece, false, Text);
    AddWideText(CodePageToWide(codePage, piece), WideText);
    return;
  }
  // Pieces of a real document neither overlap nor hold more characters than the document
  // counts: what pieces that do would add beyond the stream's size or that count is not read.
  int64_t bytesLeft = size;
  // Capped at 2^32 so the count fits the signed arithmetic below.
  int64_t charsLeft = static_cast<int64_t>(std::min<uint64_t>(CharCount, uint64_t{1} << 32));
  for (uint32_t i = 0; bytesLeft > 0 && charsLeft > 0; ++i) {
    int64_t fc, endFc;
    const int kind = GetPiece(i, fc, endFc);
    if (kind < 0) break;
    const int64_t width = kind == 1 ? 1 : 2;
    if (fc > size || endFc > size || endFc < fc) throw EMSWordError("Piece Bounds out of range");
    // For a 16-bit piece of 100 bytes with bytesLeft 61 and charsLeft 40, the piece is cut to
    // min(100, 60, 80) = 60 bytes, that is 30 characters.
    endFc = fc + std::min({endFc - fc, bytesLeft / width * width, charsLeft * width});
    bytesLeft -= endFc - fc;
    charsLeft -= (endFc - fc) / width;
    std::string buf(static_cast<size_t>(endFc - fc), '\0');
    int64_t pos = fc;
    for (int64_t k = 0; k + width <= endFc - fc; k += width) {
      // With a single piece, copying stops past fcMac; the rest of buf stays zero. Those zeros are
      // dropped later: by the NUL removal, by FromUtf16LE, and by ConvertSysChar's case 0.
      if (PieceCount == 1 && pos > fcMac) break;
      std::memcpy(buf.data() + k, S.data() + pos, static_cast<size_t>(width));
      pos += width;
    }
    AddText(buf, width == 2, Text);
    if (width == 2) {
      AddWideText(FromUtf16LE(buf), WideText);
    } else {
      std::string bytes = buf;
      bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
      AddWideText(CodePageToWide(codePage, bytes), WideText);
    }
  }
}

// When the table maps a pair to a non-zero byte, both bytes are consumed. Otherwise the low byte
// is converted alone and the high byte becomes the next character.
void TMSWordDocument::AddText(std::string S, bool Wide, std::vector<std::string>& List) {
  if (!ConvertSysCharacters) {
    List.push_back(S);
    return;
  }
  // The replacement tables turn 16-bit code units into bytes; 8-bit text is taken as it is.
  const TUnicodeToCodePage* table = Wide ? TableForLid(GetLE16(FIB.data() + OfsLid)) : nullptr;
  std::string out;
  for (size_t i = 0; i < S.size(); ++i) {
    uint8_t ch = static_cast<uint8_t>(S[i]);
    if (table) {
      const uint8_t next = i + 1 < S.size() ? static_cast<uint8_t>(S[i + 1]) : 0;
      const uint8_t mapped = table->Map(static_cast<uint16_t>(ch | next << 8));
      if (mapped != 0) {
        ch = mapped;
        ++i;
      }
    }
    const bool isLast = i + 1 >= S.size();
    uint8_t next = isLast ? 0 : static_cast<uint8_t>(S[i + 1]);
    std::string r;
    ConvertSysChar(ch, isLast, r, next);
    out += r;
    // Writes back the next byte that ConvertSysChar may have rewritten, so the next pass sees it.
    if (!isLast) S[i + 1] = static_cast<char>(next);
  }
  List.push_back(out);
}

// Control bytes are removed or replaced. Each case except 0 and the default raises
// OnConvertSysChar (tab with scUnknown), and the handler may change Result.
void TMSWordDocument::ConvertSysChar(uint8_t Ch, bool IsLast, std::string& Result, uint8_t& Next) {
  Result = std::string(1, static_cast<char>(Ch));
  bool event = true;
  TSMWordSysChar kind = scUnknown;
  switch (Ch) {
    case 0:
      Result.clear();
      event = false;
      break;
    case 1: case 2: case 3: case 5: case 6: case 8: case 11: case 12: case 20: case 31: case 34:
      Result.clear();
      break;
    case 7:
      // Two 7s in a row: the first gives "\r" and the second is rewritten to 10, which the default
      // case emits unchanged. A row end thus reads as "\r\n".
      if (!IsLast && Next == 7) {
        Result = "\r";
        Next = 10;
        kind = scRowEnd;
      } else {
        Result = " ";
        kind = scColumnEnd;
      }
      break;
    case 9: Result = "\t"; break;
    case 13:
      Result = "\r\n";
      kind = scParagraphEnd;
      break;
    case 19:
      Result.clear();
      kind = scFieldBegin;
      break;
    case 21:
      Result.clear();
      kind = scFieldEnd;
      break;
    default: event = false; break;
  }
  if (event && OnConvertSysChar) OnConvertSysChar(this, kind, static_cast<char>(Ch), Result);
}
