#include "recognition/mail/dbx.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "recognition/contentrow.h"
#include "volume/utils.h"

namespace {

constexpr int64_t HeaderSize = 232;
constexpr uint32_t MailFolder = 0x6F74FDC5, FolderList = 0x6F74FDC6, SystemFile = 0x6F74FDC7;

bool IsDbxHeader(const uint8_t* H) {
  const uint32_t kind = GetLE32(H + 4);
  return H[0] == 0xCF && H[1] == 0xAD && H[2] == 0x12 && H[3] == 0xFE &&
         (kind == MailFolder || kind == FolderList || kind == SystemFile) &&
         GetLE32(H + 8) == 0x11D1E366 && GetLE32(H + 12) == 0xC0004E9A;
}

}  // namespace

TDBXDriver::TDBXDriver() {
  Info.Name = "DBX Driver";
  Info.ShortName = "Outlook Express";
  Info.Description = "Outlook Express Email file";
  Info.Extension = "dbx";
  Info.ImageIndex = 50;
  Info.PreviewKind = pkEmailList;
  Info.MaxSize = 41943040;
  Category = dcEmail;
  Info.Selected = true;
  SubIndex = 0;
  SkipFound = false;
}

bool TDBXDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 16 && IsDbxHeader(Head);
}

bool TDBXDriver::Identify(bool) {
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsDbxHeader(h);
}

bool TDBXDriver::Analyse(bool) {
  ResetResult();
  MessageCount = ListedCount = IntactCount = 0;
  Visited.clear();
  MessagesRead = 0;
  Held = HeaderSize;
  uint8_t h[HeaderSize];
  if (!ReadAt(0, h, HeaderSize)) return true;
  const uint32_t kind = GetLE32(h + 4);
  const uint32_t items = GetLE32(h + 196);
  if (kind == MailFolder) {
    Details.AddString("Version", "5-Mail");
  } else if (kind == FolderList) {
    Details.AddString("Version", "5-Folder");
    Details.AddFloat("Number Items", items);
  } else if (kind == SystemFile) {
    Details.AddString("Version", "System");
    Details.AddFloat("Number Items", items);
  }
  FoundSize = GetLE32(h + 124);
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  if (kind == MailFolder) {
    MessageCount = static_cast<int32_t>(items);
    WalkIndex(GetLE32(h + 228));
    Details.AddInteger("Number Messages", MessageCount);
    Details.AddInteger("Intact Messages", IntactCount);
  }
  Visited.clear();
  HeldSize = std::min(FoundSize, Held);
  return true;
}

void TDBXDriver::WalkIndex(int64_t Offset) {
  // Work still to do, last in first out: a node to visit, or the entries of a visited node
  // from a given one on.
  struct TTask {
    int64_t Node;
    int32_t Entry;  // -1: visit the node
    int32_t Count;  // entries of the node that could be read whole
  };
  const int64_t total = StreamSize();
  std::vector<TTask> todo{{Offset, -1, 0}};
  while (!todo.empty()) {
    const TTask t = todo.back();
    todo.pop_back();
    if (t.Entry < 0) {
      if (Visited.count(t.Node) || static_cast<int64_t>(Visited.size()) >= MaxNodes) continue;
      uint8_t head[24];
      if (!ReadAt(t.Node, head, 24) || GetLE32(head) != static_cast<uint32_t>(t.Node)) continue;
      Visited.insert(t.Node);
      // An entry cut short ends the node.
      const int32_t count =
          static_cast<int32_t>(std::min<int64_t>(head[17], (total - t.Node - 24) / 12));
      Held = std::max(Held, t.Node + 24 + 12 * int64_t{count});
      // The entries wait until the first child has been walked.
      todo.push_back({t.Node, 0, count});
      if (const uint32_t child = GetLE32(head + 8)) todo.push_back({child, -1, 0});
      continue;
    }
    if (t.Entry >= t.Count) continue;
    uint8_t e[12];
    if (!ReadAt(t.Node + 24 + 12 * int64_t{t.Entry}, e, 12)) continue;
    todo.push_back({t.Node, t.Entry + 1, t.Count});
    if (const uint32_t child = GetLE32(e + 4)) todo.push_back({child, -1, 0});
    if (const uint32_t message = GetLE32(e)) ReadMessage(message);
  }
}

void TDBXDriver::ReadMessage(int64_t Offset) {
  if (++MessagesRead > MaxMessages) return;
  uint8_t head[12];
  if (!ReadAt(Offset, head, 12) || GetLE32(head) != static_cast<uint32_t>(Offset)) return;
  const int64_t count = head[10];
  const int64_t data = Offset + 12 + 4 * count;
  const int64_t total = StreamSize();
  Held = std::max(Held, std::min(data, total));
  // The field entries in one read; an entry cut short is skipped.
  uint8_t entries[4 * 255];
  ReadAt(Offset + 12, entries, 4 * count);
  const int64_t whole = std::min<int64_t>(count, std::max<int64_t>(0, (total - Offset - 12) / 4));
  // Where each field's value stands; the last entry of an id counts.
  int64_t at[21];
  for (int64_t& a : at) a = -1;
  for (int64_t i = 0; i < whole; ++i) {
    const uint8_t* e = entries + 4 * i;
    const uint8_t id = e[0];
    if (id < 21) at[id] = data + (e[1] | e[2] << 8 | e[3] << 16);
  }
  const auto text = [&](int id) {
    if (at[id] < 0) return std::string();
    char b[255];
    ReadAt(at[id], b, 255);
    const int64_t avail = std::max<int64_t>(0, std::min<int64_t>(255, total - at[id]));
    int64_t n = 0;
    while (n < avail && b[n] != 0) ++n;
    return std::string(b, static_cast<size_t>(n));
  };
  const auto either = [&](int first, int second) {
    std::string s = text(first);
    if (s.empty()) s = text(second);
    return s.empty() ? std::string("-") : s;
  };
  const std::string recipient = either(19, 20), sender = either(13, 14), subject = either(8, 5);
  std::string date;
  if (at[18] >= 0) {
    uint8_t t[8];
    date = ReadAt(at[18], t, 8)
               ? FormatDriverDate(FileTimeToLocalDateTime(static_cast<int64_t>(GetLE64(t))))
               : "-";
  }
  if (ListedCount < 600 && !(recipient == "-" && sender == "-" && subject == "-")) {
    Details.AddContent(ContentRow({recipient, sender, subject, date}));
    ++ListedCount;
  }
  ++IntactCount;
}
