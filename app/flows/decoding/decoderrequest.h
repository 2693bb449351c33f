// What a decoder program waiting on standby (salvadex-decode --standby, salvadex-sheet --standby)
// is handed when there is something to decode: one line on its standard input,
//   MEMORY PATH ARGUMENT...\n
// its address-space limit in bytes (lowered to it when it runs with more), the path of a file
// holding the bytes to decode (the preview's memory file, as /proc/PID/fd/N), and the arguments
// it would have been started with (the decoder, and for a workbook the sheet). The program's
// libraries are loaded before anything is asked of it, so the preview waits for none of that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The longest request line.
constexpr size_t MaxDecoderRequest = 4096;

// The preview's side: the line that hands over the file at Path with Arguments.
std::string DecoderRequestLine(int64_t MemoryBytes, const std::string& Path,
                               const std::vector<std::string>& Arguments);

// The program's side: reads the request from standard input, lowers the address-space limit as
// it says, and puts the file to decode in the place of standard input. False with the reason in
// Why when no request came or its file cannot be opened.
bool TakeDecoderRequest(std::vector<std::string>& Arguments, std::string& Why);
