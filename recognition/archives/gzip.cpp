#include "recognition/archives/gzip.h"

#include "platform/bytes.h"
#include "recognition/contentrow.h"
#include "volume/utils.h"

namespace {

constexpr int64_t HeaderSize = 10;

bool IsGzipHeader(const uint8_t* H) { return H[0] == 0x1F && H[1] == 0x8B && H[2] <= 8 && H[3] < 32; }

const char* const OSNames[] = {
    "FAT filesystem (MS-DOS, OS/2, NT/Win32)", "Amiga", "VMS (or OpenVMS)", "Unix", "VM/CMS",
    "Atari TOS", "HPFS filesystem (OS/2, NT)", "Macintosh", "Z-System", "CP/M", "TOPS-20",
    "NTFS filesystem (NT)", "QDOS", "Acorn RISCOS"};

}  // namespace

TGZIPDriver::TGZIPDriver() {
  Info.Name = "GZIP Driver";
  Info.ShortName = "GZIP";
  Info.Description = "GZIP compression file";
  Info.Extension = "gz";
  Info.ExtensionList = "gz;gzip";
  Info.ImageIndex = 24;
  Info.PreviewKind = pkArchiveList;
  Info.MaxSize = 32768;
  Category = dcArchives;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TGZIPDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsGzipHeader(Head);
}

bool TGZIPDriver::Identify(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsGzipHeader(h);
}

bool TGZIPDriver::Analyse(bool) {
  FoundSize = 0;
  ResetResult();
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  const uint8_t method = h[2], flags = h[3], extraFlags = h[8], os = h[9];
  if (method == 8 && extraFlags == 2) Details.AddString("Compression", "Maximum");
  if (method == 8 && extraFlags == 4) Details.AddString("Compression", "Fastest");
  bool result = true;
  // 255 is "unknown", which the format allows (Python writes it): no detail, still a gzip file.
  if (os < sizeof OSNames / sizeof OSNames[0])
    Details.AddString("OS", OSNames[os]);
  else if (os != 255)
    result = false;
  const uint32_t mtime = GetLE32(h + 4);
  std::string date = FormatDriverDate(EncodeDateTime(1970, 1, 1, 0, 0, 0, 0) + mtime / 86400.0);
  if (date.empty()) date = "-";
  if (mtime != 0) Details.AddString("Modified Time", date);
  int64_t pos = HeaderSize;
  std::string name;
  if (flags & 4) {
    uint8_t x[2];
    ReadAt(pos, x, 2);
    pos += 2 + GetLE16(x);
  }
  if (flags & 8) {
    ReadString(pos, '\0', name);
    if (Stream) pos = Stream->Position();
    Details.AddString("Filename", name);
  }
  if (flags & 16) {
    std::string comment;
    ReadString(pos, '\0', comment);
    Details.AddString("Comment", comment);
  }
  FoundSize = 5242880;
  if (flags & 8) Details.AddContent(ContentRow({name, date, "-", "-"}));
  return result;
}
