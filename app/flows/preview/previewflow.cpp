#include "app/flows/preview/previewflow.h"

#include <unistd.h>

#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/flows/files/folderfile.h"
#include "app/flows/files/readfile.h"
#include "app/flows/pictures/pngpicture.h"
#include "app/flows/preview/previewbounds.h"
#include "platform/codepage.h"
#include "recognition/filedriver.h"
#include "volume/fileentry.h"
#include "volume/utils.h"

TPreviewRefusal PreviewRefusal(const TFileEntry& Entry, const TDriverInformation& Info,
                               const std::string& MFTDriverName) {
  const bool tooLarge = Entry.Size > MaxMemoryRead;
  if (Info.PreviewKind == pkNone || tooLarge ||
      (!MFTDriverName.empty() && Info.Name == MFTDriverName))
    return tooLarge ? TPreviewRefusal::TooLarge : TPreviewRefusal::NoType;
  return TPreviewRefusal::None;
}

bool PreviewReadsNothing(uint8_t PreviewKind) {
  return PreviewKind == pkDetailsText || PreviewKind == pkArchiveList ||
         PreviewKind == pkEmailList;
}

bool ReadFolderFileToMemory(const TFileEntry& Entry, TMemoryStream& Stream) {
  Stream.Clear();
  const int fd = OpenRegularFile(FolderFilePath(Entry));
  if (fd < 0) return false;
  std::vector<uint8_t>& bytes = Stream.Bytes();
  bool ok = true;
  // One byte past the limit tells a file that has grown beyond it since it was found.
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (static_cast<int64_t>(bytes.size()) + got > MaxMemoryRead) {
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  if (!ok) Stream.Clear();
  Stream.SetPosition(0);
  return ok;
}

std::string PictureDecoderOf(const std::string& Extension) {
  std::string e = Extension;
  if (!e.empty() && e.front() == '.') e.erase(0, 1);
  for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (e == "WMF" || e == "EMF") return "WMF";
  if (e == "BMP" || e == "GIF" || e == "PNG" || e == "EPS" || e == "PSD" || e == "PSP") return e;
  if (e == "JPG" || e == "JPEG") return "JPG";
  if (e == "TIF" || e == "TIFF") return "TIF";
  return {};
}

bool DecodedInDecoderProgram(const std::string& Decoder, const uint8_t* Data, int64_t Size) {
  // A JPEG picture other than a plain one; bytes that are no JPEG picture at all are refused by
  // the reader here at once.
  const bool jpeg = Size >= 3 && Data[0] == 0xFF && Data[1] == 0xD8 && Data[2] == 0xFF;
  return Decoder == "WMF" || Decoder == "PSD" || (Decoder == "TIF" && !PlainTIFF(Data, Size)) ||
         (Decoder == "PNG" && PNGDecodedScaled(Data, Size)) ||
         (Decoder == "JPG" && jpeg && !PlainJPEG(Data, Size));
}

std::vector<std::string> SplitContentRow(const std::string& Row) {
  TBrkApart splitter;
  splitter.SetDelimiter("\t");
  splitter.Split(Row);
  std::vector<std::string> pieces;
  for (int32_t i = 1; i <= splitter.Count(); ++i) pieces.push_back(splitter.Item(i));
  return pieces;
}

// The bytes of a text in the code page converted at a time.
constexpr size_t MemoTextPiece = size_t{1} << 20;

QString MemoTextOf(const uint8_t* Data, int64_t Size) {
  const void* zero = Size > 0 ? std::memchr(Data, 0, static_cast<size_t>(Size)) : nullptr;
  const int64_t end = zero ? static_cast<const uint8_t*>(zero) - Data : std::max<int64_t>(Size, 0);
  std::string text;
  text.reserve(static_cast<size_t>(end));
  // The bytes between CRs are taken as they are; a CR, or CR LF, ends a line as LF does.
  for (int64_t i = 0; i < end;) {
    const void* cr = std::memchr(Data + i, '\r', static_cast<size_t>(end - i));
    const int64_t to = cr ? static_cast<const uint8_t*>(cr) - Data : end;
    text.append(reinterpret_cast<const char*>(Data + i), static_cast<size_t>(to - i));
    if (to == end) break;
    text += '\n';
    i = to + 1 < end && Data[to + 1] == '\n' ? to + 2 : to + 1;
  }
  // Valid UTF-8 with characters beyond ASCII is shown as it is; a character cut at the end of
  // the bytes does not make it invalid. Anything else is in the program's code page, whose
  // characters of ASCII are ASCII's.
  const bool high = std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; });
  if (!high) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString shown = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (!utf8.hasError()) return shown;
  // A piece at a time, each ending after a byte below 0x40 (which is never the second byte of a
  // character): a large text is not held in three forms at once.
  shown.clear();
  shown.reserve(static_cast<qsizetype>(text.size()));
  for (size_t at = 0; at < text.size();) {
    size_t to = std::min(text.size(), at + MemoTextPiece);
    while (to < text.size() && static_cast<unsigned char>(text[to - 1]) >= 0x40) ++to;
    shown += QString::fromStdU16String(AnsiToWide(text.substr(at, to - at)));
    at = to;
  }
  return shown;
}

QString PartPreviewLine(const QString& Name, const std::string& Why) {
  return QStringLiteral("Unable to preview the whole file %1: %2").arg(Name, QString::fromStdString(Why));
}
