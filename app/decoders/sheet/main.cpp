// salvadex-sheet: reads one sheet of an Excel workbook for the preview, in a process of its own.
// usage: salvadex-sheet XLS [SHEET]   (the names of the workbook's sheets and the cells of its
//                                     sheet SHEET, 1-based, the first by default)
//        salvadex-sheet --standby     (loaded and ready, it waits on standard input for the
//                                     request of app/flows/decoding/decoderrequest.h)
// The file's bytes come on standard input, the sheet (app/flows/decoding/workbooksheet.h; a large
// one's first rows before it) or the reason of a failure goes to standard output. The program
// that starts it limits its processor time, memory and file writes and kills it when it takes
// too long.
#include <iconv.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/decoders/sheet/sheetdecode.h"
#include "app/flows/decoding/decoderfailure.h"
#include "app/flows/decoding/decoderrequest.h"
#include "app/flows/decoding/workbooksheet.h"
#include "app/flows/files/readfile.h"
#include "platform/readall.h"
#include "platform/writeall.h"

namespace {

// A sheet's number: 1 to 65535, in decimal digits.
bool SheetNumber(const char* Text, uint32_t& Sheet) {
  Sheet = 0;
  for (const char* p = Text; *p; ++p) {
    if (*p < '0' || *p > '9' || Sheet > 6553) return false;
    Sheet = Sheet * 10 + static_cast<uint32_t>(*p - '0');
  }
  return Sheet >= 1 && Sheet <= 65535;
}

// A program on standby readies its heap while it waits: the library's tables of a large workbook
// then go into memory the program has touched already instead of costing a page fault every
// 4 KB (about a quarter of the time a fresh process takes to open a 5 MB workbook). What it
// frees stays with it: it ends after one workbook.
void ReadyHeap() {
  constexpr size_t Ready = size_t{16} << 20;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  auto* block = static_cast<volatile char*>(std::malloc(Ready));
  if (!block) return;
  for (size_t at = 0; at < Ready; at += 4096) block[at] = 0;
  std::free(const_cast<char*>(block));
}

// A program on standby also loads the converter of a workbook's texts (UTF-16 to UTF-8), which
// the C library otherwise loads from disk as the library opens the workbook. It stays open: the
// program ends after one workbook.
void ReadyConverter() {
  static iconv_t converter = iconv_open("UTF-8", "UTF-16LE");
  (void)converter;
}

// A sheet's answer to standard output.
void WriteSheet(const TWorkbookSheet& Sheet) {
  const std::vector<uint8_t> bytes = WorkbookSheetAnswer(Sheet);
  WriteAll(1, bytes.data(), bytes.size());
}

// The workbook is read by the spreadsheet library, which reads a file by its path. Standard
// input, when it is a file (the memory file the preview hands over), is that file; bytes from a
// pipe are copied into a memory file. The first rows of a large sheet are written as soon as they
// are read.
void DecodeSheet(uint32_t Sheet, TWorkbookSheet& Answer, std::string& Why, bool& Ok) {
  struct stat input {};
  if (::fstat(0, &input) == 0 && S_ISREG(input.st_mode) && input.st_size > 0) {
    if (input.st_size > MaxMemoryRead) {
      Why = "the file is larger than the preview reads";
      return;
    }
    const auto size = static_cast<size_t>(input.st_size);
    // Mapped in whole at once: the reckoning before the library reads every byte.
    void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, 0, 0);
    if (bytes == MAP_FAILED) {
      Why = "the file's bytes cannot be read";
      return;
    }
    Ok = DecodeWorkbookSheet(static_cast<const uint8_t*>(bytes), input.st_size, "/proc/self/fd/0",
                             Sheet, Answer, Why, WriteSheet);
    return;
  }
  std::vector<uint8_t> bytes;
  if (!ReadAll(0, bytes, MaxMemoryRead)) {
    Why = "the file's bytes cannot be read";
    return;
  }
  Ok = DecodeWorkbookSheet(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, Sheet,
                           Answer, Why, WriteSheet);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--standby") {
    std::string why;
    ReadyHeap();
    ReadyConverter();
    if (!TakeDecoderRequest(arguments, why)) {
      WriteDecoderFailure(1, why);
      std::_Exit(0);
    }
  }
  uint32_t sheet = 1;
  if ((arguments.size() != 1 && arguments.size() != 2) || arguments[0] != "XLS") {
    std::fprintf(stderr, "usage: %s XLS [SHEET] < FILE\n       %s --standby < REQUEST\n",
                 argv[0], argv[0]);
    return 2;
  }
  if (arguments.size() == 2 && !SheetNumber(arguments[1].c_str(), sheet)) {
    std::fprintf(stderr, "%s: no sheet numbered %s\n", argv[0], arguments[1].c_str());
    return 2;
  }
  TWorkbookSheet answer;
  std::string why;
  bool ok = false;
  try {
    DecodeSheet(sheet, answer, why, ok);
  } catch (const std::bad_alloc&) {
    ok = false;
    why = "the spreadsheet decoder ran out of memory";
  }
  if (ok) {
    WriteSheet(answer);
  } else {
    WriteDecoderFailure(1, why);
  }
  // The library is not torn down: the process ends here.
  std::_Exit(0);
}
