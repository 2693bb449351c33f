// The driver for Canon raw pictures (CIFF heaps): the end of the file is searched backwards,
// one candidate end at a time, for a heap whose directory leads to the camera, sensor, raw
// data and decoder table records; the camera details and the embedded JPEG preview's position
// come from that heap.
#pragma once

#include <cstdint>
#include <vector>

#include "recognition/filedriver.h"

class TCRWDriver : public TFileDriver {
public:
  TCRWDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

  uint32_t HeapStart = 0;  // the root heap's offset: the header length
  bool BigEndian = false;
  bool SawMakeModel = false;
  bool SawSensor = false;
  bool SawRawData = false;
  bool SawDecoderTable = false;
  // The embedded JPEG preview of the file last analysed: its offset and its length, cut at
  // the end of the stream; 0 and 0 without one.
  int64_t JpegOffset = 0;
  int64_t JpegLength = 0;

private:
  bool ReadHeader();
  // The start of the first sector past the header that starts with a raw-picture header; the
  // stream size when there is none.
  int64_t NextHeader();
  // Parses the heap of Length bytes at Start; Depth counts the heaps it lies in.
  void ParseHeap(int64_t Start, int64_t Length, int Depth);
  bool ReadWord(int64_t Pos, uint16_t& V);
  bool ReadDWord(int64_t Pos, uint32_t& V);
  // A 0-ended text at Pos (at most 255 bytes); Pos is moved behind it.
  std::string ReadZText(int64_t& Pos);

  // The candidate ends are tried from the end backwards: their directory offsets are read
  // through this window of the stream.
  std::vector<uint8_t> Window;
  int64_t WindowStart = 0;
  int64_t WindowGot = 0;  // bytes of the window its read brought
  // Heaps being parsed: a sub-heap naming one of them is not entered again.
  std::vector<std::pair<int64_t, int64_t>> Open;
  // Heaps a candidate end may still parse: sub-heaps that name each other cannot multiply.
  int HeapsLeft = 0;
  // Heaps all the candidate ends of one file may still parse.
  int64_t AllHeapsLeft = 0;
  // The root directory the last candidate end named, when it holds entries (-1: none); the
  // lengths of the sub-heaps its parse met where the root heap starts (for a candidate end of
  // such a length the sub-heap is the root heap itself); whether the parse passed one over so.
  int64_t RootDirectory = -1;
  std::vector<int64_t> RootLengths;
  bool EndMatters = false;
};
