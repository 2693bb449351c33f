// Pictures decoded by the separate decoder program, salvadex-decode, for the decoders that are not
// ours (the metafile libraries and the SVG drawing of their output, ImageMagick's Photoshop
// reader): a hang, a crash or a memory blow-up inside them ends that program, never this one.
//
// The program gets the file's bytes on its standard input (never through a file, which could
// land on the disk being recovered) and answers on its standard output:
//   "SDXP", width and height (32-bit little-endian each), then width x height pixels of 4 bytes
//   (red, green, blue, alpha), row by row; or
//   "SDXF" and the reason in English, up to the end.
// It runs with a processor-time, address-space and file-size limit and without core dumps, and
// is killed when it overruns its wall-clock time or when the caller gives up on it. Nothing
// waits for it: the program's own signals drive the run from the event loop, so the window goes
// on as usual and no other work runs inside a wait.
#pragma once

#include <QProcess>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/flows/layeredpicture.h"

// Whether the decoder program's address space is limited: not under AddressSanitizer, whose
// shadow memory takes terabytes of it (the processor-time limit and the deadline still hold).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool DecoderAddressSpaceLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool DecoderAddressSpaceLimited = false;
#else
constexpr bool DecoderAddressSpaceLimited = true;
#endif
#else
constexpr bool DecoderAddressSpaceLimited = true;
#endif

// Largest side of a picture the decoder program hands back: larger pictures are scaled down to
// it (the preview only ever shows a picture scaled down to its panel).
constexpr int32_t MaxDecodedSide = 4096;

// Limits of one run of the decoder program.
struct TDecoderLimits {
  int CpuSeconds = 4;                        // processor time
  int64_t MemoryBytes = int64_t{512} << 20;  // address space
  int DeadlineMs = 6000;                     // wall-clock time until it is killed
};

// The decoder program's setup: where it is (empty: salvadex-decode beside the running program)
// and its limits. Tests and benches change it.
struct TDecoderSetup {
  QString Program;
  int CpuSeconds = 4;
  int DeadlineMs = 6000;
  // Metafiles, and Photoshop pictures, whose composite ImageMagick keeps at 16 bits a channel
  // (512 MiB for the largest picture the preview takes); TIFF pictures get as much.
  int64_t DrawingMemory = int64_t{512} << 20;
  int64_t PhotoshopMemory = int64_t{1} << 30;
};
extern TDecoderSetup DecoderSetup;

// The decoder program that DecoderSetup names.
QString DecoderProgram();
// The limits DecoderSetup gives the decoder named Decoder ("WMF" or "PSD").
TDecoderLimits DecoderLimitsOf(const std::string& Decoder);

enum class TDecodeResult : uint8_t { Decoded, Failed };

// One run of the decoder program over one picture. The constructor starts the program and hands
// it the bytes (copied into the pipe's buffer at once) and returns; the answer is read as it
// comes, and the deadline is a timer of this run alone, started with it. Done is called once,
// from the event loop and never from inside the constructor, with the picture or the reason of
// a failure; the run may be destroyed inside Done. Destroying the run before that gives up: the
// program is killed and reaped, and Done is not called.
class TDecoderRun {
public:
  using TDone =
      std::function<void(TDecodeResult Result, TRasterPicture& Picture, const std::string& Why)>;
  TDecoderRun(const std::string& Decoder, const uint8_t* Data, int64_t Size,
              const TDecoderLimits& Limits, TDone Done);
  ~TDecoderRun();
  TDecoderRun(const TDecoderRun&) = delete;
  TDecoderRun& operator=(const TDecoderRun&) = delete;
  // The answer is not in yet (Done has not been called).
  bool Running() const { return !Answered; }

private:
  // Takes what the program has written; false when that is more than the largest answer.
  bool Take();
  void ProgramEnded(QProcess::ExitStatus Status);
  void DeadlinePassed();
  // Stops the program if it still runs and hands the result to Done from the event loop.
  void End(TDecodeResult Result, const std::string& Why);

  QProcess Process;
  QTimer Deadline;
  TDecoderLimits Limits;
  TDone Done;
  std::vector<uint8_t> Answer;
  TRasterPicture Picture;
  std::string Why;
  TDecodeResult Result = TDecodeResult::Failed;
  bool Ended = false, Answered = false;
  // Lives as long as the run: the call of Done waiting in the event queue is dropped without it.
  std::shared_ptr<char> Alive = std::make_shared<char>();
};

// The decoder program's side: its answer written to the file descriptor Fd.
bool WriteDecodedPicture(int Fd, const TRasterPicture& Picture);
bool WriteDecoderFailure(int Fd, const std::string& Why);
