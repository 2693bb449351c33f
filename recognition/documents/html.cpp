#include "recognition/documents/html.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t SniffBytes = 1024;

// Does a tag Name (in capitals, four letters) begin at B, in any case?
bool TagAt(const char* B, const char* Name) {
  for (int i = 0; i < 4; ++i) {
    char c = B[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != Name[i]) return false;
  }
  return true;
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
  // The first kilobyte in any case: the html tag must come before the first head tag or the
  // first body tag. Only the tags' first places count, and each begins with "<".
  char b[SniffBytes + 4] = {};
  const int64_t n = std::min(StreamSize(), SniffBytes);
  ReadAt(0, b, n);
  int64_t html = -1, head = -1, body = -1;
  for (const char* p = b; (p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(
                                b + n - p)))) != nullptr && p + 5 <= b + n;
       ++p) {
    const int64_t at = p - b;
    if (html < 0 && TagAt(p + 1, "HTML")) {
      html = at;
    } else if (head < 0 && TagAt(p + 1, "HEAD")) {
      head = at;
    } else if (body < 0 && TagAt(p + 1, "BODY")) {
      body = at;
    } else {
      continue;
    }
    // Decided once the html tag is known and a head or body tag lies behind it, or both lie
    // before it.
    if (html >= 0 && ((head > html || body > html) || (head >= 0 && body >= 0))) break;
  }
  return html >= 0 && (head > html || body > html);
}

bool THTMLDriver::Analyse(bool) {
  ResetResult();
  FoundSize = TextLength();
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  return true;
}
