// An HTML page is read and laid out by the page layout program before the window lays it out:
// as the viewer would (same reader and layout, font and wrapping), at the narrowest width the
// window gives it, each step timed in processor time and the memory followed; a step that
// would never end is stopped by the program itself with its reason. The request and the answer
// come back as they were written, and a large page's first screen comes before the answer.
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/decoders/page/layoutwatch.h"
#include "app/decoders/page/pagecheck.h"
#include "app/flows/decoding/decoderstandby.h"
#include "app/flows/decoding/pagelayout.h"
#include "app/flows/preview/htmltext.h"
#include "app/flows/preview/htmlbounds.h"
#include "support/fixtures.h"
#include "tests/app/apptest.h"

namespace {

::testing::Environment* const QtEnv = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

QString FixtureText(const std::string& Name) {
  const auto bytes = FixtureBytes(Name);
  return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A page of plain paragraphs, Chars characters or more of text.
QString Paragraphs(int Chars) {
  QString page = "<html><head><title>T</title></head><body>";
  for (int i = 0; page.size() < Chars; ++i)
    page += "<p>Paragraph " + QString::number(i) + " of some ordinary text, <b>bold</b> and <i>not</i>.</p>";
  return page + "</body></html>";
}

TPageRequest Request(const QString& Html, bool Picture = false) {
  TPageRequest request;
  request.Html = Html;
  request.Font = QGuiApplication::font().toString();
  request.CheckWidth = 140;
  request.ViewHeight = 300;
  if (Picture) {
    request.PictureWidth = 400;
    request.PictureHeight = 300;
  }
  return request;
}

// Pixels of Picture that are not white.
int Inked(const TRasterPicture& Picture) {
  int inked = 0;
  for (size_t i = 0; i + 3 < Picture.Rgba.size(); i += 4)
    if (Picture.Rgba[i] != 255 || Picture.Rgba[i + 1] != 255 || Picture.Rgba[i + 2] != 255) ++inked;
  return inked;
}

}  // namespace

TEST(PageLayout, TheRequestAndTheAnswerAreReadBackAsWritten) {
  TPageRequest request = Request("<p>日本語 &amp; text</p>", true);
  request.Font = "Noto Sans CJK JP,11,-1,5,400,0,0,0,0,0,0,0,0,0,0,1";
  request.Dpi = 120;
  request.WrapMode = 3;
  request.PictureScale = 200;
  request.LinkColour = 0xFF112233;
  const std::vector<uint8_t> bytes = PageRequestBytes(request);
  TPageRequest back;
  std::string why;
  ASSERT_TRUE(ReadPageRequest(bytes.data(), static_cast<int64_t>(bytes.size()), back, why)) << why;
  EXPECT_EQ(back.Html, request.Html);
  EXPECT_EQ(back.Font, request.Font);
  request.WideWidth = 2400;
  EXPECT_EQ(std::tie(back.CheckWidth, back.ViewHeight, back.PictureWidth, back.PictureHeight, back.PictureScale,
                     back.Dpi, back.WrapMode, back.TextColour, back.BaseColour, back.LinkColour),
            std::tie(request.CheckWidth, request.ViewHeight, request.PictureWidth, request.PictureHeight,
                     request.PictureScale, request.Dpi, request.WrapMode, request.TextColour, request.BaseColour,
                     request.LinkColour));
  {
    const std::vector<uint8_t> wide = PageRequestBytes(request);
    ASSERT_TRUE(ReadPageRequest(wide.data(), static_cast<int64_t>(wide.size()), back, why)) << why;
    EXPECT_EQ(back.WideWidth, 2400);
    EXPECT_EQ(back.Html, request.Html);
  }
  // What is no request, or asks for what the answer cannot hold, is refused.
  struct TCase { const char* What; std::function<void(std::vector<uint8_t>&)> Change; };
  const TCase cases[] = {
      {"cut in its head", [](std::vector<uint8_t>& B) { B.resize(20); }},
      {"another mark", [](std::vector<uint8_t>& B) { B[3] = 'X'; }},
      {"no width", [](std::vector<uint8_t>& B) { B[4] = B[5] = 0; }},
      {"a picture too large", [](std::vector<uint8_t>& B) { B[14] = 0x40; }},
      {"half a character", [](std::vector<uint8_t>& B) { B.pop_back(); }},
      {"a wide width past the pictures' range", [](std::vector<uint8_t>& B) { B[46] = 0x40; }},
      {"a font past the end", [](std::vector<uint8_t>& B) { B[48] = B[49] = 0xFF; }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> changed = bytes;
    c.Change(changed);
    EXPECT_FALSE(ReadPageRequest(changed.data(), static_cast<int64_t>(changed.size()), back, why)) << c.What;
  }
  TPageLayout layout{12, 34, 56, 7, 89};
  std::vector<uint8_t> answer = PageLayoutAnswer(layout);
  EXPECT_EQ(PageLayoutAnswerSize(answer), static_cast<int64_t>(answer.size()));
  TPageLayout read;
  ASSERT_TRUE(ReadPageLayoutAnswer(answer, read));
  EXPECT_EQ(std::tie(read.ReadMs, read.FirstMs, read.LongestStepMs, read.Steps, read.MemoryMiB),
            std::tie(layout.ReadMs, layout.FirstMs, layout.LongestStepMs, layout.Steps, layout.MemoryMiB));
  answer.push_back(0);
  EXPECT_FALSE(ReadPageLayoutAnswer(answer, read));
  // Nothing, or its mark alone, is no answer.
  EXPECT_FALSE(ReadPageLayoutAnswer({}, read));
  EXPECT_FALSE(ReadPageLayoutAnswer({'S', 'D', 'X', 'L'}, read));
}

// Read and laid out here, with a watch that only times (the program's watch also ends a step
// that never returns): an ordinary page passes with its figures and, when asked, its first
// screen; a page past a limit is refused with the reason.
TEST(PageLayout, APageIsLaidOutAsTheViewerWouldOrRefusedWithItsReason) {
  PreparePageLayout();
  {
    TLayoutWatch watch(MaxPageStepMs * 20, MaxPageMemory);
    TPageLayout layout;
    std::string why;
    std::optional<TRasterPicture> screen;
    const QString page = Paragraphs(300000);
    ASSERT_TRUE(LayOutPage(Request(page, true), watch, [&](const TRasterPicture& P) { screen = P; }, layout, why)) << why;
    EXPECT_GE(layout.Steps, 2);
    EXPECT_GE(layout.LongestStepMs, layout.FirstMs);
    ASSERT_TRUE(screen.has_value());
    EXPECT_EQ(screen->Width, 400);
    EXPECT_EQ(screen->Height, 300);
    EXPECT_GT(Inked(*screen), 1000);
    // No first screen unless it is asked for.
    screen.reset();
    ASSERT_TRUE(LayOutPage(Request("<p>small</p>"), watch, [&](const TRasterPicture& P) { screen = P; }, layout, why));
    EXPECT_FALSE(screen.has_value());
  }
  struct TCase { const char* What; QString Page; int StepMs; int64_t Memory; std::string Why; };
  const TCase cases[] = {
      {"tables nested past the bound", QString("<table><tr><td>").repeated(MaxHTMLTableDepth + 1) + "deep", 60000,
       MaxPageMemory, "its tables are nested deeper than 8"},
      {"a list read past its time", "<ol>" + QString("<li>x").repeated(4000) + "</ol>", 20, MaxPageMemory,
       "reading the page takes more than 0.02 seconds of processor time"},
      {"a page past its memory", Paragraphs(2000000), 600000, int64_t{4} << 20,
       "the page takes more than 4 MB to lay out"},
  };
  for (const auto& c : cases) {
    TLayoutWatch watch(c.StepMs, c.Memory);
    TPageLayout layout;
    std::string why;
    EXPECT_FALSE(LayOutPage(Request(c.Page), watch, {}, layout, why)) << c.What;
    EXPECT_EQ(why, c.Why) << c.What;
  }
}

class PageLayoutProgram : public ::testing::Test {
protected:
  void SetUp() override {
    Saved = DecoderSetup;
    DecoderSetup.DeadlineMs = TestDeadlineMs;
  }
  void TearDown() override {
    DecoderSetup = Saved;
    EndDecoderStandbys();
  }
  // Lays Request out with the program, serving the event loop until its answer is in.
  TDecodeResult Run(const TPageRequest& Request) {
    Result.reset();
    Why.clear();
    Screens.clear();
    Parts.clear();
    Layout = std::make_shared<TPageLayout>();
    auto run = StartPageLayout(
        Request, Layout,
        [&](TRasterPicture& P) {
          Screens.push_back(P);
          Parts.push_back("first screen");
        },
        [&](TDecodeResult R, const std::string& W) {
          Result = R;
          Why = W;
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return Result.has_value(); }, 60000));
    return Result.value_or(TDecodeResult::Failed);
  }
  TDecoderSetup Saved;
  std::optional<TDecodeResult> Result;
  std::string Why;
  std::vector<TRasterPicture> Screens;
  std::vector<std::string> Parts;
  std::shared_ptr<TPageLayout> Layout;
};

// The program itself ends a step that does not end (Qt's layout never returns from it) or a
// page it cannot read in time, with the reason, long before the run's deadline; on standby or
// started for the page alike. (On a machine too busy to give the program its processor time, the
// run's deadline may come first: the refusal then gives that reason.)
TEST_F(PageLayoutProgram, StopsAStepThatWouldNotEndWithItsReason) {
  struct TCase { const char* What; QString Page; std::string Why; };
  const TCase cases[] = {
      {"margins past the layout's range", FixtureText("hostile-previews/page-margins-30m-px.html"),
       "a step of the page's layout takes more than 1 second of processor time"},
      {"pictures' room", QString("<img width=30000 height=30000>").repeated(1000),
       "a step of the page's layout takes more than 1 second of processor time"},
      {"a list that costs the square of its items", "<ol>" + QString("<li>x").repeated(20000) + "</ol>",
       "reading the page takes more than 1 second of processor time"},
  };
  for (const bool standby : {false, true}) {
    DecoderSetup.Standby = standby;
    for (const auto& c : cases) {
      std::string bounded;
      EXPECT_EQ(Run(Request(BoundedHTML(c.Page, bounded))), TDecodeResult::Failed) << c.What;
      EXPECT_TRUE(RefusedFor(Why, c.Why)) << c.What << ": " << Why;
    }
  }
}

// A large page's first screen comes first, drawn at the width asked for (a long page's from its
// beginning alone), then the page's figures.
TEST_F(PageLayoutProgram, ALargePagesFirstScreenComesBeforeItIsLaidOutWhole) {
  for (const int chars : {100000, 400000}) {
    ASSERT_EQ(Run(Request(Paragraphs(chars), true)), TDecodeResult::Decoded) << Why;
    EXPECT_EQ(Parts, (std::vector<std::string>{"first screen"})) << chars;
  }
  ASSERT_EQ(Screens.size(), 1u);
  EXPECT_EQ(Screens[0].Width, 400);
  EXPECT_EQ(Screens[0].Height, 300);
  EXPECT_GT(Inked(Screens[0]), 1000);
  EXPECT_GE(Layout->Steps, 2);
  EXPECT_LE(Layout->LongestStepMs, MaxPageStepMs);
  // Without a first screen asked for, none comes.
  ASSERT_EQ(Run(Request(Paragraphs(1000))), TDecodeResult::Decoded) << Why;
  EXPECT_TRUE(Parts.empty());
  // A page that cannot be read in time gives the first screen of its ordinary beginning.
  const QString page = Paragraphs(150000) + "<ol>" + QString("<li>x").repeated(40000) + "</ol>";
  std::string bounded;
  EXPECT_EQ(Run(Request(BoundedHTML(page, bounded), true)), TDecodeResult::Failed);
  EXPECT_EQ(Parts, std::vector<std::string>{"first screen"});
  EXPECT_TRUE(RefusedFor(Why, "reading the page takes more than 1 second of processor time")) << Why;
}

// A page is laid out whole at the window's width as well as at the narrowest, when the window is
// wider: the same steps again; at one width alone when it is not.
TEST_F(PageLayoutProgram, APageIsLaidOutWholeAtTheWindowsWidthAndAtTheNarrowest) {
  TPageRequest request = Request(Paragraphs(400000));
  ASSERT_EQ(Run(request), TDecodeResult::Decoded) << Why;
  const int32_t steps = Layout->Steps;
  EXPECT_GE(steps, 2);
  request.WideWidth = 2400;
  ASSERT_EQ(Run(request), TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Layout->Steps, 2 * steps);
  request.WideWidth = request.CheckWidth;
  ASSERT_EQ(Run(request), TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Layout->Steps, steps);
}

TEST(PageText, APageIsReadAsItsTextWithoutQt) {
  struct TCase { QString Html; QString Text; QString Title; };
  const TCase cases[] = {
      {"<html><head><title>A &amp; B</title><style>p{x}</style></head><body><p>one</p><p>two</p></body></html>",
       "one\ntwo", "A & B"},
      {"a<br>b<br><br>c", "a\nb\n\nc", ""},
      {"<table><tr><td>1</td><td>2</td></tr><tr><th>3</th><td>4</td></tr></table>", "1\t2\n3\t4", ""},
      {"<ul><li>x</li><li>y</li></ul>after", "x\ny\nafter", ""},
      {"<p>  lots   of\n\n spaces </p>", "lots of spaces", ""},
      {"<pre>  kept\n  lines</pre>", "  kept\n  lines", ""},
      {"&lt;&gt;&quot;&#65;&#x42;&nbsp;&unknown; &", "<>\"AB\u00A0&unknown; &", ""},
      {"<!-- hidden --><script>var x = '<p>';</script>shown", "shown", ""},
      {"<p title='a > b'>quoted</p>", "quoted", ""},
      {"1 < 2 and <3", "1 < 2 and <3", ""},
      // A quote left open ends at the tag's first '>'.
      {"<p title=\"open>never closed", "never closed", ""},
  };
  for (const auto& c : cases) {
    QString title;
    EXPECT_EQ(HTMLPageText(c.Html, &title), c.Text) << c.Html.toStdString();
    EXPECT_EQ(title, c.Title) << c.Html.toStdString();
  }
}
