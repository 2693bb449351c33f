// salvadex-decode: decodes one picture, or one sheet of a workbook, for the preview, in a process
// of its own.
// usage: salvadex-decode DECODER   (WMF: Windows and enhanced metafiles; PSD: Photoshop;
//                                   TIF: TIFF)
//        salvadex-decode XLS [SHEET]   (the names of an Excel workbook's sheets and the cells of
//                                       its sheet SHEET, 1-based, the first by default)
// The file's bytes come on standard input, the picture (app/flows/picturedecoder.h) or the sheet
// (app/flows/workbooksheet.h) or the reason of a failure goes to standard output. The program
// that starts it limits its processor time, memory and file writes and kills it when it takes
// too long.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/decoder/picturedecode.h"
#include "app/decoder/sheetdecode.h"
#include "app/flows/layeredpicture.h"
#include "app/flows/picturedecoder.h"
#include "app/flows/readfile.h"
#include "app/flows/workbooksheet.h"
#include "platform/writeall.h"

namespace {

constexpr uint PoolStackBytes = 1 << 20;

// All of standard input, at most Limit bytes; false when there is more or it cannot be read.
bool ReadInput(std::vector<uint8_t>& Bytes, int64_t Limit) {
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (static_cast<int64_t>(Bytes.size()) + n > Limit) return false;
    Bytes.insert(Bytes.end(), buffer, buffer + n);
  }
}

// A sheet's number: 1 to 65535, in decimal digits.
bool SheetNumber(const char* Text, uint32_t& Sheet) {
  Sheet = 0;
  for (const char* p = Text; *p; ++p) {
    if (*p < '0' || *p > '9' || Sheet > 6553) return false;
    Sheet = Sheet * 10 + static_cast<uint32_t>(*p - '0');
  }
  return Sheet >= 1 && Sheet <= 65535;
}

// XLS [SHEET]: the workbook is read by the spreadsheet library, which reads a file by its path.
// Standard input, when it is a file (the memory file the preview hands over), is that file; bytes
// from a pipe are copied into a memory file.
int DecodeSheet(const char* SheetText) {
  uint32_t sheet = 1;
  if (SheetText && !SheetNumber(SheetText, sheet)) {
    std::fprintf(stderr, "salvadex-decode: no sheet numbered %s\n", SheetText);
    return 2;
  }
  TWorkbookSheet answer;
  std::string why;
  bool ok = false;
  try {
    struct stat input {};
    if (::fstat(0, &input) == 0 && S_ISREG(input.st_mode) && input.st_size > 0) {
      if (input.st_size > MaxMemoryRead) {
        why = "the file is larger than the preview reads";
      } else {
        const auto size = static_cast<size_t>(input.st_size);
        void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, 0, 0);
        if (bytes == MAP_FAILED)
          why = "the file's bytes cannot be read";
        else
          ok = DecodeWorkbookSheet(static_cast<const uint8_t*>(bytes), input.st_size,
                                   "/proc/self/fd/0", sheet, answer, why);
      }
    } else {
      std::vector<uint8_t> bytes;
      if (!ReadInput(bytes, MaxMemoryRead))
        why = "the file's bytes cannot be read";
      else
        ok = DecodeWorkbookSheet(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, sheet,
                                 answer, why);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
    why = "the spreadsheet decoder ran out of memory";
  }
  if (ok) {
    const std::vector<uint8_t> bytes = WorkbookSheetAnswer(answer);
    WriteAll(1, bytes.data(), bytes.size());
  } else {
    WriteDecoderFailure(1, why);
  }
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // A workbook's sheet needs nothing of Qt's or the picture libraries' start-up.
  if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "XLS") == 0)
    return DecodeSheet(argc == 3 ? argv[2] : nullptr);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WMF|PSD|TIF < FILE\n       %s XLS [SHEET] < FILE\n", argv[0],
                 argv[0]);
    return 2;
  }
  // Qt hands parts of a picture's conversion and drawing to its pool of threads and waits for
  // them; a pool thread that cannot start leaves it waiting for good. Threads of the default
  // size reserve the stack limit's worth of address space each, which the address-space limit
  // refused now and then: one thread, with a stack of its own size.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  QThreadPool::globalInstance()->setStackSize(PoolStackBytes);
  std::vector<uint8_t> bytes;
  TRasterPicture picture;
  std::string why;
  bool ok = false;
  try {
    if (!ReadInput(bytes, MaxMemoryRead))
      why = "the file's bytes cannot be read";
    else
      ok = DecodePicture(argv[1], bytes.data(), static_cast<int64_t>(bytes.size()), picture, why);
  } catch (const std::bad_alloc&) {
    ok = false;
    why = "the picture decoder ran out of memory";
  }
  if (ok) WriteDecodedPicture(1, picture);
  else WriteDecoderFailure(1, why);
  // The libraries are not torn down: the process ends here.
  std::_Exit(0);
}
