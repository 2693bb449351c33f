// Pictures decoded by the separate decoder program, salvadex-decode, for the decoders that are not
// ours (the metafile libraries and the SVG drawing of their output, ImageMagick's Photoshop
// reader): a hang, a crash or a memory blow-up inside them ends that program, never this one.
//
// The program gets the file's bytes on its standard input (never through a file, which could
// land on the disk being recovered) and answers on its standard output:
//   "SDXP", width and height (32-bit little-endian each), then width x height pixels of 4 bytes
//   (red, green, blue, alpha), row by row; or
//   "SDXF" and the reason in English, up to the end.
// It runs with a processor-time, address-space and file-size limit and without core dumps, and
// is killed when it overruns its wall-clock time or when the caller gives up on it. The caller's
// window keeps handling events while it waits.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

struct TRasterPicture;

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

// Largest side of a picture the decoder program hands back: larger pictures are scaled down to
// it (the preview only ever shows a picture scaled down to its panel).
constexpr int32_t MaxDecodedSide = 4096;

// Limits of one run of the decoder program.
struct TDecoderLimits {
  int CpuSeconds = 4;                        // processor time
  int64_t MemoryBytes = int64_t{512} << 20;  // address space
  int DeadlineMs = 6000;                     // wall-clock time until it is killed
};

// The decoder program's setup: where it is (empty: salvadex-decode beside the running program)
// and its limits. Tests and benches change it.
struct TDecoderSetup {
  QString Program;
  int CpuSeconds = 4;
  int DeadlineMs = 6000;
  // Metafiles, and Photoshop pictures, whose composite ImageMagick keeps at 16 bits a channel
  // (512 MiB for the largest picture the preview takes); TIFF pictures get as much.
  int64_t DrawingMemory = int64_t{512} << 20;
  int64_t PhotoshopMemory = int64_t{1} << 30;
};
extern TDecoderSetup DecoderSetup;

// The decoder program that DecoderSetup names.
QString DecoderProgram();
// The limits DecoderSetup gives the decoder named Decoder ("WMF" or "PSD").
TDecoderLimits DecoderLimitsOf(const std::string& Decoder);

enum class TDecodeResult : uint8_t { Decoded, Failed, Cancelled };

// Decodes Size bytes at Data with the decoder program's decoder Decoder under Limits, pumping
// the message queue while it waits. Cancelled is asked after every pump; when it answers true
// the program is killed and the result is Cancelled. Failed gives the reason in Why.
TDecodeResult DecodeInDecoderProgram(const std::string& Decoder, const uint8_t* Data,
                                     int64_t Size, const TDecoderLimits& Limits,
                                     const std::function<bool()>& Cancelled,
                                     TRasterPicture& Picture, std::string& Why);

// The decoder program's side: its answer written to the file descriptor Fd.
bool WriteDecodedPicture(int Fd, const TRasterPicture& Picture);
bool WriteDecoderFailure(int Fd, const std::string& Why);
