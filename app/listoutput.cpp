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

// Writes Bytes to Path, replacing the file the user chose; false when it cannot be written.
bool WriteWhole(const QString& Path, const std::string& Bytes) {
  const int fd = ::open(QFile::encodeName(Path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; done < Bytes.size() && ok;) {
    const ssize_t put = ::write(fd, Bytes.data() + done, Bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    ok = put > 0;
    if (ok) done += static_cast<size_t>(put);
  }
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

std::vector<TListLine> TListOutput::Lines() const {
  std::vector<TListLine> lines;
  if (!Main.FormFiles) return lines;
  for (int32_t i = 0; i < Main.FormFiles->RowCount(); ++i)
    lines.push_back(ListLineOf(*Main.FormFiles->Row(i).Entry, FileDrivers));
  return lines;
}

void TListOutput::actExportListExecute() {
  // 2.
  if (!Main.FormFiles || Main.FormFiles->RowCount() == 0) {
    Effects().MessageBox(Main.BoxParent(), Text("エクスポートするファイルリストがありません。最初に検索してください。"),
                         QStringLiteral("Salvadex"), MB_OK | MB_ICONWARNING);
    return;
  }
  // 1. and 3.
  const QString path = ChooseExportName ? ChooseExportName(QString::fromLatin1(ExportListFileName),
                                                           Text("CSV（カンマ区切り）(*.csv)"))
                                        : QString();
  if (path.isEmpty()) return;
  // 4. Nothing is written onto a drive this search found files on.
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
  // 5.
  if (!WriteWhole(path, ExportListText(Lines()))) {
    Main.Log(1, QStringLiteral("Unable to write %1").arg(path));
    Effects().MessageBox(Main.BoxParent(), Text("%1 に書き込めませんでした。").arg(path), QStringLiteral("Salvadex"),
                         MB_OK | MB_ICONERROR);
  }
}

void TListOutput::actPrintExecute() {
  if (!Printer) Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // 1.
  if (!Effects().PrintDialog(Main.BoxParent(), *Printer)) return;
  // 2.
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
  // 3. and 4.: a page holds what fits; without a text or page height nothing is laid out.
  const std::vector<TPrintedRow> rows = LayOutPrintedList(Lines(), pageHeight, height);
  int32_t page = 0;
  for (const TPrintedRow& r : rows) {
    while (page < r.Page) {
      Printer->newPage();
      ++page;
    }
    painter.drawText(PrintLeft, height * r.Row + 6 + metrics.ascent(), QString::fromStdString(AnsiToUtf8(r.Text)));
  }
  // 5.
  painter.end();
}

void TListOutput::actPrintSetupExecute() {
  if (!Printer) Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  Effects().PrinterSetup(Main.BoxParent(), *Printer);
}
