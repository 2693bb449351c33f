/*
 * Runs device reads on one detached worker thread that serves a first-in, first-out queue. Start
 * queues a read and wakes the worker. Run takes the front read, drops the lock while the device
 * answers, then stores Got and Done under the lock and wakes every waiter. Wait and Idle look at
 * the same state under that lock. The destructor only flags Quit and empties the queue, so a read
 * already under way still finishes.
 */
#include "volume/backgroundread.h"

#include <chrono>

#include "platform/drives.h"

TBackgroundReader::TBackgroundReader() : State(std::make_shared<TState>()) {
  // The thread holds its own copy of the shared state, so the state lives on after the reader is
  // destroyed until Run returns.
  std::thread(Run, State).detach();
}

TBackgroundReader::~TBackgroundReader() {
  {
    std::lock_guard<std::mutex> hold(State->Lock);
    State->Quit = true;
    // Reads still queued are dropped and never start; one already under way runs to its end.
    State->Queue.clear();
  }
  State->Work.notify_all();
}

void TBackgroundReader::Run(std::shared_ptr<TState> State) {
  std::unique_lock<std::mutex> hold(State->Lock);
  for (;;) {
    State->Work.wait(hold, [&] { return State->Quit || !State->Queue.empty(); });
    if (State->Quit) return;
    std::shared_ptr<TBackgroundRead> read = std::move(State->Queue.front());
    State->Queue.pop_front();
    State->Busy = true;
    // The lock is released while the device answers, so Start, Wait and Idle are not held up by a
    // slow read.
    hold.unlock();
    const size_t got = read->Device->ReadPrefix(read->Offset, read->Bytes.data(), read->Bytes.size());
    hold.lock();
    read->Got = got;
    read->Done = true;
    State->Busy = false;
    // notify_all, because several callers may each be waiting in Wait for a different read.
    State->Finished.notify_all();
  }
}

std::shared_ptr<TBackgroundRead> TBackgroundReader::Start(std::shared_ptr<TBlockDevice> Device,
                                                          uint64_t Offset, size_t Length) {
  auto read = std::make_shared<TBackgroundRead>();
  read->Device = std::move(Device);
  read->Offset = Offset;
  read->Bytes.resize(Length);
  {
    std::lock_guard<std::mutex> hold(State->Lock);
    State->Queue.push_back(read);
  }
  State->Work.notify_one();
  return read;
}

bool TBackgroundReader::Wait(const TBackgroundRead& Read, int Milliseconds) {
  std::unique_lock<std::mutex> hold(State->Lock);
  // wait_for returns the predicate's result, so a timeout gives false; Done is only read under the
  // lock.
  return State->Finished.wait_for(hold, std::chrono::milliseconds(Milliseconds), [&] { return Read.Done; });
}

bool TBackgroundReader::Idle() {
  std::lock_guard<std::mutex> hold(State->Lock);
  return !State->Busy && State->Queue.empty();
}
