#include "app/flows/decoding/decoderstandby.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <map>
#include <vector>

#include "app/flows/decoding/decoderlimits.h"
#include "app/flows/decoding/decoderscratch.h"

namespace {

// The size asked for the pipes to and from the program: the most an unprivileged program may ask.
constexpr int PipeBytes = 1 << 20;

struct TStandby {
  QPointer<QProcess> Process;  // a child of the application, which ends it as it goes
  int CpuSeconds = 0;
  int64_t MemoryBytes = 0;
};

std::map<QString, TStandby>& Standbys() {
  static std::map<QString, TStandby> standbys;
  return standbys;
}

// Programs killed and not yet reaped.
std::vector<QPointer<QProcess>>& Ending() {
  static std::vector<QPointer<QProcess>> ending;
  return ending;
}

void EndProcess(QProcess* Process) {
  if (!Process) return;
  Process->disconnect();
  if (Process->state() != QProcess::NotRunning) {
    Process->kill();
    Process->waitForFinished();
  }
  delete Process;
}

// As the application ends, before it deletes its children: the programs on standby and those
// still ending are ended here (a process deleted while it runs is reported as a fault).
void EndAllAtExit() {
  EndDecoderStandbys();
  for (const QPointer<QProcess>& process : Ending()) EndProcess(process);
  Ending().clear();
}

// The processes kept here are children of the application; they are ended as it ends.
void EndThemAtExit() {
  static const bool registered = [] {
    qAddPostRoutine(EndAllAtExit);
    return true;
  }();
  (void)registered;
}

}  // namespace

void LetDecoderProgramEnd(std::unique_ptr<QProcess> Process) {
  if (!Process) return;
  QProcess* ending = Process.release();
  ending->disconnect();
  ending->kill();
  if (ending->state() == QProcess::NotRunning || !QCoreApplication::instance()) {
    EndProcess(ending);
    return;
  }
  EndThemAtExit();
  ending->setParent(QCoreApplication::instance());
  auto& list = Ending();
  list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
  list.push_back(ending);
  QObject::connect(ending, &QProcess::finished, ending, &QObject::deleteLater);
}

TDecoderLimits StandbyLimitsOf(const std::string& Decoder) {
  TDecoderLimits limits = DecoderLimitsOf(Decoder);
  // salvadex-decode's decoders share one program on standby.
  if (Decoder != "XLS" && Decoder != "HTML")
    limits.MemoryBytes = std::max({DecoderLimitsOf("WMF").MemoryBytes, DecoderLimitsOf("PSD").MemoryBytes,
                                   DecoderLimitsOf("TIF").MemoryBytes});
  return limits;
}

void SetUpDecoderProcess(QProcess& Process, const TDecoderLimits& Limits) {
  Process.setStandardErrorFile(QProcess::nullDevice());
  // ImageMagick's OpenMP runs one thread: more would only take memory from the limit.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
  Process.setProcessEnvironment(environment);
  const rlim_t cpu = static_cast<rlim_t>(Limits.CpuSeconds);
  const rlim_t memory = static_cast<rlim_t>(Limits.MemoryBytes);
  // The program's scratch file, of its size before no file may be written; this process's
  // descriptor goes with the process object.
  const int scratch = MakeDecoderScratch(Limits.ScratchBytes);
  if (scratch >= 0) QObject::connect(&Process, &QObject::destroyed, [scratch] { ::close(scratch); });
  // Between fork and exec in the child: only calls that are safe there. No core dump (it could
  // land on the disk being recovered), no file of any size written (a write fails instead of
  // ending the program), SIGXCPU at the processor-time limit, which ends it (its default action,
  // whatever this program does with the signal: a SIGKILL is then never the limit's) and SIGKILL
  // a second later. The pipes of the bytes and of the answer hold a megabyte each (where the
  // system allows it), so that a window busy with a long loop, which serves them only between
  // its steps, moves the largest ones in a few dozen steps.
  Process.setChildProcessModifier([cpu, memory, scratch] {
    fcntl(STDIN_FILENO, F_SETPIPE_SZ, PipeBytes);
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, PipeBytes);
    KeepDecoderScratch(scratch);
    const rlimit none{0, 0}, processor{cpu, cpu + 1};
    setrlimit(RLIMIT_CORE, &none);
    setrlimit(RLIMIT_FSIZE, &none);
    setrlimit(RLIMIT_CPU, &processor);
    if (DecoderAddressSpaceLimited) {
      const rlimit space{memory, memory};
      setrlimit(RLIMIT_AS, &space);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGXCPU, SIG_DFL);
    sigset_t overtime;
    sigemptyset(&overtime);
    sigaddset(&overtime, SIGXCPU);
    sigprocmask(SIG_UNBLOCK, &overtime, nullptr);
  });
}

std::unique_ptr<QProcess> TakeDecoderStandby(const QString& Program, const TDecoderLimits& Limits) {
  auto& standbys = Standbys();
  const auto at = standbys.find(Program);
  if (at == standbys.end()) return nullptr;
  TStandby& standby = at->second;
  // An end the event loop has not yet seen is seen here.
  if (standby.Process && standby.Process->state() != QProcess::NotRunning)
    standby.Process->waitForFinished(0);
  // One still starting is taken too: a program that cannot start fails its run as a program
  // started for it would.
  if (!standby.Process || standby.Process->state() == QProcess::NotRunning) {
    EndProcess(standby.Process);
    standbys.erase(at);
    return nullptr;
  }
  if (standby.CpuSeconds != Limits.CpuSeconds || standby.MemoryBytes < Limits.MemoryBytes)
    return nullptr;
  std::unique_ptr<QProcess> process(standby.Process.data());
  standbys.erase(at);
  process->disconnect();
  process->setParent(nullptr);
  return process;
}

void PrepareDecoderStandby(const QString& Program, const std::string& Decoder) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;
  // A timer, not a queued call: the window first paints what waits to be painted (the result
  // of the run just ended, shown at once when it came inside a wait of the preview's).
  QTimer::singleShot(1, application, [Program, Decoder] {
    const TDecoderLimits limits = StandbyLimitsOf(Decoder);
    auto& standbys = Standbys();
    TStandby& standby = standbys[Program];
    if (standby.Process && standby.Process->state() != QProcess::NotRunning &&
        standby.CpuSeconds == limits.CpuSeconds && standby.MemoryBytes == limits.MemoryBytes)
      return;
    EndProcess(standby.Process);
    EndThemAtExit();
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(Program);
    process->setArguments({QStringLiteral("--standby")});
    SetUpDecoderProcess(*process, limits);
    process->start(QIODevice::ReadWrite);
    standby = {process, limits.CpuSeconds, limits.MemoryBytes};
  });
}

qint64 DecoderStandbyProcessId(const QString& Program) {
  const auto at = Standbys().find(Program);
  if (at == Standbys().end() || !at->second.Process) return 0;
  return at->second.Process->processId();
}

void EndDecoderStandbys() {
  for (auto& [program, standby] : Standbys()) EndProcess(standby.Process);
  Standbys().clear();
}
