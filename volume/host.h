// The few services the disk and recognition layers need from the program above them: a log line
// with a level, a progress refresh with its fields, a message pump, the stop flags and a message
// box. The application installs its own sink; tests install fakes. Without one a silent default
// answers.
#pragma once

#include <cstdint>
#include <string>

// Stop and state flags of the program (defined below).
extern bool SearchAborted;

// Message-box flags and answers, as the program's dialogs use them.
enum : unsigned {
  MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_YESNOCANCEL = 0x03, MB_YESNO = 0x04,
  MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class THostSink {
public:
  virtual ~THostSink() = default;

  // One line for the event log; level 1 normal, 2 detailed.
  virtual void Log(uint8_t Level, const std::string& Msg) {}
  // False when lines of Level are thrown away: a loop over every record of a volume need not
  // build them.
  virtual bool Logs(uint8_t Level) const { return true; }
  // Shows the progress fields below (and pumps messages).
  virtual void UpdateProgressForm() {}
  // Lets the user interface handle waiting events. Callers go through PumpMessages(), which
  // throttles by time, so a hot loop may call that as often as it likes.
  virtual void ProcessMessages() {}
  // A message box; returns IDOK, IDYES, IDNO or IDCANCEL.
  virtual int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
    return (Flags & 0x0F) == MB_YESNO || (Flags & 0x0F) == MB_YESNOCANCEL ? IDYES : IDOK;
  }
  // True when a read of a disk that the system cannot answer from memory is made on a thread of
  // its own while the caller serves the user interface (ProcessMessages) and waits: however long
  // a slow or failing medium takes, the window goes on. Without it a read is made where it is
  // asked for.
  virtual bool WaitsForReads() const { return false; }
  // False when the reads under way are no longer wanted (the work they are for was stopped): a
  // read being waited for is given up, and a read that failed is not read again piece by piece.
  virtual bool ReadsWanted() const { return !SearchAborted; }

  // Progress fields, written by long loops before UpdateProgressForm.
  int32_t ProgressLow = 0;
  int32_t ProgressHigh = 0;
  int32_t ProgressPos = 0;
  std::string StatusText;
};

// The sink in force; never null.
THostSink& Host();
// Installs a sink (not owned); nullptr restores the silent default.
void SetHost(THostSink* Sink);

// Pumps the message queue at most once per PumpInterval of wall time; cheap to call often.
void PumpMessages();
// Pumps now, whatever the time since the last pump.
void PumpMessagesNow();
// How many reads of a disk are being waited for while the window is served (see
// THostSink::WaitsForReads): while any is, a handler of the window that would read a disk or use
// the drivers itself must wait for its turn (the loop below it is in the middle of a read).
int ReadsWaiting();
// Counted by the logical disk while it waits.
void ReadWaitStarted();
void ReadWaitEnded();
// Milliseconds between two throttled pumps (default 30).
void SetPumpInterval(int Milliseconds);

// Stop and state flags of the program, set by its Stop buttons and polled by long loops.
extern bool SearchAborted;
extern bool Searching;
extern bool Saving;
extern bool FilterAborted;
extern bool AnalysisStopped;
