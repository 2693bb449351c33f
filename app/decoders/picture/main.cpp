// salvadex-decode: decodes one picture for the preview, in a process of its own.
// usage: salvadex-decode DECODER   (WMF: Windows and enhanced metafiles; PSD: Photoshop;
//                                   TIF: TIFF; PNG: a large PNG picture, scaled; JPG: a JPEG
//                                   picture other than a plain one, scaled)
//        salvadex-decode --standby  (loaded and ready, it waits on standard input for the
//                                    request of app/flows/decoding/decoderrequest.h)
// The file's bytes come on standard input, the picture (app/flows/decoding/picturedecoder.h) or
// the reason of a failure goes to standard output. (A workbook's sheet is read by salvadex-sheet.)
// The program that starts it limits its processor time, memory and file writes and kills it when
// it takes too long.
#include <unistd.h>

#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/decoders/picture/picturedecode.h"
#include "app/flows/decoding/decoderrequest.h"
#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/files/readfile.h"
#include "app/flows/pictures/layeredpicture.h"
#include "platform/readall.h"

namespace {

constexpr uint PoolStackBytes = 1 << 20;

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool standby = arguments.size() == 1 && arguments[0] == "--standby";
  if (!standby && arguments.size() != 1) {
    std::fprintf(stderr, "usage: %s WMF|PSD|TIF|PNG|JPG < FILE\n       %s --standby < REQUEST\n",
                 argv[0], argv[0]);
    return 2;
  }
  // Qt hands parts of a picture's conversion and drawing to its pool of threads and waits for
  // them; a pool thread that cannot start leaves it waiting for good. Threads of the default
  // size reserve the stack limit's worth of address space each, which the address-space limit
  // refused now and then: one thread, with a stack of its own size.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  QThreadPool::globalInstance()->setStackSize(PoolStackBytes);
  // On standby, what every decoder needs is made ready before the request comes.
  if (standby) {
    PrepareDecoders();
    std::string why;
    if (!TakeDecoderRequest(arguments, why) || arguments.size() != 1) {
      WriteDecoderFailure(1, why.empty() ? "the request names no decoder" : why);
      std::_Exit(0);
    }
  }
  std::vector<uint8_t> bytes;
  TRasterPicture picture;
  std::string why;
  bool ok = false;
  try {
    if (!ReadAll(0, bytes, MaxMemoryRead))
      why = "the file's bytes cannot be read";
    else
      ok = DecodePicture(arguments[0], bytes.data(), static_cast<int64_t>(bytes.size()), picture, why);
  } catch (const std::bad_alloc&) {
    ok = false;
    why = "the picture decoder ran out of memory";
  }
  if (ok) WriteDecodedPicture(1, picture);
  else WriteDecoderFailure(1, why);
  // The libraries are not torn down: the process ends here.
  std::_Exit(0);
}
