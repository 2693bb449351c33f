#include "recognition/databases/mssql.h"

namespace {

constexpr int64_t PageSize = 8192;
constexpr int64_t PageHeaderSize = 96;
constexpr uint8_t FileHeaderPage = 15;
constexpr uint8_t FreeSpacePage = 11;

// Header version 1 and the bytes that are zero in every page header (high bytes of the index
// id, of the previous and next page numbers and of their file ids).
bool HeaderBytesFit(const uint8_t* H) {
  return H[0] == 1 && H[7] == 0 && H[10] == 0 && H[11] == 0 && H[13] == 0 && H[18] == 0 &&
         H[19] == 0 && H[21] == 0;
}

bool IsFileHeaderPage(const uint8_t* H) { return HeaderBytesFit(H) && H[1] == FileHeaderPage; }

bool AllZero(const uint8_t* H, int64_t Count) {
  for (int64_t i = 0; i < Count; ++i)
    if (H[i]) return false;
  return true;
}

}  // namespace

TSQLDriver::TSQLDriver() {
  Info.Name = "MS-SQL Server Driver";
  Info.ShortName = "MS-SQL";
  Info.Description = "MS-SQL Server Database";
  Info.Extension = "mdf";
  Info.ImageIndex = 37;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 20971520;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = true;
}

bool TSQLDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 22 && IsFileHeaderPage(Head);
}

bool TSQLDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[PageHeaderSize];
  return ReadAt(0, h, PageHeaderSize) && IsFileHeaderPage(h);
}

bool TSQLDriver::Analyse(bool) {
  ResetResult();
  int64_t p = 0;
  bool sawFileHeader = false;
  for (;;) {
    uint8_t h[PageHeaderSize];
    if (!ReadAt(p, h, PageHeaderSize)) break;
    const bool counts = HeaderBytesFit(h) && h[1] <= 18 && h[24] != 0 && h[36] != 0;
    if (!counts) {
      // An empty page inside the file is passed over.
      if (AllZero(h, PageHeaderSize)) {
        p += PageSize;
        continue;
      }
      break;
    }
    p += PageSize;
    if (h[1] == FileHeaderPage) {
      // A second file header page starts the next data file.
      if (sawFileHeader) {
        p -= PageSize;
        break;
      }
      sawFileHeader = true;
    } else if (h[1] == FreeSpacePage) {
      // A free-space page must be there whole.
      uint8_t rest[8088];
      if (!ReadNext(rest, 4) || !ReadNext(rest, 8088)) break;
    }
  }
  FoundSize = p;
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  return FoundSize > 65536;
}
