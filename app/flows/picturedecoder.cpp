#include "app/flows/picturedecoder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/flows/layeredpicture.h"
#include "app/flows/settings.h"
#include "platform/bytes.h"
#include "platform/writeall.h"
#include "volume/host.h"

TDecoderSetup DecoderSetup;

namespace {

constexpr char PictureMark[4] = {'S', 'D', 'X', 'P'}, FailureMark[4] = {'S', 'D', 'X', 'F'};
constexpr int64_t AnswerHead = 12;
// The largest answer: a picture of the largest size (a reason is far shorter).
constexpr int64_t MaxAnswer = AnswerHead + int64_t{MaxDecodedSide} * MaxDecodedSide * 4;
// Longest wait for the decoder program's output between two looks at the message queue.
constexpr int WaitSliceMs = 20;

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
  Why = "the picture decoder's answer cannot be read";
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

TDecodeResult DecodeInDecoderProgram(const std::string& Decoder, const uint8_t* Data,
                                     int64_t Size, const TDecoderLimits& Limits,
                                     const std::function<bool()>& Cancelled,
                                     TRasterPicture& Picture, std::string& Why) {
  Picture = TRasterPicture();
  Why.clear();
  QProcess process;
  process.setProgram(DecoderProgram());
  process.setArguments({QString::fromStdString(Decoder)});
  process.setStandardErrorFile(QProcess::nullDevice());
  // ImageMagick's OpenMP runs one thread: more would only take memory from the limit.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
  process.setProcessEnvironment(environment);
  const rlim_t cpu = static_cast<rlim_t>(Limits.CpuSeconds);
  const rlim_t memory = static_cast<rlim_t>(Limits.MemoryBytes);
  // Between fork and exec in the child: only calls that are safe there. No core dump (it could
  // land on the disk being recovered), no file of any size written (a write fails instead of
  // ending the program), SIGXCPU at the processor-time limit and SIGKILL a second later.
  process.setChildProcessModifier([cpu, memory] {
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
  process.start(QIODevice::ReadWrite);
  if (!process.waitForStarted()) {
    Why = "the picture decoder " + DecoderProgram().toStdString() + " cannot be started";
    return TDecodeResult::Failed;
  }
  // The bytes wait in the process's buffer; the waits below hand them over as the program reads.
  if (Size > 0) process.write(reinterpret_cast<const char*>(Data), Size);
  process.closeWriteChannel();

  std::vector<uint8_t> answer;
  auto take = [&] {
    const QByteArray more = process.readAllStandardOutput();
    if (static_cast<int64_t>(answer.size()) + more.size() > MaxAnswer) return false;
    answer.insert(answer.end(), more.begin(), more.end());
    return true;
  };
  QElapsedTimer clock;
  clock.start();
  enum { Running, Ended, Overlong, Late, Given } state = Running;
  // The program's output comes in only while the loop waits or pumps: one seen to have ended
  // here has all of its answer in, taken just before.
  while (state == Running) {
    if (!take()) state = Overlong;
    else if (process.state() == QProcess::NotRunning) state = Ended;
    else if (clock.elapsed() >= Limits.DeadlineMs) state = Late;
    else {
      process.waitForReadyRead(WaitSliceMs);
      PumpMessages();
      if (Cancelled && Cancelled()) state = Given;
    }
  }
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
  }
  switch (state) {
    case Given:
      return TDecodeResult::Cancelled;
    case Late:
      Why = "the picture decoder took longer than " + Seconds(Limits.DeadlineMs) + " seconds";
      return TDecodeResult::Failed;
    case Overlong:
      Why = "the picture decoder's answer cannot be read";
      return TDecodeResult::Failed;
    default:
      break;
  }
  if (process.exitStatus() == QProcess::CrashExit) {
    Why = SignalReason(process.exitCode(), Limits);
    return TDecodeResult::Failed;
  }
  return ReadAnswer(answer, Picture, Why) ? TDecodeResult::Decoded : TDecodeResult::Failed;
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
