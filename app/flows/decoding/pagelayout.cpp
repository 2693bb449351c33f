/*
 * Encodes the request the page layout program reads and the short answer it sends back, and starts
 * a run of that program. A request is the mark SDXH, then twelve little-endian 32-bit numbers:
 * eleven settings and the font description's length in UTF-16 units. After them come the font
 * description and the HTML as raw UTF-16. The answer is the mark SDXL and five numbers.
 * PageRequestBytes and ReadPageRequest must keep the same order of numbers, as must
 * PageLayoutAnswer and ReadPageLayoutAnswer.
 */
#include "app/flows/decoding/pagelayout.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr char RequestMark[4] = {'S', 'D', 'X', 'H'};
constexpr char LayoutMark[4] = {'S', 'D', 'X', 'L'};
// The request's head: its mark, eleven numbers and the length of the font's description.
constexpr int64_t RequestHead = 4 + 12 * 4;
// The layout answer: its mark and five numbers, 24 bytes in all.
constexpr int64_t LayoutAnswer = 4 + 5 * 4;
// The longest font description taken.
constexpr uint32_t MaxFontChars = 1024;

// Writes numbers and texts one after another into room taken before.
class TWriter {
public:
  explicit TWriter(uint8_t* At) : At(At) {}
  void Mark(const char (&Mark)[4]) {
    std::memcpy(At, Mark, 4);
    At += 4;
  }
  // Little-endian, lowest byte first: 0x01020304 is written as 04 03 02 01.
  void Number(uint32_t Value) {
    for (int i = 0; i < 4; ++i) *At++ = static_cast<uint8_t>(Value >> (8 * i));
  }
  // Copies the UTF-16 units as they lie in memory, two bytes each, with no length or terminator;
  // the reader must know the count.
  void Text(const QString& Text) {
    std::memcpy(At, Text.utf16(), static_cast<size_t>(Text.size()) * 2);
    At += Text.size() * 2;
  }

private:
  uint8_t* At;
};

// Chars UTF-16 units at Data, copied in memory order; the caller has checked that 2 * Chars bytes
// are there.
QString TextAt(const uint8_t* Data, int64_t Chars) {
  QString text(static_cast<qsizetype>(Chars), Qt::Uninitialized);
  std::memcpy(text.data(), Data, static_cast<size_t>(Chars) * 2);
  return text;
}

}  // namespace

std::vector<uint8_t> PageRequestBytes(const TPageRequest& Request) {
  const qsizetype chars = Request.Font.size() + Request.Html.size();
  // Room for the head and two bytes per UTF-16 unit of both texts; the writes below fill it
  // exactly, so their count must match RequestHead.
  std::vector<uint8_t> out(static_cast<size_t>(RequestHead + chars * 2));
  TWriter to(out.data());
  to.Mark(RequestMark);
  for (const int32_t value : {Request.CheckWidth, Request.ViewHeight, Request.PictureWidth,
                              Request.PictureHeight, Request.PictureScale, Request.Dpi, Request.WrapMode})
    to.Number(static_cast<uint32_t>(value));
  for (const uint32_t colour : {Request.TextColour, Request.BaseColour, Request.LinkColour})
    to.Number(colour);
  to.Number(static_cast<uint32_t>(Request.WideWidth));
  // Only the font's length is written: the HTML runs from the end of the font to the end of the
  // bytes.
  to.Number(static_cast<uint32_t>(Request.Font.size()));
  to.Text(Request.Font);
  to.Text(Request.Html);
  return out;
}

bool ReadPageRequest(const uint8_t* Data, int64_t Size, TPageRequest& Request, std::string& Why) {
  Request = TPageRequest();
  // Checked before any number is read, so the twelve numbers at offsets 4 to 51 lie within Size.
  if (Size < RequestHead || std::memcmp(Data, RequestMark, 4) != 0) {
    Why = "the request is no page";
    return false;
  }
  const auto number = [&](int Index) { return static_cast<int32_t>(GetLE32(Data + 4 + 4 * Index)); };
  Request.CheckWidth = number(0);
  Request.ViewHeight = number(1);
  Request.PictureWidth = number(2);
  Request.PictureHeight = number(3);
  Request.PictureScale = number(4);
  Request.Dpi = number(5);
  Request.WrapMode = number(6);
  Request.TextColour = static_cast<uint32_t>(number(7));
  Request.BaseColour = static_cast<uint32_t>(number(8));
  Request.LinkColour = static_cast<uint32_t>(number(9));
  Request.WideWidth = number(10);
  const uint32_t fontChars = GetLE32(Data + 4 + 4 * 11);
  // Widths the window may have; a picture the answer may hold.
  const bool none = Request.PictureWidth == 0 && Request.PictureHeight == 0;
  // The picture's larger side scaled by a percentage: 1000 by 600 at scale 200 gives 2000 pixels.
  const int64_t pixels =
      int64_t{Request.PictureScale} * std::max(Request.PictureWidth, Request.PictureHeight) / 100;
  // Every setting must lie in its range, the texts must fill whole UTF-16 units, and the font must
  // fit in what follows the head. A request with both picture sides 0 asks for no picture and
  // skips the picture checks.
  if (Request.CheckWidth < 1 || Request.CheckWidth > MaxDecodedSide || Request.WideWidth < 0 ||
      Request.WideWidth > MaxDecodedSide || Request.ViewHeight < 0 ||
      Request.ViewHeight > MaxDecodedSide || Request.Dpi < 24 ||
      Request.Dpi > 2400 || Request.WrapMode < 0 || Request.WrapMode > 4 ||
      Request.PictureScale < 25 || Request.PictureScale > 800 ||
      (!none && (Request.PictureWidth < 1 || Request.PictureHeight < 1 || pixels > MaxDecodedSide)) ||
      fontChars > MaxFontChars || (Size - RequestHead) % 2 != 0 ||
      int64_t{fontChars} * 2 > Size - RequestHead) {
    Why = "the page's request is out of range";
    return false;
  }
  Request.Font = TextAt(Data + RequestHead, fontChars);
  // Everything after the font is HTML: a request of 52 + 2 * 13 bytes with fontChars 3 holds 10
  // HTML units.
  Request.Html = TextAt(Data + RequestHead + fontChars * 2, (Size - RequestHead) / 2 - fontChars);
  return true;
}

std::vector<uint8_t> PageLayoutAnswer(const TPageLayout& Layout) {
  std::vector<uint8_t> out(LayoutAnswer);
  TWriter to(out.data());
  to.Mark(LayoutMark);
  for (const int32_t value :
       {Layout.ReadMs, Layout.FirstMs, Layout.LongestStepMs, Layout.Steps, Layout.MemoryMiB})
    to.Number(static_cast<uint32_t>(value));
  return out;
}

int64_t PageLayoutAnswerSize(const std::vector<uint8_t>& Bytes) {
  // The size is fixed, so only the mark decides; 0 means the bytes are no layout answer.
  return Bytes.size() >= 4 && std::memcmp(Bytes.data(), LayoutMark, 4) == 0 ? LayoutAnswer : 0;
}

bool ReadPageLayoutAnswer(const std::vector<uint8_t>& Bytes, TPageLayout& Layout) {
  const int64_t size = PageLayoutAnswerSize(Bytes);
  // Bytes of any other length than 24 are refused, even with the right mark.
  if (size == 0 || size != static_cast<int64_t>(Bytes.size())) return false;
  const auto number = [&](int Index) { return static_cast<int32_t>(GetLE32(Bytes.data() + 4 + 4 * Index)); };
  Layout.ReadMs = number(0);
  Layout.FirstMs = number(1);
  Layout.LongestStepMs = number(2);
  Layout.Steps = number(3);
  Layout.MemoryMiB = number(4);
  return true;
}

std::unique_ptr<TDecoderRun> StartPageLayout(const TPageRequest& Request,
                                             std::shared_ptr<TPageLayout> Answer,
                                             std::function<void(TRasterPicture& Picture)> FirstScreen,
                                             TDecoderRun::TEnded Done) {
  // The whole request, head and both texts, is what the program reads as its input file; the
  // answer may hold a picture answer as well as the layout answer.
  const std::vector<uint8_t> bytes = PageRequestBytes(Request);
  // The first screen's picture comes before the answer, when a picture was asked for; one that
  // cannot be read is passed over (the answer decides).
  TDecoderKind kind{
      .Name = "page layout",
      .NoReason = "the page cannot be laid out",
      .MaxAnswer = MaxPictureAnswer + LayoutAnswer,
      .InputAsFile = true,
      .Read = [Answer](std::vector<uint8_t>& Bytes) { return ReadPageLayoutAnswer(Bytes, *Answer); },
      .Size = PageLayoutAnswerSize,
      .FirstSize = [Picture = Request.PictureWidth > 0](const std::vector<uint8_t>& Bytes) -> int64_t {
        // 0 when no picture was asked for (PictureWidth 0); otherwise the picture answer's size as
        // PictureAnswerSize reads it.
        return Picture ? PictureAnswerSize(Bytes) : 0;
      },
      .First =
          [FirstScreen = std::move(FirstScreen)](std::vector<uint8_t>& Part) {
            TRasterPicture picture;
            // A picture that cannot be read, or an empty FirstScreen, is passed over.
            if (FirstScreen && ReadPictureAnswer(Part, picture)) FirstScreen(picture);
          }};
  // Runs under decoder name HTML, with the page program's memory limit from DecoderSetup.
  return std::make_unique<TDecoderRun>(QStringList{QStringLiteral("HTML")}, bytes.data(),
                                       static_cast<int64_t>(bytes.size()), DecoderLimitsOf("HTML"),
                                       std::move(kind), std::move(Done));
}
