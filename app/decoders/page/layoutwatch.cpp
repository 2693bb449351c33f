#include "app/decoders/page/layoutwatch.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// How often the watching thread looks.
constexpr auto WatchEvery = std::chrono::milliseconds(2);

// Milliseconds as seconds: "1", "0.5".
std::string Seconds(int Ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", Ms / 1000.0);
  return std::string(text) + (Ms == 1000 ? " second" : " seconds");
}

}  // namespace

TLayoutWatch::TLayoutWatch(int StepMs, int64_t MemoryBytes) : StepMs(StepMs), MemoryBytes(MemoryBytes) {
  if (pthread_getcpuclockid(pthread_self(), &Clock) != 0) Clock = CLOCK_THREAD_CPUTIME_ID;
  Baseline = Memory();
}

TLayoutWatch::~TLayoutWatch() {
  Stop = true;
  if (Watcher.joinable()) Watcher.join();
}

double TLayoutWatch::CpuMs() const {
  timespec now{};
  clock_gettime(Clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

int64_t TLayoutWatch::Memory() const {
  // The resident pages, the second number of /proc/self/statm.
  const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char text[128];
  const ssize_t got = ::read(file, text, sizeof text - 1);
  ::close(file);
  if (got <= 0) return 0;
  text[got] = '\0';
  char* at = nullptr;
  std::strtoll(text, &at, 10);
  const long long pages = std::strtoll(at, nullptr, 10);
  return static_cast<int64_t>(pages) * ::sysconf(_SC_PAGESIZE);
}

std::string TLayoutWatch::TooLong(const char* What) const {
  return std::string(What) + " takes more than " + Seconds(StepMs) + " of processor time";
}

std::string TLayoutWatch::TooLarge() const {
  return "the page takes more than " + std::to_string(MemoryBytes >> 20) + " MB to lay out";
}

void TLayoutWatch::Watch(std::function<void(const std::string& Why)> Callback) {
  Overrun = std::move(Callback);
  Watcher = std::thread([this] { Run(); });
}

void TLayoutWatch::Done() {
  std::lock_guard<std::mutex> lock(Writing);
  Finished = true;
}

void TLayoutWatch::Run() {
  while (!Stop) {
    std::this_thread::sleep_for(WatchEvery);
    const int64_t memory = Memory() - Baseline;
    if (memory > Most) Most = memory;
    const char* step = Step.load();
    std::string why;
    if (memory > MemoryBytes) why = TooLarge();
    else if (step && CpuMs() - Began.load() > StepMs) why = TooLong(step);
    if (why.empty()) continue;
    std::lock_guard<std::mutex> lock(Writing);
    if (Finished) return;
    Overrun(why);
    return;
  }
}

void TLayoutWatch::Begin(const char* What) {
  Began = CpuMs();
  Step = What;
}

bool TLayoutWatch::End(std::string& Why) {
  const char* step = Step.exchange(nullptr);
  Last = static_cast<int>(CpuMs() - Began.load());
  Longest = std::max(Longest, Last);
  const int64_t memory = Memory() - Baseline;
  if (memory > Most) Most = memory;
  if (step && Last > StepMs) {
    Why = TooLong(step);
    return false;
  }
  if (memory > MemoryBytes) {
    Why = TooLarge();
    return false;
  }
  return true;
}
