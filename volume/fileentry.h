// The found-file record and its details: what every search fills, the result views keep a copy
// of, and preview, save, filter and export read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "volume/pairlist.h"

class TGenericFileSystem;

// A report-style list view as the preview's details page offers it.
class TListViewSink {
public:
  virtual ~TListViewSink() = default;
  virtual void Clear() = 0;
  virtual void AddItem(const std::string& Caption, const std::string& SubItem) = 0;
};

// Details of a found file: parallel name/value lists (8-bit text in the program's code page)
// and tab-separated content rows for the preview's listing.
//
// One file's record stays small whatever its bytes claim: the content rows and the details are
// each kept up to a number and a total of bytes; past that, one last row (or detail) holding
// InformationCutText says the list was cut and the rest is dropped. Drivers add rows with
// AddContent; Assign keeps the same bounds for rows that came in another way.
class TInformation {
public:
  static constexpr size_t MaxContentRows = 4096;
  static constexpr size_t MaxContentBytes = 512 * 1024;
  static constexpr size_t MaxDetails = 4096;
  static constexpr size_t MaxDetailBytes = 2 * 1024 * 1024;

  std::vector<std::string> Contents;
  std::vector<std::string> Names;
  std::vector<std::string> Values;

  void Clear();
  // Appends one content row while the rows are within their bounds.
  void AddContent(const std::string& Row);
  // True once the content rows were cut: further rows are dropped.
  bool ContentsFull() const { return ContentsCut; }
  // Bytes of text the content rows and the details hold, counted as they were added.
  size_t Bytes() const { return ContentBytes + DetailBytes; }
  void AddString(const std::string& Name, const std::string& Value);
  void AddInteger(const std::string& Name, int64_t Value);
  // Value in the pattern "0.##".
  void AddFloat(const std::string& Name, double Value);
  // Number of details; 0 while the name and value lists differ in length.
  int Count() const;
  // Value of the last detail named Name (case-sensitive); empty when none.
  std::string ValueOf(const std::string& Name) const;
  // Contents become a copy of Source's; Source's details are appended.
  void Assign(const TInformation& Source);
  void FillListView(TListViewSink* View) const;
  // "Name: value, value, ..." for the result list.
  std::string Summary() const;

private:
  size_t ContentBytes = 0;
  size_t DetailBytes = 0;
  bool ContentsCut = false;
  bool DetailsCut = false;
};

// The last content row (its name column) and the last detail's value of a list that was cut.
inline constexpr char InformationCutText[] = "(list cut: more entries than are kept)";

// "0.##": at least one integer digit, at most two decimals, no trailing zeros.
std::string FormatFloat2(double Value);

// Kinds of origin of a found file.
enum : uint8_t {
  fkAllocated = 0, fkDeleted = 1, fkLostCluster = 3, fkLostSector = 4, fkInFolder = 5,
};

// The folder path of a found file: a node of a tree of folder paths that the records of one
// folder's files, and the paths of the folders below it, share. Copying a record copies a
// reference; the text is put together when it is read, so a deep tree of folders costs memory in
// proportion to its folders, not to the length of each path (a deep folder's path is up to
// 64 KiB, and a volume may hold tens of thousands of such folders). A path made from one text is a
// node of its own. Reads as a std::u16string.
class TSharedPath {
public:
  TSharedPath() = default;
  TSharedPath(std::u16string Text);
  TSharedPath(const char16_t* Text) : TSharedPath(std::u16string(Text)) {}
  // The path of Parent followed by Piece (such as "\Docs"); Weight is what Piece adds to
  // Weight() (the reader's own measure of a path's length).
  static TSharedPath Then(const TSharedPath& Parent, std::u16string Piece, size_t Weight);
  operator std::u16string() const { return str(); }
  std::u16string str() const;
  bool empty() const { return !P; }
  // Characters of str().
  size_t size() const { return P ? P->Length : 0; }
  // The weights of the pieces added up.
  size_t Weight() const { return P ? P->Weight : 0; }
  // The same node: the same path.
  bool SameNode(const TSharedPath& Other) const { return P == Other.P; }
  friend bool operator==(const TSharedPath& A, const TSharedPath& B) { return A.P == B.P || A.str() == B.str(); }
  friend bool operator==(const TSharedPath& A, const std::u16string& B) { return A.str() == B; }
  friend bool operator==(const TSharedPath& A, const char16_t* B) { return A.str() == B; }
  friend std::u16string operator+(const TSharedPath& A, const std::u16string& B) { return A.str() + B; }
  friend std::u16string operator+(const TSharedPath& A, const char16_t* B) { return A.str() + B; }

private:
  struct TNode {
    // Mutable for the destructor alone, which lets go of a long chain of parents one at a time
    // (a recursive release of thousands of levels would run out of stack).
    mutable std::shared_ptr<const TNode> Parent;
    std::u16string Piece;
    size_t Length;  // of the whole path
    size_t Weight;
    ~TNode();
  };
  std::shared_ptr<const TNode> P;
};

// The state of a file whose first cluster is in use again.
constexpr uint8_t RecoverabilityOverwritten = 200;
// The state the result list shows as overwritten ("上書き"): the file's first cluster is in use
// again or none of its clusters is free any more (0).
inline bool IsOverwrittenState(uint8_t Recoverability) {
  return Recoverability == 0 || Recoverability == RecoverabilityOverwritten;
}

class TFileEntry {
public:
  TFileEntry() { Reset(); }

  TGenericFileSystem* FileSystem;
  std::u16string Name;
  int64_t ParentId;
  TSharedPath Folder;
  std::u16string Extension;
  int32_t DriverIndex;
  uint8_t SubDriverIndex;
  int32_t ImageIndex;
  int64_t Attributes;
  bool Resident;
  int32_t ResidentOffset;
  uint8_t Recoverability;
  bool FilteredOut;
  bool ExtensionMatches;
  uint8_t Kind;
  int64_t AccessTime;
  int64_t ChangeTime;
  int64_t WriteTime;
  int64_t CreationTime;
  int64_t Size;
  int64_t AllocatedSize;
  int64_t StartPosition;
  int64_t RecordNumber;
  uint8_t NodeKind;
  int32_t GroupId;
  int64_t BaseRecord;
  bool SectorUnits;
  // NTFS data that is not stored byte for byte (all from the unnamed $DATA attribute; 0 or -1
  // elsewhere). DataFlags: the attribute's flags (DataCompressionMask, DataEncrypted,
  // DataSparse). CompressionUnit: the units of the run list that make up one compression unit,
  // as a power of two (clusters for a file of a volume's reader, sectors for one rebuilt from
  // its old record). InitialisedSize: the bytes of the data the file ever wrote; what lies past
  // it in its clusters reads as zeros (-1: all of it).
  uint16_t DataFlags;
  uint8_t CompressionUnit;
  int64_t InitialisedSize;
  TPairList Runs;
  TInformation Information;

  // The data is compressed (LZNT1, in compression units), or encrypted (readable only with its
  // owner's key), as its $DATA attribute says.
  bool Compressed() const;
  bool Encrypted() const;

  void Reset();
  void Assign(const TFileEntry& Source);
  // Bytes per cluster implied by AllocatedSize and the runs; 0 when it cannot be told. The
  // allocated size of compressed or sparse data counts its holes too, and so do the runs then.
  int64_t EstimateClusterSize() const;
};

// Flags of an NTFS attribute that tell how its data is stored.
enum : uint16_t {
  DataCompressionMask = 0x00FF,  // the compression method: 1 is LZNT1, the only one there is
  DataEncrypted = 0x4000,
  DataSparse = 0x8000,
};

// Picture index of "Other FileType" in the shared image list.
constexpr int32_t OtherFileTypeImage = 37;
