#include "app/flows/picturedecoder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/flows/layeredpicture.h"
#include "app/flows/settings.h"
#include "platform/bytes.h"
#include "platform/writeall.h"

TDecoderSetup DecoderSetup;

namespace {

constexpr char PictureMark[4] = {'S', 'D', 'X', 'P'}, FailureMark[4] = {'S', 'D', 'X', 'F'};
constexpr int64_t AnswerHead = 12;
// The largest answer: a picture of the largest size (a reason is far shorter).
constexpr int64_t MaxAnswer = AnswerHead + int64_t{MaxDecodedSide} * MaxDecodedSide * 4;
constexpr const char* UnreadableAnswer = "the picture decoder's answer cannot be read";
// The size asked for the pipes to and from the program: the most an unprivileged program may ask.
constexpr int PipeBytes = 1 << 20;

// Milliseconds as seconds: "6", "0.5".
std::string Seconds(int Ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", Ms / 1000.0);
  return text;
}

// The reason a decoder program that ended by the signal Signal gives.
std::string SignalReason(int Signal, const TDecoderLimits& Limits) {
  if (Signal == SIGXCPU || Signal == SIGKILL)
    return "the picture decoder used more than " + std::to_string(Limits.CpuSeconds) +
           " seconds of processor time";
  return "the picture decoder crashed (signal " + std::to_string(Signal) + ")";
}

// Reads the answer in Bytes into Picture, or the reason of a failure into Why.
bool ReadAnswer(std::vector<uint8_t>& Bytes, TRasterPicture& Picture, std::string& Why) {
  const int64_t size = static_cast<int64_t>(Bytes.size());
  if (size >= 4 && std::memcmp(Bytes.data(), FailureMark, 4) == 0) {
    Why.assign(Bytes.begin() + 4, Bytes.end());
    if (Why.empty()) Why = "the picture cannot be decoded";
    return false;
  }
  if (size >= AnswerHead && std::memcmp(Bytes.data(), PictureMark, 4) == 0) {
    const int64_t width = GetLE32(Bytes.data() + 4), height = GetLE32(Bytes.data() + 8);
    if (width >= 1 && height >= 1 && width <= MaxDecodedSide && height <= MaxDecodedSide &&
        size == AnswerHead + width * height * 4) {
      Bytes.erase(Bytes.begin(), Bytes.begin() + AnswerHead);
      Picture.Width = static_cast<int32_t>(width);
      Picture.Height = static_cast<int32_t>(height);
      Picture.Rgba = std::move(Bytes);
      return true;
    }
  }
  Why = UnreadableAnswer;
  return false;
}

}  // namespace

QString DecoderProgram() {
  if (!DecoderSetup.Program.isEmpty()) return DecoderSetup.Program;
  return ProgramFolder() + QStringLiteral("/salvadex-decode");
}

TDecoderLimits DecoderLimitsOf(const std::string& Decoder) {
  TDecoderLimits limits;
  limits.CpuSeconds = DecoderSetup.CpuSeconds;
  limits.DeadlineMs = DecoderSetup.DeadlineMs;
  limits.MemoryBytes = Decoder == "PSD" || Decoder == "TIF" ? DecoderSetup.PhotoshopMemory
                                                           : DecoderSetup.DrawingMemory;
  return limits;
}

TDecoderRun::TDecoderRun(const std::string& Decoder, const uint8_t* Data, int64_t Size,
                         const TDecoderLimits& Limits, TDone Done)
    : Limits(Limits), Done(std::move(Done)) {
  Process.setProgram(DecoderProgram());
  Process.setArguments({QString::fromStdString(Decoder)});
  Process.setStandardErrorFile(QProcess::nullDevice());
  // ImageMagick's OpenMP runs one thread: more would only take memory from the limit.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
  Process.setProcessEnvironment(environment);
  const rlim_t cpu = static_cast<rlim_t>(Limits.CpuSeconds);
  const rlim_t memory = static_cast<rlim_t>(Limits.MemoryBytes);
  // Between fork and exec in the child: only calls that are safe there. No core dump (it could
  // land on the disk being recovered), no file of any size written (a write fails instead of
  // ending the program), SIGXCPU at the processor-time limit and SIGKILL a second later. The
  // pipes of the bytes and of the answer hold a megabyte each (where the system allows it), so
  // that a window busy with a long loop, which serves them only between its steps, moves the
  // largest ones in a few dozen steps.
  Process.setChildProcessModifier([cpu, memory] {
    fcntl(STDIN_FILENO, F_SETPIPE_SZ, PipeBytes);
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, PipeBytes);
    const rlimit none{0, 0}, processor{cpu, cpu + 1};
    setrlimit(RLIMIT_CORE, &none);
    setrlimit(RLIMIT_FSIZE, &none);
    setrlimit(RLIMIT_CPU, &processor);
    if (DecoderAddressSpaceLimited) {
      const rlimit space{memory, memory};
      setrlimit(RLIMIT_AS, &space);
    }
    std::signal(SIGXFSZ, SIG_IGN);
  });
  QObject::connect(&Process, &QProcess::readyReadStandardOutput, [this] {
    if (!Ended && !Take()) End(TDecodeResult::Failed, UnreadableAnswer);
  });
  QObject::connect(&Process, &QProcess::finished,
                   [this](int, QProcess::ExitStatus Status) { ProgramEnded(Status); });
  QObject::connect(&Process, &QProcess::errorOccurred, [this](QProcess::ProcessError Error) {
    if (Error == QProcess::FailedToStart)
      End(TDecodeResult::Failed,
          "the picture decoder " + DecoderProgram().toStdString() + " cannot be started");
  });
  Deadline.setSingleShot(true);
  Deadline.setInterval(Limits.DeadlineMs);
  QObject::connect(&Deadline, &QTimer::timeout, [this] { DeadlinePassed(); });
  Process.start(QIODevice::ReadWrite);
  if (Ended) return;
  Deadline.start();
  // The bytes wait in the process's buffer and go over as the program reads them.
  if (Size > 0) Process.write(reinterpret_cast<const char*>(Data), Size);
  Process.closeWriteChannel();
}

TDecoderRun::~TDecoderRun() {
  // Giving up: the program is killed and reaped here; the signals it sends on the way reach
  // nothing any more.
  Ended = true;
  Deadline.stop();
  if (Process.state() != QProcess::NotRunning) {
    Process.kill();
    Process.waitForFinished();
  }
}

bool TDecoderRun::Take() {
  const QByteArray more = Process.readAllStandardOutput();
  if (static_cast<int64_t>(Answer.size()) + more.size() > MaxAnswer) return false;
  Answer.insert(Answer.end(), more.begin(), more.end());
  return true;
}

void TDecoderRun::ProgramEnded(QProcess::ExitStatus Status) {
  if (Ended) return;
  // The rest of the answer, written just before the program ended.
  if (!Take()) return End(TDecodeResult::Failed, UnreadableAnswer);
  if (Status == QProcess::CrashExit)
    return End(TDecodeResult::Failed, SignalReason(Process.exitCode(), Limits));
  std::string why;
  const bool decoded = ReadAnswer(Answer, Picture, why);
  End(decoded ? TDecodeResult::Decoded : TDecodeResult::Failed, why);
}

void TDecoderRun::DeadlinePassed() {
  if (Ended) return;
  // An end or an answer that waits in the event queue behind the timer counts: the program's
  // time is up only when it still runs after that.
  Process.waitForFinished(0);
  if (Ended) return;
  End(TDecodeResult::Failed,
      "the picture decoder took longer than " + Seconds(Limits.DeadlineMs) + " seconds");
}

void TDecoderRun::End(TDecodeResult EndResult, const std::string& EndWhy) {
  if (Ended) return;
  Ended = true;
  Deadline.stop();
  if (Process.state() != QProcess::NotRunning) {
    Process.kill();
    Process.waitForFinished();
  }
  Answer = std::vector<uint8_t>();
  Result = EndResult;
  Why = EndWhy;
  // Done may free the run, which the process's signal that got here must not see: it is called
  // from the event loop, and not at all once the run is gone.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, alive = std::weak_ptr<char>(Alive)] {
        if (alive.expired()) return;
        Answered = true;
        TDone done = std::move(Done);
        TRasterPicture picture = std::move(Picture);
        const std::string why = std::move(Why);
        if (done) done(Result, picture, why);
      },
      Qt::QueuedConnection);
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

bool WriteDecoderFailure(int Fd, const std::string& Why) {
  return WriteAll(Fd, FailureMark, 4) && WriteAll(Fd, Why.data(), Why.size());
}
