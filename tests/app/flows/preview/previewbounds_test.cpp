// What the in-process previews hand to Qt's text layout, its picture readers and the
// spreadsheet library is bounded first: long lines broken, HTML nesting and runs of text cut
// down, JPEG scans counted, PNG pixel data read no further than the picture, workbooks whose
// claimed cells or dates cost too much refused; ordinary inputs come through as they were.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <cstring>
#include <functional>

#include <zlib.h>

#include "tests/app/apptest.h"
#include "tests/app/picturewriter.h"
#include "app/flows/pictures/layeredpicture.h"
#include "app/flows/pictures/pngpicture.h"
#include "app/flows/preview/htmlbounds.h"
#include "app/flows/preview/previewbounds.h"
#include "app/flows/decoding/xlsbounds.h"
#include "platform/bytes.h"
#include "support/fixtures.h"
#include "support/htmlshape.h"

namespace {

::testing::Environment* const QtEnv = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

QByteArray Fixture(const std::string& Name) {
  const auto bytes = FixtureBytes(Name);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

qsizetype LongestLine(const QString& Text) {
  qsizetype longest = 0;
  for (const QString& line : Text.split(QLatin1Char('\n'))) longest = std::max(longest, line.size());
  return longest;
}

// How deep the laid-out document nests its frames (tables are frames), and its longest block.
int FrameDepth(QTextFrame* Frame) {
  int deepest = 0;
  for (QTextFrame* child : Frame->childFrames()) deepest = std::max(deepest, FrameDepth(child));
  return deepest + 1;
}

int Count(const QString& Text, const QString& Part) { return static_cast<int>(Text.count(Part)); }

}  // namespace

TEST(PreviewBounds, LongLinesAreBrokenAndShortOnesKept) {
  struct TCase { QString Text; bool Broken; qsizetype Chars; };
  const QString pair = QString::fromUtf16(u"\U0001F600");
  const TCase cases[] = {
      {QStringLiteral("short\nlines\n"), false, 12},
      {QString(MaxShownLineChars, QLatin1Char('a')), false, MaxShownLineChars},
      {QString(MaxShownLineChars + 1, QLatin1Char('a')), true, MaxShownLineChars + 1},
      {QString(3 * MaxShownLineChars, QLatin1Char('b')) + "\nend", true, 3 * MaxShownLineChars + 4},
      // A surrogate pair that straddles the bound stays whole.
      {QString(MaxShownLineChars - 1, QLatin1Char('c')) + pair + "d", true, MaxShownLineChars + 2},
  };
  for (const auto& c : cases) {
    QString text = c.Text;
    EXPECT_EQ(BreakLongLines(text), c.Broken) << c.Text.size();
    EXPECT_LE(LongestLine(text), MaxShownLineChars) << c.Text.size();
    QString joined = text;
    if (c.Broken) joined.remove(QLatin1Char('\n'));
    QString original = c.Text;
    if (c.Broken) original.remove(QLatin1Char('\n'));
    EXPECT_EQ(joined, original) << "no character is lost";
    if (!c.Broken) {
      EXPECT_EQ(text, c.Text);
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i].isHighSurrogate()) {
        EXPECT_TRUE(i + 1 < text.size() && text[i + 1].isLowSurrogate());
      }
    }
  }
  // A text file of one line of a mebibyte, as the sweep finds them.
  QString line = QString::fromLatin1(Fixture("hostile-previews/text-line-1m.txt"));
  EXPECT_TRUE(BreakLongLines(line));
  EXPECT_EQ(LongestLine(line), MaxShownLineChars);
}

TEST(PreviewBounds, DeepHTMLIsLaidOutAtABoundedDepth) {
  // The rows of the tables nested past the bound stand in the deepest table laid out, which
  // takes their first part only (the page ends in "..."); the text inside the divs stays.
  struct TCase { const char* Fixture; int MaxFrames; const char* Shown; };
  const TCase cases[] = {
      {"hostile-previews/html-tables-5000.html", MaxHTMLTableDepth + 1, "..."},
      {"hostile-previews/html-divs-100000.html", 2, "deep"},
  };
  for (const auto& c : cases) {
    std::string why;
    const QString html = BoundedHTML(QString::fromLatin1(Fixture(c.Fixture)), why);
    EXPECT_FALSE(why.empty()) << c.Fixture;
    EXPECT_LE(Count(html, "<table"), MaxHTMLTableDepth) << c.Fixture;
    EXPECT_LE(Count(html, "<div"), MaxHTMLDepth) << c.Fixture;
    QTextDocument document;
    document.setHtml(html);
    EXPECT_LE(FrameDepth(document.rootFrame()), c.MaxFrames) << c.Fixture;
    EXPECT_TRUE(document.toPlainText().contains(c.Shown)) << c.Fixture;
  }
  // What stands inside nested tables is laid out again for each table around it: a long text
  // eight tables deep is cut, the same text in no table is not.
  const QString rows = QString("<p>row text</p>").repeated(5000);
  std::string nestedWhy, flatWhy;
  const QString nested = BoundedHTML(QString("<table><tr><td>").repeated(MaxHTMLTableDepth) + rows, nestedWhy);
  EXPECT_NE(nestedWhy.find("first part"), std::string::npos) << nestedWhy;
  EXPECT_LT(Count(nested, "<p>"), 2000);
  BoundedHTML(rows, flatWhy);
  EXPECT_TRUE(flatWhy.empty()) << flatWhy;
  // <b> nested 100,000 deep keeps its text at a bounded depth.
  std::string why;
  const QString bold = BoundedHTML(QString("<b>").repeated(100000) + "x", why);
  EXPECT_EQ(Count(bold, "<b>"), MaxHTMLDepth);
  EXPECT_NE(why.find("nested"), std::string::npos) << why;
}

TEST(PreviewBounds, HTMLIsWrittenOutSoThatTheLayoutNestsOnlyWhatWasCounted) {
  // Each shape, repeated, once went past the bounds: the layout read tags that the bounds had
  // taken for text or comments, elements it never closed, or cells inside tables it made up.
  struct TCase { const char* Shape; const char* Repeated; };
  const TCase cases[] = {
      {"a blank after '<'", "< table>< tr>< td>x"},
      {"a name spelt with references", "<t&#97;ble><t&#114;><t&#100;>x"},
      {"a tag inside a processing instruction", "<?<table><tr><td>x"},
      {"a tag inside a declaration", "<!x<table><tr><td>x"},
      {"an element that holds nothing, unknown to the layout", "<wbr>x"},
      {"a closed element the layout knows as a container", "<div/>x"},
      {"a cell outside every row", "<td><div>x"},
      {"a cell outside every row of a table", "<table><td>x"},
      {"quotes opened inside a value", "<a b=x\"y \"z><table><tr><td>"},
      {"a value that never ends", "<p title=\"<table>"},
      {"a tag cut short by the next", "<table<tr<td x"},
      // Elements that the layout moves up to the nearest open element that may hold them, out of
      // the cell they were written in: a cell after them is no longer in a row, and gets a table
      // of its own inside them.
      {"a caption inside a cell", "<table><tr><td><caption><td>x"},
      {"a table part inside a cell", "<table><tr><td><thead><td>x<tbody><td>y<tfoot><td>z"},
      {"a row inside a cell", "<table><tr><td><div><tr><td>x"},
      {"list terms inside a cell", "<dl><dt><table><tr><td><dt><td>x<dd><td>y"},
      // A table after another one directly in a table, outside its rows, is nested in it.
      {"tables side by side outside the rows", "<table><table><tr><td></table><table><tr><td>x"},
      // The lower case of 'İ' is 'i' and a combining dot, which is no character of a name.
      {"names whose lower case holds a mark", "<İx İd=1><table><tr><td>y</İX>"},
  };
  for (const auto& c : cases) {
    std::string why;
    const QString html = BoundedHTML("<html><body>" + QString::fromUtf8(c.Repeated).repeated(3000), why);
    const THTMLShape shape = ReadHTMLShape(html);
    EXPECT_EQ(shape.Fault, "") << c.Shape;
    EXPECT_LE(shape.Depth, MaxHTMLDepth) << c.Shape;
    EXPECT_LE(shape.TableDepth, MaxHTMLTableDepth) << c.Shape;
    QTextDocument document;
    document.setHtml(html);
    EXPECT_LE(FrameDepth(document.rootFrame()), MaxHTMLTableDepth + 1) << c.Shape;
  }
  // Style sheets whose rules would be tried on every element of a large page are left out; a
  // page's ordinary sheet stays.
  QString rules;
  for (int i = 0; i < 5000; ++i) rules += QStringLiteral("p.c%1{color:red}").arg(i);
  std::string why;
  const QString costly = BoundedHTML("<style>" + rules + "</style>" + QString("<p>x</p>").repeated(20000), why);
  EXPECT_NE(why.find("style sheets"), std::string::npos) << why;
  EXPECT_FALSE(costly.contains("p.c1{"));
  EXPECT_EQ(ReadHTMLShape(costly).Fault, "");
  const QString kept = BoundedHTML("<style>p{color:red}</style>" + QString("<p>x</p>").repeated(20000), why);
  EXPECT_TRUE(kept.contains("p{color:red}")) << why;
  // One rule of many long selectors that match every element but for their first part: each is
  // tried step by step up every element's parents.
  QStringList selectors;
  for (int i = 0; i < 2000; ++i) selectors << QStringLiteral("div.c%1 ").arg(i) + QString("div ").repeated(59) + "div";
  const QString chained = BoundedHTML("<style>" + selectors.join(',') + "{color:red}</style>" +
                                      QString("<div>").repeated(95) + "x", why);
  EXPECT_NE(why.find("style sheets"), std::string::npos) << why;
  EXPECT_FALSE(chained.contains("div.c1 "));
  // The same selectors whose last part names a class no element has cost one step each.
  selectors.clear();
  for (int i = 0; i < 2000; ++i) selectors << QString("div ").repeated(60) + QStringLiteral("div.c%1").arg(i);
  const QString unmatched = BoundedHTML("<style>" + selectors.join(',') + "{color:red}</style>" +
                                        QString("<div>").repeated(95) + "x", why);
  EXPECT_TRUE(unmatched.contains("div.c1,")) << why;
  // A class attribute after a value that ends in " class=" or " id=" is the element's all the
  // same: every div has each class the selectors end in, and they climb from each of them.
  selectors.clear();
  QStringList classes;
  for (int i = 0; i < 200; ++i) {
    selectors << QString("div ").repeated(100) + QStringLiteral("div.c%1").arg(i);
    classes << QStringLiteral("c%1").arg(i);
  }
  for (const char* before : {"", " title=' class='", " title=' id='"}) {
    BoundedHTML("<style>" + selectors.join(',') + "{color:red}</style>" +
                    QStringLiteral("<div%1 class=\"%2\">").arg(before, classes.join(' ')).repeated(95) + "x",
                why);
    EXPECT_NE(why.find("style sheets"), std::string::npos) << before;
  }
  // A dot inside an attribute selector or a pseudo-class's argument names no class the element
  // must have: those selectors climb from every div.
  for (const char* last : {"div[title=\".zz%1\"]", "div:not(.zz%1)"}) {
    selectors.clear();
    for (int i = 0; i < 2000; ++i) selectors << QStringLiteral("div.c%1 ").arg(i) + QString("div ").repeated(59) + QString(last).arg(i);
    BoundedHTML("<style>" + selectors.join(',') + "{color:red}</style>" + QString("<div title=\".zz1\">").repeated(95) + "x", why);
    EXPECT_NE(why.find("style sheets"), std::string::npos) << last;
  }
  // A page's ordinary sheet of a few hundred rules stays.
  QString sheet;
  for (int i = 0; i < 300; ++i) sheet += QStringLiteral("div.menu .c%1 > a:hover, #n%1 span { color: red }\n").arg(i);
  const QString page = BoundedHTML("<style>" + sheet + "</style>" +
                                   QString("<div class=\"menu\"><p><a class=\"c1\">x</a></p></div>").repeated(500), why);
  EXPECT_TRUE(page.contains("#n299 span")) << why;
}

TEST(PreviewBounds, HTMLValuesAndTextsTheLayoutReadsWholeAreBounded) {
  struct TCase { const char* Shape; QString Html; };
  const QString huge(2000000, QLatin1Char('q'));
  const TCase cases[] = {
      {"a title", "<title>" + huge + "</title><p>x"},
      {"a style sheet", "<style>" + huge + "</style><p>x"},
      {"a script", "<script>" + huge + "</script><p>x"},
      {"an attribute value", "<p title=\"" + huge + "\">x"},
      {"attribute values of quotes", "<p title='" + QString(1000000, QLatin1Char('"')) + "'>x"},
      {"many attribute values", QString("<i title=\"" + QString(4000, QLatin1Char('v')) + "\">x</i>").repeated(2000)},
  };
  for (const auto& c : cases) {
    std::string why;
    const QString html = BoundedHTML(c.Html, why);
    EXPECT_LT(html.size(), 2 * MaxHTMLTextChars) << c.Shape;
    EXPECT_FALSE(why.empty()) << c.Shape;
    EXPECT_EQ(ReadHTMLShape(html).Fault, "") << c.Shape;
  }
  // Cells that span more columns or rows than any page needs make no table of that size.
  std::string why;
  const QString spans = BoundedHTML("<table>" + QString("<tr><td colspan=100000000 rowspan=\"70000\">x").repeated(100) +
                                    "</table>", why);
  QTextDocument document;
  document.setHtml(spans);
  const auto* table = qobject_cast<QTextTable*>(document.rootFrame()->childFrames().value(0));
  ASSERT_NE(table, nullptr);
  EXPECT_LE(int64_t{table->rows()} * table->columns(), MaxHTMLTableCells);
  // A row of many cells and many rows of one make a full grid of both.
  const QString square = BoundedHTML("<table><tr>" + QString("<td>x").repeated(1000) +
                                     QString("<tr><td>y").repeated(1000) + "</table>", why);
  QTextDocument squared;
  squared.setHtml(square);
  const auto* grid = qobject_cast<QTextTable*>(squared.rootFrame()->childFrames().value(0));
  ASSERT_NE(grid, nullptr);
  EXPECT_LE(int64_t{grid->rows()} * grid->columns(), MaxHTMLTableCells);
  EXPECT_NE(why.find("cells"), std::string::npos) << why;
  // Spans whose grid would overflow any count are reckoned as past the bound.
  const QString overflowing = BoundedHTML("<table><tr><td rowspan=70000 colspan=1000000000000000>x</table>", why);
  EXPECT_FALSE(overflowing.contains("span")) << overflowing.toStdString();
  // Ordinary spans stay.
  const QString ordinary = BoundedHTML("<table><tr><td colspan=\"3\" rowspan=2>x</table>", why);
  EXPECT_TRUE(ordinary.contains("colspan=\"3\" rowspan=\"2\"")) << ordinary.toStdString();
}

TEST(PreviewBounds, OrdinaryHTMLComesThroughAsItWas) {
  const QString pages[] = {
      QStringLiteral("<html><head><title>T &amp; u</title><style>p > b { color: red }</style></head>"
                     "<body><h1>見出し</h1><p>one<p>two<br>three<table><tr><td>a<td>b<tr><td>c</table>"
                     "<ul><li>x<li>y</ul><a href=\"x.html?a=1&b=2\" title=\"a > b\">link</a>"
                     "<!-- <div><div> --><pre>l1\nl2</pre></body></html>"),
      QString::fromLatin1(Fixture("preview/remote.html")),
  };
  for (const QString& page : pages) {
    std::string why;
    const QString bounded = BoundedHTML(page, why);
    EXPECT_TRUE(why.empty()) << why;
    QTextDocument before, after;
    before.setHtml(page);
    after.setHtml(bounded);
    EXPECT_EQ(after.toPlainText(), before.toPlainText());
    EXPECT_EQ(after.metaInformation(QTextDocument::DocumentTitle), before.metaInformation(QTextDocument::DocumentTitle));
    EXPECT_EQ(FrameDepth(after.rootFrame()), FrameDepth(before.rootFrame()));
  }
}

TEST(PreviewBounds, LongRunsOfHTMLTextAreBrokenAndHugeDocumentsCut) {
  std::string why;
  const QString run = QString(100000, QLatin1Char('w'));
  const QString html = BoundedHTML("<p>" + run + "</p>", why);
  EXPECT_NE(why.find("broken"), std::string::npos) << why;
  QTextDocument document;
  document.setHtml(html);
  // Each line of the run is laid out as a line of its own.
  EXPECT_LE(LongestLine(document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'))), MaxShownLineChars);
  EXPECT_EQ(document.toPlainText().count(QLatin1Char('w')), run.size());
  // No line break inside a character reference.
  const QString references = BoundedHTML("<p>" + QString("&amp;").repeated(5000) + "</p>", why);
  EXPECT_FALSE(references.contains(QRegularExpression("&[a-z]*<br>")));
  // A '&' that starts no reference does not keep the run from being broken.
  QTextDocument unbroken;
  unbroken.setHtml(BoundedHTML("<p>&" + run + "</p>", why));
  EXPECT_LE(LongestLine(unbroken.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'))), MaxShownLineChars);
  // A run written in short pieces between inline elements is one run as laid out: it is broken
  // all the same. Preformatted text starts a run at each of its line ends, and gets no break.
  struct TCase { const char* What; QString Html; bool Broken; };
  const QString piece = QString(100, QLatin1Char('w'));
  const TCase cases[] = {
      {"pieces in bold", "<p>" + ("<b>" + piece + "</b>").repeated(1000) + "</p>", true},
      {"pieces between bold ones", "<p>" + (piece + "<b>x</b>").repeated(1000) + "</p>", true},
      {"preformatted lines", "<pre>" + (piece + "\n").repeated(1000) + "</pre>", false},
      {"preformatted lines in pieces", "<pre>" + (piece + "<b>" + piece + "\n</b>").repeated(500) + "</pre>", false},
  };
  for (const auto& c : cases) {
    const QString bounded = BoundedHTML(c.Html, why);
    EXPECT_EQ(bounded.contains(QLatin1String("<br>")), c.Broken) << c.What;
    QTextDocument pieces;
    pieces.setHtml(bounded);
    EXPECT_LE(LongestLine(pieces.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'))), MaxShownLineChars)
        << c.What;
  }
  // A document of more elements than are laid out shows its first ones.
  const QString many = BoundedHTML(QString("<i>x</i>").repeated(MaxHTMLElements + 10), why);
  EXPECT_NE(why.find("elements"), std::string::npos) << why;
  EXPECT_LE(Count(many, "<i>"), MaxHTMLElements);
}

// Every '&' opens a reference, and a ';' closes one: runs of them, or of references, are broken
// between references all the same (such a run went unbroken, and a line of 400,000 '&' took
// the layout about a minute).
TEST(PreviewBounds, RunsOfAmpersandsAndReferencesAreBrokenBetweenThem) {
  struct TCase { const char* What; QString Run; QChar Shown; qsizetype Count; };
  const TCase cases[] = {
      {"ampersands", QString(400000, QLatin1Char('&')), QLatin1Char('&'), 400000},
      {"references", QString("&lt;").repeated(100000), QLatin1Char('<'), 100000},
      {"numbered references", QString("&#65;").repeated(50000), QLatin1Char('A'), 50000},
      {"a reference after each ampersand", QString("&&amp;").repeated(40000), QLatin1Char('&'), 80000},
      {"ampersands between letters", QString("&x").repeated(100000), QLatin1Char('x'), 100000},
  };
  for (const auto& c : cases) {
    std::string why;
    const QString bounded = BoundedHTML("<p>" + c.Run + "</p>", why);
    EXPECT_NE(why.find("broken"), std::string::npos) << c.What << ": " << why;
    // No break inside a reference: between its letters, or before its ';'.
    EXPECT_FALSE(bounded.contains(QRegularExpression("&[a-zA-Z0-9#]*<br>[a-zA-Z0-9#;]"))) << c.What;
    QTextDocument document;
    document.setHtml(bounded);
    const QString text = document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
    EXPECT_LE(LongestLine(text), MaxShownLineChars) << c.What;
    EXPECT_EQ(text.count(c.Shown), c.Count) << c.What;
  }
}

// A JPEG picture is read in the window only when what its decoding costs goes with its pixels:
// one sequential Huffman-coded frame of 8-bit grey or colour, read in one scan, of the pixels the
// window decodes whole. Any other goes to the decoder program.
TEST(PreviewBounds, OnlyPlainJPEGPicturesAreReadInTheWindow) {
  const auto bytes = [](const char* Name) { return FixtureBytes(Name); };
  const std::vector<uint8_t> plain = WriteJPEG(64, 48, Quadrants(64, 48));
  // Plain's bytes with the segment of Marker changed where it lies (At: its first byte, 0xFF).
  const auto changed = [&](uint8_t Marker, const std::function<void(uint8_t* At)>& Change) {
    std::vector<uint8_t> b = plain;
    for (size_t i = 2; i + 1 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == Marker) {
        Change(&b[i]);
        return b;
      }
    ADD_FAILURE() << "no marker " << int(Marker);
    return b;
  };
  TJPEGOptions progressive, arithmetic, both, cmyk;
  progressive.Progressive = both.Progressive = true;
  arithmetic.Arithmetic = both.Arithmetic = true;
  cmyk.CMYK = true;
  const TRowPainter ink = [](int64_t, uint8_t* Row) { std::memset(Row, 40, 64 * 4); };
  const uint8_t scan[] = {0xFF, 0xDA};
  const std::vector<uint8_t> cut(plain.begin(), std::search(plain.begin(), plain.end(), std::begin(scan), std::end(scan)));
  struct TCase { const char* What; std::vector<uint8_t> Bytes; bool Plain; };
  const TCase cases[] = {
      {"baseline colour", plain, true},
      {"grey", bytes("pictures/jfif-im-grey.jpg"), true},
      {"with Exif", bytes("pictures/exif-mm.jpg"), true},
      {"extended sequential", changed(0xC0, [](uint8_t* F) { F[1] = 0xC1; }), true},
      {"progressive", WriteJPEG(64, 48, Quadrants(64, 48), progressive), false},
      {"arithmetic-coded", WriteJPEG(64, 48, Quadrants(64, 48), arithmetic), false},
      {"progressive and arithmetic-coded", WriteJPEG(64, 48, Quadrants(64, 48), both), false},
      {"CMYK", WriteJPEG(64, 48, ink, cmyk), false},
      {"12-bit", changed(0xC0, [](uint8_t* F) { F[4] = 12; }), false},
      {"lossless", changed(0xC0, [](uint8_t* F) { F[1] = 0xC3; }), false},
      {"larger than is decoded whole", changed(0xC0, [](uint8_t* F) { F[5] = 0x17, F[6] = 0x70, F[7] = F[8] = 0x1F; }),
       false},
      {"of a height set by a later line count", changed(0xC0, [](uint8_t* F) { F[5] = F[6] = 0; }), false},
      {"a first scan of one component of three", changed(0xDA, [](uint8_t* F) { F[4] = 1; }), false},
      {"cut before its scan", cut, false},
      {"no JPEG picture", bytes("pictures/png-im.png"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlainJPEG(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size())), c.Plain) << c.What;
}

TEST(PreviewBounds, AJPEGOfManyScansIsCutAfterTheScansThatAreDecoded) {
  QByteArray jpeg = Fixture("hostile-previews/jpeg-scans-3000.jpg");
  const int before = Count(QString::fromLatin1(jpeg.toHex()), "ffda");
  std::string why;
  ASSERT_TRUE(BoundJPEGScans(jpeg, why));
  EXPECT_FALSE(why.empty());
  // A 4000 x 4000 grey picture has 250,000 blocks: the scan work bound allows this many scans.
  const int64_t allowed = MaxJPEGScanBlocks / 250000;
  EXPECT_GT(before, allowed);
  const QByteArray cut = jpeg;
  int scans = 0;
  for (qsizetype at = 0; (at = cut.indexOf("\xff\xda", at)) >= 0; ++at) ++scans;
  EXPECT_EQ(scans, allowed);
  EXPECT_TRUE(cut.endsWith("\xff\xd9"));
  // The cut picture still decodes, and a second bounding leaves it as it is.
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::ReadOnly);
  EXPECT_FALSE(QImageReader(&buffer, "jpeg").read().isNull());
  EXPECT_FALSE(BoundJPEGScans(jpeg, why)) << why;
  // Stray bytes between segments are passed over as the decoder passes over them, and a marker
  // 00 is no segment: the scans after them are still counted.
  QByteArray strayed = Fixture("hostile-previews/jpeg-scans-3000.jpg");
  const qsizetype afterFirst = 4 + ((uint8_t(strayed[4]) << 8) | uint8_t(strayed[5]));
  strayed.insert(afterFirst, QByteArray("\x00\xff\x00stray", 8));
  // A comment whose length is below its own two bytes: the decoder reads on after them.
  strayed.insert(2, QByteArray("\xff\xfe\x00\x00", 4));
  ASSERT_TRUE(BoundJPEGScans(strayed, why));
  scans = 0;
  for (qsizetype at = 0; (at = strayed.indexOf("\xff\xda", at)) >= 0; ++at) ++scans;
  EXPECT_EQ(scans, allowed);
  // Ordinary JPEG pictures are left as they are.
  for (const char* name : {"pictures/jfif-cjpeg.jpg", "pictures/jfif-im-grey.jpg", "pictures/exif-mm.jpg"}) {
    QByteArray ordinary = Fixture(name);
    const QByteArray copy = ordinary;
    EXPECT_FALSE(BoundJPEGScans(ordinary, why)) << name;
    EXPECT_EQ(ordinary, copy) << name;
  }
  // A sequential picture whose first scan holds every component is read in that scan alone, so
  // the scans after it need no counting: the decoder ends at the second one, however many follow.
  QByteArray repeated = Fixture("pictures/jfif-cjpeg.jpg");
  const qsizetype scan = repeated.indexOf("\xff\xda");
  ASSERT_GT(scan, 0);
  ASSERT_TRUE(repeated.endsWith("\xff\xd9"));
  const QByteArray once = repeated.mid(scan, repeated.size() - 2 - scan);
  repeated.insert(repeated.size() - 2, once.repeated(20000));
  const QByteArray copy = repeated;
  EXPECT_FALSE(BoundJPEGScans(repeated, why)) << why;
  EXPECT_EQ(repeated, copy);
  QBuffer sequential(&repeated);
  sequential.open(QIODevice::ReadOnly);
  QImageReader(&sequential, "jpeg").read();
}

namespace {

void PutBE32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (24 - 8 * i));
}

// A PNG chunk: its length, kind, body and sum.
QByteArray PNGChunk(const char* Kind, const QByteArray& Body) {
  QByteArray chunk(4, '\0');
  PutBE32(reinterpret_cast<uint8_t*>(chunk.data()), static_cast<uint32_t>(Body.size()));
  chunk += QByteArray(Kind, 4) + Body;
  const uLong sum = crc32(crc32(0, reinterpret_cast<const Bytef*>(Kind), 4),
                          reinterpret_cast<const Bytef*>(Body.constData()), static_cast<uInt>(Body.size()));
  QByteArray tail(4, '\0');
  PutBE32(reinterpret_cast<uint8_t*>(tail.data()), static_cast<uint32_t>(sum));
  return chunk + tail;
}

// A PNG picture of Width x Height pixels of Channels 8-bit samples (colour type Type) whose pixel
// data is Data (a zlib stream), with Extra chunks before it.
QByteArray PNGPicture(uint32_t Width, uint32_t Height, uint8_t Type, const QByteArray& Data,
                      const QByteArray& Extra = {}) {
  QByteArray header(13, '\0');
  auto* h = reinterpret_cast<uint8_t*>(header.data());
  PutBE32(h, Width);
  PutBE32(h + 4, Height);
  h[8] = 8;
  h[9] = Type;
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + PNGChunk("IHDR", header) + Extra + PNGChunk("IDAT", Data) +
         PNGChunk("IEND", {});
}

// Rows of noise (each led by filter byte 0), as a zlib stream.
QByteArray NoisyRows(int64_t RowBytes, int Rows) {
  QByteArray raw;
  uint32_t seed = 12345;
  for (int r = 0; r < Rows; ++r) {
    raw += '\0';
    for (int64_t i = 0; i < RowBytes; ++i) {
      seed = seed * 1103515245u + 12345u;
      raw += static_cast<char>(seed >> 24);
    }
  }
  return qCompress(raw).mid(4);  // qCompress puts the length before the zlib stream
}

}  // namespace

TEST(PreviewBounds, APNGIsReadToItsLastRowOnly) {
  // 64 MiB of pixel data for a 100 x 100 picture: the rows are read, the rest never inflated
  // (it used to cost a second for each GiB).
  const QByteArray bomb = Fixture("hostile-previews/png-inflates-64m.png");
  TPNGPicture picture;
  std::string why;
  ASSERT_TRUE(DecodePNG(reinterpret_cast<const uint8_t*>(bomb.constData()), bomb.size(), picture, why)) << why;
  EXPECT_EQ(picture.Width, 100);
  EXPECT_EQ(picture.Height, 100);
  // Ordinary pictures come out as Qt's reader gives them; a cut one is refused.
  for (const char* name : {"pictures/png-im.png", "pictures/png-netpbm.png"}) {
    const QByteArray png = Fixture(name);
    ASSERT_TRUE(DecodePNG(reinterpret_cast<const uint8_t*>(png.constData()), png.size(), picture, why)) << name;
    const QImage expected = QImage::fromData(png, "png").convertToFormat(QImage::Format_ARGB32);
    const QImage got(picture.Pixels.get(), picture.Width, picture.Height, picture.Width * 4,
                     picture.Opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x)
        if (got.pixel(x, y) != expected.pixel(x, y))
          FAIL() << name << " " << x << "," << y << " " << std::hex << got.pixel(x, y) << " " << expected.pixel(x, y);
    EXPECT_FALSE(DecodePNG(reinterpret_cast<const uint8_t*>(png.constData()), png.size() / 2, picture, why)) << name;
  }
  const auto decodes = [&](const QByteArray& Png) {
    return DecodePNG(reinterpret_cast<const uint8_t*>(Png.constData()), Png.size(), picture, why);
  };
  // A wide picture whose last row does not compress: its own bytes are read whole.
  EXPECT_TRUE(decodes(PNGPicture(30000, 2, 6, NoisyRows(30000 * 4, 2)))) << why;
  // A last row whose data lie past a long run of empty blocks, far more than any row takes, is
  // not taken for a whole picture.
  QByteArray padded("\x78\x01", 2);
  for (int i = 0; i < 30000; ++i) padded += QByteArray("\x00\x00\x00\xff\xff", 5);
  const QByteArray row = NoisyRows(20000 * 3, 1);
  padded += row.mid(2);  // its blocks and sum after the stream's own head
  EXPECT_FALSE(decodes(PNGPicture(20000, 1, 2, padded)));
  // Texts whose inflated bytes would take megabytes each are passed over unread.
  const QByteArray text = "Comment" + QByteArray(1, '\0') + QByteArray(1, '\0') + qCompress(QByteArray(1 << 20, 'x')).mid(4);
  QByteArray texts;
  for (int i = 0; i < 8; ++i) texts += PNGChunk("zTXt", text);
  EXPECT_TRUE(decodes(PNGPicture(4, 4, 2, NoisyRows(12, 4), texts))) << why;
}

TEST(PreviewBounds, PlainTIFFPicturesAreToldFromTheKindsLeftToTheDecoderProgram) {
  struct TCase { const char* Fixture; bool Plain; };
  const TCase cases[] = {
      {"pictures/tiff-im-ii.tif", true},        {"pictures/tiff-im-mm.tif", true},
      {"pictures/tiff-im-2pages.tif", true},    {"pictures/tiff-tiffcp-lzw.tif", true},
      {"pictures/tiff-exif-mm.tif", true},      {"pictures/tiff-tiffcp-jpeg.tif", true},
      {"pictures/tiff-im-tiled.tif", true},     {"pictures/tiff-im-jpeg.tif", true},
      {"pictures/tiff-im-g4.tif", false},
  };
  for (const auto& c : cases) {
    const QByteArray tiff = Fixture(c.Fixture);
    const auto* data = reinterpret_cast<const uint8_t*>(tiff.constData());
    EXPECT_EQ(PlainTIFF(data, tiff.size()), c.Plain) << c.Fixture;
    // A plain picture cut short, its strips no longer inside the bytes, is not plain.
    if (c.Plain) {
      EXPECT_FALSE(PlainTIFF(data, tiff.size() / 2)) << c.Fixture;
    }
  }
  // A plain picture whose directory gains tags of no known meaning that all point at the same
  // megabytes: the reader would take in each one's bytes.
  QByteArray tiff = Fixture("pictures/tiff-im-ii.tif");
  auto* p = reinterpret_cast<uint8_t*>(tiff.data());
  const uint32_t directory = GetLE32(p + 4);
  const uint16_t entries = GetLE16(p + directory);
  const uint32_t area = static_cast<uint32_t>(tiff.size());
  tiff += QByteArray(1 << 20, '\0');
  QByteArray moved = tiff.mid(directory, 2 + entries * 12);
  const uint16_t added = 8;
  for (uint16_t k = 0; k < added; ++k) {
    uint8_t e[12];
    const uint16_t tag = static_cast<uint16_t>(60000 + k), type = 7;
    const uint32_t count = 1 << 20;
    std::memcpy(e, &tag, 2);
    std::memcpy(e + 2, &type, 2);
    std::memcpy(e + 4, &count, 4);
    std::memcpy(e + 8, &area, 4);
    moved += QByteArray(reinterpret_cast<const char*>(e), 12);
  }
  moved += QByteArray(4, '\0');  // no next directory
  const uint16_t all = static_cast<uint16_t>(entries + added);
  std::memcpy(moved.data(), &all, 2);
  const uint32_t place = static_cast<uint32_t>(tiff.size());
  tiff += moved;
  std::memcpy(tiff.data() + 4, &place, 4);
  const auto* data = reinterpret_cast<const uint8_t*>(tiff.constData());
  EXPECT_FALSE(PlainTIFF(data, tiff.size()));
  // With one such tag it stays plain.
  const uint16_t one = static_cast<uint16_t>(entries + 1);
  std::memcpy(tiff.data() + place, &one, 2);
  EXPECT_TRUE(PlainTIFF(data, tiff.size()));
}

TEST(PreviewBounds, AJPEGCompressedTIFFIsPlainOnlyWhileEachStripIsASequentialJPEGOfItsOwnSize) {
  // tiffcp's file: tables at 442, one strip of 40 x 30 at 8 whose frame header stands at 10.
  const QByteArray tiff = Fixture("pictures/tiff-tiffcp-jpeg.tif");
  ASSERT_EQ(tiff.mid(8, 4), QByteArray("\xFF\xD8\xFF\xC0", 4));
  ASSERT_EQ(tiff.mid(442, 4), QByteArray("\xFF\xD8\xFF\xDB", 4));
  struct TCase { const char* What; int At; QByteArray Bytes; };
  const TCase cases[] = {
      {"a progressive frame", 11, QByteArray("\xC2", 1)},
      {"an arithmetic-coded frame", 11, QByteArray("\xC9", 1)},
      {"a frame higher than the strip", 15, QByteArray("\x00\x1F", 2)},
      {"a frame wider than the picture", 17, QByteArray("\x00\x29", 2)},
      {"a frame of 12-bit samples", 14, QByteArray("\x0C", 1)},
      {"a frame of one component", 19, QByteArray("\x01", 1)},
      {"a strip that is no JPEG stream", 9, QByteArray("\x00", 1)},
      {"tables that hold a frame", 445, QByteArray("\xC0", 1)},
  };
  for (const auto& c : cases) {
    QByteArray changed = tiff;
    changed.replace(c.At, c.Bytes.size(), c.Bytes);
    EXPECT_FALSE(PlainTIFF(reinterpret_cast<const uint8_t*>(changed.constData()), changed.size()))
        << c.What;
  }
}

TEST(PreviewBounds, PicturesAreSniffedAmongTheFormatsThePreviewReads) {
  struct TCase { const char* Bytes; size_t Size; const char* Format; };
  const TCase cases[] = {
      {"\x89PNG\r\n\x1a\n....", 12, "png"},   {"\xff\xd8\xff\xe0", 4, "jpeg"},
      {"GIF89a......", 12, "gif"},            {"II*\0....", 8, "tiff"},
      {"MM\0*....", 8, "tiff"},               {"BM................", 18, "bmp"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", 41, ""},
      {"/* XPM */", 9, ""},                   {"P6 1 1 255\n...", 14, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SniffedPictureFormat(reinterpret_cast<const uint8_t*>(c.Bytes), static_cast<int64_t>(c.Size)),
              QByteArray(c.Format))
        << c.Bytes;
}

namespace {

// A bare BIFF8 stream: BOF, the XF records of Formats (format indexes) and a NUMBER cell for
// each value of Cells (XF index, value).
std::vector<uint8_t> Biff8(const std::vector<std::pair<uint16_t, std::string>>& Formats,
                           const std::vector<uint16_t>& XFs,
                           const std::vector<std::pair<uint16_t, double>>& Cells) {
  std::vector<uint8_t> out;
  const auto record = [&](uint16_t Type, const std::vector<uint8_t>& Body) {
    out.push_back(Type & 0xFF), out.push_back(Type >> 8);
    out.push_back(Body.size() & 0xFF), out.push_back(Body.size() >> 8);
    out.insert(out.end(), Body.begin(), Body.end());
  };
  record(0x0809, {0x00, 0x06, 0x10, 0x00, 0, 0, 0, 0});
  for (const auto& [index, text] : Formats) {
    std::vector<uint8_t> body{uint8_t(index), uint8_t(index >> 8), uint8_t(text.size()), 0, 0};
    body.insert(body.end(), text.begin(), text.end());
    record(0x041E, body);
  }
  for (uint16_t format : XFs) record(0x00E0, {0, 0, uint8_t(format), uint8_t(format >> 8), 0, 0, 0, 0});
  for (size_t i = 0; i < Cells.size(); ++i) {
    std::vector<uint8_t> body(14, 0);
    body[0] = uint8_t(i), body[1] = uint8_t(i >> 8);
    body[4] = uint8_t(Cells[i].first);
    std::memcpy(body.data() + 6, &Cells[i].second, 8);
    record(0x0203, body);
  }
  record(0x000A, {});
  return out;
}

// A compound document of one stream, "Workbook", whose sectors lie in the file in the order
// Order gives (Order[i]: the place of the stream's i-th sector among them); the stream is a whole
// number of sectors long. Sector 0 is the FAT, sector 1 the directory.
std::vector<uint8_t> CompoundOf(const std::vector<uint8_t>& Stream, const std::vector<size_t>& Order) {
  constexpr uint32_t Free = 0xFFFFFFFF, End = 0xFFFFFFFE, FatSector = 0xFFFFFFFD;
  const size_t count = Stream.size() / 512;
  std::vector<uint8_t> out((3 + count) * 512, 0);
  const auto put32 = [&](size_t At, uint32_t Value) { std::memcpy(out.data() + At, &Value, 4); };
  const auto put16 = [&](size_t At, uint16_t Value) { std::memcpy(out.data() + At, &Value, 2); };
  const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(out.data(), signature, 8);
  put16(24, 0x3E), put16(26, 3), put16(28, 0xFFFE), put16(30, 9), put16(32, 6);
  put32(44, 1), put32(48, 1), put32(56, 4096), put32(60, End), put32(68, End);
  for (size_t i = 0; i < 109; ++i) put32(76 + 4 * i, i == 0 ? 0 : Free);
  // The FAT: itself, the directory, then the stream's chain.
  const auto fat = [&](uint32_t Sector, uint32_t Next) { put32(512 + 4 * Sector, Next); };
  for (uint32_t i = 0; i < 128; ++i) fat(i, Free);
  fat(0, FatSector), fat(1, End);
  for (size_t i = 0; i < count; ++i) {
    const auto sector = static_cast<uint32_t>(2 + Order[i]);
    fat(sector, i + 1 < count ? static_cast<uint32_t>(2 + Order[i + 1]) : End);
    std::memcpy(out.data() + (sector + 1) * 512, Stream.data() + i * 512, 512);
  }
  // The directory: the root and the stream.
  const auto entry = [&](size_t Index, const std::u16string& Name, uint8_t Type, uint32_t Child,
                         uint32_t Start, uint32_t Size) {
    const size_t at = 1024 + 128 * Index;
    for (size_t i = 0; i < Name.size(); ++i) put16(at + 2 * i, Name[i]);
    put16(at + 64, static_cast<uint16_t>(2 * Name.size() + 2));
    out[at + 66] = Type, out[at + 67] = 1;
    put32(at + 68, Free), put32(at + 72, Free), put32(at + 76, Child);
    put32(at + 116, Start), put32(at + 120, Size);
  };
  entry(0, u"Root Entry", 5, 1, End, 0);
  entry(1, u"Workbook", 2, Free, static_cast<uint32_t>(2 + Order[0]), static_cast<uint32_t>(Stream.size()));
  return out;
}

}  // namespace

TEST(PreviewBounds, WorkbooksAreReckonedBeforeTheLibrarySeesThem) {
  // XF 0: general; 1: a built-in date; 2: a date format of the file's own; 3: a currency format.
  const std::vector<std::pair<uint16_t, std::string>> formats{{164, "yyyy/mm/dd"}, {165, "#,##0\"円\""}};
  const std::vector<uint16_t> xfs{0, 14, 164, 165};
  struct TCase { uint16_t XF; double Value; int Cells; bool Within; };
  const TCase cases[] = {
      {0, 2958465, 2000, true},    // plain numbers cost no days
      {3, 1e7, 2000, true},        // yen, however large
      {1, 45000, 2000, true},      // ordinary dates
      {1, 2958465, 2000, false},   // 31 December 9999, two thousand times
      {2, 2958465, 2000, false},
      {1, 2e12, 1, false},         // one date of more days than an int holds
  };
  for (const auto& c : cases) {
    const auto stream = Biff8(formats, xfs, std::vector<std::pair<uint16_t, double>>(c.Cells, {c.XF, c.Value}));
    TWorkbookCost cost;
    ASSERT_TRUE(WorkbookCost(stream.data(), static_cast<int64_t>(stream.size()), cost));
    EXPECT_EQ(cost.DateDays <= MaxWorkbookDateDays, c.Within) << c.XF << " " << c.Value << " " << cost.DateDays;
    // A bare stream is never handed to the library.
    std::string why;
    EXPECT_FALSE(WorkbookWithinBounds(stream.data(), static_cast<int64_t>(stream.size()), why));
  }
  // A sheet that claims 65,536 x 256 cells is refused with its reason; the same workbook as
  // written is within the bounds.
  std::string why;
  const auto claims = FixtureBytes("hostile-previews/xls-claims-cells.xls");
  EXPECT_FALSE(WorkbookWithinBounds(claims.data(), static_cast<int64_t>(claims.size()), why));
  EXPECT_NE(why.find("16777216 cells"), std::string::npos) << why;
  const auto ordinary = FixtureBytes("preview/book-one.xls");
  EXPECT_TRUE(WorkbookWithinBounds(ordinary.data(), static_cast<int64_t>(ordinary.size()), why));
  EXPECT_TRUE(why.empty());
  // A Workbook stream whose entry claims more than its sector chain holds (fuzzing found the
  // library reading far past its buffer on such a container) is not handed over.
  auto cut = ordinary;
  const uint32_t directory = (GetLE32(cut.data() + 48) + 1) * 512;
  ASSERT_EQ(cut[directory + 128], 'W');
  const uint32_t claimed = GetLE32(cut.data() + directory + 128 + 120) + 1000;
  std::memcpy(cut.data() + directory + 128 + 120, &claimed, 4);
  EXPECT_FALSE(WorkbookWithinBounds(cut.data(), static_cast<int64_t>(cut.size()), why));
}

TEST(PreviewBounds, ASheetsRowsAreReckonedAsTheLibraryReadsThemWhateverItsColumns) {
  // The library reads a dimension record at fixed places of its record buffer: a record shorter
  // than that leaves the bytes of the longer record before it there.
  const auto record = [](std::vector<uint8_t>& Out, uint16_t Type, const std::vector<uint8_t>& Body) {
    Out.insert(Out.end(), {uint8_t(Type), uint8_t(Type >> 8), uint8_t(Body.size()), uint8_t(Body.size() >> 8)});
    Out.insert(Out.end(), Body.begin(), Body.end());
  };
  const auto workbook = [&](const std::function<void(std::vector<uint8_t>&)>& Sheet) {
    std::vector<uint8_t> stream;
    record(stream, 0x0809, {0x00, 0x06, 0x10, 0x00, 0, 0, 0, 0});
    Sheet(stream);
    record(stream, 0x000A, {});
    // Empty records of type 0 after the end (the stream's padding) are no dimension of the
    // library's.
    // Eight sectors and more: a stream out of the mini stream.
    stream.resize(std::max<size_t>(8 * 512 + 512, (stream.size() + 511) / 512 * 512), 0);
    std::vector<size_t> order(stream.size() / 512);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    return CompoundOf(stream, order);
  };
  struct TCase {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Sheet;
    int64_t Rows, Cells;
    const char* Why;
  };
  const std::vector<uint8_t> claim = {0, 0, 0, 0, 0x00, 0x00, 0x00, 0x10, 0, 0, 5, 0};  // 2^28 rows, 5 columns
  const TCase cases[] = {
      {"rows by columns", [&](auto& S) { record(S, 0x0200, {0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 3, 0, 0, 0}); }, 100, 300, ""},
      {"rows without columns", [&](auto& S) { record(S, 0x0200, {0, 0, 0, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0, 0}); },
       0x900000, 0, "its sheets claim 9437184 rows, more than 8388608 are read"},
      {"an empty dimension after a longer record", [&](auto& S) { record(S, 0x00EB, claim); record(S, 0x0200, {}); },
       int64_t{1} << 28, int64_t{5} << 28, "its sheets claim 1342177280 cells, more than 8388608 are read"},
      {"a short one", [&](auto& S) { record(S, 0x00EB, claim); record(S, 0x0200, {0, 0, 0, 0, 7, 0}); },
       int64_t{7} | int64_t{1} << 28, 5 * (int64_t{7} | int64_t{1} << 28),
       "its sheets claim 1342177315 cells, more than 8388608 are read"},
  };
  for (const auto& c : cases) {
    const auto file = workbook(c.Sheet);
    TWorkbookCost cost;
    ASSERT_TRUE(WorkbookCost(file.data(), static_cast<int64_t>(file.size()), cost)) << c.Name;
    EXPECT_EQ(cost.Rows, c.Rows) << c.Name;
    EXPECT_EQ(cost.Cells, c.Cells) << c.Name;
    std::string why;
    EXPECT_EQ(WorkbookWithinBounds(file.data(), static_cast<int64_t>(file.size()), why), !*c.Why) << c.Name;
    EXPECT_EQ(why, c.Why) << c.Name;
  }
  // Found by fuzzing the sheet decoder: a dimension record of no length after an RK number
  // claims 3,760,242,688 rows and no column, which the sheet decoder walked one by one.
  const auto fuzzed = FixtureBytes("hostile-workbooks/workbook-rows-without-columns.xls");
  TWorkbookCost cost;
  ASSERT_TRUE(WorkbookCost(fuzzed.data(), static_cast<int64_t>(fuzzed.size()), cost));
  EXPECT_EQ(cost.Rows, 3760242688 + 300);
  std::string why;
  EXPECT_FALSE(WorkbookWithinBounds(fuzzed.data(), static_cast<int64_t>(fuzzed.size()), why));
}

TEST(PreviewBounds, AWorkbookStreamIsReckonedWhereverItsSectorsLie) {
  // 64 sectors of stream, dates among the cells, ending in its EOF record exactly at the end of
  // the last sector (the reckoning read one sector number past the chain there).
  auto stream = Biff8({}, {0, 14}, std::vector<std::pair<uint16_t, double>>(1400, {1, 45000}));
  stream.resize(stream.size() - 4);
  const size_t filler = 64 * 512 - stream.size() - 8;
  ASSERT_LT(filler, 8224u);
  stream.insert(stream.end(), {0xEB, 0x00, uint8_t(filler), uint8_t(filler >> 8)});
  stream.resize(stream.size() + filler, 0);
  stream.insert(stream.end(), {0x0A, 0x00, 0x00, 0x00});
  ASSERT_EQ(stream.size(), 64u * 512);
  std::vector<size_t> inOrder(64), reversed(64), interleaved(64);
  for (size_t i = 0; i < 64; ++i) {
    inOrder[i] = i;
    reversed[i] = 63 - i;
    interleaved[i] = i % 2 ? 32 + i / 2 : 31 - i / 2;  // runs of one sector, and two in the middle
  }
  TWorkbookCost expected;
  const auto first = CompoundOf(stream, inOrder);
  ASSERT_TRUE(WorkbookCost(first.data(), static_cast<int64_t>(first.size()), expected));
  EXPECT_EQ(expected.DateDays, 1400 * 45000);
  EXPECT_EQ(expected.Cells, 0);  // no dimension record
  for (const auto& order : {reversed, interleaved}) {
    const auto file = CompoundOf(stream, order);
    TWorkbookCost cost;
    ASSERT_TRUE(WorkbookCost(file.data(), static_cast<int64_t>(file.size()), cost));
    EXPECT_EQ(cost.DateDays, expected.DateDays);
    EXPECT_EQ(cost.Cells, expected.Cells);
    EXPECT_EQ(cost.Sheets, expected.Sheets);
  }
}
