// Pictures, and the sheets of workbooks, decoded by the separate decoder program,
// salvadex-decode, for the decoders that are not ours (the metafile libraries and the SVG drawing
// of their output, ImageMagick's Photoshop reader, the spreadsheet library): a hang, a crash or a
// memory blow-up inside them ends that program, never this one.
//
// The program gets the file's bytes on its standard input, through a pipe or as an anonymous
// memory file (never through a file on a disk, which could be the disk being recovered), and
// answers on its standard output. A picture's answer is
//   "SDXP", width and height (32-bit little-endian each), then width x height pixels of 4 bytes
//   (red, green, blue, alpha), row by row;
// a sheet's answer is described in workbooksheet.h; and a failure is
//   "SDXF" and the reason in English, up to the end.
// It runs with a processor-time, address-space and file-size limit and without core dumps, and
// is killed when it overruns its wall-clock time or when the caller gives up on it. Nothing
// waits for it: the program's own signals drive the run from the event loop, so the window goes
// on as usual and no other work runs inside a wait.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/flows/decoding/decoderfailure.h"
#include "app/flows/decoding/decoderlimits.h"
#include "app/flows/pictures/layeredpicture.h"

// Largest side of a picture the decoder program hands back: larger pictures are scaled down to
// it (the preview only ever shows a picture scaled down to its panel).
constexpr int32_t MaxDecodedSide = 4096;

// The largest answer that holds a picture: a picture of the largest size.
constexpr int64_t MaxPictureAnswer = 12 + int64_t{MaxDecodedSide} * MaxDecodedSide * 4;
// The size of a picture's answer whose head is in Bytes: 0 while it is not, or when it is no
// picture's head of a size the answer may have.
int64_t PictureAnswerSize(const std::vector<uint8_t>& Bytes);
// Reads a picture's answer, whole in Bytes, into Picture.
bool ReadPictureAnswer(std::vector<uint8_t>& Bytes, TRasterPicture& Picture);

enum class TDecodeResult : uint8_t { Decoded, Failed };

// What a run of the decoder program decodes: how it is handed the bytes and how its answer is
// read.
struct TDecoderKind {
  // What is decoded, as the reasons of a failure name it: "picture" gives "the picture decoder
  // took longer than 6 seconds".
  std::string Name;
  // The reason of a failure that the program gave none for.
  std::string NoReason;
  // The largest answer; more is refused as soon as it comes.
  int64_t MaxAnswer = 0;
  // The bytes come on standard input as an anonymous memory file, which the program can seek in
  // and open again by its path (/proc/self/fd/0), instead of through a pipe.
  bool InputAsFile = false;
  // Takes an answer that is no failure (its mark included); false when it cannot be read.
  std::function<bool(std::vector<uint8_t>& Bytes)> Read;
  // The size of the whole answer once its first bytes tell it (room for it is then taken at
  // once); 0 while they do not, or for answers that do not say.
  std::function<int64_t(const std::vector<uint8_t>& Bytes)> Size;
  // For answers that may come first in part: the size of such a first part (one the whole
  // answer follows) once its head is in; 0 while it is not, or for an answer that is none. The
  // part, once in, is cut off the front and handed to First, from the event loop and before the
  // run's end; a run takes FirstParts such parts at most, in order.
  std::function<int64_t(const std::vector<uint8_t>& Bytes)> FirstSize;
  std::function<void(std::vector<uint8_t>& Part)> First;
  int FirstParts = 1;
};

// One run of the decoder program. The constructor takes the program of its kind waiting on
// standby (decoderstandby.h) or starts one, hands it the bytes (copied into the pipe's buffer or
// the memory file at once) and returns; the answer is read as it comes, and the deadline is a
// timer of this run alone, started with it. Done is called once, from the event loop or from
// Settle and never from inside the constructor, with the result (the answer went to Kind.Read)
// or the reason of a failure; the run may be destroyed inside Done. Destroying the run before
// that gives up: the program is killed and reaped, and Done is not called. Either way another
// program of the kind is then put on standby.
class TDecoderRun {
public:
  using TEnded = std::function<void(TDecodeResult Result, const std::string& Why)>;
  TDecoderRun(const QStringList& Arguments, const uint8_t* Data, int64_t Size,
              const TDecoderLimits& Limits, TDecoderKind Kind, TEnded Done);
  // A picture decoded by the decoder named Decoder; Done gets it.
  using TDone =
      std::function<void(TDecodeResult Result, TRasterPicture& Picture, const std::string& Why)>;
  TDecoderRun(const std::string& Decoder, const uint8_t* Data, int64_t Size,
              const TDecoderLimits& Limits, TDone Done);
  ~TDecoderRun();
  TDecoderRun(const TDecoderRun&) = delete;
  TDecoderRun& operator=(const TDecoderRun&) = delete;
  // The answer is not in yet (Done has not been called).
  bool Running() const { return !Answered; }
  // For a program taken from standby: waits up to Ms for the answer, serving no event (so no
  // other work runs inside the wait), and hands it to Done here when it comes; the run may be
  // gone when this returns true. A small file's picture or sheet is then shown before the window
  // paints again, as one made in the window would be, instead of after a paint of the empty
  // panel. A first part that comes ends the wait too (it goes to Kind.First from the event loop).
  // A program still at work goes on as before; the wait counts against its deadline.
  bool Settle(int Ms);

private:
  TDecoderRun(const std::string& Decoder, const uint8_t* Data, int64_t Size,
              const TDecoderLimits& Limits, std::shared_ptr<TRasterPicture> Picture, TDone Done);
  // Takes what the program has written; false when that is more than the largest answer.
  bool Take();
  // Hands the first parts that are in whole to Kind.First.
  void TakeFirst();
  void ProgramEnded(QProcess::ExitStatus Status);
  void DeadlinePassed();
  // Stops the program if it still runs and hands the result to Done from the event loop.
  // A program that has given its whole answer is not waited for (WaitForProgram false): it is
  // killed, and reaped from the event loop.
  void End(TDecodeResult Result, const std::string& Why, bool WaitForProgram = true);
  // Kills and reaps the program if it still runs, and lets go of the bytes' memory file.
  void StopProgram();
  // At the run's end: lets a program that gave its whole answer end by itself, and stops one
  // that did not.
  void LetGoOfProgram();
  // Hands the result to Done, once.
  void Deliver();

  std::string Decoder;
  QString Program;
  std::unique_ptr<QProcess> Process;
  int Input = -1;        // the bytes' memory file, for a program taken from standby
  bool Started = false;  // the program started (and another may be put on standby after it)
  bool Sized = false;    // room for the whole answer is taken
  int FirstsTaken = 0;
  bool FromStandby = false;
  bool Settling = false;     // inside Settle: the process is in a wait of its own
  bool AnswerWhole = false;  // the run ended with the program's whole answer in
  QTimer Deadline;
  TDecoderLimits Limits;
  TDecoderKind Kind;
  TEnded Done;
  std::vector<uint8_t> Answer;
  std::string Why;
  TDecodeResult Result = TDecodeResult::Failed;
  bool Ended = false, Answered = false;
  // Lives as long as the run: the call of Done waiting in the event queue is dropped without it.
  std::shared_ptr<char> Alive = std::make_shared<char>();
};

// Reads a whole answer of the decoder program for a run of Kind: a failure gives its reason in
// Why; any other answer goes to Kind.Read, and one it cannot read is a failure too.
TDecodeResult ReadDecoderAnswer(const TDecoderKind& Kind, std::vector<uint8_t>& Answer,
                                std::string& Why);

class TWorkbookSheet;
// A large sheet's first rows, answered before the whole sheet.
using TFirstRows = std::function<void(TWorkbookSheet&& First)>;
// The decoder program's sheets (workbooksheet.h), read into Answer, and a large one's first rows
// handed to First, when given: handed the bytes as a memory file, since the spreadsheet library
// reads a file by its path.
TDecoderKind SheetDecoderKind(std::shared_ptr<TWorkbookSheet> Answer, TFirstRows First = {});
// A run of the decoder program (its mode XLS) that reads the sheet Sheet (1-based) of the workbook
// in Workbook (copied before it returns) into Answer, handing a large sheet's first rows to First
// before.
std::unique_ptr<TDecoderRun> StartSheetRun(std::span<const uint8_t> Workbook, int Sheet,
                                           std::shared_ptr<TWorkbookSheet> Answer,
                                           TDecoderRun::TEnded Done, TFirstRows First = {});

// The decoder program's side: its picture written to the file descriptor Fd.
bool WriteDecodedPicture(int Fd, const TRasterPicture& Picture);
