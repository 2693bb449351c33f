#include "app/flows/decoding/picturedecoder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/flows/decoding/decoderfailure.h"
#include "app/flows/decoding/decoderrequest.h"
#include "app/flows/decoding/decoderstandby.h"
#include "app/flows/decoding/workbooksheet.h"
#include "app/flows/pictures/layeredpicture.h"
#include "platform/bytes.h"
#include "platform/writeall.h"

namespace {

constexpr char PictureMark[4] = {'S', 'D', 'X', 'P'};
constexpr int64_t AnswerHead = 12;
static_assert(MaxPictureAnswer == AnswerHead + int64_t{MaxDecodedSide} * MaxDecodedSide * 4);
constexpr const char* UnreadableAnswer = "'s answer cannot be read";

// Milliseconds as seconds: "6", "0.5".
std::string Seconds(int Ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", Ms / 1000.0);
  return text;
}

// The reason of a failure of Kind's decoder: "the picture decoder" and What.
std::string Failure(const TDecoderKind& Kind, const std::string& What) {
  return "the " + Kind.Name + " decoder" + What;
}

// What ending by Signal says of a decoder program run within Limits: its processor-time limit
// ends it by SIGXCPU (it runs with that signal's default action, which ends it); SIGKILL and the
// signals that ask a program to end come from outside it (a user, or the system short of memory);
// any other is a crash.
std::string SignalEnd(int Signal, const TDecoderLimits& Limits) {
  const std::string number = " (signal " + std::to_string(Signal) + ")";
  if (Signal == SIGXCPU)
    return " used more than " + std::to_string(Limits.CpuSeconds) + " seconds of processor time";
  if (Signal == SIGKILL) return " was killed from outside" + number;
  if (Signal == SIGTERM || Signal == SIGINT || Signal == SIGHUP || Signal == SIGQUIT)
    return " was ended from outside" + number;
  return " crashed" + number;
}

}  // namespace

int64_t PictureAnswerSize(const std::vector<uint8_t>& Bytes) {
  if (static_cast<int64_t>(Bytes.size()) < AnswerHead || std::memcmp(Bytes.data(), PictureMark, 4) != 0)
    return 0;
  const int64_t width = GetLE32(Bytes.data() + 4), height = GetLE32(Bytes.data() + 8);
  if (width < 1 || height < 1 || width > MaxDecodedSide || height > MaxDecodedSide) return 0;
  return AnswerHead + width * height * 4;
}

bool ReadPictureAnswer(std::vector<uint8_t>& Bytes, TRasterPicture& Picture) {
  const int64_t size = PictureAnswerSize(Bytes);
  if (size == 0 || size != static_cast<int64_t>(Bytes.size())) return false;
  Picture.Width = static_cast<int32_t>(GetLE32(Bytes.data() + 4));
  Picture.Height = static_cast<int32_t>(GetLE32(Bytes.data() + 8));
  Bytes.erase(Bytes.begin(), Bytes.begin() + AnswerHead);
  Picture.Rgba = std::move(Bytes);
  return true;
}

TDecoderRun::TDecoderRun(const std::string& Decoder, const uint8_t* Data, int64_t Size,
                         const TDecoderLimits& Limits, TDone Done)
    : TDecoderRun(Decoder, Data, Size, Limits, std::make_shared<TRasterPicture>(),
                  std::move(Done)) {}

TDecoderRun::TDecoderRun(const std::string& Decoder, const uint8_t* Data, int64_t Size,
                         const TDecoderLimits& Limits, std::shared_ptr<TRasterPicture> Picture,
                         TDone Done)
    : TDecoderRun({QString::fromStdString(Decoder)}, Data, Size, Limits,
                  TDecoderKind{.Name = "picture",
                               .NoReason = "the picture cannot be decoded",
                               .MaxAnswer = MaxPictureAnswer,
                               .InputAsFile = false,
                               .Read = [Picture](std::vector<uint8_t>& Bytes) {
                                 return ReadPictureAnswer(Bytes, *Picture);
                               },
                               .Size = PictureAnswerSize,
                               // The picture comes whole, no part of it first.
                               .FirstSize = {},
                               .First = {}},
                  [Picture, Done = std::move(Done)](TDecodeResult Result, const std::string& Why) {
                    if (Done) Done(Result, *Picture, Why);
                  }) {}

TDecoderRun::TDecoderRun(const QStringList& Arguments, const uint8_t* Data, int64_t Size,
                         const TDecoderLimits& Limits, TDecoderKind DecoderKind, TEnded Done)
    : Limits(Limits), Kind(std::move(DecoderKind)), Done(std::move(Done)) {
  // The first argument names the decoder, and so the program.
  Decoder = Arguments.value(0).toStdString();
  Program = DecoderProgram(Decoder);
  // A program of the kind waiting on standby is taken; else one is started.
  if (DecoderSetup.Standby) Process = TakeDecoderStandby(Program, Limits);
  const bool standby = Process != nullptr;
  FromStandby = standby;
  if (!standby) {
    Process = std::make_unique<QProcess>();
    Process->setProgram(Program);
    Process->setArguments(Arguments);
    SetUpDecoderProcess(*Process, Limits);
  }
  QObject::connect(Process.get(), &QProcess::readyReadStandardOutput, [this] {
    if (Ended) return;
    if (!Take()) return End(TDecodeResult::Failed, Failure(Kind, UnreadableAnswer));
    TakeFirst();
    // An answer of a set size that is in whole is taken at once: the program's teardown (a
    // hundred megabytes of mappings after a large picture) is not waited for.
    const int64_t whole = Kind.Size ? Kind.Size(Answer) : 0;
    if (whole <= 0 || whole != static_cast<int64_t>(Answer.size())) return;
    std::string why;
    const TDecodeResult result = ReadDecoderAnswer(Kind, Answer, why);
    End(result, why, false);
  });
  QObject::connect(Process.get(), &QProcess::finished,
                   [this](int, QProcess::ExitStatus Status) { ProgramEnded(Status); });
  QObject::connect(Process.get(), &QProcess::errorOccurred, [this](QProcess::ProcessError Error) {
    if (Error == QProcess::FailedToStart)
      End(TDecodeResult::Failed, Failure(Kind, " " + Program.toStdString() + " cannot be started"));
  });
  Deadline.setSingleShot(true);
  Deadline.setInterval(Limits.DeadlineMs);
  QObject::connect(&Deadline, &QTimer::timeout, [this] { DeadlinePassed(); });
  if (Kind.InputAsFile || standby) {
    // The bytes in a memory file, never on a disk. A program started for them gets it as its
    // standard input (the process opens it by its path as it starts the program, and this
    // descriptor goes once it has); one on standby is told its path in this process, and it is
    // kept until the run ends.
    const int input = ::memfd_create("salvadex-decode", MFD_CLOEXEC);
    if (input < 0 || (Size > 0 && !WriteAll(input, Data, static_cast<size_t>(Size)))) {
      if (input >= 0) ::close(input);
      End(TDecodeResult::Failed, "the bytes cannot be handed to the " + Kind.Name + " decoder");
      return;
    }
    if (standby) {
      Input = input;
      std::vector<std::string> arguments;
      for (const QString& argument : Arguments) arguments.push_back(argument.toStdString());
      const std::string request = DecoderRequestLine(
          Limits.MemoryBytes, "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(input),
          arguments);
      Started = true;
      Process->write(request.data(), static_cast<qint64>(request.size()));
      // The line goes into the pipe now, not once the event loop comes round to it: the program
      // waits for it (a line fits in the pipe whatever the program does).
      Process->waitForBytesWritten(0);
      Process->closeWriteChannel();
      Deadline.start();
      return;
    }
    Process->setStandardInputFile(QStringLiteral("/proc/self/fd/%1").arg(input));
    Process->start(QIODevice::ReadOnly);
    ::close(input);
    Started = Process->state() != QProcess::NotRunning;
    if (!Ended) Deadline.start();
    return;
  }
  Process->start(QIODevice::ReadWrite);
  Started = Process->state() != QProcess::NotRunning;
  if (Ended) return;
  Deadline.start();
  // The bytes wait in the process's buffer and go over as the program reads them.
  if (Size > 0) Process->write(reinterpret_cast<const char*>(Data), Size);
  Process->closeWriteChannel();
}

TDecoderRun::~TDecoderRun() {
  // Giving up: the program is killed and reaped here; the signals it sends on the way reach
  // nothing any more.
  Ended = true;
  Deadline.stop();
  StopProgram();
  // The next run of this kind finds a program ready all the same (the user moved on to another
  // file, which may well be of the same kind).
  if (Started && !Answered && DecoderSetup.Standby) PrepareDecoderStandby(Program, Decoder);
}

bool TDecoderRun::Settle(int Ms) {
  if (!FromStandby || Ended || Ms <= 0) return false;
  QElapsedTimer waited;
  waited.start();
  // The process's signals come from inside its wait, to the same handlers as from the event
  // loop; the program is let go of once the wait is over.
  Settling = true;
  while (!Ended && FirstsTaken == 0 && Process) {
    const qint64 left = Ms - waited.elapsed();
    if (left <= 0 || !Process->waitForReadyRead(static_cast<int>(left))) break;
  }
  Settling = false;
  if (!Ended) return false;
  LetGoOfProgram();
  Deliver();
  return true;
}

void TDecoderRun::LetGoOfProgram() {
  if (AnswerWhole && Process && Process->state() != QProcess::NotRunning)
    LetDecoderProgramEnd(std::move(Process));
  StopProgram();
}

void TDecoderRun::StopProgram() {
  if (Process && Process->state() != QProcess::NotRunning) {
    Process->kill();
    Process->waitForFinished();
  }
  if (Input >= 0) ::close(Input);
  Input = -1;
}

bool TDecoderRun::Take() {
  // Read straight into the answer: a picture's answer runs to tens of megabytes.
  const qint64 more = Process->bytesAvailable();
  if (more <= 0) return true;
  const size_t had = Answer.size();
  if (static_cast<int64_t>(had) + more > Kind.MaxAnswer) return false;
  if (!Sized && Kind.Size) {
    const int64_t whole = Kind.Size(Answer);
    if (whole > 0) {
      Answer.reserve(static_cast<size_t>(std::min(whole, Kind.MaxAnswer)));
      Sized = true;
    }
  }
  Answer.resize(had + static_cast<size_t>(more));
  const qint64 got = Process->read(reinterpret_cast<char*>(Answer.data() + had), more);
  Answer.resize(had + static_cast<size_t>(std::max<qint64>(got, 0)));
  return true;
}

void TDecoderRun::TakeFirst() {
  if (!Kind.FirstSize || !Kind.First) return;
  while (FirstsTaken < Kind.FirstParts) {
    const int64_t size = Kind.FirstSize(Answer);
    if (size <= 0 || static_cast<int64_t>(Answer.size()) < size) return;
    ++FirstsTaken;
    std::vector<uint8_t> part(Answer.begin(), Answer.begin() + size);
    Answer.erase(Answer.begin(), Answer.begin() + size);
    // Room for the whole answer is taken once its own head is in.
    Sized = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive = std::weak_ptr<char>(Alive), part = std::move(part)]() mutable {
          if (!alive.expired()) Kind.First(part);
        },
        Qt::QueuedConnection);
  }
}

void TDecoderRun::ProgramEnded(QProcess::ExitStatus Status) {
  if (Ended) return;
  // The rest of the answer, written just before the program ended.
  if (!Take()) return End(TDecodeResult::Failed, Failure(Kind, UnreadableAnswer));
  TakeFirst();
  if (Status == QProcess::CrashExit)
    return End(TDecodeResult::Failed, Failure(Kind, SignalEnd(Process->exitCode(), Limits)));
  std::string why;
  const TDecodeResult result = ReadDecoderAnswer(Kind, Answer, why);
  End(result, why);
}

TDecodeResult ReadDecoderAnswer(const TDecoderKind& Kind, std::vector<uint8_t>& Answer,
                                std::string& Why) {
  Why.clear();
  if (IsDecoderFailure(Answer.data(), static_cast<int64_t>(Answer.size()))) {
    Why.assign(Answer.begin() + 4, Answer.end());
    if (Why.empty()) Why = Kind.NoReason;
    return TDecodeResult::Failed;
  }
  if (Kind.Read && Kind.Read(Answer)) return TDecodeResult::Decoded;
  Why = Failure(Kind, UnreadableAnswer);
  return TDecodeResult::Failed;
}

void TDecoderRun::DeadlinePassed() {
  if (Ended) return;
  // An end or an answer that waits in the event queue behind the timer counts: the program's
  // time is up only when it still runs after that.
  Process->waitForFinished(0);
  if (Ended) return;
  End(TDecodeResult::Failed,
      Failure(Kind, " took longer than " + Seconds(Limits.DeadlineMs) + " seconds"));
}

void TDecoderRun::End(TDecodeResult EndResult, const std::string& EndWhy, bool WaitForProgram) {
  if (Ended) return;
  Ended = true;
  Deadline.stop();
  AnswerWhole = !WaitForProgram;
  if (!Settling) LetGoOfProgram();
  Answer = std::vector<uint8_t>();
  Result = EndResult;
  Why = EndWhy;
  // Done may free the run, which the process's signal that got here must not see: it is called
  // from the event loop (or once Settle's wait is over), and not at all once the run is gone.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, alive = std::weak_ptr<char>(Alive)] {
        if (!alive.expired()) Deliver();
      },
      Qt::QueuedConnection);
}

void TDecoderRun::Deliver() {
  if (Answered) return;
  Answered = true;
  TEnded done = std::move(Done);
  const std::string why = std::move(Why);
  const TDecodeResult result = Result;
  // The next run of this kind finds a program ready: started after this one's result is in,
  // which it does not hold up.
  const bool prepare = Started && DecoderSetup.Standby;
  const QString program = Program;
  const std::string decoder = Decoder;
  if (done) done(result, why);
  if (prepare) PrepareDecoderStandby(program, decoder);
}

TDecoderKind SheetDecoderKind(std::shared_ptr<TWorkbookSheet> Answer, TFirstRows First) {
  return {.Name = "spreadsheet",
          .NoReason = "the workbook cannot be read",
          .MaxAnswer = MaxSheetAnswer,
          .InputAsFile = true,
          .Read =
              [Answer](std::vector<uint8_t>& Bytes) {
                return ReadWorkbookSheet(Bytes.data(), static_cast<int64_t>(Bytes.size()), *Answer) &&
                       !Answer->First;
              },
          .Size =
              [](const std::vector<uint8_t>& Bytes) {
                return WorkbookSheetAnswerSize(Bytes.data(), static_cast<int64_t>(Bytes.size()));
              },
          .FirstSize =
              [](const std::vector<uint8_t>& Bytes) {
                return FirstSheetAnswerSize(Bytes.data(), static_cast<int64_t>(Bytes.size()));
              },
          // First rows that cannot be read are passed over: the whole answer after them decides.
          .First =
              [First = std::move(First)](std::vector<uint8_t>& Part) {
                TWorkbookSheet rows;
                if (First && ReadWorkbookSheet(Part.data(), static_cast<int64_t>(Part.size()), rows))
                  First(std::move(rows));
              }};
}

std::unique_ptr<TDecoderRun> StartSheetRun(std::span<const uint8_t> Workbook, int Sheet,
                                           std::shared_ptr<TWorkbookSheet> Answer,
                                           TDecoderRun::TEnded Done, TFirstRows First) {
  return std::make_unique<TDecoderRun>(
      QStringList{QStringLiteral("XLS"), QString::number(Sheet)}, Workbook.data(),
      static_cast<int64_t>(Workbook.size()), DecoderLimitsOf("XLS"),
      SheetDecoderKind(std::move(Answer), std::move(First)), std::move(Done));
}

bool WriteDecodedPicture(int Fd, const TRasterPicture& Picture) {
  uint8_t head[AnswerHead];
  std::memcpy(head, PictureMark, 4);
  for (int i = 0; i < 4; ++i) {
    head[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(Picture.Width) >> (8 * i));
    head[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(Picture.Height) >> (8 * i));
  }
  return WriteAll(Fd, head, sizeof head) &&
         WriteAll(Fd, Picture.Rgba.data(), Picture.Rgba.size());
}

