// The answer of a decoder program (salvadex-decode, salvadex-sheet) that could not decode what it
// was handed: "SDXF" and the reason in English, up to the end.
#pragma once

#include <cstdint>
#include <string>

extern const char DecoderFailureMark[4];

// Whether the Size bytes at Answer begin as a failure.
bool IsDecoderFailure(const uint8_t* Answer, int64_t Size);
// The decoder program's side: the failure with its reason Why written to the file descriptor Fd.
bool WriteDecoderFailure(int Fd, const std::string& Why);
