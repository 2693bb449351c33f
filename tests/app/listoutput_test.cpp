// The result list handed on: the CSV text (quoting, formula guard, code page, line ends) read
// back by Python's csv module, the export action on the result views of a real search (the
// empty-list warning, the file written), the printed list's layout, and the printout of a
// search read back from its PDF.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

#include "app/flows/results/exportlist.h"
#include "app/listoutput.h"
#include "platform/codepage.h"
#include "searchharness.h"

namespace {

// Runs python3 with Script on Input; its standard output.
QString Python(const QString& Script, const QStringList& Args) {
  QProcess p;
  p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), Script} + Args);
  if (!p.waitForFinished(30000)) return QStringLiteral("(python did not finish)");
  return QString::fromUtf8(p.readAllStandardOutput());
}

TListLine Line(const std::u16string& Name, const std::u16string& Folder, int64_t Size, const char* Type, int64_t First) {
  TListLine l;
  l.Name = Name;
  l.Folder = Folder;
  l.Size = Size;
  l.Type = Type;
  l.FirstUnit = First;
  return l;
}

// The list written row by row to a file is the same text as the list put together whole, for a
// list far longer than the writer's buffer and rows of deep folders; a file that cannot be
// written is reported.
TEST(ExportList, WrittenRowByRowItIsTheSameText) {
  std::vector<TListLine> lines;
  for (int i = 0; i < 3000; ++i)
    lines.push_back(Line(u"file " + QString::number(i).toStdU16String() + u".txt",
                         u"C:\\" + std::u16string(static_cast<size_t>(i % 7 == 0 ? 32000 : 20), u'深'), i,
                         "Text", i));
  QTemporaryDir dir;
  const QString path = dir.filePath("list.csv");
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  size_t next = 0;
  int asked = 0;
  auto rows = [&](TListLine& L) {
    ++asked;
    if (next >= lines.size()) return false;
    L = lines[next++];
    return true;
  };
  EXPECT_TRUE(WriteExportList(fd, rows));
  ::close(fd);
  EXPECT_EQ(asked, 3001);  // each row once, then the end
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray written = f.readAll();
  EXPECT_TRUE(written.toStdString() == ExportListText(lines));

  next = 0;
  EXPECT_FALSE(WriteExportList(-1, rows));
}

TEST(ExportList, TheCsvReadsBackFieldForField) {
  const std::vector<TListLine> lines = {
      Line(u"report.doc", u"C:\\docs", 24576, "Doc", 1200),
      Line(u"say \"hi\".txt", u"C:\\a,b", 5, "Text", 0),
      Line(u"two\r\nlines.txt", u"C:\\", 7, "Text", -1),
      Line(u"=SUM(A1).csv", u"-folder", 1, "Text", 3),
      Line(u"@home+.txt", u"+x", 2, "Text", 4),
      Line(u"写真 夕焼け.jpg", u"D:\\ピクチャ", 145540, "JPEG", 67),
      Line(u"emoji \U0001F600 and \u00e9\u0101.txt", u"D:\\", 9, "Text", 8),
      // A type name in the code page beside a plain ASCII name and folder.
      Line(u"memo.txt", u"C:\\", 10, "\x83\x65\x83\x4c\x83\x58\x83\x67", 9),
  };
  const std::string csv = ExportListText(lines);
  // Every line ends in CR LF; no byte-order mark.
  EXPECT_EQ(csv.rfind("Filename,Directory,Size,Type,StartCluster\r\n", 0), 0u);
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
  EXPECT_EQ(csv.find("\r\n\"report.doc\",\"C:\\docs\",24576,Doc,1200\r\n"), 41u);

  QTemporaryDir dir;
  const QString file = dir.filePath("list.csv");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(csv.data(), static_cast<qint64>(csv.size()));
  f.close();
  const QString rows = Python(QStringLiteral(
      "import csv,sys\n"
      "for r in csv.reader(open(sys.argv[1], encoding='cp932', newline='')):\n"
      "  print('|'.join(x.replace('\\r\\n','<CRLF>') for x in r))\n"), {file});
  EXPECT_EQ(rows.split('\n', Qt::SkipEmptyParts),
            (QStringList{"Filename|Directory|Size|Type|StartCluster",
                         "report.doc|C:\\docs|24576|Doc|1200",
                         "say \"hi\".txt|C:\\a,b|5|Text|-",
                         "two<CRLF>lines.txt|C:\\|7|Text|-",
                         "'=SUM(A1).csv|'-folder|1|Text|3",
                         "'@home+.txt|'+x|2|Text|4",
                         "写真 夕焼け.jpg|D:\\ピクチャ|145540|JPEG|67",
                         "emoji ? and ??.txt|D:\\|9|Text|8",
                         "memo.txt|C:\\|10|テキスト|9"}));
}

// LibreOffice opens the list with every name, folder and number in its own cell: the CSV (in
// the code page, filter 60) converted to a spreadsheet and back to UTF-8 CSV.
TEST(ExportList, LibreOfficeOpensEveryFieldInItsOwnCell) {
  if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v soffice >/dev/null")}) != 0)
    GTEST_SKIP() << "LibreOffice is not installed";
  const std::vector<TListLine> lines = {
      Line(u"say \"hi\", twice.txt", u"C:\\a,b", 5, "Text", 0),
      Line(u"two\r\nlines.txt", u"C:\\", 7, "Text", 12),
      Line(u"=1+1", u"@x", 1, "Text", 3),
      Line(u"写真 夕焼け.jpg", u"D:\\ピクチャ", 145540, "JPEG", 67),
  };
  QTemporaryDir dir;
  QFile f(dir.filePath("list.csv"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const std::string csv = ExportListText(lines);
  f.write(csv.data(), static_cast<qint64>(csv.size()));
  f.close();
  auto office = [&](const QStringList& Args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());  // a profile of its own
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("soffice"), QStringList{QStringLiteral("--headless"), QStringLiteral("--norestore")} + Args);
    return p.waitForFinished(120000) && p.exitCode() == 0;
  };
  ASSERT_TRUE(office({QStringLiteral("--infilter=CSV:44,34,60"), QStringLiteral("--convert-to"), QStringLiteral("ods"),
                      dir.filePath("list.csv")}));
  ASSERT_TRUE(office({QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
                      QStringLiteral("--outdir"), dir.filePath("back"), dir.filePath("list.ods")}));
  const QString rows = Python(QStringLiteral(
      "import csv,sys\n"
      "for r in csv.reader(open(sys.argv[1], encoding='utf-8', newline='')):\n"
      "  print('|'.join(x.replace('\\r\\n','<CRLF>').replace('\\n','<LF>') for x in r))\n"),
                              {dir.filePath("back/list.csv")});
  const QStringList got = rows.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(got.size(), 5) << rows.toStdString();
  EXPECT_EQ(got[1], "say \"hi\", twice.txt|C:\\a,b|5|Text|-");
  EXPECT_TRUE(got[2] == "two<LF>lines.txt|C:\\|7|Text|12" || got[2] == "two<CRLF>lines.txt|C:\\|7|Text|12")
      << got[2].toStdString();
  EXPECT_EQ(got[3], "'=1+1|'@x|1|Text|3");  // text, not a formula
  EXPECT_EQ(got[4], "写真 夕焼け.jpg|D:\\ピクチャ|145540|JPEG|67");
}

// With a page of 60 text heights the first page holds rows 7 to 58, the next ones rows 4 to 58;
// no text height or no page: nothing.
TEST(PrintedList, PagesHoldWhatFits) {
  std::vector<TListLine> lines;
  for (int i = 0; i < 60; ++i) lines.push_back(Line(u"f" + std::u16string(1, u'a' + i % 26), u"", i, "T", 0));
  const std::vector<TPrintedRow> rows = LayOutPrintedList(lines, 600, 10);
  ASSERT_EQ(rows.size(), 66u);
  EXPECT_EQ(rows[0].Text, "  +----------------------------------+");
  EXPECT_EQ(rows[1].Text, " Salvadex");
  EXPECT_EQ(rows[6].Row, 7);
  EXPECT_EQ(rows[6].Text, "  fa   0   T   0");
  EXPECT_EQ(rows[6 + 51].Row, 58);
  EXPECT_EQ(rows[6 + 51].Page, 0);
  EXPECT_EQ(rows[6 + 52].Page, 1);
  EXPECT_EQ(rows[6 + 52].Row, 4);
  EXPECT_TRUE(LayOutPrintedList(lines, 600, 0).empty());
  EXPECT_TRUE(LayOutPrintedList(lines, 0, 10).empty());
  // A page too small for even one row still ends: one row a page.
  const std::vector<TPrintedRow> tiny = LayOutPrintedList(lines, 30, 10);
  EXPECT_EQ(tiny.back().Page, 59);
}

// Printing goes to a PDF file in place of the print dialog.
class TPdfEffects : public TFakeEffects {
public:
  bool PrintDialog(QWidget*, QPrinter& Printer) override {
    Calls << QStringLiteral("print");
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(File);
    return !File.isEmpty();
  }
  QString File;
};

class ListOutput : public SearchWindows {
protected:
  void SetUp() override {
    SearchWindows::SetUp();
    Map("D", "demo.img");
    CheckDrives({"D"});
    DeletedFiles = true;
    LostFiles = true;
    Main->actSelect->trigger();
    ASSERT_GT(Files->RowCount(), 5);
  }
};

TEST_F(ListOutput, TheExportWritesEveryRowOfTheList) {
  QTemporaryDir out;
  const QString file = out.filePath("SDX_ExportList.csv");
  QString offered;
  Main->Output->ChooseExportName = [&](const QString& Name, const QString&) {
    offered = Name;
    return file;
  };
  // One row hidden by the filter is exported too.
  Files->RowEntry(0).FilteredOut = true;
  Main->actExportList->trigger();
  EXPECT_EQ(offered, "SDX_ExportList.csv");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_EQ(bytes.count("\r\n"), Files->RowCount() + 1);
  const QString text = QString::fromStdString(AnsiToUtf8(bytes.toStdString()));
  for (int32_t i = 0; i < Files->RowCount(); ++i)
    EXPECT_TRUE(text.contains(QLatin1Char('"') + QString::fromStdU16String(Files->Row(i).Entry->Name) + QLatin1Char('"')));
}

TEST_F(ListOutput, NothingToExportSaysSo) {
  Files->ClearLists();
  bool asked = false;
  Main->Output->ChooseExportName = [&](const QString&, const QString&) {
    asked = true;
    return QString();
  };
  Main->actExportList->trigger();
  EXPECT_FALSE(asked);
  EXPECT_TRUE(Fx.Calls.contains(QStringLiteral("box:エクスポートするファイルリストがありません。最初に検索してください。")));
}

TEST_F(ListOutput, ThePrintoutListsEveryRowInOrder) {
  if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v pdftotext >/dev/null")}) != 0)
    GTEST_SKIP() << "pdftotext is not installed";
  QTemporaryDir out;
  TPdfEffects pdf;
  pdf.File = out.filePath("list.pdf");
  Main->actPrint->trigger();
  ASSERT_TRUE(QFile::exists(pdf.File));
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf.File, QStringLiteral("-")});
  ASSERT_TRUE(p.waitForFinished(30000));
  // The PDF's text map may name a kanji by its radical's code point: compare compatibility forms.
  const QString text = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
  EXPECT_TRUE(text.contains(QStringLiteral("Salvadex")));
  EXPECT_TRUE(text.contains(QStringLiteral("Cluster/Sector")));
  int at = 0;
  for (int32_t i = 0; i < Files->RowCount(); ++i) {
    const QString name = QString::fromStdU16String(Files->Row(i).Entry->Name).normalized(QString::NormalizationForm_KC);
    const int found = text.indexOf(name, at);
    EXPECT_GE(found, 0) << name.toStdString();
    if (found >= 0) at = found;
  }
  // Cancelled: nothing printed.
  pdf.File.clear();
  Main->actPrint->trigger();
}

}  // namespace
