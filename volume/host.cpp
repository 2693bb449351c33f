#include "volume/host.h"

#include <chrono>

bool SearchAborted = false;
bool Searching = false;
bool Saving = false;
bool FilterAborted = false;
bool AnalysisStopped = false;

namespace {
THostSink DefaultSink;
THostSink* CurrentSink = &DefaultSink;
std::chrono::steady_clock::duration Interval = std::chrono::milliseconds(30);
std::chrono::steady_clock::time_point LastPump{};
}  // namespace

THostSink& Host() { return *CurrentSink; }

void SetHost(THostSink* Sink) { CurrentSink = Sink ? Sink : &DefaultSink; }

void SetPumpInterval(int Milliseconds) {
  Interval = std::chrono::milliseconds(Milliseconds < 0 ? 0 : Milliseconds);
}

void PumpMessagesNow() {
  LastPump = std::chrono::steady_clock::now();
  CurrentSink->ProcessMessages();
}

void PumpMessages() {
  auto now = std::chrono::steady_clock::now();
  if (now - LastPump < Interval) return;
  LastPump = now;
  CurrentSink->ProcessMessages();
}
