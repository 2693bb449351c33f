// The preview of the focused found file: its details into the properties list, its bytes into
// the one preview stream (at most 40 MiB), and the viewer its type asks for in front.
#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <charconv>
#include <exception>

#include "app/drive_lv.h"
#include "app/effects.h"
#include "app/files_lv.h"
#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/decoding/workbooksheet.h"
#include "app/flows/files/readfile.h"
#include "app/flows/pictures/layeredpicture.h"
#include "app/flows/pictures/pngpicture.h"
#include "app/flows/preview/previewbounds.h"
#include "app/flows/preview/previewflow.h"
#include "app/flows/preview/wavesound.h"
#include "app/guard.h"
#include "app/mainform.h"
#include "app/preview.h"
#include "app/search.h"
#include "platform/bytes.h"
#include "platform/codepage.h"
#include "recognition/filedrivers.h"
#include "recognition/ole.h"
#include "volume/stream.h"

bool PreviewBusy = false;

namespace {

// A preview was asked for while one was being built: the focused row is previewed again once
// the running one has returned.
bool PreviewWanted = false;

}  // namespace

bool PreviewLeft() { return PreviewWanted; }

namespace {

QString NameOf(const TFileEntry& Entry) { return QString::fromStdU16String(Entry.Name); }

// Restores the cursor and the busy flag however the preview ends.
class TPreviewGuard {
public:
  TPreviewGuard() {
    PreviewBusy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TPreviewGuard() {
    QApplication::restoreOverrideCursor();
    PreviewBusy = false;
  }
};

// The TIFF preview of an EPS file with the binary header C5 D0 D3 C6: its offset at 20 and
// length at 24 must lie inside the bytes.
QByteArray EPSPreview(const QByteArray& Bytes) {
  if (Bytes.size() < 30 || static_cast<uint8_t>(Bytes[0]) != 0xC5 ||
      static_cast<uint8_t>(Bytes[1]) != 0xD0 || static_cast<uint8_t>(Bytes[2]) != 0xD3 ||
      static_cast<uint8_t>(Bytes[3]) != 0xC6)
    return {};
  const auto* p = reinterpret_cast<const uint8_t*>(Bytes.constData());
  const int64_t offset = GetLE32(p + 20), length = GetLE32(p + 24);
  if (length == 0 || offset + length > Bytes.size()) return {};
  return Bytes.mid(offset, length);
}

// A decoded picture as an image that keeps its pixels (no copy).
QImage ImageOf(TRasterPicture& Raster) {
  auto* pixels = new std::vector<uint8_t>(std::move(Raster.Rgba));
  return QImage(pixels->data(), Raster.Width, Raster.Height, Raster.Width * 4,
                QImage::Format_RGBA8888,
                [](void* Pixels) { delete static_cast<std::vector<uint8_t>*>(Pixels); }, pixels);
}

// A plain JPEG picture (PlainJPEG) read by Qt's JPEG reader, turned as its orientation says.
// Null when it cannot be decoded; Why then tells why.
QImage JPEGPicture(QByteArray Bytes, std::string& Why) {
  QBuffer buffer(&Bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  reader.setAutoTransform(true);
  QImage picture = reader.read();
  if (picture.isNull()) Why = "the JPEG picture cannot be decoded: " + reader.errorString().toStdString();
  return picture;
}

}  // namespace

void TFormMain::ConnectPreview() {
  if (!FormPreview) return;
  FormPreview->ShowNoPreview = [this] { ShowNoPreview(); };
  FormPreview->Log = [this](uint8_t Level, const QString& Text) { Log(Level, Text); };
  FormPreview->SetStatus = [this](const QString& Text) { SetStatus(Text); };
  FormPreview->ReadSheet = [this](std::span<const uint8_t> Workbook, int Sheet) {
    StartSheetDecode(Workbook, Sheet);
  };
  FormPreview->StopSheet = [this] { StopPreviewDecode(); };
  connect(FormPreview->HTMLViewer1, &THTMLViewer::WiderWanted, this,
          [this] { RunGuarded("PageWidth", [&] { CheckPageWidth(); }, this); });
  ShowPropertyBox = [Preview = FormPreview](bool Show) { Preview->ShowProperties(Show); };
  if (Search)
    Search->ClearPreview = [this] { ClearPreview(); };
  connect(pcPreview, &QTabWidget::currentChanged, this,
          [this] { RunGuarded("pcPreviewChange", [&] { pcPreviewChange(); }, this); });
  if (FormFiles)
    connect(FormFiles, &TFormFiles::FocusedFileChanged, this,
            [this] { RunGuarded("vstFilesFocusChanged", [&] { UpdatePagePreview(false); }, this); });
}

void TFormMain::pcPreviewChange() { UpdatePagePreview(true); }

void TFormMain::ShowTooLargePreview() {
  if (!FormPreview) return;
  FormPreview->Image1->SetPicture(FormPreview->ImageTooLarge);
  FormPreview->BringToFront(FormPreview->PanelGraphic);
}

void TFormMain::ShowNoPreview() {
  if (!FormPreview) return;
  FormPreview->Image1->SetPicture(FormPreview->ImageInvalid);
  FormPreview->BringToFront(FormPreview->PanelGraphic);
}

void TFormMain::ShowNoTypePreview() {
  if (!FormPreview) return;
  FormPreview->Image1->SetPicture(FormPreview->ImageNoType);
  FormPreview->BringToFront(FormPreview->PanelGraphic);
}

bool TFormMain::readlvFilesNode(const TFileEntry& Entry, TMemoryStream& Stream) {
  Stream.SetPosition(0);
  const uint8_t code = FormDrives ? FormDrives->GetFileSystem(Entry.FileSystem) : 0;
  if (!((code >= 1 && code <= 5) || code == 10)) return false;
  bool result = false;
  try {
    result = ReadGenericFile(Entry, Stream);
  } catch (...) {
    result = false;
  }
  return result;
}

void TFormMain::UpdateGraphic(const std::string& Extension, TMemoryStream& Stream,
                              const QString& FileName, const std::string& TypeExtension) {
  if (!FormPreview) return;
  std::string decoder = PictureDecoderOf(Extension);
  if (decoder.empty()) decoder = PictureDecoderOf(TypeExtension);
  const int64_t start = std::clamp<int64_t>(Stream.Position(), 0, Stream.Size());
  // The decoders read a view of the bytes from the position on; nothing is copied.
  QByteArray bytes = QByteArray::fromRawData(
      reinterpret_cast<const char*>(Stream.Memory() + start), static_cast<qsizetype>(Stream.Size() - start));
  // Neither the name nor the type names a decoder: the content may still tell, among the
  // picture formats the preview reads.
  const bool sniffed = decoder.empty();
  if (sniffed) decoder = PictureDecoderOf(SniffedPictureFormat(
                   reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()).toStdString());
  if (sniffed && decoder.empty()) return ShowNoPreview();
  // An EPS file shows its TIFF preview.
  if (decoder == "EPS") {
    bytes = EPSPreview(bytes);
    decoder = "TIF";
  }
  QImage picture;
  std::string why, cut;
  // A Paint Shop Pro file shows its composite picture, or else its thumbnail, a JPEG picture.
  bool thumbnail = false;
  if (decoder == "PSP") {
    TRasterPicture raster;
    if (!DecodePaintShopPro(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), raster, &why)) {
      decoder.clear();
    } else if (raster.Encoded.empty()) {
      picture = ImageOf(raster);
      decoder.clear();
    } else {
      bytes = QByteArray(reinterpret_cast<const char*>(raster.Encoded.data()),
                         static_cast<qsizetype>(raster.Encoded.size()));
      decoder = "JPG";
      thumbnail = true;
    }
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
  if (DecodedInDecoderProgram(decoder, data, bytes.size())) {
    // Metafiles, Photoshop files and pictures other than plain ones are decoded by libraries
    // that are not ours, or at a cost their coding sets: in the decoder program, while the
    // window goes on; the picture shows when it is in. A JPEG picture of more scans than are
    // decoded is cut first.
    if (decoder == "JPG" && BoundJPEGScans(bytes, cut)) data = reinterpret_cast<const uint8_t*>(bytes.constData());
    StartPictureDecode(decoder, data, bytes.size(), FileName, cut);
    return;
  } else if (decoder == "PNG") {
    TPNGPicture png;
    if (DecodePNG(data, bytes.size(), png, why)) {
      uint8_t* pixels = png.Pixels.release();
      picture = QImage(pixels, png.Width, png.Height, png.Width * 4,
                       png.Opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32,
                       [](void* Pixels) { delete[] static_cast<uint8_t*>(Pixels); }, pixels);
    }
  } else if (decoder == "JPG") {
    picture = JPEGPicture(bytes, why);
    if (picture.isNull() && thumbnail) why = "the thumbnail cannot be decoded";
  } else if (decoder == "BMP" || decoder == "GIF" || decoder == "TIF") {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, decoder == "BMP" ? "bmp" : decoder == "GIF" ? "gif" : "tiff");
    reader.setAutoTransform(true);
    picture = reader.read();
  }
  if (picture.isNull() && sniffed) return ShowNoPreview();
  if (picture.isNull()) {
    ShowNoPreview();
    Log(1, QStringLiteral("Unable to preview the file ") + FileName +
               (why.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(why)));
    return;
  }
  FormPreview->Image1->SetPicture(picture);
  FormPreview->Image1->update();
}

void TFormMain::StartPictureDecode(const std::string& Decoder, const uint8_t* Data, int64_t Size,
                                   const QString& FileName, const std::string& Cut) {
  StopPreviewDecode();
  // The picture of the file shown before does not stand for this one meanwhile.
  FormPreview->Image1->SetPicture(QImage());
  const int32_t row = FormFiles ? FormFiles->FocusedRow() : -1;
  PreviewDecode = std::make_unique<TDecoderRun>(
      Decoder, Data, Size, DecoderLimitsOf(Decoder),
      [this, row, FileName, Cut](TDecodeResult Result, TRasterPicture& Raster, const std::string& Why) {
        RunGuarded("PictureDecoded",
                   [&] { PictureDecoded(row, FileName, Cut, Result, Raster, Why); }, this);
      });
}

bool TFormMain::PreviewStillShows(int32_t Row, const QWidget* Panel) const {
  return FormPreview && FormFiles && FormFiles->FocusedRow() == Row &&
         pcPreview->currentWidget() == tabPreview && FormPreview->FrontPanel() == Panel;
}

void TFormMain::PictureDecoded(int32_t Row, const QString& FileName, const std::string& Cut,
                               TDecodeResult Result, TRasterPicture& Raster, const std::string& Why) {
  // The run has ended; it is freed when this returns.
  const std::unique_ptr<TDecoderRun> ended = std::move(PreviewDecode);
  StopPreviewDecode();
  // Only into the picture panel that still shows the row it was decoded for.
  if (!PreviewStillShows(Row, FormPreview ? FormPreview->PanelGraphic : nullptr)) return;
  if (Result == TDecodeResult::Decoded) {
    if (!Cut.empty()) Log(1, PartPreviewLine(FileName, Cut));
    FormPreview->Image1->SetPicture(ImageOf(Raster));
    FormPreview->Image1->update();
    return;
  }
  ShowNoPreview();
  Log(1, QStringLiteral("Unable to preview the file ") + FileName +
             (Why.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(Why)));
}

void TFormMain::StartSheetDecode(std::span<const uint8_t> Workbook, int Sheet) {
  StopPreviewDecode();
  const int32_t row = FormFiles ? FormFiles->FocusedRow() : -1;
  auto sheet = std::make_shared<TWorkbookSheet>();
  PreviewDecode = StartSheetRun(
      Workbook, Sheet, sheet,
      [this, row, sheet](TDecodeResult Result, const std::string& Why) {
        RunGuarded("SheetDecoded", [&] { SheetDecoded(row, *sheet, Result, Why); }, this);
      },
      [this, row](TWorkbookSheet&& Rows) {
        RunGuarded("SheetDecoded", [&] { FirstRowsDecoded(row, std::move(Rows)); }, this);
      });
  // Another tab chosen: no preview is being made, the busy cursor shows at once.
  if (!PreviewBusy) ShowDecodeCursor();
}

void TFormMain::SheetDecoded(int32_t Row, TWorkbookSheet& Sheet, TDecodeResult Result,
                             const std::string& Why) {
  // The run has ended; it is freed when this returns.
  const std::unique_ptr<TDecoderRun> ended = std::move(PreviewDecode);
  StopPreviewDecode();
  // Only into the spreadsheet panel that still shows the row it was read for.
  if (!PreviewStillShows(Row, FormPreview ? FormPreview->PanelExcel : nullptr)) return;
  if (Result == TDecodeResult::Decoded)
    FormPreview->ShowSheet(std::move(Sheet));
  else
    FormPreview->SheetFailed(Why);
}

void TFormMain::FirstRowsDecoded(int32_t Row, TWorkbookSheet&& Rows) {
  if (!PreviewStillShows(Row, FormPreview ? FormPreview->PanelExcel : nullptr)) return;
  PreviewDecodeShown = true;
  FormPreview->ShowSheet(std::move(Rows));
}

void TFormMain::StopPreviewDecode() {
  PreviewDecode.reset();
  PageWidthCheck.reset();
  PageShowPending = false;
  PreviewDecodeShown = false;
  if (!PreviewDecodeCursor) return;
  PreviewDecodeCursor = false;
  QApplication::restoreOverrideCursor();
}

void TFormMain::ShowDecodeCursor() {
  if (!PreviewDecode || PreviewDecodeCursor) return;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  PreviewDecodeCursor = true;
}

void TFormMain::UpdatePagePreview(bool) {
  // The picture or sheet of the last preview, if it is still being decoded, is not wanted any
  // more: given up at once, also when the focus moves while a preview is being made (its answer
  // would come for a row the user has left, or for the same row passed over again).
  StopPreviewDecode();
  // A preview still being made: only the queue is served here; it is made again afterwards.
  if (PreviewBusy) {
    PreviewWanted = true;
    ProcessMessages();
    return;
  }
  if (!FormPreview || !FileDrivers) return;
  // A loop below is in the middle of a disk read (a search or save going on): the preview reads
  // the disk and uses the drivers, so it is made once the loop has come out of the read.
  if (ReadsWaiting() > 0) {
    if (PreviewDeferred) return;
    PreviewDeferred = true;
    WhenNoReadWaits("vstFilesFocusChanged", [this] {
      PreviewDeferred = false;
      UpdatePagePreview(false);
    });
    return;
  }
  // Again for the row in focus now when another preview was asked for meanwhile: while this one
  // was being made, or as it ended (leaving the busy state serves the event loop once more).
  do {
    // Busy until the end, whatever way it is left.
    TPreviewGuard guard;
    TBusy busy(*this);
    do {
      PreviewWanted = false;
      PreviewFocusedFile();
    } while (PreviewWanted && !CloseDeferred());
    // A picture or sheet that its decoder gives at once is shown now, before the window paints
    // again (as it may as the busy state is left).
    if (PreviewDecode) PreviewDecode->Settle(DecoderSetup.SettleMs);
  } while (PreviewWanted && !CloseDeferred());
  // Its picture or sheet is still being decoded: the window goes on, with the busy cursor until
  // it is in.
  ShowDecodeCursor();
}

void TFormMain::ShowPreviewText(QString Text, const QString& Name) {
  if (BreakLongLines(Text))
    Log(1, QStringLiteral("The file %1 is shown with its lines longer than %2 characters broken")
               .arg(Name)
               .arg(MaxShownLineChars));
  FormPreview->MemoTextView->setPlainText(Text);
  FormPreview->BringToFront(FormPreview->panelText);
}

void TFormMain::StopPreviewSound() {
  if (!SoundPlaying) return;
  Effects().StopSound();
  SoundPlaying = false;
}

void TFormMain::ClearPreview() {
  StopPreviewDecode();
  StopPreviewSound();
  FormPreview->Clear();
}

void TFormMain::PreviewFocusedFile() {
  // The last file's picture or sheet is not decoded any further; its properties and status go.
  StopPreviewDecode();
  FormPreview->ListViewProperties->clear();
  SetStatus(QString());
  // Only the focused row, and only while the preview page is in front. Without a focused row
  // (an empty group focused, the row removed) the viewers are emptied too.
  const int32_t row = FormFiles ? FormFiles->FocusedRow() : -1;
  if (row < 0) return ClearPreview();
  if (pcPreview->currentWidget() != tabPreview) return;
  // A copy: the list may change while the preview pumps messages.
  TFileEntry entry;
  entry.Assign(FormFiles->RowEntry(row));
  if (entry.NodeKind == 0 || entry.DriverIndex < 0) {
    FormPreview->MemoTextView->clear();
    FormPreview->BringToFront(FormPreview->panelText);
    return;
  }
  // The type's facts and the file's properties.
  TDriverInformation info;
  FileDrivers->GetInfo(entry.DriverIndex, entry.SubDriverIndex, info);
  {
    auto sink = FormPreview->PropertiesSink();
    entry.Information.FillListView(sink.get());
  }
  // A new preview stops the sound of the last one.
  StopPreviewSound();
  // Files too large or of no known type get a notice instead.
  const TPreviewRefusal refusal =
      PreviewRefusal(entry, info, NTFileDriver ? NTFileDriver->Info.Name : std::string());
  if (refusal == TPreviewRefusal::TooLarge) return ShowTooLargePreview();
  if (refusal == TPreviewRefusal::NoType) return ShowNoTypePreview();
  const uint8_t kind = info.PreviewKind;
  const QString name = NameOf(entry);
  auto logged = [&] {
    Log(1, QStringLiteral("Unable to preview the file %1").arg(name));
    ShowNoPreview();
  };
  // The bytes, read from the volume or the folder file. The hex viewer lets go of the stream before it is refilled.
  TMemoryStream& stream = *PreviewStream;
  bool read = false;
  if (!PreviewReadsNothing(kind)) {
    if (entry.Kind == fkDeleted || entry.Kind == fkLostCluster || entry.Kind == fkLostSector) {
      FormPreview->HexModel->SetStream(nullptr);
      if (!readlvFilesNode(entry, stream)) return;
      // The row was left while its bytes were read (and their reading given up): the row in
      // focus now is previewed instead.
      if (PreviewWanted) return;
      read = true;
    } else if (entry.Kind == fkInFolder) {
      FormPreview->HexModel->SetStream(nullptr);
      if (!ReadFolderFileToMemory(entry, stream)) return logged();
      read = true;
    } else {
      return;
    }
  } else if (entry.Kind != fkDeleted && entry.Kind != fkLostCluster &&
             entry.Kind != fkLostSector && entry.Kind != fkInFolder) {
    return;
  }
  // The preview of the type's kind, from the first byte.
  if (read) stream.SetPosition(0);
  try {
    switch (kind) {
      case pkHex:
        FormPreview->HexModel->SetStream(&stream);
        FormPreview->BringToFront(FormPreview->PanelHex);
        break;
      case pkText:
        FormPreview->MemoTextView->clear();
        ShowPreviewText(MemoTextOf(stream.Memory(), stream.Size()), name);
        break;
      case pkPicture:
        UpdateGraphic(WideToUtf8(entry.Extension), stream, name, info.Extension);
        FormPreview->BringToFront(FormPreview->PanelGraphic);
        break;
      case pkWord:
        FormPreview->MSWordDocument1.Text.clear();
        FormPreview->MSWordDocument1.WideText.clear();
        FormPreview->MSWordDocument1.LoadFromStream(stream);
        FormPreview->FormatWideWord(FormPreview->MSWordDocument1.WideText);
        FormPreview->SetSelectionOptions();
        FormPreview->BringToFront(FormPreview->PanelRichView);
        break;
      case pkExcel:
        try {
          FormPreview->PreviewExcel(stream);
        } catch (...) {
          Log(1, QStringLiteral("Unable to preview the file %1").arg(name));
        }
        FormPreview->BringToFront(FormPreview->PanelExcel);
        break;
      case pkHTML:
        PreviewHTML(stream, name);
        break;
      case pkRTF:
        FormPreview->LoadRTF(stream.Memory(), stream.Size());
        FormPreview->SetSelectionOptions();
        FormPreview->BringToFront(FormPreview->PanelRichView);
        break;
      case pkDriverGrid:
      case pkDriverList: {
        TFileDriver* driver = FileDrivers->Driver(entry.DriverIndex);
        if (!driver) break;
        TStream* before = driver->Stream;
        driver->Stream = &stream;
        bool filled = false;
        try {
          if (kind == pkDriverGrid) {
            FormPreview->pvGrid->clear();
            FormPreview->pvGrid->setRowCount(0);
            FormPreview->pvGrid->setColumnCount(0);
            auto grid = FormPreview->GridSink();
            filled = driver->FillPreview(grid.get());
          } else {
            auto list = FormPreview->FilesListSink();
            filled = driver->FillPreview(list.get());
          }
        } catch (...) {
          driver->Stream = before;
          throw;
        }
        driver->Stream = before;
        if (filled)
          FormPreview->BringToFront(kind == pkDriverGrid ? FormPreview->PanelGrid
                                                         : FormPreview->PanelList);
        break;
      }
      case pkDetailsText: {
        FormPreview->MemoTextView->clear();
        QStringList lines;
        for (const auto& row : entry.Information.Contents)
          lines << QString::fromStdString(AnsiToUtf8(row));
        FormPreview->MemoTextView->setPlainText(lines.join(QLatin1Char('\n')));
        FormPreview->BringToFront(FormPreview->panelText);
        break;
      }
      case pkOLEThumbnail: {
        TOLE ole;
        ole.SetStream(&stream);
        if (!ole.Parse()) break;
        if (ole.ThumbnailSize == 0) {
          ShowNoPreview();
          break;
        }
        TMemoryStream summary;
        if (!ole.GetStream("~SummaryInformation", summary)) break;
        const int64_t offset = ole.ThumbnailOffset;
        // The offset comes from the file: the mark at +40 must lie inside the entry.
        if (offset < 0 || offset + 44 > summary.Size() ||
            GetLE32(summary.Memory() + offset + 40) != 0x464D4520) {
          ShowNoPreview();
          break;
        }
        summary.SetPosition(offset);
        UpdateGraphic("emf", summary, name);
        FormPreview->BringToFront(FormPreview->PanelGraphic);
        break;
      }
      case pkArchiveList:
      case pkEmailList: {
        QTreeWidget* list = kind == pkArchiveList ? FormPreview->ListViewFiles : FormPreview->ListViewEmail;
        list->clear();
        QList<QTreeWidgetItem*> items;
        for (const auto& row : entry.Information.Contents) {
          const std::vector<std::string> pieces = SplitContentRow(row);
          QStringList texts;
          for (size_t i = 0; i < 4; ++i)
            texts << (i < pieces.size() ? QString::fromStdString(AnsiToUtf8(pieces[i])) : QString());
          auto* item = new QTreeWidgetItem(texts);
          item->setTextAlignment(2, Qt::AlignRight);
          item->setTextAlignment(3, Qt::AlignRight);
          items << item;
        }
        list->addTopLevelItems(items);
        FitListColumns(list);
        FormPreview->BringToFront(kind == pkArchiveList ? FormPreview->PanelList
                                                        : FormPreview->PanelListEmail);
        break;
      }
      case pkWorks:
      case pkIchitaro: {
        FormPreview->ShowRichText(TRichText());
        TOLE ole;
        ole.SetStream(&stream);
        if (!ole.Parse()) break;
        TMemoryStream text;
        bool found = false;
        if (kind == pkWorks)
          found = ole.GetStream("MN0", text) || ole.GetStream("CONTENTS", text);
        else
          found = ole.GetStream("DocumentText", text);
        if (!found) break;
        if (kind == pkWorks)
          FormPreview->FormatWorks(text);
        else
          FormPreview->FormatIchiTaro(text);
        FormPreview->BringToFront(FormPreview->PanelRichView);
        FormPreview->SetSelectionOptions();
        break;
      }
      case pkWave: {
        std::string why;
        if (!WaveSoundPlayable(stream.Memory(), stream.Size(), &why)) {
          Log(1, QStringLiteral("Unable to preview the file %1: %2").arg(name, QString::fromStdString(why)));
          ShowNoPreview();
          break;
        }
        Effects().PlaySound(QByteArray(reinterpret_cast<const char*>(stream.Memory()),
                                       static_cast<qsizetype>(stream.Size())));
        SoundPlaying = true;
        FormPreview->MemoTextView->clear();
        FormPreview->MemoTextView->setPlainText(QStringLiteral("Wave file."));
        FormPreview->BringToFront(FormPreview->panelText);
        break;
      }
      case pkEmbeddedImage: {
        for (const char* detail : {"JPEG", "GIF"}) {
          const std::string value = entry.Information.ValueOf(detail);
          int64_t at = 0;
          const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), at);
          if (value.empty() || error != std::errc() || end != value.data() + value.size()) continue;
          if (at == 0) return;
          if (at < 0 || at >= stream.Size()) {
            ShowNoPreview();
            return;
          }
          stream.SetPosition(at);
          UpdateGraphic(detail == std::string("JPEG") ? "jpg" : "gif", stream, name);
          FormPreview->BringToFront(FormPreview->PanelGraphic);
          return;
        }
        ShowNoTypePreview();
        break;
      }
      case pkDetailsRTF: {
        std::string text;
        for (size_t i = 0; i < entry.Information.Contents.size(); ++i) {
          if (i) text += "\r\n";
          text += entry.Information.Contents[i];
        }
        FormPreview->LoadRTF(reinterpret_cast<const uint8_t*>(text.data()),
                             static_cast<int64_t>(text.size()));
        FormPreview->SetSelectionOptions();
        FormPreview->BringToFront(FormPreview->PanelRichView);
        break;
      }
      default:
        ShowNoTypePreview();
        break;
    }
  } catch (...) {
    logged();
  }
}
