/*
 * Turns the raw bytes of an NTFS file record into a found-file record. ParseMFTRecord applies the
 * fix-ups through ApplyFixups when asked, then walks the attributes with TAttributeWalker, taking
 * times from $STANDARD_INFORMATION, the name through ReadFileNameValue and TNameChooser, and the
 * unnamed data's runs through DecodeRunList or its resident place through ResidentValue. Each step
 * checks offsets against the record's bound before it reads, and a failed check makes the parse
 * return false. NameExtension goes through the 8-bit code page so that a double-byte character's
 * trail byte is never taken for a separator.
 */
#include "volume/mftrecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/codepage.h"

bool ApplyFixups(uint8_t* Buffer, size_t Length, uint32_t SectorSize, uint32_t RecordSize) {
  // The stride is a sector: a power of two from 256 to 4,096 bytes. A smaller one would put the
  // first stride's end before the buffer.
  if (!Buffer || SectorSize < 256 || SectorSize > 4096 || (SectorSize & (SectorSize - 1)) != 0)
    return false;
  // RecordSize within Length puts every stride end touched below inside the buffer.
  if (RecordSize < 8 || RecordSize > 65536 || RecordSize > Length) return false;
  if (std::memcmp(Buffer, "FILE", 4) != 0 && std::memcmp(Buffer, "INDX", 4) != 0) return false;
  // A 1,024-byte record with 512-byte sectors has 2 strides; a record smaller than a sector gives
  // 0 and is refused.
  const uint32_t sectors = RecordSize / SectorSize;
  if (sectors == 0) return false;
  const uint32_t count = GetLE16(Buffer + mrUsaCount);
  // One entry per stride plus the sequence number; a 4,096-byte record has nine.
  if (count == 0 || count > sectors + 1) return false;
  const size_t usa = GetLE16(Buffer + mrUsaOffset);
  if (usa + static_cast<size_t>(count) * 2 > RecordSize) return false;
  // At most 64 KiB / 256 + 1 entries; copied first, as the array may overlap a stride's end.
  uint8_t array[2 * 257];
  // Entry 0 is the sequence number and entry s the saved bytes of stride s, so the loop below runs
  // only while s < n; n is at most 257, the size of the local array.
  const size_t n = std::min<size_t>(count, sizeof array / 2);
  std::memcpy(array, Buffer + usa, n * 2);
  for (uint32_t s = 1; s <= sectors && s < n; ++s) {
    // The last two bytes of stride s: for s = 1 and 512-byte sectors, offsets 510 and 511.
    uint8_t* p = Buffer + static_cast<size_t>(s) * SectorSize - 2;
    // Each byte is put back only where it equals the sequence number's byte.
    for (int k = 0; k < 2; ++k)
      if (p[k] == array[k]) p[k] = array[2 * s + k];
  }
  return true;
}

bool DecodeRunList(const uint8_t* Data, const uint8_t* End, TPairList& Runs, int64_t FirstVCN,
                   int64_t LastVCN) {
  if (!Data || !End || Data >= End) return false;
  // Clusters still to be covered; computed without overflow for any pair of VCNs.
  const uint64_t total =
      LastVCN < FirstVCN ? 1 : static_cast<uint64_t>(LastVCN) - static_cast<uint64_t>(FirstVCN) + 1;
  uint64_t cluster = 0, decoded = 0;
  while (true) {
    if (Data >= End) return false;  // no terminator inside the attribute
    const uint8_t header = *Data;
    if (header == 0 || decoded >= total) break;
    // Low nibble: bytes of the run length; high nibble: bytes of the signed offset. Header 0x21
    // means one length byte and two offset bytes.
    const unsigned l = header & 0x0F, o = header >> 4;
    ++Data;
    // A length of 0 bytes is refused, and more than 8 bytes would not fit the 64-bit values.
    if (l == 0 || l > 8 || o > 8) return false;
    // Both fields must lie before End before any of their bytes is read.
    if (End - Data < static_cast<ptrdiff_t>(l + o)) return false;
    uint64_t length = 0;
    for (unsigned i = 0; i < l; ++i) length |= static_cast<uint64_t>(Data[i]) << (8 * i);
    Data += l;
    if (length > static_cast<uint64_t>(INT64_MAX)) return false;
    // Sparse runs add nothing to decoded, so a list with holes goes on until enough clusters with
    // a place are covered or its terminator comes.
    if (o == 0) {
      Runs.Add(-1, static_cast<int64_t>(length));  // sparse: no clusters on disk
      continue;
    }
    uint64_t offset = 0;
    for (unsigned i = 0; i < o; ++i) offset |= static_cast<uint64_t>(Data[i]) << (8 * i);
    // Sign extension: offset bytes 0xFF 0xFF (o = 2) give -1, moving the start one cluster back.
    if (o < 8 && (Data[o - 1] & 0x80)) offset |= ~uint64_t{0} << (8 * o);
    Data += o;
    // Each offset is relative to the previous run's start; the first is relative to cluster 0.
    cluster += offset;  // two's complement wrap, never undefined
    Runs.Add(static_cast<int64_t>(cluster), static_cast<int64_t>(length));
    decoded += length;
  }
  return true;
}

// ---- attribute walk

bool IsKnownAttributeType(uint32_t Type) {
  // Multiples of 0x10 from 0x10 to 0x100: 0x80 counts, 0x88 does not.
  return Type >= 0x10 && Type <= 0x100 && Type % 0x10 == 0;
}

TWalkStep TAttributeWalker::Next(TMFTAttribute& A) {
  A = TMFTAttribute();
  // A header needs more than 16 bytes before Bound; fewer ends the walk rather than marking it
  // malformed.
  if (Pos + 16 >= Bound) return TWalkStep::End;
  const uint8_t* p = Rec + Pos;
  A.Offset = Pos;
  A.Type = GetLE32(p);
  if (A.Type == atEnd || A.Type == 0) return TWalkStep::End;
  A.Length = GetLE32(p + 4);
  if (A.Length == 0) return TWalkStep::End;
  // At least 16 bytes and within the bound: Pos grows every step and never passes Bound, so the
  // walk ends.
  if (A.Length < 16 || A.Length > Bound - Pos) return TWalkStep::Malformed;
  A.NonResident = p[8] == 1;
  A.NameLength = p[9];
  A.Flags = GetLE16(p + 12);
  if (Pos + 16 + 2 * static_cast<size_t>(A.NameLength) >= Bound) return TWalkStep::Malformed;
  if (A.NonResident) {
    // The non-resident fields reach to byte 64; a shorter header sets Short and leaves them 0
    // instead of reading past it.
    if (A.Length >= 64) {
      A.FirstVCN = static_cast<int64_t>(GetLE64(p + 16));
      A.LastVCN = static_cast<int64_t>(GetLE64(p + 24));
      A.RunOffset = GetLE16(p + 32);
      A.CompressionUnit = p[34];
      A.AllocatedSize = static_cast<int64_t>(GetLE64(p + 40));
      A.RealSize = static_cast<int64_t>(GetLE64(p + 48));
      A.InitialisedSize = static_cast<int64_t>(GetLE64(p + 56));
    } else {
      A.Short = true;
    }
  } else {
    // The resident fields reach to byte 24; a shorter header is marked Short the same way.
    if (A.Length >= 24) {
      A.ValueLength = GetLE32(p + 16);
      A.ValueOffset = GetLE16(p + 20);
    } else {
      A.Short = true;
    }
  }
  Pos += A.Length;
  return TWalkStep::Attribute;
}

void TakeDataSizes(const TMFTAttribute& A, TFileEntry& Entry) {
  if (A.FirstVCN != 0) return;
  Entry.AllocatedSize = A.AllocatedSize;
  Entry.Size = A.RealSize;
  Entry.DataFlags = A.Flags;
  Entry.CompressionUnit = A.CompressionUnit;
  // A negative initialised size is kept as -1, which TFileEntry takes as none.
  Entry.InitialisedSize = A.InitialisedSize >= 0 ? A.InitialisedSize : -1;
}

bool ResidentValue(const TMFTAttribute& A, size_t Bound, bool StrictEnd, size_t& Start,
                   size_t& Length) {
  if (A.NonResident || A.Short) return false;
  // Summed in 64 bits so that offset, value offset and value length cannot wrap past Bound.
  const uint64_t start = static_cast<uint64_t>(A.Offset) + A.ValueOffset;
  const uint64_t end = start + A.ValueLength;
  if (start > Bound) return false;
  if (StrictEnd ? end >= Bound : end > Bound) return false;
  Start = static_cast<size_t>(start);
  Length = A.ValueLength;
  return true;
}

namespace {
// Copies up to Want bytes of a value into a zeroed block, so fixed offsets read 0 beyond it.
void CopyValue(const uint8_t* Record, size_t Start, size_t Length, uint8_t* Out, size_t Want) {
  std::memset(Out, 0, Want);
  std::memcpy(Out, Record + Start, std::min(Length, Want));
}
}  // namespace

void ReadStandardInformation(const uint8_t* Record, size_t Start, size_t Length, TFileEntry& Entry) {
  // The fields read end at byte 36; a value shorter than the block reads 0 in what it lacks.
  uint8_t v[72];
  CopyValue(Record, Start, Length, v, sizeof v);
  Entry.CreationTime = static_cast<int64_t>(GetLE64(v + 0));
  Entry.WriteTime = static_cast<int64_t>(GetLE64(v + 8));
  Entry.ChangeTime = static_cast<int64_t>(GetLE64(v + 16));
  Entry.AccessTime = static_cast<int64_t>(GetLE64(v + 24));
  Entry.Attributes = GetLE32(v + 32);
}

void ReadFileNameValue(const uint8_t* Record, size_t Start, size_t Length, TFileNameValue& Out) {
  const uint8_t* v = Record + Start;
  uint8_t copy[66];
  // Shorter than the 66-byte fixed part: the fields come from a zero-filled copy, and the name
  // below is empty.
  if (Length < sizeof copy) {
    // Too short for the fixed part: what it lacks reads as 0.
    CopyValue(Record, Start, Length, copy, sizeof copy);
    v = copy;
  }
  // Only the low 48 bits of the parent reference are kept; the top 16 are dropped.
  Out.ParentId = static_cast<int64_t>(GetLE64(v) & 0xFFFFFFFFFFFFull);
  Out.AllocatedSize = static_cast<int64_t>(GetLE64(v + 40));
  Out.RealSize = static_cast<int64_t>(GetLE64(v + 48));
  Out.NameSpace = v[65];
  // Characters the value really holds: Length 90 leaves 12, so a stored count of 20 is cut to 12.
  const size_t have = Length > 66 ? (Length - 66) / 2 : 0;  // characters inside the value
  const size_t chars = std::min<size_t>(v[64], have);
  Out.Name.resize(chars);
  const uint8_t* name = Record + Start + 66;
  for (size_t i = 0; i < chars; ++i) Out.Name[i] = static_cast<char16_t>(GetLE16(name + 2 * i));
}

TFileNameValue ReadFileNameValue(const uint8_t* Record, size_t Start, size_t Length) {
  TFileNameValue f;
  ReadFileNameValue(Record, Start, Length, f);
  return f;
}

bool TNameChooser::Take(const TFileNameValue& Candidate) {
  // A DOS name seen first is taken and then replaced by any long name; once a long name is taken,
  // later DOS names are refused, while a later long name still replaces it.
  if (Candidate.NameSpace == nsDOS && HaveLong) return false;
  if (Candidate.NameSpace != nsDOS) HaveLong = true;
  return true;
}

std::u16string NameExtension(const std::u16string& Name) {
  // A plain ASCII name is the same in the code page and holds no double-byte character.
  bool ascii = true;
  for (char16_t ch : Name) ascii &= ch < 0x80;
  if (ascii) {
    // A '\' or ':' after the last dot means the dot belongs to an earlier path part: no extension.
    const size_t found = Name.find_last_of(u".\\:");
    if (found == std::u16string::npos || Name[found] != u'.') return {};
    return Name.substr(found + 1);
  }
  const std::string ansi = WideToAnsi(Name);
  // The last '.', '\' or ':' that is not the trail byte of a double-byte character.
  size_t found = std::string::npos;
  for (size_t i = 0; i < ansi.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(ansi[i]);
    // The trail byte is skipped so that it is never taken for '.', '\' or ':'.
    if (IsLeadByte(c)) {
      ++i;
      continue;
    }
    if (c == '.' || c == '\\' || c == ':') found = i;
  }
  if (found == std::string::npos || ansi[found] != '.') return {};
  return AnsiToWide(ansi.substr(found + 1));
}

// ---- the record parser

bool ParseMFTRecord(uint8_t* Buffer, size_t Length, uint32_t SectorSize, uint32_t& RecordSize,
                    TFileEntry& Entry, bool FillEntry, bool Fixups) {
  // Zero until the allocated size is read, so an early failure leaves RecordSize 0.
  RecordSize = 0;
  // Any exception thrown while filling Entry, such as a failed allocation, ends the parse as a
  // plain false.
  try {
    if (!Buffer || Length < 48) return false;
    const uint32_t allocated = GetLE32(Buffer + mrBytesAllocated);
    if (Fixups) {
      // With fix-ups only 1,024- and 4,096-byte records are accepted; without them any allocated
      // size goes on.
      if (allocated != 1024 && allocated != 4096) return false;
      if (!ApplyFixups(Buffer, Length, SectorSize, allocated)) return false;
    }
    RecordSize = allocated;
    // The walk never passes the allocated size nor the bytes the buffer has.
    const size_t bound = std::min<size_t>(allocated, Length);
    const uint16_t flags = GetLE16(Buffer + mrFlags);
    const size_t first = GetLE16(Buffer + mrFirstAttribute);
    if (FillEntry) {
      Entry.Reset();
      Entry.Kind = (flags & mrfInUse) ? fkAllocated : fkDeleted;
      Entry.Resident = true;
      Entry.ResidentOffset = 0;
      Entry.RecordNumber = 0;
      Entry.BaseRecord = 0;
      Entry.ParentId = 0;
      // The record number is read only when the first attribute starts past 48, so the header
      // reaches that field; otherwise it stays 0.
      if (first > 48) Entry.RecordNumber = GetLE32(Buffer + mrRecordNumber);
    }
    // A first attribute at 0 or without room for a header means the record holds nothing to walk.
    if (first == 0 || first + 16 >= bound) return false;

    TAttributeWalker walker(Buffer, bound, first);
    TNameChooser names;
    TMFTAttribute a;
    int counted = 0;
    bool stop = false;
    while (!stop) {
      const TWalkStep step = walker.Next(a);
      if (step == TWalkStep::End) break;
      if (step == TWalkStep::Malformed) return false;
      size_t vs = 0, vl = 0;
      switch (a.Type) {
        case atStandardInformation:
          // A non-resident $STANDARD_INFORMATION is passed over and not counted.
          if (a.NonResident) break;
          ++counted;
          if (!ResidentValue(a, bound, false, vs, vl)) return false;
          if (FillEntry) ReadStandardInformation(Buffer, vs, vl, Entry);
          break;
        case atAttributeList:
          break;
        case atFileName: {
          // A non-resident file name breaks the record as a whole.
          if (a.NonResident) return false;
          ++counted;
          if (!ResidentValue(a, bound, false, vs, vl)) return false;
          if (!FillEntry) break;
          const TFileNameValue f = ReadFileNameValue(Buffer, vs, vl);
          if (!names.Take(f)) break;
          Entry.Name = f.Name;
          Entry.Extension = NameExtension(f.Name);
          Entry.Size = f.RealSize;
          Entry.AllocatedSize = f.AllocatedSize;
          Entry.ParentId = f.ParentId;
          if (flags & mrfDirectory) Entry.Folder = f.Name;
          break;
        }
        case atData:
          // Only the unnamed stream is the file's data; named streams neither count nor fill
          // Entry.
          if (a.NameLength != 0) break;  // a named stream
          ++counted;
          if (a.NonResident) {
            if (a.Short || a.RunOffset >= a.Length) return false;
            if (FillEntry) Entry.Resident = false;
            const int before = Entry.Runs.PairCount();
            const uint8_t* runs = Buffer + a.Offset + a.RunOffset;
            const bool ok = DecodeRunList(runs, Buffer + a.Offset + a.Length, Entry.Runs,
                                          a.FirstVCN, a.LastVCN);
            // Sizes are taken even from a piece whose run list failed, as far as its header holds
            // them.
            TakeDataSizes(a, Entry);
            if (!ok) {
              // A broken run list stops the walk; the result then rests on the attributes counted
              // so far.
              stop = true;
              break;
            }
            const int after = Entry.Runs.PairCount();
            // With runs already in Entry from an earlier piece, the new ones go in front: A, B
            // before and C, D added give C, D, A, B.
            if (before > 1 && after > 1 && after > before) {
              // the runs just added go in front, in their order
              std::vector<TPair> all(Entry.Runs.Items());
              std::rotate(all.begin(), all.begin() + before, all.end());
              Entry.Runs.Clear();
              for (const TPair& p : all) Entry.Runs.Add(p.Start, p.Count);
            }
          } else {
            if (!ResidentValue(a, bound, false, vs, vl)) return false;
            // The resident value's length replaces any size a file name set earlier in the walk.
            Entry.Size = static_cast<int64_t>(vl);
            Entry.ResidentOffset = static_cast<int32_t>(vs);
          }
          break;
        default:
          // An unknown type ends the walk, since its bytes cannot be trusted to hold further
          // attributes.
          if (IsKnownAttributeType(a.Type)) ++counted;
          else stop = true;
          break;
      }
    }
    return counted > 0;
  } catch (...) {
    return false;
  }
}
