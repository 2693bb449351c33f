// A decoder program writes no file (its file-size limit is 0), yet the spreadsheet library reads a
// workbook by its path only. The spreadsheet program, which hands the library workbooks of its
// own making (the part of a damaged one the library reads), gets a scratch memory file: made for
// it empty, of a set size, before its limits are set, so that it never writes or grows it but
// fills it through a mapping.
#pragma once

#include <cstdint>

#include "app/flows/files/readfile.h"

// The scratch file of the spreadsheet program: a workbook the preview reads, and the room its
// compound document takes besides.
constexpr int64_t SheetScratchBytes = MaxMemoryRead + (int64_t{1} << 20);

// The starting side: a scratch file of Bytes, closed on exec (-1 when it cannot be made). Between
// fork and exec the program's process keeps it open across exec (KeepDecoderScratch); the
// starting process closes its own descriptor once the program is started.
int MakeDecoderScratch(int64_t Bytes);
// Between fork and exec (one system call, safe where the child shares the parent's memory):
// Fd stays open across exec.
void KeepDecoderScratch(int Fd);

// The program's side: the descriptor of its scratch file, and its size in Bytes; -1 when it has
// none.
int DecoderScratch(int64_t& Bytes);
