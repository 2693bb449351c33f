// The decoder program as the preview runs it: its limits, what happens when it hangs, spins,
// crashes, writes files or answers nonsense (stand-ins written by the tests), giving up on it,
// its deadline, and the real program over hostile metafiles, drawings of too many records and
// Photoshop pictures at the preview's size limits.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "app/decoders/picture/metafile.h"
#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/files/readfile.h"
#include "app/flows/pictures/layeredpicture.h"
#include "support/fixtures.h"
#include "tests/app/apptest.h"
#include "tests/app/decoderstandin.h"
#include "volume/host.h"

namespace {

// Counts the message pumps of a wait.
class TPumpCounter : public THostSink {
public:
  void ProcessMessages() override { ++Pumps; }
  int Pumps = 0;
};

class PictureDecoder : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Saved = DecoderSetup;
    SetPumpInterval(0);
    SetHost(&Counter);
  }
  void TearDown() override {
    SetHost(nullptr);
    SetPumpInterval(30);
    DecoderSetup = Saved;
  }

  void StandIn(const std::string& Body) {
    UseDecoderStandIn(Dir, QStringLiteral("stand-in-%1").arg(++StandIns), Body);
  }

  // Starts a run of the decoder program over Bytes; Result, Picture and Why get its answer.
  std::unique_ptr<TDecoderRun> Start(const std::string& Decoder, const std::vector<uint8_t>& Bytes,
                                     const TDecoderLimits& Limits) {
    Result.reset();
    Picture = TRasterPicture();
    Why.clear();
    return std::make_unique<TDecoderRun>(
        Decoder, Bytes.data(), static_cast<int64_t>(Bytes.size()), Limits,
        [this](TDecodeResult R, TRasterPicture& P, const std::string& W) {
          Result = R;
          Picture = std::move(P);
          Why = W;
        });
  }

  // Runs the decoder program over Bytes and serves the event loop until its answer is in.
  TDecodeResult Decode(const std::string& Decoder, const std::vector<uint8_t>& Bytes,
                       const TDecoderLimits& Limits) {
    const auto run = Start(Decoder, Bytes, Limits);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Result.has_value(); }, 600000));
    EXPECT_FALSE(run->Running());
    return Result.value_or(TDecodeResult::Failed);
  }

  std::string Path(const char* Name) const { return Dir.filePath(QString::fromLatin1(Name)).toStdString(); }

  QTemporaryDir Dir;
  TDecoderSetup Saved;
  TPumpCounter Counter;
  int StandIns = 0;
  std::optional<TDecodeResult> Result;
  TRasterPicture Picture;
  std::string Why;
};

TEST_F(PictureDecoder, TheProgramGetsTheDecoderTheBytesAndItsLimits) {
  // What the stand-in reports: its argument, the bytes it read, its processor-time, address
  // space, core and file-size limits, and the threads ImageMagick may use.
  StandIn(R"sh(printf 'SDXF%s %s %s %s %s %s %s' "$1" "$(wc -c)" "$(ulimit -t)" "$(ulimit -v)" \
    "$(ulimit -c)" "$(ulimit -f)" "$OMP_NUM_THREADS")sh");
  TDecoderLimits limits;
  limits.CpuSeconds = 3;
  limits.MemoryBytes = int64_t{300} << 20;
  // The largest file the preview reads goes over the pipe whole.
  const std::vector<uint8_t> bytes(static_cast<size_t>(MaxMemoryRead), 0x5A);
  ASSERT_EQ(Decode("PSD", bytes, limits), TDecodeResult::Failed);
  const std::string space = DecoderAddressSpaceLimited ? "307200" : "unlimited";
  EXPECT_EQ(Why, "PSD 41943040 3 " + space + " 0 0 1");
  // The run is driven by the event loop: it never pumps the window's messages itself.
  EXPECT_EQ(Counter.Pumps, 0);
  // The limits each decoder gets.
  EXPECT_EQ(DecoderLimitsOf("WMF").MemoryBytes, DecoderSetup.DrawingMemory);
  EXPECT_EQ(DecoderLimitsOf("PSD").MemoryBytes, DecoderSetup.PhotoshopMemory);
  EXPECT_EQ(DecoderLimitsOf("WMF").DeadlineMs, DecoderSetup.DeadlineMs);
}

TEST_F(PictureDecoder, AProgramThatMisbehavesEndsAsAFailureWithItsReason) {
  struct TCase {
    const char* Body;
    int CpuSeconds, DeadlineMs;
    const char* Why;
  };
  const TCase cases[] = {
      {"exec sleep 60", 5, 500, "the picture decoder took longer than 0.5 seconds"},
      {"cat > /dev/null; while :; do :; done", 1, 30000,
       "the picture decoder used more than 1 seconds of processor time"},
      {"kill -SEGV $$", 5, 30000, "the picture decoder crashed (signal 11)"},
      // Ended from outside (by a user, or by the system short of memory): no limit of its own.
      {"kill -KILL $$", 5, 30000, "the picture decoder was killed from outside (signal 9)"},
      {"kill -TERM $$", 5, 30000, "the picture decoder was ended from outside (signal 15)"},
      {"kill -XCPU $$", 5, 30000, "the picture decoder used more than 5 seconds of processor time"},
      {"exit 0", 5, 30000, "the picture decoder's answer cannot be read"},
      {"printf 'SDXP'; head -c 100 /dev/zero", 5, 30000, "the picture decoder's answer cannot be read"},
      // 5000 pixels a side is larger than any picture the program hands back.
      {R"(printf 'SDXP\210\023\000\000\001\000\000\000'; head -c 20000 /dev/zero)", 5, 30000,
       "the picture decoder's answer cannot be read"},
      // More than the largest answer: the program is stopped as soon as that is clear.
      {"head -c 70000000 /dev/zero", 5, 30000, "the picture decoder's answer cannot be read"},
      {"printf 'SDXF'", 5, 30000, "the picture cannot be decoded"},
  };
  for (const auto& c : cases) {
    StandIn(c.Body);
    TDecoderLimits limits;
    limits.CpuSeconds = c.CpuSeconds;
    limits.DeadlineMs = c.DeadlineMs;
    EXPECT_EQ(Decode("WMF", {1, 2, 3}, limits), TDecodeResult::Failed) << c.Body;
    EXPECT_EQ(Why, c.Why) << c.Body;
    EXPECT_TRUE(Picture.Rgba.empty()) << c.Body;
  }
  // A program that ends without reading what it was given: the rest is not written (and the
  // closed pipe does not end this program).
  StandIn("exit 0");
  EXPECT_EQ(Decode("WMF", std::vector<uint8_t>(static_cast<size_t>(MaxMemoryRead), 1), TDecoderLimits()),
            TDecodeResult::Failed);
  EXPECT_EQ(Why, "the picture decoder's answer cannot be read");
  DecoderSetup.Program = Dir.filePath(QStringLiteral("missing"));
  EXPECT_EQ(Decode("WMF", {1}, TDecoderLimits()), TDecodeResult::Failed);
  EXPECT_EQ(Why, "the picture decoder " + Path("missing") + " cannot be started");
}

TEST_F(PictureDecoder, TheProcessorTimeLimitEndsTheProgramWhateverThisProgramDoesWithItsSignal) {
  // This program ignoring or blocking SIGXCPU (which a program it starts would inherit) does not
  // keep the limit from ending the decoder by that signal, which then says so: without its
  // default action the decoder would run on to SIGKILL a second later.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXCPU, &ignore, &before), 0);
  sigset_t blocked, mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGXCPU);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &mask), 0);
  StandIn("cat > /dev/null; while :; do :; done");
  TDecoderLimits limits;
  limits.CpuSeconds = 1;
  limits.DeadlineMs = 30000;
  EXPECT_EQ(Decode("WMF", {1, 2, 3}, limits), TDecodeResult::Failed);
  EXPECT_EQ(Why, "the picture decoder used more than 1 seconds of processor time");
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGXCPU, &before, nullptr);
}

TEST_F(PictureDecoder, TheProgramWritesNoFile) {
  // A write to a file fails (it does not end the program); the file stays empty.
  StandIn("cat > /dev/null; if printf data > '" + Path("written") +
          "'; then printf SDXFwritten; else printf SDXFrefused; fi");
  EXPECT_EQ(Decode("PSD", {1, 2}, TDecoderLimits()), TDecodeResult::Failed);
  EXPECT_EQ(Why, "refused");
  EXPECT_EQ(QFile(QString::fromStdString(Path("written"))).size(), 0);
}

TEST_F(PictureDecoder, AWellFormedAnswerIsThePicture) {
  // Two pixels: opaque red, half-transparent green.
  StandIn(R"(cat > /dev/null; printf 'SDXP\002\000\000\000\001\000\000\000\377\000\000\377\000\377\000\200')");
  ASSERT_EQ(Decode("PSD", {1}, TDecoderLimits()), TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Picture.Width, 2);
  EXPECT_EQ(Picture.Height, 1);
  EXPECT_EQ(Picture.Rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 128}));
}

TEST_F(PictureDecoder, AWholePictureIsTakenWithoutWaitingForTheProgramToEnd) {
  // The stand-in gives its whole answer and lingers (as a process tearing down a large picture
  // does): the picture is in at once, and the program is killed and reaped afterwards. One that
  // gives a picture cut short, or more than a picture, is waited for and refused.
  StandIn("cat > /dev/null; printf 'SDXP\\001\\000\\000\\000\\001\\000\\000\\000\\001\\002\\003\\004'; : > '" +
          Path("pid-") + "'$$; exec sleep 60");
  TDecoderLimits limits;
  limits.DeadlineMs = 60000;
  QElapsedTimer took;
  took.start();
  ASSERT_EQ(Decode("WMF", {1}, limits), TDecodeResult::Decoded) << Why;
  EXPECT_LT(took.elapsed(), 20000);
  EXPECT_EQ(Picture.Rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
  QDir dir(Dir.path());
  QStringList names;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(names = dir.entryList({QStringLiteral("pid-*")}, QDir::Files)).isEmpty(); }, 10000));
  const pid_t pid = names[0].mid(4).toInt();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid, 0) == -1 && errno == ESRCH; }, 10000));

  for (const char* answer : {R"(SDXP\002\000\000\000\001\000\000\000\001\002\003\004)",
                             R"(SDXP\001\000\000\000\001\000\000\000\001\002\003\004\005)"}) {
    StandIn(std::string("cat > /dev/null; printf '") + answer + "'; sleep 1");
    took.restart();
    EXPECT_EQ(Decode("WMF", {1}, limits), TDecodeResult::Failed) << answer;
    EXPECT_EQ(Why, "the picture decoder's answer cannot be read") << answer;
    EXPECT_GE(took.elapsed(), 900) << answer;
  }
}

TEST_F(PictureDecoder, GivingUpKillsTheProgram) {
  // The stand-in tells who it is by the name of an empty file (it cannot write into one).
  StandIn("cat > /dev/null; : > '" + Path("pid-") + "'$$; exec sleep 60");
  TDecoderLimits limits;
  limits.DeadlineMs = 60000;
  QDir dir(Dir.path());
  const auto started = [&] { return !dir.entryList({QStringLiteral("pid-*")}, QDir::Files).isEmpty(); };
  // The caller gives up once the program runs.
  auto run = Start("WMF", {1}, limits);
  ASSERT_TRUE(QTest::qWaitFor(started, 600000));
  EXPECT_TRUE(run->Running());
  run.reset();
  const QStringList names = dir.entryList({QStringLiteral("pid-*")}, QDir::Files);
  ASSERT_EQ(names.size(), 1);
  const pid_t pid = names[0].mid(4).toInt();
  ASSERT_GT(pid, 0);
  // Killed and reaped: no such process any more.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  // Nothing is answered for a run given up.
  QCoreApplication::processEvents();
  EXPECT_FALSE(Result.has_value());
}

TEST_F(PictureDecoder, TheDeadlineCountsTheProgramsOwnTime) {
  // The program answers at once, while other work keeps the event loop longer than the
  // deadline: its answer counts, it was not late.
  StandIn(R"(printf 'SDXP\001\000\000\000\001\000\000\000\001\002\003\004')");
  TDecoderLimits limits;
  limits.DeadlineMs = 300;
  QTimer::singleShot(0, [] { QThread::msleep(1500); });
  EXPECT_EQ(Decode("WMF", {1}, limits), TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Picture.Rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
  // Runs side by side each keep their own time and get their own answer: the one that hangs
  // fails at its deadline, the others are read when they answer.
  struct TRun {
    const char* Body;
    int DeadlineMs;
    std::optional<TDecodeResult> Result;
    std::vector<uint8_t> Rgba;
    std::string Why;
    std::unique_ptr<TDecoderRun> Run;
  };
  TRun runs[] = {
      {"exec sleep 60", 1000, {}, {}, {}, {}},
      {R"(printf 'SDXP\001\000\000\000\001\000\000\000\005\006\007\010')", 600000, {}, {}, {}, {}},
      {R"(sleep 1; printf 'SDXP\001\000\000\000\001\000\000\000\011\012\013\014')", 600000, {}, {}, {}, {}},
  };
  for (auto& r : runs) {
    StandIn(r.Body);
    limits.DeadlineMs = r.DeadlineMs;
    r.Run = std::make_unique<TDecoderRun>("WMF", nullptr, 0, limits,
                                          [&r](TDecodeResult R, TRasterPicture& P, const std::string& W) {
                                            r.Result = R;
                                            r.Rgba = P.Rgba;
                                            r.Why = W;
                                          });
  }
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return runs[0].Result.has_value() && runs[1].Result.has_value() && runs[2].Result.has_value();
  }, 600000));
  EXPECT_EQ(*runs[0].Result, TDecodeResult::Failed);
  EXPECT_EQ(runs[0].Why, "the picture decoder took longer than 1 seconds");
  EXPECT_EQ(*runs[1].Result, TDecodeResult::Decoded) << runs[1].Why;
  EXPECT_EQ(runs[1].Rgba, (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(*runs[2].Result, TDecodeResult::Decoded) << runs[2].Why;
  EXPECT_EQ(runs[2].Rgba, (std::vector<uint8_t>{9, 10, 11, 12}));
}

// An enhanced metafile of one MoveTo and Lines LineTo records.
std::vector<uint8_t> LinesEMF(int64_t Lines) {
  std::vector<uint8_t> b(static_cast<size_t>(108 + 16 + Lines * 16 + 20));
  uint8_t* p = b.data();
  auto put = [&p](uint32_t V) {
    p[0] = static_cast<uint8_t>(V); p[1] = static_cast<uint8_t>(V >> 8);
    p[2] = static_cast<uint8_t>(V >> 16); p[3] = static_cast<uint8_t>(V >> 24);
    p += 4;
  };
  put(1); put(108);                                    // header record
  put(0); put(0); put(1000); put(1000);                // bounds
  put(0); put(0); put(26458); put(26458);              // frame (0.01 mm)
  put(0x464D4520); put(0x10000);                       // " EMF", version
  put(static_cast<uint32_t>(b.size()));
  put(static_cast<uint32_t>(Lines + 3));
  put(1);                                              // handles, reserved
  put(0); put(0); put(0);                              // description, palette
  put(1024); put(768); put(320); put(240);             // device, millimetres
  put(0); put(0); put(0); put(320000); put(240000);
  put(27); put(16); put(10); put(10);                  // MoveToEx
  for (int64_t i = 0; i < Lines; ++i) {
    put(54); put(16);                                  // LineTo
    put(static_cast<uint32_t>(10 + i * 7 % 1000)); put(static_cast<uint32_t>(10 + i * 13 % 1000));
  }
  put(14); put(20); put(0); put(16); put(20);          // end of file
  return b;
}

// A placeable Windows metafile of one MoveTo and Lines LineTo records.
std::vector<uint8_t> LinesWMF(int64_t Lines) {
  std::vector<uint8_t> b(static_cast<size_t>(22 + 18 + 10 + Lines * 10 + 6));
  uint8_t* p = b.data();
  auto put16 = [&p](uint32_t V) {
    p[0] = static_cast<uint8_t>(V); p[1] = static_cast<uint8_t>(V >> 8);
    p += 2;
  };
  auto put32 = [&](uint32_t V) { put16(V & 0xFFFF); put16(V >> 16); };
  put32(0x9AC6CDD7); put16(0); put16(0); put16(0); put16(1000); put16(1000); put16(1440); put32(0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(b[i] | b[i + 1] << 8);
  put16(sum);
  put16(1); put16(9); put16(0x300);
  put32(static_cast<uint32_t>(9 + 5 + Lines * 5 + 3)); put16(0); put32(5); put16(0);
  put32(5); put16(0x0214); put16(10); put16(10);      // MoveTo
  for (int64_t i = 0; i < Lines; ++i) {
    put32(5); put16(0x0213);                          // LineTo
    put16(static_cast<uint32_t>(10 + i * 13 % 1000)); put16(static_cast<uint32_t>(10 + i * 7 % 1000));
  }
  put32(3); put16(0);                                 // end of file
  return b;
}

std::vector<uint8_t> Fixture(const char* Name) { return FixtureBytes(Name); }

// The colour of a pixel as 0xRRGGBB.
uint32_t RGB(const TRasterPicture& P, int X, int Y) {
  const uint8_t* p = P.Rgba.data() + (static_cast<size_t>(Y) * P.Width + X) * 4;
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

TEST_F(PictureDecoder, TheRealProgramRefusesHostileMetafilesQuicklyWithTheirReason) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    const char* Why;
  };
  const std::string tooMany = "the drawing has more than " + std::to_string(MaxMetafileRecords) + " records";
  const TCase cases[] = {
      {"c45d", Fixture("hostile-previews/wmf-bmp-hang-c45d.wmf"), "a bitmap in the drawing is damaged"},
      {"55d9", Fixture("hostile-previews/wmf-bmp-hang-55d9.wmf"), "a bitmap in the drawing is damaged"},
      {"desc", Fixture("hostile-previews/emf-hdr-desc-overread.emf"), "the EMF records cannot be read"},
      {"emf+", Fixture("hostile-previews/emfplus-cmnhdr-overread.emf"),
       "an EMF+ record runs past its comment record"},
      {"emf lines", LinesEMF(MaxMetafileRecords), tooMany.c_str()},
      {"wmf lines", LinesWMF(MaxMetafileRecords), tooMany.c_str()},
      // What the issue saw: a million lines (16 MB) and two million (20 MB).
      {"emf million", LinesEMF(1000000), tooMany.c_str()},
      {"wmf two million", LinesWMF(2000000), tooMany.c_str()},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.Bytes.empty()) << c.Name;
    EXPECT_EQ(Decode("WMF", c.Bytes, DecoderLimitsOf("WMF")), TDecodeResult::Failed) << c.Name;
    EXPECT_EQ(Why, c.Why) << c.Name;
  }
}

TEST_F(PictureDecoder, TheRealProgramDrawsMetafilesWithBitmapsAndEMFPlusRecords) {
  // A drawing with a 16 x 12 bitmap, red on the left and green on the right, over most of it:
  // inkscape's WMF (its bitmap record passes; libwmf's SVG writer leaves its picture out),
  // inkscape's EMF and LibreOffice's EMF with EMF+ records (both show the bitmap). A drawing of
  // a few thousand lines is drawn too, and a WMF whose header claims a record of 4 GiB (the
  // library would size its record buffer by it).
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Bitmap;
  };
  auto claims = Fixture("preview/wmf-bitmap-inkscape.wmf");
  for (int i = 0; i < 4; ++i) claims[22 + 12 + i] = i == 3 ? 0x7F : 0xFF;
  const TCase cases[] = {
      {"wmf", Fixture("preview/wmf-bitmap-inkscape.wmf"), false},
      {"largest record", claims, false},
      {"emf", Fixture("preview/emf-bitmap-inkscape.emf"), true},
      {"emf+", Fixture("preview/emfplus-lo.emf"), true},
      {"lines", LinesEMF(3000), false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Decode("WMF", c.Bytes, DecoderLimitsOf("WMF")), TDecodeResult::Decoded) << c.Name << ": " << Why;
    EXPECT_EQ(std::max(Picture.Width, Picture.Height), 1024) << c.Name;
    if (!c.Bitmap) continue;
    EXPECT_EQ(RGB(Picture, Picture.Width * 3 / 10, Picture.Height / 2), 0xC02040u) << c.Name;
    EXPECT_EQ(RGB(Picture, Picture.Width * 7 / 10, Picture.Height / 2), 0x20C040u) << c.Name;
  }
}

TEST_F(PictureDecoder, TheRealProgramDrawsMetafilesWhenThreadsOfTheDefaultSizeCannotStart) {
  // Under its address-space limit the program was refused a thread now and then (a thread of
  // the default size reserves the stack limit's worth), and the drawing then waited for it
  // until the deadline. A stack limit of 1 GiB makes every thread of the default size larger
  // than the address-space limit.
  if (!DecoderAddressSpaceLimited) GTEST_SKIP() << "the address space is not limited";
  StandIn("ulimit -s 1048576 && exec '" + DecoderProgram("WMF").toStdString() + "' \"$@\"");
  TDecoderLimits limits = DecoderLimitsOf("WMF");
  limits.CpuSeconds = 60;
  limits.DeadlineMs = 60000;
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"wmf", Fixture("preview/wmf-bitmap-inkscape.wmf")},
      {"emf", Fixture("preview/emf-bitmap-inkscape.emf")},
      {"emf+", Fixture("preview/emfplus-lo.emf")},
      {"lines", LinesEMF(3000)},
  };
  for (const auto& [name, bytes] : cases) {
    ASSERT_EQ(Decode("WMF", bytes, limits), TDecodeResult::Decoded) << name << ": " << Why;
    EXPECT_EQ(std::max(Picture.Width, Picture.Height), 1024) << name;
  }
}

TEST_F(PictureDecoder, PhotoshopPicturesAtThePreviewsLimitsAreScaledDownToTheLargestAnswer) {
  // ImageMagick wrote both (its Debian policy alone refuses them: 16,000 pixels a side, 256 MiB).
  // They decode within the program's memory limit; time is not what this is about (a loaded or
  // sanitized build may take long), so the time limits are wide.
  TDecoderLimits limits = DecoderLimitsOf("PSD");
  limits.CpuSeconds = 60;
  limits.DeadlineMs = 120000;
  ASSERT_EQ(Decode("PSD", Fixture("preview/psd-8192.psd"), limits),
            TDecodeResult::Decoded) << Why;
  ASSERT_EQ(Picture.Width, 4096);
  ASSERT_EQ(Picture.Height, 4096);
  EXPECT_EQ(RGB(Picture, 100, 100), 0x2040C0u);     // the blue top-left quarter
  EXPECT_EQ(RGB(Picture, 2047, 2047), 0x2040C0u);
  EXPECT_EQ(RGB(Picture, 2048, 2048), 0xE08020u);   // orange elsewhere
  EXPECT_EQ(RGB(Picture, 4000, 100), 0xE08020u);
  ASSERT_EQ(Decode("PSD", Fixture("preview/psd-30000x2236.psd"), limits),
            TDecodeResult::Decoded) << Why;
  ASSERT_EQ(Picture.Width, 4096);
  ASSERT_EQ(Picture.Height, 2236 * 4096 / 30000);
  EXPECT_EQ(RGB(Picture, 1000, 100), 0xC020A0u);    // the magenta left third
  EXPECT_EQ(RGB(Picture, 3000, 200), 0x20A040u);    // green elsewhere
  // One pixel more than the preview takes is refused before ImageMagick sees it.
  auto wide = Fixture("preview/psd-30000x2236.psd");
  wide[18] = 0;
  wide[19] = 0;
  wide[20] = 0x75;
  wide[21] = 0x31;  // 30001 pixels wide
  EXPECT_EQ(Decode("PSD", wide, limits), TDecodeResult::Failed);
  EXPECT_EQ(Why, "picture size out of bounds");
}

TEST_F(PictureDecoder, ImageMagicksReasonIsGivenWhenItFails) {
  // The composite's pixel data cut away.
  auto bytes = Fixture("pictures/psd-im-rle.psd");
  bytes.resize(bytes.size() / 2);
  EXPECT_EQ(Decode("PSD", bytes, DecoderLimitsOf("PSD")), TDecodeResult::Failed);
  EXPECT_EQ(Why.rfind("the composite image cannot be read: ", 0), 0u) << Why;
  EXPECT_GT(Why.size(), std::strlen("the composite image cannot be read: ")) << Why;
}

}  // namespace
