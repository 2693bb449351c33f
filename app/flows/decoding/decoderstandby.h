// Decoder programs started ahead of need: salvadex-decode and salvadex-sheet take 10 and 1
// milliseconds to load their libraries, and a preview would wait that long for each picture or
// sheet. After a run, one program of its kind is started on standby (its libraries loaded, its
// limits set as a fresh run's are, salvadex-sheet's heap made ready for a large workbook) and
// waits on its standard input for the request of decoderrequest.h; the next run of that kind
// takes it instead of starting one. At most one waits for each program; it has read nothing of
// any file, and it ends with the program (with its standard input closed, it finds no request
// and ends too).
#pragma once

#include <QProcess>
#include <QString>

#include <memory>
#include <string>

struct TDecoderLimits;

// The limits a program on standby for the decoder named Decoder runs with: the processor time
// every run gets, and the most address space any decoder of its program gets (a request lowers
// it for its own decoder).
TDecoderLimits StandbyLimitsOf(const std::string& Decoder);

// Sets up Process to run a decoder program within Limits: its environment, no core dump, no file
// written, the processor-time and address-space limits, pipes of a megabyte.
void SetUpDecoderProcess(QProcess& Process, const TDecoderLimits& Limits);

// The program Program waiting on standby when it still runs and its limits fit Limits (the same
// processor time, at least as much address space), handed over; nullptr otherwise.
std::unique_ptr<QProcess> TakeDecoderStandby(const QString& Program, const TDecoderLimits& Limits);

// Starts Program on standby for the decoder named Decoder, from the event loop once the window
// has painted, unless one with the limits of now waits already.
void PrepareDecoderStandby(const QString& Program, const std::string& Decoder);

// The process id of Program waiting on standby; 0 when none waits.
qint64 DecoderStandbyProcessId(const QString& Program);

// Kills a program whose answer is in and reaps it from the event loop (or as the application
// ends), without waiting for its teardown here; its signals reach nothing any more.
void LetDecoderProgramEnd(std::unique_ptr<QProcess> Process);

// Ends the programs on standby (the tests' stand-ins and changed limits leave them unused).
void EndDecoderStandbys();
