#include "recognition/walkmemo.h"

#include <algorithm>

#include "volume/stream.h"

void TWalkMemo::Forget() {
  Heads.clear();
  First = 0;
  Shift = 0;
  RecordEnd = 0;
  Known = false;
  LastStream = nullptr;
}

void TWalkMemo::Begin(TStream* S) {
  Stream = S;
  Fresh.clear();
  MetAt = -1;
  if (!Known || !S || S != LastStream) {
    Forget();
    return;
  }
  // The record reaches from where a remembered walk began; its end, seen from this candidate,
  // places the kept heads in this stream.
  const int64_t end = S->KnownClean(Key, 0);
  if (end <= 0) {
    Forget();
    return;
  }
  Shift = RecordEnd - end;
}

int64_t TWalkMemo::IndexOf(int64_t P) const {
  const auto begin = Heads.begin() + static_cast<std::ptrdiff_t>(First);
  const auto it = std::lower_bound(begin, Heads.end(), P,
                                   [](const THead& H, int64_t V) { return H.Pos < V; });
  if (it == Heads.end() || it->Pos != P) return -1;
  return it - Heads.begin();
}

bool TWalkMemo::Recall(int64_t Pos, TJump& Jump) {
  if (!Known || MetAt >= 0 || Heads.size() <= First) return false;
  const int64_t i = IndexOf(Pos + Shift);
  const int64_t last = static_cast<int64_t>(Heads.size()) - 1;
  if (i < 0 || i == last) return false;
  const THead& from = Heads[static_cast<size_t>(i)];
  const THead& to = Heads[static_cast<size_t>(last)];
  Jump.Pos = to.Pos - Shift;
  Jump.Heads = last - i;
  for (int k = 0; k < 2; ++k) Jump.Marked[k] = to.Before[k] - from.Before[k];
  MetAt = i;
  return true;
}

int64_t TWalkMemo::FirstMarked(int64_t From, int Mark) const {
  const int64_t i = IndexOf(From + Shift);
  if (i < 0 || Mark < 0 || Mark > 1) return -1;
  const int64_t base = Heads[static_cast<size_t>(i)].Before[Mark];
  if (Heads.back().Before[Mark] == base) return -1;
  // The first head whose successor counts one more.
  int64_t lo = i, hi = static_cast<int64_t>(Heads.size()) - 1;  // Heads[hi].Before > base
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (Heads[static_cast<size_t>(mid)].Before[Mark] > base)
      hi = mid;
    else
      lo = mid;
  }
  return Heads[static_cast<size_t>(hi - 1)].Pos - Shift;
}

void TWalkMemo::Take(int64_t Pos, unsigned Marks) {
  const uint8_t m = static_cast<uint8_t>(Marks & 3);
  auto after = [](const THead& H, int k) { return H.Before[k] + ((H.Marks >> k) & 1); };
  if (MetAt >= 0) {
    // Past the kept heads: the chain goes on further than any earlier walk saw.
    const int64_t p = Pos + Shift;
    if (p <= Heads.back().Pos || Heads.size() - First >= MaxHeads) return;
    const THead& b = Heads.back();
    Heads.push_back({p, {after(b, 0), after(b, 1)}, m});
    return;
  }
  if (Fresh.size() >= MaxHeads) return;
  if (Fresh.empty()) {
    Fresh.push_back({Pos, {0, 0}, m});
  } else {
    const THead& b = Fresh.back();
    Fresh.push_back({Pos, {after(b, 0), after(b, 1)}, m});
  }
}

void TWalkMemo::End() {
  if (!Stream) return;
  if (MetAt >= 0) {
    // The fresh heads go in front of the one the walk met; the kept heads before it lie on
    // another chain or before this candidate and are dropped.
    const size_t met = static_cast<size_t>(MetAt);
    const THead& at = Heads[met];
    int64_t before[2] = {at.Before[0], at.Before[1]};
    for (size_t j = Fresh.size(); j-- > 0;) {
      for (int k = 0; k < 2; ++k) before[k] -= (Fresh[j].Marks >> k) & 1;
      Fresh[j].Before[0] = before[0];
      Fresh[j].Before[1] = before[1];
      Fresh[j].Pos += Shift;
    }
    if (Fresh.size() <= met) {
      First = met - Fresh.size();
      std::copy(Fresh.begin(), Fresh.end(), Heads.begin() + static_cast<std::ptrdiff_t>(First));
    } else {
      Fresh.insert(Fresh.end(), Heads.begin() + static_cast<std::ptrdiff_t>(met), Heads.end());
      Heads.swap(Fresh);
      First = 0;
    }
    if (First > 4096 && First > Heads.size() / 2) {
      Heads.erase(Heads.begin(), Heads.begin() + static_cast<std::ptrdiff_t>(First));
      First = 0;
    }
  } else {
    Heads.swap(Fresh);
    First = 0;
    Shift = 0;
  }
  Fresh.clear();
  MetAt = -1;
  if (Heads.size() <= First) {
    Forget();
    return;
  }
  // The stream's record under the key reaches from this candidate to its last head.
  const int64_t span = Heads.back().Pos - Shift + 1;
  if (span <= 0) {
    Forget();
    return;
  }
  Stream->MarkClean(Key, 0, span);
  const int64_t end = Stream->KnownClean(Key, 0);
  if (end <= 0) {
    Forget();
    return;
  }
  RecordEnd = end + Shift;
  Known = true;
  LastStream = Stream;
}
