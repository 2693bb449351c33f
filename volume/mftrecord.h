// NTFS file records in memory: undoing the update-sequence protection, decoding run lists
// (mapping pairs) and walking the attributes of one record into a found-file record. Used by the
// NTFS reader and by the MFT-record driver that finds records in raw sectors after a format.
//
// Every routine takes the length of the buffer it may touch and never reads outside it: the
// record bytes come from a disk and may be damaged or hostile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bytes.h"
#include "volume/fileentry.h"
#include "volume/pairlist.h"

// Attribute type codes.
enum : uint32_t {
  atStandardInformation = 0x10,
  atAttributeList = 0x20,
  atFileName = 0x30,
  atData = 0x80,
  atEnd = 0xFFFFFFFF,
};

// File-record header fields.
enum : size_t {
  mrUsaOffset = 4, mrUsaCount = 6, mrFirstAttribute = 20, mrFlags = 22, mrBytesInUse = 24,
  mrBytesAllocated = 28, mrBaseRecord = 32, mrRecordNumber = 44,
};
enum : uint16_t { mrfInUse = 0x0001, mrfDirectory = 0x0002 };
// Records 0 to 23 hold the file system's own files ($MFT, $LogFile, $Bitmap, ...); a user's
// files and folders start at this record.
constexpr int64_t FirstUserRecord = 24;

// File-name name spaces; a DOS (8.3) name is only taken when the record has no other.
enum : uint8_t { nsPOSIX = 0, nsWin32 = 1, nsDOS = 2, nsWin32AndDOS = 3 };


// Undoes the update-sequence protection of a "FILE" or "INDX" record of RecordSize bytes held in
// Buffer (Length bytes): the last two bytes of every SectorSize stride get their saved value
// back where they hold the sequence number. SectorSize must be a power of two from 256 to 4,096.
// The record is at most 64 KiB; the array must lie
// inside it and hold at most one entry per stride plus the sequence number. Bytes that do not
// match are left alone.
bool ApplyFixups(uint8_t* Buffer, size_t Length, uint32_t SectorSize, uint32_t RecordSize);

// Appends the runs of the mapping pairs at Data (never reading at or past End) to Runs: (start
// cluster, count), start -1 for a sparse run. Decoding stops at the 0 byte or once the clusters
// of FirstVCN..LastVCN are covered. False on a malformed run header or a list that reaches End
// without its terminator; the runs decoded until then stay.
bool DecodeRunList(const uint8_t* Data, const uint8_t* End, TPairList& Runs, int64_t FirstVCN,
                   int64_t LastVCN);

// Parses one file record (Buffer, Length bytes; fix-ups applied first when Fixups is set) into
// Entry: times, the preferred name with its parent folder, sizes and the runs or resident place of
// the unnamed data (its sizes from the piece that starts at VCN 0, see TakeDataSizes). RecordSize
// receives the record's bytes-allocated field. With FillEntry clear only the data fields are set.
// True when at least one known attribute was found.
bool ParseMFTRecord(uint8_t* Buffer, size_t Length, uint32_t SectorSize, uint32_t& RecordSize,
                    TFileEntry& Entry, bool FillEntry, bool Fixups);

// ---- pieces shared by the parser and the NTFS reader

// One attribute header, with the fields of its resident or non-resident form.
struct TMFTAttribute {
  size_t Offset = 0;   // of the attribute inside the record
  uint32_t Type = 0;
  uint32_t Length = 0;
  bool NonResident = false;
  uint8_t NameLength = 0;
  uint16_t Flags = 0;  // compressed, encrypted, sparse (DataCompressionMask, DataEncrypted, DataSparse)
  bool Short = false;  // too short for the fields of its form (those stay 0)
  // resident
  uint32_t ValueLength = 0;
  uint16_t ValueOffset = 0;
  // non-resident
  int64_t FirstVCN = 0;
  int64_t LastVCN = 0;
  uint16_t RunOffset = 0;
  uint8_t CompressionUnit = 0;  // clusters per compression unit, as a power of two
  int64_t AllocatedSize = 0;
  int64_t RealSize = 0;
  int64_t InitialisedSize = 0;  // the bytes the file wrote; what follows reads as zeros
};

// The sizes of the unnamed data (allocated and real) and the fields of Entry that say how it is
// stored (its flags, compression unit and initialised size; a negative one, which no volume
// writes, is taken as none: all of the data reads), from the non-resident piece A of its $DATA.
// Only the piece that starts at VCN 0 carries them (later pieces hold zeros there): any other
// piece leaves Entry as it is.
void TakeDataSizes(const TMFTAttribute& A, TFileEntry& Entry);

enum class TWalkStep { Attribute, End, Malformed };

// Walks the attributes of a record from its first-attribute offset up to Bound (exclusive):
// every attribute is at least 16 bytes long, lies inside the bound with its name, and the next
// one starts after it, so a walk always ends.
class TAttributeWalker {
public:
  TAttributeWalker(const uint8_t* Record, size_t Bound, size_t First)
      : Rec(Record), Bound(Bound), Pos(First) {}
  // End at the end marker (type 0 or 0xFFFFFFFF), a length of 0 or the bound; Malformed when
  // the header breaks the rules above (the walk cannot go on).
  TWalkStep Next(TMFTAttribute& A);

private:
  const uint8_t* Rec;
  size_t Bound;
  size_t Pos;
};

// The attribute types the record walk knows (0x10 .. 0x100).
bool IsKnownAttributeType(uint32_t Type);

// Where a resident attribute's value lies; false when it does not lie before Bound. With
// StrictEnd the value must also end before Bound (not on it).
bool ResidentValue(const TMFTAttribute& A, size_t Bound, bool StrictEnd, size_t& Start,
                   size_t& Length);

// $STANDARD_INFORMATION into Entry (attributes and the four times); bytes past the value or
// the bound read as 0.
void ReadStandardInformation(const uint8_t* Record, size_t Start, size_t Length, TFileEntry& Entry);

struct TFileNameValue {
  int64_t ParentId = 0;
  int64_t AllocatedSize = 0;
  int64_t RealSize = 0;
  uint8_t NameSpace = 0;
  std::u16string Name;
};
// A $FILE_NAME value; the name is cut to the bytes of the value, and what the value lacks of its
// fixed part reads as 0. Record + Start .. + Length must lie inside the record.
TFileNameValue ReadFileNameValue(const uint8_t* Record, size_t Start, size_t Length);
// The same into Out, whose name keeps its room from one record to the next.
void ReadFileNameValue(const uint8_t* Record, size_t Start, size_t Length, TFileNameValue& Out);

// Picks between file names: a DOS name does not replace a long one already taken.
class TNameChooser {
public:
  // True when Candidate replaces the name taken so far.
  bool Take(const TFileNameValue& Candidate);

private:
  bool HaveLong = false;
};

// Extension of Name (after the last dot that follows the last '\' or ':'), without the dot,
// taken through the program's 8-bit code page.
std::u16string NameExtension(const std::u16string& Name);
