// The driver for Outlook Express 5 folder files: the header gives the size; in a message
// folder the message index is walked and one row per message lists recipient, sender, subject
// and date.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "recognition/filedriver.h"

class TDBXDriver : public TFileDriver {
public:
  TDBXDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

  int32_t MessageCount = 0;  // the message count of the file header
  int32_t ListedCount = 0;   // content rows written (at most 600)
  int32_t IntactCount = 0;   // message records whose head was valid

  // The walk's bounds: index nodes visited and message records read in one analysis.
  static constexpr int64_t MaxNodes = 65536;
  static constexpr int64_t MaxMessages = 1000000;

private:
  // Visits the index node at Offset and everything below it, depth first: the node's first
  // child, then each entry's message and child node, in order. Iterative, so a deep or
  // crafted index cannot exhaust the stack; a node is walked once.
  void WalkIndex(int64_t Offset);
  void ReadMessage(int64_t Offset);
  std::unordered_set<int64_t> Visited;
  int64_t MessagesRead = 0;
  // The end of the furthest index node or message record that named its own offset: up to
  // there the file's structure holds; the rest of its size is the header's claim.
  int64_t Held = 0;
};
