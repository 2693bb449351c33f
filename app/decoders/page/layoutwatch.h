// Times the steps of a page's layout in processor time of the thread that lays it out, and
// follows the memory the program takes from where the watch began. A step of Qt's layout may
// never return: once Watch has started its thread, a step that runs past its time, or memory
// past its bound, ends the program there, through the callback it was given.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TLayoutWatch {
public:
  // Made on the thread that lays the page out.
  TLayoutWatch(int StepMs, int64_t MemoryBytes);
  ~TLayoutWatch();
  TLayoutWatch(const TLayoutWatch&) = delete;
  TLayoutWatch& operator=(const TLayoutWatch&) = delete;

  // Watches from a thread of its own: Overrun is called there with the reason and must end the
  // program. It is called holding Output().
  void Watch(std::function<void(const std::string& Why)> Overrun);
  // What the program writes goes out holding this, so that an overrun's reason never comes
  // inside it.
  std::mutex& Output() { return Writing; }
  // Once the answer is out the watch ends nothing any more.
  void Done();

  // A step begins; What names it in the reason ("reading the page").
  void Begin(const char* What);
  // The step has ended: false with the reason when it took longer than its time, or the memory
  // is past its bound.
  bool End(std::string& Why);
  // The longest step, and the last one, in milliseconds of processor time; the most memory
  // taken since the watch began.
  int LongestMs() const { return Longest; }
  int LastMs() const { return Last; }
  int64_t MostMemory() const { return Most.load(); }

private:
  double CpuMs() const;
  int64_t Memory() const;
  std::string TooLong(const char* What) const;
  std::string TooLarge() const;
  void Run();

  const int StepMs;
  const int64_t MemoryBytes;
  clockid_t Clock;  // the laying thread's processor time
  int64_t Baseline = 0;
  std::atomic<int64_t> Most{0};
  std::atomic<const char*> Step{nullptr};  // the step under way, if any
  std::atomic<double> Began{0};
  int Longest = 0, Last = 0;
  std::mutex Writing;
  bool Finished = false;  // under Writing
  std::atomic<bool> Stop{false};
  std::function<void(const std::string&)> Overrun;
  std::thread Watcher;
};
