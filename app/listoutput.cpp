#include "app/listoutput.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/effects.h"
#include "app/files_lv.h"
#include "app/mainform.h"
#include "app/save.h"
#include "platform/codepage.h"
#include "volume/host.h"

namespace {

QString Text(const char* Utf8) { return QString::fromUtf8(Utf8); }

// Writes the list to Path row by row, replacing the file the user chose; false when it cannot
// be written.
bool WriteList(const QString& Path, const std::function<bool(TListLine&)>& Next) {
  const int fd = ::open(QFile::encodeName(Path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = WriteExportList(fd, Next);
  return ::close(fd) == 0 && ok;
}

}  // namespace

TListOutput::TListOutput(TFormMain& MainForm) : Main(MainForm) {
  ChooseExportName = [this](const QString& FileName, const QString& Filter) {
    QFileDialog dialog(&Main, QString(), FileName, Filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(FileName);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                 : QString();
  };
}

TListOutput::~TListOutput() = default;

std::function<bool(TListLine&)> TListOutput::Lines() const {
  auto next = std::make_shared<int32_t>(0);
  return [this, next](TListLine& Line) {
    if (!Main.FormFiles || *next >= Main.FormFiles->RowCount()) return false;
    Line = ListLineOf(*Main.FormFiles->Row((*next)++).Entry, FileDrivers);
    return true;
  };
}

void TListOutput::actExportListExecute() {
  // An empty list has nothing to export.
  if (!Main.FormFiles || Main.FormFiles->RowCount() == 0) {
    Effects().MessageBox(Main.BoxParent(), Text("エクスポートするファイルリストがありません。最初に検索してください。"),
                         QStringLiteral("Salvadex"), MB_OK | MB_ICONWARNING);
    return;
  }
  // Where to: the save dialog, with the default name.
  const QString path = ChooseExportName ? ChooseExportName(QString::fromLatin1(ExportListFileName),
                                                           Text("CSV（カンマ区切り）(*.csv)"))
                                        : QString();
  if (path.isEmpty()) return;
  // Nothing is written onto a drive this search found files on.
  const QString dir = QFileInfo(path).absolutePath();
  const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    struct stat st {};
    const bool searched = ::fstat(dirFd, &st) == 0 && OnSearchedSource(st.st_dev, SourceIdentities(DriveTexts(Main.ForbiddenDrives)));
    ::close(dirFd);
    if (searched) {
      Effects().MessageBox(Main.BoxParent(),
                           Text("検索したドライブにファイルを保存すべきではありません。予期しない結果が生じたり､データを消失する可能性があります。別のドライブを選択してください。"),
                           QStringLiteral("Salvadex"), MB_OK | MB_ICONWARNING);
      return;
    }
  }
  if (!WriteList(path, Lines())) {
    Main.Log(1, QStringLiteral("Unable to write %1").arg(path));
    Effects().MessageBox(Main.BoxParent(), Text("%1 に書き込めませんでした。").arg(path), QStringLiteral("Salvadex"),
                         MB_OK | MB_ICONERROR);
  }
}

void TListOutput::actPrintExecute() {
  if (!Printer) Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!Effects().PrintDialog(Main.BoxParent(), *Printer)) return;
  Printer->setDocName(QStringLiteral("Folder List"));
  QPainter painter;
  if (!painter.begin(Printer.get())) {
    Effects().MessageBox(Main.BoxParent(), Text("印刷を開始できませんでした。"), QStringLiteral("Salvadex"),
                         MB_OK | MB_ICONERROR);
    return;
  }
  QFont font(QStringLiteral("Courier"));
  font.setFamily(QStringLiteral("Courier New"));
  font.setPointSize(10);
  painter.setFont(font);
  const QFontMetrics metrics = painter.fontMetrics();
  const int32_t height = metrics.height();
  const int32_t pageHeight = painter.viewport().height();
  // A page holds what fits; without a text or page height nothing is laid out.
  // Row by row: the list is never held whole.
  TPrintedListLayout layout(pageHeight, height);
  int32_t page = 0;
  auto print = [&](const TPrintedRow& r) {
    while (page < r.Page) {
      Printer->newPage();
      ++page;
    }
    painter.drawText(PrintLeft, height * r.Row + 6 + metrics.ascent(), QString::fromStdString(AnsiToUtf8(r.Text)));
  };
  if (layout.Prints()) {
    for (const TPrintedRow& r : layout.Heading()) print(r);
    const std::function<bool(TListLine&)> next = Lines();
    TListLine line;
    while (next(line)) print(layout.Next(line));
  }
  painter.end();
}

void TListOutput::actPrintSetupExecute() {
  if (!Printer) Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  Effects().PrinterSetup(Main.BoxParent(), *Printer);
}
