// What a driver's walk over a chain of structures (atoms, chunks, objects, each naming where
// the next one begins) learnt, kept for the next candidates of a sweep. When a header sits in
// every sector, or many candidates lead into one long chain, every walk would go again over
// the heads an earlier walk already took; with the memo a walk that lands on such a head goes
// straight to the last head that walk took, with the counts of what it passed over. Where the
// chain goes next depends only on the bytes at each head, so the result is the same.
//
// The memo keeps the heads in positions of the walk that first took them. Where a later
// candidate lies relative to that walk, the sweep's stream tells: the stream's record of
// scans (TStream::KnownClean, MarkClean) under the memo's key reaches from where a walk began
// to its last head, and its end, seen from the new candidate, gives the distance. A stream
// that keeps no such record (a file, memory) gives no distance, and nothing is remembered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TStream;

class TWalkMemo {
public:
  // Key names the walk in the stream's record; it must differ from every other user's.
  explicit TWalkMemo(uint64_t Key) : Key(Key) {}

  // What an earlier walk found from a head on: the last head it took, how many heads it took
  // from the one asked for up to that last one (which is not counted), and how many of them
  // carried each of the two marks.
  struct TJump {
    int64_t Pos = 0;
    int64_t Heads = 0;
    int64_t Marked[2] = {0, 0};
  };

  // A walk begins on Stream, whose position 0 is the candidate's first byte.
  void Begin(TStream* Stream);
  // The walk stands at a head at Pos: true, with Jump filled, when an earlier walk took a head
  // there and went further.
  bool Recall(int64_t Pos, TJump& Jump);
  // The first head at or after From (a position Recall answered for) up to the last head that
  // carried Mark (0 or 1); -1 when none did.
  int64_t FirstMarked(int64_t From, int Mark) const;
  // The walk took the head at Pos (it goes on behind it), with the marks in bits 0 and 1.
  void Take(int64_t Pos, unsigned Marks);
  // The walk has ended: what it took is kept for the next candidate.
  void End();

  // The most heads kept: a chain longer than that is walked on from its last kept head.
  static constexpr size_t MaxHeads = size_t{1} << 18;

private:
  struct THead {
    int64_t Pos;        // in the positions of the walk that first took it
    int64_t Before[2];  // heads with each mark in front of this one (only differences count)
    uint8_t Marks;
  };
  // Index of the kept head at memo position P; -1 when none.
  int64_t IndexOf(int64_t P) const;
  void Forget();

  uint64_t Key;
  TStream* Stream = nullptr;
  std::vector<THead> Heads;  // ascending positions from First on
  size_t First = 0;
  int64_t Shift = 0;      // memo position = stream position + Shift
  int64_t RecordEnd = 0;  // end of the stream's record, in memo positions
  bool Known = false;     // Heads belong to LastStream
  const TStream* LastStream = nullptr;
  // The current walk: heads it took before it met a kept one, and where it met it.
  std::vector<THead> Fresh;
  int64_t MetAt = -1;
};
