// The file-type driver base: every recognised file type is one TFileDriver descendant that
// answers two questions about a stream that starts where a file may start (Identify: is this
// my type? Analyse: how long is the file and what does it hold?) and leaves its answer in a few
// result fields. Drivers with several sub-types carry one TSubDriver per sub-type.
//
// Construction pattern of every driver: the base constructor, then Name, ShortName,
// Description, Extension (and ExtensionList), ImageIndex, PreviewKind, MaxSize where it differs
// from 10 MB, Category, Selected, SubIndex, SkipFound, Priority where it differs from 1, MinSize
// where set, and the sub-drivers (AddSubDriver, then fill SubDriver(i)->Info).
//
// Drivers read only through the bounds-checked helpers below: every buffer is zero-initialised,
// a negative position reads nothing, a short read is reported, sizes and positions are 64-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "volume/fileentry.h"
#include "volume/stream.h"
#include "volume/utils.h"

// Branch of the file-type tree a driver belongs to.
enum TDriverCategory : int32_t {
  dcGraphics = 0,
  dcDocuments = 1,
  dcArchives = 2,
  dcMultimedia = 3,
  dcEmail = 4,
  dcDatabases = 5,
  dcSystem = 6,  // file-system structures; the tree has no branch for it
};
// The branch text of a category ("Graphics", ...); empty for a value outside the enumeration.
std::string DriverCategoryText(int32_t Category);

// Which preview the main window shows for a type. 4 and 12 are not assigned; a value without a
// preview is shown like pkNone.
enum TPreviewKind : uint8_t {
  pkNone = 0,
  pkHex = 1,
  pkText = 2,
  pkPicture = 3,
  pkWord = 5,
  pkExcel = 6,
  pkHTML = 7,
  pkRTF = 8,
  pkDriverGrid = 9,
  pkDetailsText = 10,
  pkOLEThumbnail = 11,
  pkArchiveList = 13,
  pkDriverList = 14,
  pkEmailList = 15,
  pkWorks = 16,
  pkWave = 17,
  pkEmbeddedImage = 18,
  pkPDF = 19,
  pkDetailsRTF = 20,
  pkIchitaro = 21,
};

// The format in which drivers, content rows and the result list write dates.
inline constexpr char DriverDateFormat[] = "dd-mmm-yyyy  hh:mm AM/PM";
// Value written in DriverDateFormat: the locale's abbreviated month name (LC_TIME), the hour
// on the 12-hour clock and "AM" or "PM".
std::string FormatDriverDate(TDateTime Value);

// Identity record of a driver or sub-type (8-bit texts in the program's code page).
struct TDriverInformation {
  std::string Name;           // unique driver name, e.g. "RAR Driver"
  std::string ShortName;      // type shown in the result list and the group name
  bool Selected = false;      // the user wants files of this type found
  std::string Description;    // long type name of the file-type tree
  std::string Extension;      // default extension without the dot
  std::string ExtensionList;  // ";"-separated extensions; replaces Extension in tests
  int32_t MaxSize = 0;        // default and largest size: the raw scan's window and skip
  int32_t MinSize = 0;
  int32_t ImageIndex = 0;
  uint8_t PreviewKind = pkNone;
};

// One sub-type of a driver.
struct TSubDriver {
  std::string StreamNames;  // up to three ";"-separated compound-document entry names
  TDriverInformation Info;
};

// What FillPreview fills. The preview passes one of the two kinds below; a driver checks the
// kind it needs (dynamic_cast) and answers False for another.
class TPreviewControl {
public:
  virtual ~TPreviewControl() = default;
};

// A report-style list view: items with a caption and sub-items.
class TPreviewList : public TPreviewControl {
public:
  virtual void Clear() = 0;
  virtual void AddItem(const std::string& Caption, const std::vector<std::string>& SubItems) = 0;
};

// A string grid addressed (column, row), with fixed header rows and columns.
class TPreviewGrid : public TPreviewControl {
public:
  virtual void SetColCount(int32_t Count) = 0;
  virtual void SetRowCount(int32_t Count) = 0;
  virtual void SetFixedCols(int32_t Count) = 0;
  virtual void SetFixedRows(int32_t Count) = 0;
  virtual void SetColWidth(int32_t Col, int32_t Pixels) = 0;
  virtual void SetCell(int32_t Col, int32_t Row, const std::string& Text) = 0;
};

// The end walk of the picture drivers stops here: no real picture is 256 MiB long.
constexpr int64_t MaxPictureWalk = int64_t{256} << 20;

class TFileDriver {
public:
  TFileDriver();
  virtual ~TFileDriver();
  TFileDriver(const TFileDriver&) = delete;
  TFileDriver& operator=(const TFileDriver&) = delete;

  TDriverInformation Info;
  TInformation Details;     // details of the file last analysed
  bool Damaged = false;     // the last Analyse found the structure inconsistent
  bool SkipFound = false;   // the found size can be trusted: a raw scan may skip the file
  int64_t FoundSize = 0;    // size of the file last analysed
  int32_t Category = -1;    // TDriverCategory
  uint8_t SubIndex = 0;     // 1-based sub-type matched by the last Analyse; 0 none
  bool Listed = true;       // shown in the file-type tree
  int32_t Priority = 1;     // drivers are tried in ascending Priority
  TStream* Stream = nullptr;  // the bytes worked on; lent, never freed
  // How far the walk to a file's end may go past MaxSize while the file's structure holds (0:
  // not past it). The sweep gives the driver that many bytes; MaxSize keeps its other roles.
  int64_t EndWalkLimit = 0;
  // How much of FoundSize the last Analyse saw hold, the file's own structure walked up to
  // there (FoundSize or more when all of it holds); -1 when the driver does not say, and the
  // sweep takes the part of the file that the analysis read. Past it the size is only what a
  // header claims: the sweep ends the file where the next file found starts, when that start
  // lies past this point.
  int64_t HeldSize = -1;

  // Size and details of the file at position 0 of Stream. Base: FoundSize := MaxSize, True.
  virtual bool Analyse(bool Quick);
  // Does Stream hold this type from position 0? Base: FoundSize := 0, False.
  virtual bool Identify(bool Force);
  // Fills a preview control from Stream. Base: nothing, True.
  virtual bool FillPreview(TPreviewControl* Control);
  // A cheap necessary condition for Identify, tested by the registry on the first bytes of a
  // candidate before it calls Identify: False only when Identify would surely answer False.
  // Head holds the first Length bytes of the stream (Length is 64, or the stream size when
  // that is smaller). Base: True.
  virtual bool MayMatch(const uint8_t* Head, int64_t Length) const;
  // A search over a volume begins: a driver that gave up on something for the length of one
  // search starts afresh. Base: nothing.
  virtual void SearchStarted() {}

  // True when the driver is wanted: its own Selected flag, or with sub-drivers any sub-type's.
  // (Asked for every driver on every candidate of a sweep: kept inline.)
  bool IsSelected() const {
    if (SubDrivers.empty()) return Info.Selected;
    for (const auto& sub : SubDrivers)
      if (sub->Info.Selected) return true;
    return false;
  }
  // SubIndex, FoundSize 0, Damaged False, HeldSize -1, Details (details and content rows)
  // cleared.
  void ResetResult();

  // First occurrence of the two bytes of W (low byte first) at or after the current position:
  // the position just behind it (match start + 1 when both bytes are equal), where the stream
  // is left; -1 when there is none. With Limit 0 or more the scan ends there, short of the
  // stream's end.
  int64_t FindWord(uint16_t W, int64_t Limit = -1);
  // First occurrence of the four bytes of D (low byte first): the position behind the last
  // byte read (match start + 4 for a D without a repeated prefix), where the stream is left;
  // -1 when there is none.
  int64_t FindDWord(uint32_t D, int64_t Limit = -1);
  // First occurrence of Bytes at or after the current position: match start + 1, or -1. The
  // position is restored.
  int64_t FindBytes(const std::vector<uint8_t>& Bytes);
  // At most 254 bytes from Pos up to Terminator (not included); the stream is left behind the
  // last byte read. Empty at or past the end and at a negative Pos.
  void ReadString(int64_t Pos, char Terminator, std::string& S);

  int32_t SubDriverCount() const { return static_cast<int32_t>(SubDrivers.size()); }
  // Appends a sub-type; the driver owns it.
  void AddSubDriver(std::unique_ptr<TSubDriver> Sub);
  // 1-based; null when out of range.
  TSubDriver* SubDriver(int32_t Index) const;

protected:
  // Reads Count bytes at Pos into Buffer, which is zero-filled first: true when all came.
  bool ReadAt(int64_t Pos, void* Buffer, int64_t Count);
  // Reads Count bytes at the current position, zero-filling Buffer first: true when all came.
  bool ReadNext(void* Buffer, int64_t Count);
  // The stream's size, 0 without a stream.
  int64_t StreamSize() const;
  // Chains of headers that an earlier candidate's walk went through, remembered by the sweep's
  // stream (TStream::KnownClean) under Key: True when this candidate (position 0) lies inside
  // one. It is then part of that earlier find, and walking it would only repeat a tail of that
  // walk, rows and all; a chain with a header in every sector would cost quadratic time.
  bool InsideWalkedChain(uint64_t Key);
  // Records that the walk from this candidate read headers from position 0 up to LastHeader.
  void MarkWalkedChain(uint64_t Key, int64_t LastHeader);

private:
  std::vector<std::unique_ptr<TSubDriver>> SubDrivers;
};
