// A decoder program writes no file (its file-size limit is 0), yet the spreadsheet library reads a
// workbook by its path only. The spreadsheet program, which hands the library workbooks of its
// own making (the part of a damaged one the library reads), gets a scratch memory file: made for
// it empty, of a set size, before its limits are set, so that it never writes or grows it but
// fills it through a mapping.
#pragma once

#include <cstdint>

#include "app/flows/readfile.h"

// The scratch file of the spreadsheet program: a workbook the preview reads, and the room its
// compound document takes besides.
constexpr int64_t SheetScratchBytes = MaxMemoryRead + (int64_t{1} << 20);

// The starting side, between fork and exec in the program's process (only calls that are safe
// there): makes a scratch file of Bytes that the program keeps across exec.
void MakeDecoderScratch(int64_t Bytes);

// The program's side: the descriptor of its scratch file, and its size in Bytes; -1 when it has
// none.
int DecoderScratch(int64_t& Bytes);
