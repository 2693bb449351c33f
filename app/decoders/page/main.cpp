// salvadex-page: reads and lays out one HTML page for the preview, in a process of its own, before
// the preview lays it out in its window.
// usage: salvadex-page HTML       (the request of app/flows/decoding/pagelayout.h on standard
//                                  input)
//        salvadex-page --standby  (loaded and ready, it waits on standard input for the request
//                                  of app/flows/decoding/decoderrequest.h)
// The answer goes to standard output: the page's first screen when asked for, then the figures of
// its layout, or the reason why it cannot be laid out within the limits (a step that takes too
// long ends the program with its reason at once). The program that starts it limits its
// processor time, memory and file writes and kills it when it takes too long.
#include <unistd.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "app/decoders/page/layoutwatch.h"
#include "app/decoders/page/pagecheck.h"
#include "app/flows/decoding/decoderfailure.h"
#include "app/flows/decoding/decoderrequest.h"
#include "app/flows/decoding/pagelayout.h"
#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/files/readfile.h"
#include "platform/readall.h"
#include "platform/writeall.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool standby = arguments.size() == 1 && arguments[0] == "--standby";
  if (!standby && (arguments.size() != 1 || arguments[0] != "HTML")) {
    std::fprintf(stderr, "usage: %s HTML < REQUEST\n       %s --standby < REQUEST\n", argv[0], argv[0]);
    return 2;
  }
  // Fonts need an application of Qt's GUI: one without a display.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);
  // On standby, the fonts are loaded before the request comes.
  if (standby) {
    PreparePageLayout();
    std::string why;
    if (!TakeDecoderRequest(arguments, why) || arguments.size() != 1 || arguments[0] != "HTML") {
      WriteDecoderFailure(1, why.empty() ? "the request names no page" : why);
      std::_Exit(0);
    }
  }
  std::vector<uint8_t> bytes;
  TPageRequest request;
  std::string why;
  if (!ReadAll(0, bytes, MaxMemoryRead)) {
    WriteDecoderFailure(1, "the page's bytes cannot be read");
    std::_Exit(0);
  }
  if (!ReadPageRequest(bytes.data(), static_cast<int64_t>(bytes.size()), request, why)) {
    WriteDecoderFailure(1, why);
    std::_Exit(0);
  }
  bytes = std::vector<uint8_t>();
  // A step that never ends, or memory past the bound, ends the program from the watch's thread.
  // Under AddressSanitizer (no address-space limit either) the program's memory holds the
  // sanitizer's shadow and the blocks it keeps back as well.
  TLayoutWatch watch(MaxPageStepMs, DecoderAddressSpaceLimited ? MaxPageMemory : 8 * MaxPageMemory);
  watch.Watch([](const std::string& Why) {
    WriteDecoderFailure(1, Why);
    std::_Exit(0);
  });
  TPageLayout layout;
  bool ok = false;
  try {
    ok = LayOutPage(
        request, watch,
        [&](const TRasterPicture& Picture) {
          std::lock_guard<std::mutex> lock(watch.Output());
          WriteDecodedPicture(1, Picture);
        },
        layout, why);
  } catch (const std::bad_alloc&) {
    ok = false;
    why = "the page layout ran out of memory";
  }
  {
    std::lock_guard<std::mutex> lock(watch.Output());
    if (ok) {
      const std::vector<uint8_t> answer = PageLayoutAnswer(layout);
      WriteAll(1, answer.data(), answer.size());
    } else {
      WriteDecoderFailure(1, why);
    }
  }
  watch.Done();
  // Qt is not torn down: the process ends here.
  std::_Exit(0);
}
