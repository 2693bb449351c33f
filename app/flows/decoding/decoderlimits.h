// The decoder programs (salvadex-decode, salvadex-sheet, salvadex-page): where they are and the
// limits each of their runs gets, as the tests and benches may change them. A run
// (picturedecoder.h) and a program waiting on standby (decoderstandby.h) both take them from
// here.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

// Whether the decoder program's address space is limited: not under AddressSanitizer, whose
// shadow memory takes terabytes of it (the processor-time limit and the deadline still hold).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool DecoderAddressSpaceLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool DecoderAddressSpaceLimited = false;
#else
constexpr bool DecoderAddressSpaceLimited = true;
#endif
#else
constexpr bool DecoderAddressSpaceLimited = true;
#endif

// Limits of one run of the decoder program.
struct TDecoderLimits {
  int CpuSeconds = 4;                        // processor time
  int64_t MemoryBytes = int64_t{512} << 20;  // address space
  int DeadlineMs = 6000;                     // wall-clock time until it is killed
  int64_t ScratchBytes = 0;                  // its scratch memory file (decoderscratch.h), if any
};

// The decoder programs' setup: where they are (empty: salvadex-decode, and salvadex-sheet for
// workbooks, beside the running program) and their limits. Tests and benches change it.
struct TDecoderSetup {
  QString Program;
  QString SheetProgram;
  // The program that lays an HTML page out first (pagelayout.h); empty: salvadex-page beside
  // the running program.
  QString PageProgram;
  int CpuSeconds = 4;
  int DeadlineMs = 6000;
  // Metafiles, and Photoshop pictures, whose composite ImageMagick keeps at 16 bits a channel
  // (512 MiB for the largest picture the preview takes); TIFF and JPEG pictures get as much.
  int64_t DrawingMemory = int64_t{512} << 20;
  int64_t PhotoshopMemory = int64_t{1} << 30;
  // The page layout program: Qt's fonts and libraries, and the page's document.
  int64_t PageMemory = int64_t{1} << 30;
  // A program of each kind is kept started on standby for the next run (decoderstandby.h).
  bool Standby = true;
  // How long a preview waits, without serving the event loop, for the answer of a program taken
  // from standby (TDecoderRun::Settle): a small file's comes within a millisecond or so.
  int SettleMs = 4;
};
extern TDecoderSetup DecoderSetup;

// The decoder program that DecoderSetup names for the decoder named Decoder: salvadex-sheet's
// for "XLS", salvadex-page's for "HTML", salvadex-decode's for the others.
QString DecoderProgram(const std::string& Decoder);
// The limits DecoderSetup gives the decoder named Decoder ("WMF", "PSD", "TIF", "PNG", "JPG",
// "XLS" or "HTML").
TDecoderLimits DecoderLimitsOf(const std::string& Decoder);
