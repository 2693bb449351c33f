#include "recognition/documents/html.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr int64_t SniffBytes = 1024;

// 1-based position of Tag in Text, 0 when absent.
size_t PositionOf(std::string_view Text, std::string_view Tag) {
  const size_t p = Text.find(Tag);
  return p == std::string_view::npos ? 0 : p + 1;
}

}  // namespace

THTMLDriver::THTMLDriver() : TTextRunDriver(TTextClass::Html) {
  Info.Name = "HTML Driver";
  Info.ShortName = "HTML";
  Info.Description = "HTML Documents";
  Info.Extension = "htm";
  Info.ExtensionList = "htm;html;shtml;phtml;dll;php;";
  Info.ImageIndex = 30;
  Info.PreviewKind = pkHTML;
  Info.MaxSize = 262144;
  Category = dcDocuments;
  Info.Selected = false;
  SkipFound = true;
  Priority = 95;
  // A text longer than the window is followed to its end while its bytes stay text.
  EndWalkLimit = MaxTextWalk;
}

bool THTMLDriver::Identify(bool) {
  FoundSize = 0;
  if (!LeadsWithText()) return false;
  // The first kilobyte, leading blanks and control characters dropped, in capitals: the html
  // tag must come before the head or the body tag.
  char b[SniffBytes];
  const int64_t n = std::min(StreamSize(), SniffBytes);
  ReadAt(0, b, n);
  int64_t first = 0;
  while (first < n && static_cast<uint8_t>(b[first]) <= 0x20) ++first;
  for (int64_t i = first; i < n; ++i)
    if (b[i] >= 'a' && b[i] <= 'z') b[i] = static_cast<char>(b[i] - 'a' + 'A');
  const std::string_view text(b + first, static_cast<size_t>(n - first));
  const size_t l = PositionOf(text, "<"), h = PositionOf(text, "<HTML");
  const size_t d = PositionOf(text, "<HEAD"), body = PositionOf(text, "<BODY");
  return l > 0 && h > 0 && (h < d || h < body);
}

bool THTMLDriver::Analyse(bool) {
  ResetResult();
  FoundSize = TextLength();
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  return true;
}
