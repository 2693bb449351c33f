#include "volume/host.h"

#include <time.h>

bool SearchAborted = false;
bool Searching = false;
bool Saving = false;
bool FilterAborted = false;
bool AnalysisStopped = false;

namespace {
// The silent default keeps no line.
class TSilentSink : public THostSink {
public:
  bool Logs(uint8_t) const override { return false; }
};
TSilentSink DefaultSink;
THostSink* CurrentSink = &DefaultSink;
int64_t IntervalNs = 30'000'000;
int64_t LastPumpNs = INT64_MIN / 2;
int WaitingReads = 0;

// The coarse monotonic clock costs a few nanoseconds (no hardware counter read), which matters in
// the sweep, where the registry pumps after every driver it tries; its resolution of a few
// milliseconds is plenty for a pump every few tens of milliseconds.
int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

THostSink& Host() { return *CurrentSink; }

void SetHost(THostSink* Sink) { CurrentSink = Sink ? Sink : &DefaultSink; }

void SetPumpInterval(int Milliseconds) {
  IntervalNs = static_cast<int64_t>(Milliseconds < 0 ? 0 : Milliseconds) * 1'000'000;
}

void PumpMessagesNow() {
  LastPumpNs = NowNs();
  CurrentSink->ProcessMessages();
}

void PumpMessages() {
  const int64_t now = NowNs();
  if (IntervalNs > 0 && now - LastPumpNs < IntervalNs) return;
  LastPumpNs = now;
  CurrentSink->ProcessMessages();
}

int ReadsWaiting() { return WaitingReads; }

void ReadWaitStarted() { ++WaitingReads; }

void ReadWaitEnded() {
  if (WaitingReads > 0) --WaitingReads;
}
