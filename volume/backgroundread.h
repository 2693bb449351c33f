// Reads of a device made on a thread of their own: the thread that asks for one serves the user
// interface while it waits, however long a slow or failing medium takes to answer (see
// THostSink::WaitsForReads), and may give it up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TBlockDevice;

// One read handed to the thread. Its bytes are its own: a read given up ends on the thread
// without touching what its asker holds.
struct TBackgroundRead {
  std::shared_ptr<TBlockDevice> Device;
  uint64_t Offset = 0;
  std::vector<uint8_t> Bytes;
  size_t Got = 0;     // bytes read from Offset on before the first that could not be
  bool Done = false;  // under the reader's lock
};

class TBackgroundReader {
public:
  TBackgroundReader();
  // The thread ends after the read it is making; nothing waits for it.
  ~TBackgroundReader();
  TBackgroundReader(const TBackgroundReader&) = delete;
  TBackgroundReader& operator=(const TBackgroundReader&) = delete;

  // Starts reading Length bytes at Offset of Device, after the reads started before.
  std::shared_ptr<TBackgroundRead> Start(std::shared_ptr<TBlockDevice> Device, uint64_t Offset,
                                         size_t Length);
  // Waits up to Milliseconds for Read to be done; true when it is.
  bool Wait(const TBackgroundRead& Read, int Milliseconds);
  // No read of this reader is still being made (one given up may be).
  bool Idle();

private:
  struct TState {
    std::mutex Lock;
    std::condition_variable Work, Finished;
    std::deque<std::shared_ptr<TBackgroundRead>> Queue;
    bool Busy = false;
    bool Quit = false;
  };
  static void Run(std::shared_ptr<TState> State);
  std::shared_ptr<TState> State;
};
