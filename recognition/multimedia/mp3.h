// The driver for MPEG audio files (MP3 and the other layers): an optional ID3v2 tag, at least
// ten consecutive frames, an optional ID3v1 tag at the end.
#pragma once

#include "recognition/filedriver.h"
#include "recognition/multimedia/mpgtools.h"

class TMP3Driver : public TFileDriver {
public:
  TMP3Driver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

  TMPEGAudio Audio;
  TMPEGHeader Header;       // scratch of the frame walks
  bool HasID3v2 = false;    // the stream starts with an ID3v2 tag
  int64_t StartOffset = 0;  // where the first frame is searched; after Identify, where it is

private:
  // Frame headers walked from Pos, at most Limit of them: how many were valid; Pos is left
  // behind the last one. Ran out is set when the walk ended because the stream did.
  int32_t WalkFrames(int64_t& Pos, int32_t Limit, bool& RanOut);
  void AddTag(const uint8_t* Tag);
};
