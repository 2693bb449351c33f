#include "recognition/mail/mbox.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t HeadSize = 12;

bool StartsAsMail(const uint8_t* H, int64_t Length) {
  char up[HeadSize];
  const int64_t n = std::min(Length, HeadSize);
  for (int64_t i = 0; i < n; ++i) up[i] = static_cast<char>(std::toupper(H[i]));
  static const char* const Starts[] = {"FROM - ", ">FROM - ", "REPLY-TO:", "RETURN-PATH:", "FROM: ", "FROM "};
  for (const char* s : Starts) {
    const size_t len = std::strlen(s);
    if (static_cast<int64_t>(len) <= n && std::memcmp(up, s, len) == 0) return true;
  }
  return false;
}

// Bytes of mail text: tab, line feed, carriage return, 32..127, and ESC, which switches the
// character sets of ISO-2022-JP text (Japanese mail).
bool IsMailText(uint8_t B) { return B == 9 || B == 10 || B == 13 || B == 27 || (B >= 32 && B <= 127); }

}  // namespace

TMBOXDriver::TMBOXDriver() {
  Info.Name = "Generic Email Driver";
  Info.ShortName = "Generic Email";
  Info.Description = "Generic Email";
  Info.Extension = "txt";
  // Mail text is kept under a mailbox's or a message's own extension as well.
  Info.ExtensionList = "txt;mbx;mbox;mbs;mail;eml;emlx;msg;mht;mhtml;nws;box";
  Info.ImageIndex = 76;
  Info.PreviewKind = pkText;
  Info.MaxSize = 20971520;
  Category = dcEmail;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = true;
}

bool TMBOXDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeadSize && StartsAsMail(Head, HeadSize);
}

bool TMBOXDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeadSize];
  return ReadAt(0, h, HeadSize) && StartsAsMail(h, HeadSize);
}

bool TMBOXDriver::Analyse(bool) {
  ResetResult();
  const int64_t total = StreamSize();
  constexpr int64_t Chunk = 65536;
  std::vector<uint8_t> buf(Chunk);
  int64_t count = 0;
  while (count < total) {
    const int64_t n = std::min(Chunk, total - count);
    if (!ReadAt(count, buf.data(), n)) break;
    const auto stop = std::find_if(buf.begin(), buf.begin() + n, [](uint8_t b) { return !IsMailText(b); });
    count += stop - buf.begin();
    if (stop != buf.begin() + n) break;
  }
  if (count <= 10) return false;
  FoundSize = count;
  return true;
}
