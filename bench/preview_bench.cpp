// Time from a focus change in the file list to a shown preview: the dispatch (reading the file
// of a searched folder, decoding, filling the viewer; a picture or workbook sheet that the
// decoder program decodes is only started there) and, once the decoder's answer is in, the first
// paint of the preview page, offscreen. Usage: preview_bench FILE DRIVER-NAME [FILE DRIVER-NAME
// ...] (samples from make-preview-samples.sh); each file is previewed several times (five, or
// SDX_PREVIEW_RUNS), alternating with an empty row that stays in focus 20 ms. A large sheet shows
// its first rows before the rest is in: with SDX_PREVIEW_WHOLE set, each run also waits for the
// rest, and the median time until it is in is given too. With SDX_PREVIEW_PAINT_WINDOW set, a
// preview counts as shown once the window has painted all it had to (the file list's focus
// included), not once the preview page alone is painted; with SDX_PREVIEW_PAINTED set, once the
// window has done all it had to, a preview counts as shown when the front panel's widgets were
// last painted (the moment the user sees it, without a paint of the bench's own).
// With SDX_PREVIEW_STALL=MS set, the window is also left to itself MS milliseconds after each
// preview is shown (the rest of a long page is laid out then), and the longest time the window
// served no event, from the click on, is given (the longest of the runs).
// With SDX_PREVIEW_SIZE=WIDTHxHEIGHT set, the window has that size (1000x700 else); it is said
// once, as "window WxH". With SDX_PREVIEW_RESIZE=W1,W2,... set, the window is resized after each
// preview is shown, 100 pixels a turn of the event loop, to each width in turn and back to its
// own (inside the time watched with SDX_PREVIEW_STALL). With SDX_PREVIEW_KEYS=N set, N Page Down
// and then N Page Up keys go to the view in front after each preview, each served with the
// paint it asks for, and the longest and the median time of a key are given.
// With --hold=MS first, each file's preview then stays on screen MS milliseconds (to look at it
// on a display).
#include <algorithm>
#include <vector>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/files_lv.h"
#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/settings.h"
#include "app/mainform.h"
#include "app/preview.h"
#include <QPlainTextEdit>
#include "platform/codepage.h"
#include "recognition/filedrivers.h"

// The application, which notes when a widget of the preview's front panel was last painted.
class TBenchApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* Receiver, QEvent* Event) override {
    const bool handled = QApplication::notify(Receiver, Event);
    if (Event->type() == QEvent::Paint && Clock && Preview && Receiver->isWidgetType()) {
      const QWidget* panel = Preview->FrontPanel();
      if (panel && (Receiver == panel || panel->isAncestorOf(static_cast<QWidget*>(Receiver))))
        PanelPainted = Clock->nsecsElapsed() / 1e6;
    }
    return handled;
  }
  TFormPreview* Preview = nullptr;
  const QElapsedTimer* Clock = nullptr;
  double PanelPainted = -1;
};

// The longest time between two turns of the event loop while it watches: a timer due every
// millisecond notes when it is served.
class TStallWatch {
public:
  TStallWatch() {
    Tick.setTimerType(Qt::PreciseTimer);
    Tick.setInterval(1);
    QObject::connect(&Tick, &QTimer::timeout, [this] {
      Longest = std::max(Longest, Clock.nsecsElapsed() / 1e6 - Last);
      Last = Clock.nsecsElapsed() / 1e6;
    });
  }
  void Start() {
    Clock.start();
    Last = 0;
    Tick.start();
  }
  // Stops watching, with the time since the last turn counted too.
  void Stop() {
    Longest = std::max(Longest, Clock.nsecsElapsed() / 1e6 - Last);
    Tick.stop();
  }
  double Longest = 0;

private:
  QTimer Tick;
  QElapsedTimer Clock;
  double Last = 0;
};

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TBenchApplication app(argc, argv);
  int hold = 0;
  if (argc > 1 && std::strncmp(argv[1], "--hold=", 7) == 0) {
    hold = std::atoi(argv[1] + 7);
    --argc;
    ++argv;
  }
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s FILE DRIVER-NAME [FILE DRIVER-NAME ...]\n", argv[0]);
    return 2;
  }
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.filePath("user"));
  SettingsInRegistry = true;
  SetPumpInterval(30);
#ifdef SDX_DECODER_PROGRAM
  // The previews' decoder programs, where the build put them (beside salvadex).
  DecoderSetup.Program = QStringLiteral(SDX_DECODER_PROGRAM);
  DecoderSetup.SheetProgram = QStringLiteral(SDX_SHEET_PROGRAM);
  DecoderSetup.PageProgram = QStringLiteral(SDX_PAGE_PROGRAM);
#endif
  TFormMain main;
  auto* files = new TFormFiles(FileDrivers, nullptr, &main.FilesFound, &main);
  main.FormFiles = files;
  main.FormPreview = new TFormPreview(&main);
  main.ConnectPreview();
  int windowWidth = 1000, windowHeight = 700;
  if (const char* size = std::getenv("SDX_PREVIEW_SIZE")) {
    if (std::sscanf(size, "%dx%d", &windowWidth, &windowHeight) != 2 || windowWidth < 1 || windowHeight < 1) {
      std::fprintf(stderr, "SDX_PREVIEW_SIZE must be WIDTHxHEIGHT\n");
      return 2;
    }
  }
  main.resize(windowWidth, windowHeight);
  main.show();
  QApplication::processEvents();
  std::printf("window %dx%d\n", main.width(), main.height());
  std::fflush(stdout);
  // The widths the window is resized to after each preview.
  std::vector<int> resizes;
  if (const char* widths = std::getenv("SDX_PREVIEW_RESIZE"))
    for (const QString& width : QString::fromLatin1(widths).split(',', Qt::SkipEmptyParts))
      resizes.push_back(std::max(200, width.toInt()));
  const int keys = std::getenv("SDX_PREVIEW_KEYS") ? std::max(0, std::atoi(std::getenv("SDX_PREVIEW_KEYS"))) : 0;
  // The window resized to Width, 100 pixels a turn of the event loop, as far as it goes.
  const auto resizeTo = [&](int Width) {
    while (main.width() != Width) {
      const int before = main.width();
      main.resize(before + std::clamp(Width - before, -100, 100), windowHeight);
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      if (main.width() == before) break;
    }
  };
  files->AddRootNode(nullptr, u"User Folders", 10);

  struct TItem { QString Path; int32_t Row; };
  std::vector<TItem> items;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QFileInfo info(QString::fromLocal8Bit(argv[i]));
    const std::u16string folder = Utf8ToWide(info.absolutePath().toStdString());
    files->AddSubNode(nullptr, folder, 8);
    TFileEntry e;
    e.Name = Utf8ToWide(info.fileName().toStdString());
    e.Folder = folder;
    e.Extension = Utf8ToWide(info.suffix().toStdString());
    int32_t index = 0, sub = 0;
    FileDrivers->FindByName(argv[i + 1], index, sub);
    if (index == 0) {
      std::fprintf(stderr, "no driver named %s\n", argv[i + 1]);
      return 2;
    }
    e.DriverIndex = index;
    e.SubDriverIndex = static_cast<uint8_t>(sub);
    e.Kind = fkInFolder;
    e.Size = info.size();
    files->AddFile2(folder, e);
    items.push_back({info.filePath(), files->RowCount() - 1});
  }
  // An "Other FileType" row to leave each preview for.
  TFileEntry other;
  other.Name = u"other.bin";
  other.DriverIndex = 0;
  other.Kind = fkInFolder;
  other.Folder = u"/";
  files->AddSubNode(nullptr, u"/", 8);
  files->AddFile2(u"/", other);
  const int32_t otherRow = files->RowCount() - 1;
  files->ShowAllFiles();
  auto* model = static_cast<TFileListModel*>(files->vstFiles->model());

  // Five runs of each file, or as many as SDX_PREVIEW_RUNS asks for.
  const int Runs = std::getenv("SDX_PREVIEW_RUNS") ? std::max(1, std::atoi(std::getenv("SDX_PREVIEW_RUNS"))) : 5;
  for (const auto& item : items) {
    double best = 1e30, total = 0, bestPaint = 1e30;
    std::vector<double> shownTimes, wholeTimes;
    const bool whole = std::getenv("SDX_PREVIEW_WHOLE") != nullptr;
    const int stallMs = std::getenv("SDX_PREVIEW_STALL") ? std::atoi(std::getenv("SDX_PREVIEW_STALL")) : -1;
    TStallWatch stalls;
    std::vector<double> keyTimes;
    for (int run = 0; run < Runs; ++run) {
      files->vstFiles->setCurrentIndex(model->IndexOfRow(otherRow));
      if (main.width() != windowWidth) {
        main.resize(windowWidth, windowHeight);
        QApplication::processEvents();
      }
      // The window is left to itself a moment, as between a user's clicks: what it does after a
      // preview (a decoder program made ready for the next) is done before the next begins.
      QElapsedTimer idle;
      idle.start();
      while (idle.elapsed() < 20) QApplication::processEvents(QEventLoop::AllEvents, 5);
      if (files->FocusedRow() != otherRow) {
        std::fprintf(stderr, "the empty row cannot be focused\n");
        return 1;
      }
      QElapsedTimer timer;
      timer.start();
      if (stallMs >= 0) stalls.Start();
      app.Clock = &timer;
      app.Preview = main.FormPreview;
      app.PanelPainted = -1;
      files->vstFiles->setCurrentIndex(model->IndexOfRow(item.Row));
      const double dispatch = timer.nsecsElapsed() / 1e6;
      if (files->FocusedRow() != item.Row) {
        std::fprintf(stderr, "the row of %s cannot be focused\n", qPrintable(item.Path));
        return 1;
      }
      // The window goes on while the decoder program decodes; its picture or sheet shows when
      // it is in.
      while (main.PreviewAwaited()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      if (std::getenv("SDX_PREVIEW_PAINTED"))
        QApplication::processEvents();  // all the window has to do, its paints included
      else if (std::getenv("SDX_PREVIEW_PAINT_WINDOW"))
        QApplication::processEvents();  // the window's paint of all that changed
      else
        main.FormPreview->grab();  // the first paint of what is in front
      const double shown = std::getenv("SDX_PREVIEW_PAINTED") ? app.PanelPainted : timer.nsecsElapsed() / 1e6;
      app.Clock = nullptr;
      if (std::getenv("SDX_BENCH_RUNS")) std::fprintf(stderr, "  run %d: %.1f ms\n", run, shown);
      if (whole) {
        while (main.PreviewDecoding()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        wholeTimes.push_back(timer.nsecsElapsed() / 1e6);
      }
      if (!resizes.empty()) {
        for (const int width : resizes) resizeTo(width);
        resizeTo(windowWidth);
      }
      if (keys > 0) {
        QWidget* panel = main.FormPreview->FrontPanel();
        auto* view = panel ? panel->findChild<QAbstractScrollArea*>() : nullptr;
        for (int k = 0; view && k < 2 * keys; ++k) {
          QElapsedTimer key;
          key.start();
          QKeyEvent press(QEvent::KeyPress, k < keys ? Qt::Key_PageDown : Qt::Key_PageUp, Qt::NoModifier);
          QApplication::sendEvent(view, &press);
          QApplication::processEvents();
          keyTimes.push_back(key.nsecsElapsed() / 1e6);
        }
      }
      if (stallMs >= 0) {
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < stallMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
        stalls.Stop();
      }
      best = std::min(best, dispatch);
      bestPaint = std::min(bestPaint, shown);
      total += shown;
      shownTimes.push_back(shown);
    }
    std::sort(shownTimes.begin(), shownTimes.end());
    const double median = shownTimes[shownTimes.size() / 2];
    std::printf("%-40s %10lld bytes  %-14s dispatch %8.1f ms  shown %8.2f ms (best), %8.2f ms (mean), %8.2f ms (median)\n",
                QFileInfo(item.Path).fileName().toLocal8Bit().constData(),
                static_cast<long long>(QFileInfo(item.Path).size()),
                main.FormPreview->FrontPanel()->objectName().toLocal8Bit().constData(), best,
                bestPaint, total / Runs, median);
    if (stallMs >= 0)
      std::printf("%-40s longest time without serving an event %8.1f ms\n", "", stalls.Longest);
    if (!keyTimes.empty()) {
      std::sort(keyTimes.begin(), keyTimes.end());
      std::printf("%-40s a key %8.1f ms (longest), %8.1f ms (median) of %zu\n", "", keyTimes.back(),
                  keyTimes[keyTimes.size() / 2], keyTimes.size());
    }
    if (whole) {
      std::sort(wholeTimes.begin(), wholeTimes.end());
      std::printf("%-40s whole answer in %8.1f ms (median)\n", "", wholeTimes[wholeTimes.size() / 2]);
    }
    std::fflush(stdout);
    if (hold > 0) {
      QElapsedTimer shown;
      shown.start();
      while (shown.elapsed() < hold) QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }
  if (std::getenv("SDX_BENCH_RUNS"))
    std::fprintf(stderr, "%s\n", main.EventLog->toPlainText().toLocal8Bit().constData());
  return 0;
}
