// The preview as the user meets it: a row of the file list gets the focus and the preview page
// shows the viewer its type asks for, filled from the file's bytes (real files written by the
// fixture tools), or one of the notice pictures; the sound player sits behind the fake effects.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QTextDocument>
#include <QUrl>
#include <QDir>
#include <QMimeData>
#include <QTextCursor>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextFrame>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <functional>

#include "app/files_lv.h"
#include "app/flows/decoding/decoderstandby.h"
#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/decoding/workbooksheet.h"
#include "app/flows/decoding/xlsbounds.h"
#include "app/flows/files/readfile.h"
#include "app/flows/preview/previewbounds.h"
#include "app/flows/preview/richtext.h"
#include "app/flows/settings.h"
#include "app/mainform.h"
#include "app/preview.h"
#include "app/search.h"
#include "platform/bytes.h"
#include "platform/codepage.h"
#include "recognition/archives/cab.h"
#include "recognition/filedrivers.h"
#include "recognition/ole.h"
#include "support/fixtures.h"
#define SDX_TEST_APPLICATION TApplication
#include "apptest.h"
#include "decoderstandin.h"
#include "picturewriter.h"

namespace {

class Preview : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.filePath("user"));
    ResetSettings();
    SettingsInRegistry = true;
    SetPumpInterval(0);
    SavedDecoder = DecoderSetup;
    DecoderSetup.DeadlineMs = TestDeadlineMs;
    Main = std::make_unique<TFormMain>();
    Files = new TFormFiles(FileDrivers, nullptr, &Main->FilesFound, Main.get());
    Main->FormFiles = Files;
    Main->FormPreview = new TFormPreview(Main.get());
    Form = Main->FormPreview;
    Main->ConnectPreview();
    Files->AddRootNode(nullptr, u"User Folders", 10);
    ASSERT_TRUE(Files->AddSubNode(nullptr, Folder(), 8));
  }
  void TearDown() override {
    Main.reset();
    SetPumpInterval(30);
    ResetSettings();
    DecoderSetup = SavedDecoder;
  }

  std::u16string Folder() const { return Utf8ToWide(Dir.path().toStdString()); }

  // Writes Bytes as a file of the searched folder and adds it as a found file of that folder.
  int32_t AddFile(const std::string& Name, const std::vector<unsigned char>& Bytes,
                  const std::string& Driver, const std::string& Extension = {}) {
    QFile f(Dir.filePath(QString::fromStdString(Name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<qint64>(Bytes.size()));
    f.close();
    return AddEntry(Name, Driver, static_cast<int64_t>(Bytes.size()), Extension);
  }

  int32_t AddEntry(const std::string& Name, const std::string& Driver, int64_t Size,
                   const std::string& Extension = {}, uint8_t Kind = fkInFolder,
                   const std::vector<std::string>& Contents = {}) {
    TFileEntry e;
    e.Name = Utf8ToWide(Name);
    e.Folder = Folder();
    const auto dot = Name.rfind('.');
    e.Extension = Utf8ToWide(!Extension.empty() ? Extension
                             : dot == std::string::npos ? std::string() : Name.substr(dot + 1));
    int32_t index = 0, sub = 0;
    if (!Driver.empty() && Driver[0] == '=') {
      // A sub-type by its short name (several sub-types share one driver name).
      for (int32_t i = 1; i <= FileDrivers->Count(); ++i)
        for (int32_t j = 1; j <= FileDrivers->Driver(i)->SubDriverCount(); ++j)
          if (FileDrivers->Driver(i)->SubDriver(j)->Info.ShortName == Driver.substr(1)) {
            index = i;
            sub = j;
          }
      EXPECT_GT(index, 0) << Driver;
    } else if (!Driver.empty()) {
      FileDrivers->FindByName(Driver, index, sub);
      EXPECT_GT(index, 0) << Driver;
    }
    e.DriverIndex = index;
    e.SubDriverIndex = static_cast<uint8_t>(sub);
    e.Kind = Kind;
    e.Size = Size;
    e.Information.AddString("Name", Name);
    e.Information.Contents = Contents;
    Files->AddFile2(Folder(), e);
    return Files->RowCount() - 1;
  }

  // Focuses a row as a click on it would. A row not shown yet is shown first with all the others:
  // that rebuilds the list, which takes the focus from the row that had it.
  void Select(int32_t Row) {
    if (!Files->Row(Row).Visible) Files->ShowAllFiles();
    auto* model = static_cast<TFileListModel*>(Files->vstFiles->model());
    Files->vstFiles->setCurrentIndex(model->IndexOfRow(Row));
  }
  // Shows every row, and the window, which opens on the results (no search wizard, no tip).
  void ShowWindow() {
    Files->ShowAllFiles();
    WizardDefault = false;
    TipOnStartup = false;
    Main->resize(900, 700);
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
  }
  // Focuses a row and waits until its preview is complete: the picture that the decoder program
  // decodes included.
  void Focus(int32_t Row) {
    Select(Row);
    WaitForPicture();
  }
  void WaitForPicture() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Main->PreviewDecoding(); }, 600000));
  }
  // Runs Steps Pause milliseconds apart from the event loop, as the user's clicks and keys
  // arrive whatever the program is doing, and waits for the last one and its picture.
  void RunSteps(const std::vector<std::function<void()>>& Steps, int Pause) {
    size_t done = 0;
    for (size_t i = 0; i < Steps.size(); ++i)
      QTimer::singleShot(static_cast<int>(i) * Pause, Main.get(), [&, i] {
        Steps[i]();
        ++done;
      });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done == Steps.size(); }, 600000));
    WaitForPicture();
  }

  QString Front() const { return Form->FrontPanel()->objectName(); }
  QString RichText() const { return Form->redTextView->toPlainText(); }
  QStringList LogLines() const {
    return Main->EventLog->toPlainText().split('\n', Qt::SkipEmptyParts);
  }
  QStringList Properties() const {
    QStringList rows;
    for (int i = 0; i < Form->ListViewProperties->topLevelItemCount(); ++i)
      rows << Form->ListViewProperties->topLevelItem(i)->text(0) + "=" +
                  Form->ListViewProperties->topLevelItem(i)->text(1);
    return rows;
  }

  QTemporaryDir Dir;
  TDecoderSetup SavedDecoder;
  TFakeEffects Fx;
  std::unique_ptr<TFormMain> Main;
  TFormFiles* Files = nullptr;
  TFormPreview* Form = nullptr;
};

TEST_F(Preview, StartsWithAnEmptyMemoAndFollowsTheFocusedRow) {
  EXPECT_EQ(Front(), "panelText");
  EXPECT_TRUE(Form->MemoTextView->toPlainText().isEmpty());
  Focus(AddFile("a.png", FixtureBytes("pictures/png-im.png"), "PNG Driver"));
  EXPECT_EQ(Front(), "PanelGraphic");
  EXPECT_FALSE(Form->Image1->Picture().isNull());
  EXPECT_EQ(Properties(), QStringList{"Name=a.png"});
}

TEST_F(Preview, EachPictureTypeIsDecodedIntoThePicturePanel) {
  struct TCase { const char* Fixture; const char* Name; const char* Driver; };
  const TCase cases[] = {
      {"pictures/jfif-cjpeg.jpg", "a.jpg", "JPEG Driver"},
      {"pictures/png-netpbm.png", "b.png", "PNG Driver"},
      {"pictures/gif-im-89a.gif", "c.gif", "GIF Driver"},
      {"pictures/bmp-im-24.bmp", "d.bmp", "BMP Driver"},
      {"pictures/tiff-im-ii.tif", "e.tif", "TIFF Driver"},
      {"pictures/tiff-im-tiled.tif", "f.tif", "TIFF Driver"},
      {"pictures/tiff-tiffcp-jpeg.tif", "g.tif", "TIFF Driver"},
      {"pictures/tiff-im-jpeg.tif", "h.tif", "TIFF Driver"},
      // Read by the decoder program.
      {"pictures/tiff-im-g4.tif", "i.tif", "TIFF Driver"},
  };
  for (const auto& c : cases) {
    const auto bytes = FixtureBytes(c.Fixture);
    QImage expected;
    ASSERT_TRUE(expected.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) << c.Fixture;
    // The picture of another type stands in front first, so a stale picture would show.
    Form->Image1->SetPicture(QImage(3, 3, QImage::Format_RGB32));
    Focus(AddFile(c.Name, bytes, c.Driver));
    EXPECT_EQ(Front(), "PanelGraphic") << c.Name;
    EXPECT_EQ(Form->Image1->Picture().size(), expected.size()) << c.Name;
  }
  EXPECT_TRUE(LogLines().filter("Unable").isEmpty()) << LogLines().join('\n').toStdString();
}

// Pixels of Picture that are not white.
int InkedPixels(const QImage& Picture) {
  const QImage rgb = Picture.convertToFormat(QImage::Format_RGB32);
  int inked = 0;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      if ((rgb.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++inked;
  return inked;
}

TEST_F(Preview, MetafilesThumbnailsAndPhotoshopPicturesShowTheirPicture) {
  // inkscape drew the metafiles; the drawing's thumbnail is the same EMF inside a Visio file's
  // summary; ImageMagick wrote the Photoshop files.
  struct TCase { const char* Fixture; const char* Name; const char* Driver; };
  const TCase cases[] = {
      {"pictures/wmf-inkscape.wmf", "a.wmf", "WMF Driver"},
      {"pictures/emf-inkscape.emf", "b.emf", "EMF Driver"},
      {"preview/thumb-emf.vsd", "c.vsd", "Visio Driver"},
      {"pictures/psd-im-rle.psd", "d.psd", "PSD Driver"},
      {"pictures/psd-im-raw.psd", "e.psd", "PSD Driver"},
  };
  // Wide time limits: a loaded or sanitized build may be slow to draw them.
  DecoderSetup.CpuSeconds = 60;
  DecoderSetup.DeadlineMs = 120000;
  for (const auto& c : cases) {
    Form->Image1->SetPicture(QImage(3, 3, QImage::Format_RGB32));
    Form->BringToFront(Form->panelText);
    Focus(AddFile(c.Name, FixtureBytes(c.Fixture), c.Driver));
    EXPECT_EQ(Front(), "PanelGraphic") << c.Name;
    const QImage shown = Form->Image1->Picture();
    EXPECT_NE(shown, Form->ImageInvalid) << c.Name;
    EXPECT_GT(shown.width(), 3) << c.Name;
    EXPECT_GT(InkedPixels(shown), shown.width()) << c.Name;
    if (std::string(c.Driver) == "PSD Driver") continue;
    // The drawing's rectangle is filled solid blue (not faded) where a quarter of the width and
    // three tenths of the height meet; a drawing is drawn 1024 pixels on its larger side.
    const QColor fill = shown.pixelColor(shown.width() / 4, shown.height() * 3 / 10);
    EXPECT_TRUE(fill.blue() > 180 && fill.red() < 100) << c.Name << " " << fill.name().toStdString();
    EXPECT_EQ(std::max(shown.width(), shown.height()), 1024) << c.Name;
  }
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
  // Both Photoshop codings give the composite that ImageMagick itself reads, pixel for pixel.
  const auto ppm = FixtureBytes("preview/psd-composite.ppm");
  QImage expected;
  ASSERT_TRUE(expected.loadFromData(ppm.data(), static_cast<int>(ppm.size()), "PPM"));
  for (const char* fixture : {"pictures/psd-im-rle.psd", "pictures/psd-im-raw.psd"}) {
    Focus(AddFile("f.psd", FixtureBytes(fixture), "PSD Driver"));
    EXPECT_EQ(Form->Image1->Picture().convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32)) << fixture;
  }
}

TEST_F(Preview, PaintShopProFilesShowTheirCompositeOrThumbnail) {
  // The version 7 file holds a JPEG thumbnail first and the composite after it: the composite
  // wins, pixel (x, y) = (10 x, 15 y, 5 (x + y)).
  Focus(AddFile("a.psp", FixtureBytes("preview/psp-composite.psp"), "PSP Driver"));
  EXPECT_EQ(Front(), "PanelGraphic");
  QImage shown = Form->Image1->Picture();
  ASSERT_EQ(shown.size(), QSize(24, 16));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x)
      ASSERT_EQ(shown.pixel(x, y) & 0xFFFFFF, qRgb(10 * x, 15 * y, 5 * (x + y)) & 0xFFFFFF) << x << "," << y;
  // Only the JPEG thumbnail (cjpeg wrote it): the thumbnail is shown.
  Focus(AddFile("b.psp", FixtureBytes("preview/psp-jpegthumb.psp"), "PSP Driver"));
  EXPECT_EQ(Form->Image1->Picture().size(), QSize(12, 8));
  // Version 5: the thumbnail of 8-bit palette indexes (x + 3 y) into entries (i, 255 - i, i / 2).
  Focus(AddFile("c.psp", FixtureBytes("preview/psp-v5-thumbnail.psp"), "PSP Driver"));
  shown = Form->Image1->Picture();
  ASSERT_EQ(shown.size(), QSize(20, 10));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const int i = (x + 3 * y) % 256;
      ASSERT_EQ(shown.pixel(x, y) & 0xFFFFFF, qRgb(i, 255 - i, i / 2) & 0xFFFFFF) << x << "," << y;
    }
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
  // The picture fixtures have layers only: no composite, no thumbnail, and the log says so.
  Focus(AddFile("d.psp", FixtureBytes("pictures/psp-v7.psp"), "PSP Driver"));
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_TRUE(LogLines().contains("Unable to preview the file d.psp: no composite image or thumbnail"))
      << LogLines().join('\n').toStdString();
}

TEST_F(Preview, DamagedMetafilesAndPhotoshopPicturesAreLoggedWithTheirReason) {
  struct TCase { const char* Fixture; const char* Name; const char* Driver; size_t Keep; };
  const TCase cases[] = {
      {"pictures/wmf-inkscape.wmf", "a.wmf", "WMF Driver", 40},
      {"pictures/emf-inkscape.emf", "b.emf", "EMF Driver", 100},
      {"pictures/psd-im-rle.psd", "c.psd", "PSD Driver", 20},
      {"pictures/psd-im-rle.psd", "d.psd", "PSD Driver", 200},
      {"preview/psp-composite.psp", "e.psp", "PSP Driver", 1500},
      {"preview/psp-v5-thumbnail.psp", "f.psp", "PSP Driver", 1000},
  };
  for (const auto& c : cases) {
    auto bytes = FixtureBytes(c.Fixture);
    bytes.resize(c.Keep);
    Focus(AddFile(c.Name, bytes, c.Driver));
    EXPECT_EQ(Front(), "PanelGraphic") << c.Name;
    EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid) << c.Name;
    EXPECT_FALSE(LogLines().filter(QString("Unable to preview the file %1: ").arg(c.Name)).isEmpty())
        << c.Name << "\n" << LogLines().join('\n').toStdString();
  }
  // A Photoshop header that claims a picture beyond the limits is refused before decoding.
  auto huge = FixtureBytes("pictures/psd-im-raw.psd");
  for (int i : {14, 18}) {
    huge[i] = 0x00; huge[i + 1] = 0x00; huge[i + 2] = 0xFF; huge[i + 3] = 0xFF;
  }
  Focus(AddFile("huge.psd", huge, "PSD Driver"));
  EXPECT_TRUE(LogLines().contains("Unable to preview the file huge.psd: picture size out of bounds"))
      << LogLines().join('\n').toStdString();
  // So is a Paint Shop Pro composite whose attributes claim one.
  auto psp = FixtureBytes("preview/psp-composite.psp");
  size_t at = 0;
  for (size_t i = 0; i + 6 < psp.size(); ++i)
    if (psp[i] == '~' && psp[i + 1] == 'B' && psp[i + 2] == 'K' && psp[i + 4] == 17) at = i;
  ASSERT_GT(at, 0u);
  psp[at + 14 + 2] = 0xFF;  // the width's third byte: millions of pixels
  Focus(AddFile("huge.psp", psp, "PSP Driver"));
  EXPECT_TRUE(LogLines().contains("Unable to preview the file huge.psp: picture size out of bounds"))
      << LogLines().join('\n').toStdString();
}

TEST_F(Preview, HostileMetafilesShowTheNoPreviewPictureAndTheirReasonAtOnce) {
  // What a damaged disk handed the metafile libraries (tests/fixtures/hostile-previews): a
  // bitmap reader that spun for minutes, reads past the bytes; the same as a drawing's thumbnail.
  struct TCase { const char* Fixture; const char* Name; const char* Driver; const char* Why; };
  const TCase cases[] = {
      {"hostile-previews/wmf-bmp-hang-c45d.wmf", "a.wmf", "WMF Driver", "a bitmap in the drawing is damaged"},
      {"hostile-previews/wmf-bmp-hang-55d9.wmf", "b.wmf", "WMF Driver", "a bitmap in the drawing is damaged"},
      {"hostile-previews/emf-hdr-desc-overread.emf", "c.emf", "EMF Driver", "the EMF records cannot be read"},
      {"hostile-previews/emfplus-cmnhdr-overread.emf", "d.emf", "EMF Driver",
       "an EMF+ record runs past its comment record"},
  };
  for (const auto& c : cases) {
    Form->Image1->SetPicture(QImage(3, 3, QImage::Format_RGB32));
    Focus(AddFile(c.Name, FixtureBytes(c.Fixture), c.Driver));
    EXPECT_EQ(Front(), "PanelGraphic") << c.Name;
    EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid) << c.Name;
    EXPECT_TRUE(LogLines().contains(QString("Unable to preview the file %1: %2").arg(c.Name, c.Why)))
        << c.Name << "\n" << LogLines().join('\n').toStdString();
  }
}

TEST_F(Preview, APhotoshopPictureAtThePreviewsLimitsIsShown) {
  // 8192 x 8192 pixels (ImageMagick's Debian policy alone refuses it), shown scaled down: blue
  // top-left quarter, orange elsewhere. Wide time limits: a loaded or sanitized build may be slow.
  DecoderSetup.CpuSeconds = 60;
  DecoderSetup.DeadlineMs = 120000;
  Focus(AddFile("big.psd", FixtureBytes("preview/psd-8192.psd"), "PSD Driver"));
  const QImage shown = Form->Image1->Picture();
  ASSERT_EQ(shown.size(), QSize(4096, 4096)) << LogLines().join('\n').toStdString();
  EXPECT_EQ(shown.pixel(1000, 1000) & 0xFFFFFF, 0x2040C0u);
  EXPECT_EQ(shown.pixel(3000, 3000) & 0xFFFFFF, 0xE08020u);
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(Preview, PhotosTooLargeToDecodeWholeAreShownDecodedAtThePreviewsSize) {
  // 8,200 x 4,100 pixels (a 32-bit picture of them is past Qt's reader's 128 MB): libjpeg
  // decodes a quarter of each side, in the decoder program; turned as its Exif orientation says.
  const auto near = [](QRgb Pixel, QRgb Colour) {
    return std::abs(qRed(Pixel) - qRed(Colour)) <= 8 && std::abs(qGreen(Pixel) - qGreen(Colour)) <= 8 &&
           std::abs(qBlue(Pixel) - qBlue(Colour)) <= 8;
  };
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
  Focus(AddFile("photo.jpg", WriteJPEG(8200, 4100, Quadrants(8200, 4100)), "JPEG Driver"));
  QImage shown = Form->Image1->Picture();
  ASSERT_EQ(shown.size(), QSize(2050, 1025)) << LogLines().join('\n').toStdString();
  EXPECT_TRUE(near(shown.pixel(500, 250), red));
  EXPECT_TRUE(near(shown.pixel(1500, 250), green));
  EXPECT_TRUE(near(shown.pixel(500, 800), blue));
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
  // Orientation 6: turned a quarter clockwise, red top right.
  TJPEGOptions turned;
  turned.Orientation = 6;
  Focus(AddFile("turned.jpg", WriteJPEG(8200, 4100, Quadrants(8200, 4100), turned), "JPEG Driver"));
  shown = Form->Image1->Picture();
  ASSERT_EQ(shown.size(), QSize(1025, 2050));
  EXPECT_TRUE(near(shown.pixel(800, 500), red));
  EXPECT_TRUE(near(shown.pixel(250, 500), blue));
  // A header that claims more than is decoded scaled: its reason.
  auto huge = WriteJPEG(16, 16, Quadrants(16, 16));
  for (size_t i = 2; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xFD;
      huge[i + 6] = huge[i + 8] = 0xE8;
      break;
    }
  Focus(AddFile("huge.jpg", huge, "JPEG Driver"));
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_EQ(LogLines(), QStringList{"Unable to preview the file huge.jpg: the JPEG picture of 65000 x 65000 "
                                    "pixels is larger than the preview decodes"});
}

// A JPEG picture whose decoding costs what its coding asks (progressive, arithmetic-coded, CMYK,
// cut short, of another precision) is decoded in the decoder program while the window goes on, at
// the size the preview shows; a plain one is read in the window at once. One that libjpeg cannot
// decode gives its reason.
TEST_F(Preview, JPEGPicturesOtherThanPlainOnesAreDecodedByTheDecoderProgram) {
  DecoderSetup.CpuSeconds = 60;
  DecoderSetup.DeadlineMs = 120000;
  // The preview returns without waiting for a picture, however soon it comes.
  DecoderSetup.SettleMs = 0;
  const auto near = [](QRgb Pixel, QRgb Colour) {
    return std::abs(qRed(Pixel) - qRed(Colour)) <= 12 && std::abs(qGreen(Pixel) - qGreen(Colour)) <= 12 &&
           std::abs(qBlue(Pixel) - qBlue(Colour)) <= 12;
  };
  TJPEGOptions progressive, arithmetic, both, cmyk;
  progressive.Progressive = both.Progressive = true;
  arithmetic.Arithmetic = both.Arithmetic = true;
  cmyk.CMYK = true;
  // CMYK stored inverted, as Adobe's writers store it: no ink but yellow on the right half.
  const TRowPainter yellowRight = [](int64_t, uint8_t* Row) {
    for (int x = 0; x < 640; ++x) {
      uint8_t* p = Row + 4 * x;
      p[0] = p[1] = p[3] = 255;
      p[2] = x < 320 ? 255 : 0;
    }
  };
  std::vector<uint8_t> cut = WriteJPEG(640, 480, Quadrants(640, 480), progressive);
  cut.resize(cut.size() * 3 / 4);
  std::vector<uint8_t> twelve = WriteJPEG(64, 48, Quadrants(64, 48));
  for (size_t i = 2; i + 4 < twelve.size(); ++i)
    if (twelve[i] == 0xFF && twelve[i + 1] == 0xC0) {
      twelve[i + 4] = 12;
      break;
    }
  struct TCase { const char* Name; std::vector<uint8_t> Bytes; QSize Size; QString Log; };
  const TCase cases[] = {
      {"progressive.jpg", WriteJPEG(4200, 2100, Quadrants(4200, 2100), progressive), QSize(2100, 1050), {}},
      {"arithmetic.jpg", WriteJPEG(640, 480, Quadrants(640, 480), arithmetic), QSize(640, 480), {}},
      {"both.jpg", WriteJPEG(640, 480, Quadrants(640, 480), both), QSize(640, 480), {}},
      {"cut.jpg", cut, QSize(640, 480), {}},
      {"twelve.jpg", twelve, QSize(),
       "Unable to preview the file twelve.jpg: the JPEG picture cannot be decoded: Unsupported JPEG data precision 12"},
  };
  for (const auto& c : cases) {
    Form->Image1->SetPicture(QImage(3, 3, QImage::Format_RGB32));
    Main->EventLog->clear();
    Select(AddFile(c.Name, c.Bytes, "JPEG Driver"));
    EXPECT_TRUE(Main->PreviewDecoding()) << c.Name;
    WaitForPicture();
    const QImage shown = Form->Image1->Picture();
    if (c.Log.isEmpty()) {
      ASSERT_EQ(shown.size(), c.Size) << c.Name << LogLines().join('\n').toStdString();
      const int w = shown.width(), h = shown.height();
      EXPECT_TRUE(near(shown.pixel(w / 4, h / 4), qRgb(255, 0, 0))) << c.Name;
      EXPECT_TRUE(near(shown.pixel(3 * w / 4, h / 4), qRgb(0, 255, 0))) << c.Name;
      EXPECT_TRUE(LogLines().isEmpty()) << c.Name << LogLines().join('\n').toStdString();
    } else {
      EXPECT_EQ(shown, Form->ImageInvalid) << c.Name;
      EXPECT_EQ(LogLines(), QStringList{c.Log});
    }
  }
  Select(AddFile("cmyk.jpg", WriteJPEG(640, 480, yellowRight, cmyk), "JPEG Driver"));
  EXPECT_TRUE(Main->PreviewDecoding());
  WaitForPicture();
  ASSERT_EQ(Form->Image1->Picture().size(), QSize(640, 480));
  EXPECT_TRUE(near(Form->Image1->Picture().pixel(100, 100), qRgb(255, 255, 255)));
  EXPECT_TRUE(near(Form->Image1->Picture().pixel(500, 100), qRgb(255, 255, 0)));
  // A plain picture is read here, before the preview returns.
  Select(AddFile("plain.jpg", WriteJPEG(640, 480, Quadrants(640, 480)), "JPEG Driver"));
  EXPECT_FALSE(Main->PreviewDecoding());
  EXPECT_EQ(Form->Image1->Picture().size(), QSize(640, 480));
}

TEST_F(Preview, APNGPictureTooLargeToDecodeWholeIsDecodedScaledByTheDecoderProgram) {
  // 8,193 x 8,193 pixels, past the 64 Mi the window decodes: read row by row in the decoder
  // program into a picture of a third of each side. Wide time limits: a sanitized build is slow.
  DecoderSetup.CpuSeconds = 60;
  DecoderSetup.DeadlineMs = 120000;
  const int32_t row = AddFile("big.png", WritePNG(8193, 8193, Quadrants(8193, 8193)), "PNG Driver");
  Select(row);
  EXPECT_TRUE(Main->PreviewDecoding());
  WaitForPicture();
  const QImage shown = Form->Image1->Picture();
  ASSERT_EQ(shown.size(), QSize(2731, 2731)) << LogLines().join('\n').toStdString();
  EXPECT_EQ(shown.pixel(500, 500), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(2000, 500), qRgb(0, 255, 0));
  EXPECT_EQ(shown.pixel(500, 2000), qRgb(0, 0, 255));
  EXPECT_EQ(shown.pixel(2000, 2000), qRgb(255, 255, 255));
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(Preview, ATIFFPictureTooLargeToDecodeWholeIsReadBandByBandByTheDecoderProgram) {
  // 8,200 x 4,100 pixels (a scanned page is as large), in strips and in tiles: libtiff reads them
  // in the decoder program into a picture of a third of each side.
  DecoderSetup.CpuSeconds = 60;
  DecoderSetup.DeadlineMs = 120000;
  for (const uint32_t tile : {0u, 256u}) {
    const std::string path = Dir.filePath(QStringLiteral("written-%1.tif").arg(tile)).toStdString();
    const auto tiff = WriteTIFF(path, 8200, 4100, Quadrants(8200, 4100), 64, tile);
    EXPECT_FALSE(PlainTIFF(tiff.data(), static_cast<int64_t>(tiff.size()))) << tile;
    Focus(AddFile("scan-" + std::to_string(tile) + ".tif", tiff, "TIFF Driver"));
    const QImage shown = Form->Image1->Picture();
    ASSERT_EQ(shown.size(), QSize(2734, 1367)) << tile << LogLines().join('\n').toStdString();
    EXPECT_EQ(shown.pixel(500, 300), qRgb(255, 0, 0)) << tile;
    EXPECT_EQ(shown.pixel(2000, 300), qRgb(0, 255, 0)) << tile;
    EXPECT_EQ(shown.pixel(500, 1000), qRgb(0, 0, 255)) << tile;
    EXPECT_EQ(shown.pixel(2000, 1000), qRgb(255, 255, 255)) << tile;
    EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
  }
  // A directory that claims 70,000 x 70,000 pixels: past what is read scaled, with its reason.
  auto huge = WriteTIFF(Dir.filePath("small.tif").toStdString(), 16, 16, Quadrants(16, 16));
  const uint32_t directory = GetLE32(huge.data() + 4);
  for (uint32_t i = 0; i < GetLE16(huge.data() + directory); ++i) {
    uint8_t* entry = huge.data() + directory + 2 + 12 * i;
    const uint16_t tag = GetLE16(entry);
    if (tag != 256 && tag != 257) continue;
    const uint32_t fields[] = {4, 1, 70000};  // a long, one of them, its value
    entry[2] = uint8_t(fields[0]), entry[3] = 0;
    std::memcpy(entry + 4, &fields[1], 4);
    std::memcpy(entry + 8, &fields[2], 4);
  }
  Focus(AddFile("huge.tif", huge, "TIFF Driver"));
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_EQ(LogLines(), QStringList{"Unable to preview the file huge.tif: the TIFF picture of 70000 x 70000 pixels "
                                    "is larger than the preview decodes"});
}

TEST_F(Preview, AHangingDecoderLeavesTheWindowWorkingAndShowsTheNoPreviewPictureAfterItsTime) {
  UseDecoderStandIn(Dir, "hang", "exec sleep 60");
  DecoderSetup.DeadlineMs = 1000;
  const int32_t row = AddFile("a.wmf", FixtureBytes("pictures/wmf-inkscape.wmf"), "WMF Driver");
  // The preview has returned while the decoder works; the busy cursor shows until it is done,
  // and the picture of the row shown before does not stand for this one meanwhile.
  Form->Image1->SetPicture(QImage(3, 3, QImage::Format_RGB32));
  Select(row);
  EXPECT_FALSE(PreviewBusy);
  EXPECT_TRUE(Main->PreviewDecoding());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  EXPECT_EQ(Front(), "PanelGraphic");
  EXPECT_TRUE(Form->Image1->Picture().isNull());
  WaitForPicture();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Front(), "PanelGraphic");
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_TRUE(LogLines().contains("Unable to preview the file a.wmf: the picture decoder took longer than 1 seconds"))
      << LogLines().join('\n').toStdString();
}

TEST_F(Preview, MovingToAnotherRowStopAndTheCloseBoxEndTheWaitForADecoder) {
  // The stand-in names itself by an empty file, then hangs; the preview would wait a minute.
  enum TAction { MoveOn, Stop, Close };
  DecoderSetup.DeadlineMs = 60000;
  const int32_t text = AddFile("t.txt", {'n', 'e', 'x', 't'}, "TEXT Driver");
  const int32_t drawing = AddFile("a.wmf", FixtureBytes("pictures/wmf-inkscape.wmf"), "WMF Driver");
  for (TAction action : {MoveOn, Stop, Close}) {
    const QString mark = QStringLiteral("pid-%1-").arg(action);
    UseDecoderStandIn(Dir, "hang", "cat > /dev/null; : > '" + Dir.filePath(mark).toStdString() +
                                       "'$$; exec sleep 60");
    SearchAborted = false;
    Main->EventLog->clear();
    Focus(text);
    Form->MemoTextView->clear();
    QDir dir(Dir.path());
    auto* model = static_cast<TFileListModel*>(Files->vstFiles->model());
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (dir.entryList({mark + "*"}, QDir::Files).isEmpty()) return;
      poll.stop();
      if (action == MoveOn) Files->vstFiles->setCurrentIndex(model->IndexOfRow(text));
      else if (action == Stop) Main->actAbort->trigger();
      else Main->close();
    });
    poll.start();
    Focus(drawing);
    const QStringList pids = dir.entryList({mark + "*"}, QDir::Files);
    ASSERT_EQ(pids.size(), 1) << action;
    // The decoder is gone; the preview that gave up wrote no line of its own.
    EXPECT_EQ(::kill(pids[0].mid(mark.size()).toInt(), 0), -1) << action;
    EXPECT_TRUE(LogLines().filter("Unable to preview").isEmpty())
        << action << LogLines().join('\n').toStdString();
    if (action == MoveOn) {
      // The row moved to is previewed.
      EXPECT_EQ(Files->FocusedRow(), text);
      EXPECT_EQ(Front(), "panelText");
      EXPECT_EQ(Form->MemoTextView->toPlainText(), "next");
    } else if (action == Close) {
      // Nothing waits for the decoder: the window closes at once.
      EXPECT_FALSE(Main->CloseDeferred());
      EXPECT_FALSE(Main->PreviewDecoding());
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << action;
  }
}

// A decoder program that takes about a second and then answers a picture one pixel high and as
// many pixels wide as it was given bytes: the picture tells whose it is.
void UseSlowDecoderThatTellsTheSize(const QTemporaryDir& Dir) {
  UseDecoderStandIn(Dir, "slow", R"sh(n=$(($(wc -c)))
sleep 1
printf "SDXP\\$(printf %o "$n")\\000\\000\\000\\001\\000\\000\\000"
head -c "$((n * 4))" /dev/zero)sh");
}

// Records each picture the picture panel shows, by its width, as it changes.
class TPictureWatch {
public:
  explicit TPictureWatch(TPictureView* View) {
    Timer.setInterval(5);
    QObject::connect(&Timer, &QTimer::timeout, [this, View] {
      const int width = View->Picture().isNull() ? 0 : View->Picture().width();
      if (Widths.empty() || Widths.back() != width) Widths.push_back(width);
    });
    Timer.start();
  }
  QTimer Timer;
  std::vector<int> Widths;
};

TEST_F(Preview, RowsSelectedInQuickSuccessionShowEachItsOwnPictureAndNoFalseFailure) {
  // Each picture takes the decoder about a second; the user moves on well before that, comes
  // back, asks again for the row in focus and opens and closes a menu meanwhile. Each decoder
  // has five seconds; all of it takes longer than that.
  UseSlowDecoderThatTellsTheSize(Dir);
  DecoderSetup.DeadlineMs = 5000;
  struct TRow { const char* Name; const char* Driver; int Size; int32_t Row; };
  std::vector<TRow> rows = {{"a.wmf", "WMF Driver", 11, -1}, {"b.psd", "PSD Driver", 22, -1},
                            {"c.emf", "EMF Driver", 33, -1}, {"d.wmf", "WMF Driver", 44, -1}};
  for (auto& r : rows) r.Row = AddFile(r.Name, std::vector<unsigned char>(r.Size, 0x42), r.Driver);
  Files->ShowAllFiles();
  const auto shown = [&] { return Form->Image1->Picture().size(); };
  std::vector<std::function<void()>> steps;
  for (int i : {0, 1, 2, 3, 0, 1, 0, 3, 2}) steps.push_back([&, i] { Select(rows[i].Row); });
  steps.push_back([&] { Main->UpdatePagePreview(false); });
  steps.push_back([&] {
    Main->pcPreview->setCurrentWidget(Main->tabEventLog);
    Main->pcPreview->setCurrentWidget(Main->tabPreview);
  });
  steps.push_back([&] { QTest::keyClick(Main.get(), Qt::Key_F, Qt::AltModifier); });
  steps.push_back([&] {
    QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : Main.get(),
                    Qt::Key_Escape);
  });
  steps.push_back([&] { Main->UpdatePagePreview(false); });
  RunSteps(steps, 300);
  EXPECT_EQ(Files->FocusedRow(), rows[2].Row);
  EXPECT_EQ(shown(), QSize(33, 1));
  // Each in turn, with a second look at the same row while it decodes: its own picture.
  for (const auto& r : rows) {
    RunSteps({[&] { Select(r.Row); }, [&] { Main->UpdatePagePreview(false); }}, 500);
    EXPECT_EQ(shown(), QSize(r.Size, 1)) << r.Name;
  }
  EXPECT_EQ(Front(), "PanelGraphic");
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Counts the key presses that reach a widget.
class TKeyPresses : public QObject {
public:
  explicit TKeyPresses(QWidget* Widget) { Widget->installEventFilter(this); }
  int Count = 0;

protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress) ++Count;
    return false;
  }
};

TEST_F(Preview, BurstsOfKeysWhilePreviewsAreSlowLeaveTheHighlightOnThePreviewedRow) {
  // The decoder programs answer late: a fifth of a second passes before the real ones start.
  // Rows of drawings, workbooks, sounds, pictures and pages follow each other; the decoder fails
  // on the damaged drawings (their first 40 bytes), which no burst ends on.
  const std::string pictures = DecoderProgram("WMF").toStdString();
  const std::string sheets = DecoderProgram("XLS").toStdString();
  UseDecoderStandIn(Dir, "late", "sleep 0.2; [ \"$1\" = XLS ] && exec '" + sheets +
                                     "' \"$@\"; exec '" + pictures + "' \"$@\"");
  struct TSample { const char* Fixture; const char* Extension; const char* Driver; size_t Keep; };
  const TSample samples[] = {
      {"pictures/wmf-inkscape.wmf", "wmf", "WMF Driver", 0},
      {"preview/book-ja.xls", "xls", "Excel Driver", 0},
      {"multimedia/wave-sox-pcm.wav", "wav", "WAVE Driver", 0},
      {"pictures/emf-inkscape.emf", "emf", "EMF Driver", 0},
      {"pictures/png-im.png", "png", "PNG Driver", 0},
      {"preview/remote.html", "html", "HTML Driver", 0},
      {"pictures/wmf-inkscape.wmf", "wmf", "WMF Driver", 40},
  };
  std::vector<int32_t> rows;
  QStringList names;
  for (int copy = 0; copy < 5; ++copy)
    for (const auto& s : samples) {
      names << QStringLiteral("%1.%2").arg(rows.size(), 2, 10, QLatin1Char('0')).arg(s.Extension);
      auto bytes = FixtureBytes(s.Fixture);
      if (s.Keep) bytes.resize(s.Keep);
      rows.push_back(AddFile(names.back().toStdString(), bytes, s.Driver));
    }
  const int last = static_cast<int>(rows.size()) - 1;
  ShowWindow();
  QTreeView* view = Files->vstFiles;
  auto* model = static_cast<TFileListModel*>(view->model());
  view->setFocus();
  Focus(rows[0]);
  TKeyPresses presses(view);

  // Each burst: Count presses of the key, all waiting at once (Apart 0) or Apart milliseconds
  // apart, as the window system hands them over whatever the window is doing; the last one
  // starts with a click on a row, the keys waiting behind it.
  struct TBurst { Qt::Key Key; int Count; int Apart; int Click; };
  const TBurst bursts[] = {{Qt::Key_Down, 25, 0, -1}, {Qt::Key_Up, 20, 0, -1},
                           {Qt::Key_Down, 25, 5, -1}, {Qt::Key_Up, 20, 5, -1},
                           {Qt::Key_Down, 6, 30, -1}, {Qt::Key_Up, 5, 30, -1},
                           {Qt::Key_Down, 3, 0, 20}};
  int at = 0;
  for (const TBurst& b : bursts) {
    const int before = presses.Count;
    if (b.Click >= 0) {
      const QModelIndex cell = model->IndexOfRow(rows[b.Click]).siblingAtColumn(colSize);
      view->scrollTo(cell);
      const QPointF centre = view->visualRect(cell).center();
      const QPointF global = view->viewport()->mapToGlobal(centre);
      for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(view->viewport(), new QMouseEvent(type, centre, global, Qt::LeftButton,
                                                                      type == QEvent::MouseButtonPress
                                                                          ? Qt::LeftButton : Qt::NoButton,
                                                                      Qt::NoModifier));
      at = b.Click;
    }
    for (int i = 0; i < b.Count; ++i)
      QTimer::singleShot(i * b.Apart, view, [view, key = b.Key] {
        QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
      });
    // Every key handled, the last preview made and its picture or sheet in.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return presses.Count == before + b.Count && !PreviewBusy && !Main->PreviewDecoding();
    }, 600000));
    at = std::clamp(at + (b.Key == Qt::Key_Down ? b.Count : -b.Count), 0, last);
    const std::string burst = QStringLiteral("%1%2 x%3, %4 ms apart")
                                  .arg(b.Click >= 0 ? QStringLiteral("a click, ") : QString())
                                  .arg(b.Key == Qt::Key_Down ? "Down" : "Up").arg(b.Count).arg(b.Apart)
                                  .toStdString();
    // The highlighted row is the focused row, and the preview and properties are its file's.
    QList<int32_t> highlighted;
    for (const QModelIndex& i : view->selectionModel()->selectedRows()) highlighted << model->RowOf(i);
    EXPECT_EQ(Files->FocusedRow(), rows[at]) << burst;
    EXPECT_EQ(highlighted, QList<int32_t>{rows[at]}) << burst;
    EXPECT_EQ(Properties(), QStringList{"Name=" + names[at]}) << burst;
    // No row passed over is reported as a failure.
    EXPECT_TRUE(LogLines().isEmpty()) << burst << "\n" << LogLines().join('\n').toStdString();
  }
}

TEST_F(Preview, KeysWaitingInTheTypeTreeLeaveTheHighlightOnTheGroupShown) {
  // A file row is focused, and keys wait at once in the type tree: the first moves the focus to
  // the user-folders root, which empties the file list and the preview; the preview serves the
  // event loop, and the keys behind it are handled there.
  const char* const files[][3] = {{"a.png", "pictures/png-im.png", "PNG Driver"},
                                  {"b.wmf", "pictures/wmf-inkscape.wmf", "WMF Driver"},
                                  {"c.xls", "preview/book-ja.xls", "Excel Driver"},
                                  {"d.html", "preview/remote.html", "HTML Driver"},
                                  {"e.wav", "multimedia/wave-sox-pcm.wav", "WAVE Driver"}};
  for (const auto& f : files) AddFile(f[0], FixtureBytes(f[1]), f[2]);
  Files->ShowAllFiles();
  Focus(0);
  QTreeView* tree = Files->vstTypeList;
  TKeyPresses presses(tree);
  for (int i = 0; i < 4; ++i)
    QCoreApplication::postEvent(tree, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
  ASSERT_TRUE(QTest::qWaitFor([&] { return presses.Count == 4 && !PreviewBusy; }, 600000));
  // The root, the folder, its first type group (Excel), then the second: the HTML group is
  // focused, highlighted and shown.
  QStringList highlighted;
  for (const QModelIndex& i : tree->selectionModel()->selectedRows()) highlighted << i.data().toString();
  EXPECT_EQ(tree->currentIndex().data().toString(), "HTML  (1)");
  EXPECT_EQ(highlighted, QStringList{"HTML  (1)"});
  ASSERT_EQ(Files->ShownRowCount(), 1);
  EXPECT_EQ(Files->vstFiles->model()->index(0, colName).data().toString(), "d.html");
}

TEST_F(Preview, ALongStepOfTheWindowWhileAPictureDecodesDoesNotMakeItsDecoderLate) {
  // The decoder answers at once; meanwhile a step of the window that takes long without serving
  // the event loop (as sorting a long list does) runs past the decoder's deadline. The decoder
  // was not late: its picture shows.
  UseDecoderStandIn(Dir, "prompt", R"(printf 'SDXP\007\000\000\000\001\000\000\000'; head -c 28 /dev/zero)");
  DecoderSetup.DeadlineMs = 1000;
  const int32_t row = AddFile("a.wmf", {1, 2, 3}, "WMF Driver");
  Files->ShowAllFiles();
  RunSteps({[&] { Select(row); }, [] { QThread::msleep(3000); }}, 0);
  EXPECT_EQ(Form->Image1->Picture().size(), QSize(7, 1));
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(Preview, AStaleDecodeNeverOverwritesThePane) {
  UseSlowDecoderThatTellsTheSize(Dir);
  DecoderSetup.DeadlineMs = 60000;
  const int32_t a = AddFile("a.wmf", std::vector<unsigned char>(11, 1), "WMF Driver");
  const int32_t b = AddFile("b.wmf", std::vector<unsigned char>(22, 2), "WMF Driver");
  const int32_t text = AddFile("t.txt", {'n', 'e', 'x', 't'}, "TEXT Driver");
  Files->ShowAllFiles();
  TPictureWatch watch(Form->Image1);
  // Away to a text file while the drawing decodes, and long enough for the decoder to answer.
  RunSteps({[&] { Select(a); }, [&] { Select(text); }}, 300);
  QTest::qWait(2000);
  EXPECT_EQ(Front(), "panelText");
  EXPECT_EQ(Form->MemoTextView->toPlainText(), "next");
  // Away to another drawing: only its picture shows.
  RunSteps({[&] { Select(a); }, [&] { Select(b); }}, 300);
  QTest::qWait(1500);
  EXPECT_EQ(Form->Image1->Picture().size(), QSize(22, 1));
  // Away to the event log page: the picture comes when the preview page is back.
  RunSteps({[&] { Select(a); }, [&] { Main->pcPreview->setCurrentWidget(Main->tabEventLog); }}, 300);
  QTest::qWait(1500);
  EXPECT_TRUE(Form->Image1->Picture().isNull());
  Main->pcPreview->setCurrentWidget(Main->tabPreview);
  WaitForPicture();
  EXPECT_EQ(Form->Image1->Picture().size(), QSize(11, 1));
  // The focus moved on by a way that asks for no preview (the list's signals held here): the
  // answer for the row left is dropped too.
  Select(b);
  Files->vstFiles->selectionModel()->blockSignals(true);
  Select(text);
  Files->vstFiles->selectionModel()->blockSignals(false);
  WaitForPicture();
  EXPECT_TRUE(Form->Image1->Picture().isNull());
  // No picture but the focused row's ever showed, and no failure was logged.
  watch.Timer.stop();
  EXPECT_EQ(watch.Widths, (std::vector<int>{0, 22, 0, 11, 0})) << ::testing::PrintToString(watch.Widths);
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(Preview, APictureWhoseExtensionNamesNoDecoderIsDecodedByItsType) {
  // A deleted JPEG saved under another name: the JPEG type decodes it, not the previous picture.
  const auto jpeg = FixtureBytes("pictures/jfif-cjpeg.jpg");
  Form->Image1->SetPicture(QImage(3, 3, QImage::Format_RGB32));
  Focus(AddFile("photo.dat", jpeg, "JPEG Driver"));
  QImage expected;
  ASSERT_TRUE(expected.loadFromData(jpeg.data(), static_cast<int>(jpeg.size())));
  EXPECT_EQ(Form->Image1->Picture().size(), expected.size());
}

TEST_F(Preview, ACorruptPictureShowsTheNoPreviewPictureAndALogLine) {
  auto jpeg = FixtureBytes("pictures/jfif-cjpeg.jpg");
  jpeg.resize(40);
  Focus(AddFile("broken.jpg", jpeg, "JPEG Driver"));
  EXPECT_EQ(Front(), "PanelGraphic");
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_EQ(LogLines(), QStringList{"Unable to preview the file broken.jpg: the JPEG picture cannot be decoded: JPEG "
                                    "datastream contains no image"});
}

TEST_F(Preview, RefusalsShowANoticePictureAndReadNothing) {
  struct TCase { const char* Name; const char* Driver; int64_t Size; const char* Picture; };
  const TCase cases[] = {
      // No file of these names exists: a read would fail and log.
      {"huge.jpg", "JPEG Driver", MaxMemoryRead + 1, "too large"},
      {"huge.bin", "", int64_t{2} << 30, "too large"},
      {"other.bin", "", 10, "no type"},
      {"record.mft", "NTFS File Driver", 1024, "no type"},
      {"bigrecord.mft", "NTFS File Driver", MaxMemoryRead + 1, "too large"},
  };
  for (const auto& c : cases) {
    Focus(AddEntry(c.Name, c.Driver, c.Size));
    EXPECT_EQ(Front(), "PanelGraphic") << c.Name;
    const QImage& expected =
        std::string(c.Picture) == "too large" ? Form->ImageTooLarge : Form->ImageNoType;
    EXPECT_EQ(Form->Image1->Picture(), expected) << c.Name;
    EXPECT_EQ(Properties(), QStringList{QString("Name=") + c.Name});
  }
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
  EXPECT_EQ(Main->PreviewStream->Size(), 0);
}

TEST_F(Preview, AFileOfExactlyTheLimitIsPreviewed) {
  const QString path = Dir.filePath("limit.txt");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("limit text");
    ASSERT_TRUE(f.resize(MaxMemoryRead));
  }
  Focus(AddEntry("limit.txt", "TEXT Driver", MaxMemoryRead));
  EXPECT_EQ(Front(), "panelText");
  EXPECT_EQ(Form->MemoTextView->toPlainText(), "limit text");
  EXPECT_EQ(Main->PreviewStream->Size(), MaxMemoryRead);
}

TEST_F(Preview, FolderFilesAreReadOnlyWhenRegularAndWithinTheLimit) {
  // A FIFO in a searched folder neither blocks nor is read; a file that has grown past the limit
  // since it was found is not read either; a file that is gone is logged.
  ASSERT_EQ(::mkfifo(Dir.filePath("pipe.txt").toLocal8Bit().constData(), 0600), 0);
  Focus(AddEntry("pipe.txt", "TEXT Driver", 10));
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  {
    QFile f(Dir.filePath("grown.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(MaxMemoryRead + 5));
  }
  Focus(AddEntry("grown.txt", "TEXT Driver", 100));
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  Focus(AddEntry("gone.txt", "TEXT Driver", 100));
  EXPECT_EQ(LogLines(), (QStringList{"Unable to preview the file pipe.txt",
                                     "Unable to preview the file grown.txt",
                                     "Unable to preview the file gone.txt"}));
  EXPECT_EQ(Main->PreviewStream->Size(), 0);
}

TEST_F(Preview, TextEndsAtTheFirstZeroByteAndSplitsLinesAtEveryBreak) {
  const std::string text = "one\rtwo\r\nthree\nfour";
  std::vector<unsigned char> bytes(text.begin(), text.end());
  bytes.push_back(0);
  for (char c : std::string("hidden")) bytes.push_back(static_cast<unsigned char>(c));
  Focus(AddFile("t.txt", bytes, "TEXT Driver"));
  EXPECT_EQ(Front(), "panelText");
  EXPECT_EQ(Form->MemoTextView->toPlainText(), "one\ntwo\nthree\nfour");
  Focus(AddFile("ja.txt", FixtureBytes("documents/text-sjis-ja.txt"), "TEXT Driver"));
  EXPECT_FALSE(Form->MemoTextView->toPlainText().isEmpty());
  EXPECT_FALSE(Form->MemoTextView->toPlainText().contains(QChar(0xFFFD)));
}

TEST_F(Preview, JapaneseTextShowsTheSameInUTF8AndShiftJIS) {
  // LibreOffice wrote the same text in both encodings; each shows as the text, line by line.
  const auto utf8 = FixtureBytes("documents/text-utf8-ja.txt");
  const QString expected = QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                                             static_cast<qsizetype>(utf8.size()))
                               .remove(QChar(0xFEFF))
                               .trimmed();
  ASSERT_GT(expected.count(QLatin1Char('\n')), 1);
  // The code page has no em dash: LibreOffice wrote the horizontal bar in its place.
  QString sjis = expected;
  sjis.replace(QChar(0x2014), QChar(0x2015));
  for (const auto& [name, text] : {std::pair{"documents/text-utf8-ja.txt", expected},
                                   std::pair{"documents/text-sjis-ja.txt", sjis}}) {
    Focus(AddFile("吾輩は猫である.txt", FixtureBytes(name), "TEXT Driver"));
    EXPECT_EQ(Front(), "panelText") << name;
    EXPECT_EQ(Form->MemoTextView->toPlainText().trimmed(), text) << name;
  }
  // Bytes that are no valid UTF-8 stay in the code page: a lone half-width katakana byte.
  Focus(AddFile("kana.txt", {'a', 0xB1, 'b'}, "TEXT Driver"));
  EXPECT_EQ(Form->MemoTextView->toPlainText(), QString::fromUtf8("aｱb"));
}

TEST_F(Preview, WordAndRTFDocumentsShowTheirJapaneseText) {
  Focus(AddFile("letter.doc", FixtureBytes("preview/word-ja.doc"), "Word Driver"));
  EXPECT_EQ(Front(), "PanelRichView");
  EXPECT_TRUE(RichText().contains("これは日本語のテキストです。")) << RichText().toStdString();
  EXPECT_TRUE(RichText().contains("Second paragraph in English."));
  Focus(AddFile("letter.rtf", FixtureBytes("preview/rtf-ja.rtf"), "RTF Driver"));
  EXPECT_EQ(Front(), "PanelRichView");
  EXPECT_TRUE(RichText().contains("復元されたファイルのプレビュー")) << RichText().toStdString();
  EXPECT_TRUE(RichText().contains("Second paragraph in English."));
  EXPECT_TRUE(Form->redTextView->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

// A document longer than a preview shows: its beginning, and a line below that says so.
TEST_F(Preview, ALongDocumentShowsItsBeginningAndSaysSo) {
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 30000; ++i) rtf += "line " + std::to_string(i) + "\\par ";
  rtf += "}";
  Focus(AddFile("long.rtf", std::vector<unsigned char>(rtf.begin(), rtf.end()), "RTF Driver"));
  EXPECT_EQ(Front(), "PanelRichView");
  const QString text = RichText();
  EXPECT_TRUE(text.startsWith("line 0\nline 1\n"));
  EXPECT_TRUE(text.contains("line 19998"));
  EXPECT_FALSE(text.contains("line 20000"));
  EXPECT_TRUE(text.endsWith(QString::fromStdU16String(RichTextCutNotice)));
  Focus(AddFile("short.rtf", FixtureBytes("preview/rtf-ja.rtf"), "RTF Driver"));
  EXPECT_FALSE(RichText().contains(QString::fromStdU16String(RichTextCutNotice)));
}

TEST_F(Preview, ADamagedDocumentShowsTheNoPreviewPictureAndALogLine) {
  auto doc = FixtureBytes("preview/word-ja.doc");
  doc.resize(1536);
  Focus(AddFile("damaged.doc", doc, "Word Driver"));
  EXPECT_EQ(Front(), "PanelGraphic");
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_TRUE(LogLines().contains("Unable to preview the file damaged.doc"));
}

TEST_F(Preview, AWorkbookShowsItsSheetsAsTabs) {
  // Changing the tab before any workbook was previewed does nothing.
  Form->TabControlChange(1);
  Focus(AddFile("book.xls", FixtureBytes("preview/book-ja.xls"), "Excel Driver"));
  EXPECT_EQ(Front(), "PanelExcel");
  ASSERT_EQ(Form->TabControl->count(), 2);
  EXPECT_EQ(Form->TabControl->tabText(0), "売上");
  EXPECT_EQ(Form->TabControl->tabText(1), "Notes");
  EXPECT_FALSE(Form->TabControl->isHidden());
  auto* model = Form->FlexCelGrid1->model();
  EXPECT_EQ(model->index(1, 0).data().toString(), "りんご");
  EXPECT_EQ(model->index(1, 1).data().toString(), "42");
  EXPECT_FALSE(model->flags(model->index(1, 1)) & Qt::ItemIsEditable);
  // Another tab shows its sheet once the decoder program has read it.
  Form->TabControl->setCurrentIndex(1);
  WaitForPicture();
  EXPECT_EQ(Front(), "PanelExcel");
  EXPECT_EQ(model->index(0, 0).data().toString(), "second sheet");

  // A workbook of one sheet shows its one tab.
  Focus(AddFile("one.xls", FixtureBytes("preview/book-one.xls"), "Excel Driver"));
  ASSERT_EQ(Form->TabControl->count(), 1);
  EXPECT_EQ(Form->TabControl->tabText(0), "一枚");
  EXPECT_EQ(model->index(0, 0).data().toString(), "only sheet");
  // On the screen the one tab looks like a tab: as wide as its name, not a bar across the grid.
  Main->FormShow();
  Main->resize(900, 700);
  Main->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Form->TabControl->isVisible());
  const QRect tab = Form->TabControl->tabRect(0);
  EXPECT_GT(tab.height(), 0);
  EXPECT_GE(tab.width(), Form->TabControl->fontMetrics().horizontalAdvance("一枚"));
  EXPECT_LT(tab.width(), Form->TabControl->width() / 3) << tab.width() << " of " << Form->TabControl->width();

  // An unreadable workbook: the no-preview picture is covered by the spreadsheet panel again.
  Focus(AddFile("bad.xls", std::vector<unsigned char>(4096, 0x41), "Excel Driver"));
  EXPECT_EQ(Front(), "PanelExcel");
  EXPECT_TRUE(Form->TabControl->isHidden());
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_TRUE(LogLines().contains("Unable to preview Excel spreadsheet"));
}

TEST_F(Preview, ASmallWorkbookReadByAProgramOnStandbyIsShownBeforeTheWindowPaintsAgain) {
  // However long it takes here: the sheet is waited for, not the clock.
  DecoderSetup.SettleMs = 60000;
  const int32_t text = AddFile("t.txt", {'n', 'e', 'x', 't'}, "TEXT Driver");
  const int32_t book = AddFile("book.xls", FixtureBytes("preview/book-ja.xls"), "Excel Driver");
  // A program waits on standby after a first workbook.
  Focus(book);
  ASSERT_TRUE(QTest::qWaitFor([] { return DecoderStandbyProcessId(DecoderProgram("XLS")) != 0; }, 10000));
  Focus(text);
  // The next takes the waiting program: the sheet, its tabs and no busy cursor as the
  // preview returns, in place of an empty grid painted first.
  Select(book);
  EXPECT_FALSE(Main->PreviewDecoding());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Front(), "PanelExcel");
  ASSERT_EQ(Form->TabControl->count(), 2);
  EXPECT_EQ(Form->FlexCelGrid1->model()->index(0, 0).data().toString(), "品名");
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(Preview, ALargeSheetShowsItsFirstRowsAndThenTheRestWhereTheUserIs) {
  // The first rows come first; the user picks a cell among them; the rest of the sheet fills the
  // grid in without moving the user's place (the grid is not reset for it).
  auto* grid = Form->FlexCelGrid1;
  auto* model = grid->model();
  int firstShown = 0, filledIn = 0;
  const auto reset = QObject::connect(model, &QAbstractItemModel::modelReset, [&] {
    if (!Form->Workbook.First) return;
    ++firstShown;
    EXPECT_FALSE(Main->PreviewAwaited());
    EXPECT_EQ(model->rowCount(), 1000);
    EXPECT_EQ(model->index(0, 0).data().toString(), "行1");
    EXPECT_EQ(model->index(999, 0).data().toString(), "");
    grid->setCurrentIndex(model->index(150, 1));
  });
  const auto changed = QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++filledIn; });
  Focus(AddFile("rows.xls", FixtureBytes("preview/book-rows.xls"), "Excel Driver"));
  QObject::disconnect(reset);
  QObject::disconnect(changed);
  EXPECT_EQ(firstShown, 1);
  EXPECT_EQ(filledIn, 1);
  EXPECT_EQ(Front(), "PanelExcel");
  EXPECT_FALSE(Form->Workbook.First);
  EXPECT_EQ(model->index(999, 0).data().toString(), "行1000");
  EXPECT_EQ(grid->currentIndex(), model->index(150, 1));
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(Preview, AWorkbookOfManySheetsShowsItsFirstSheetsAsTabs) {
  Focus(AddFile("many.xls", FixtureBytes("hostile-previews/xls-4096-sheets.xls"), "Excel Driver"));
  EXPECT_EQ(Front(), "PanelExcel");
  EXPECT_EQ(Form->Workbook.SheetCount, 4096u);
  EXPECT_EQ(Form->TabControl->count(), MaxSheetTabs);
  EXPECT_EQ(Form->TabControl->tabText(0), "S0");
  EXPECT_EQ(LogLines(), QStringList{"The workbook has 4096 sheets; the first 256 are shown"});
  // A tab shows its own sheet.
  Form->TabControl->setCurrentIndex(5);
  WaitForPicture();
  EXPECT_EQ(Form->Workbook.Sheet, 6u);
  EXPECT_EQ(Form->FlexCelGrid1->model()->index(0, 0).data().toString(), "5");
  EXPECT_EQ(Form->TabControl->count(), MaxSheetTabs);
  EXPECT_EQ(LogLines().size(), 1);
  // A workbook whose sheets claim too many cells shows the no-preview picture and says why (it
  // is refused at once, and the decoder program it was handed to is stopped).
  Select(AddFile("claims.xls", FixtureBytes("hostile-previews/xls-claims-cells.xls"), "Excel Driver"));
  EXPECT_FALSE(Main->PreviewDecoding());
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  ASSERT_EQ(LogLines().size(), 2);
  EXPECT_TRUE(LogLines()[1].startsWith("Unable to preview Excel spreadsheet: its sheets claim")) << LogLines()[1].toStdString();
}

TEST_F(Preview, ADamagedWorkbookShowsWhatCanBeReadOfItAndTheLogSaysWhatHappened) {
  const QString damaged = "The workbook is damaged; what the spreadsheet library reads of it is shown";
  auto* model = Form->FlexCelGrid1->model();
  // 40,000 good rows, then cells naming strings that are not there: the rows before them.
  Focus(AddFile("rows.xls", FixtureBytes("hostile-workbooks/workbook-good-rows-then-bad-strings.xls"), "Excel Driver"));
  EXPECT_EQ(Front(), "PanelExcel");
  EXPECT_EQ(model->index(39999, 0).data().toString(), "39999");
  EXPECT_EQ(model->index(40000, 0).data().toString(), "");
  EXPECT_EQ(LogLines(), QStringList{damaged});
  // A lone surrogate in the first sheet's name hid the second sheet too: both show.
  Main->EventLog->clear();
  Focus(AddFile("names.xls", FixtureBytes("hostile-workbooks/workbook-first-sheet-name-broken.xls"), "Excel Driver"));
  ASSERT_EQ(Form->TabControl->count(), 2);
  EXPECT_EQ(Form->TabControl->tabText(1), "Second");
  EXPECT_EQ(model->index(0, 0).data().toString(), "1");
  Form->TabControl->setCurrentIndex(1);
  WaitForPicture();
  EXPECT_EQ(model->index(0, 0).data().toString(), "2");
  EXPECT_EQ(LogLines(), QStringList{damaged});
  // A sheet of 3,760,242,688 rows and no column is refused at once, with its reason.
  Main->EventLog->clear();
  Select(AddFile("rows0.xls", FixtureBytes("hostile-workbooks/workbook-rows-without-columns.xls"), "Excel Driver"));
  EXPECT_FALSE(Main->PreviewDecoding());
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_EQ(LogLines(), QStringList{"Unable to preview Excel spreadsheet: its sheets claim 3760242988 rows, "
                                    "more than 8388608 are read"});
  // 20,000 sheets are counted as they are.
  Main->EventLog->clear();
  Focus(AddFile("many.xls", FixtureBytes("hostile-workbooks/xls-20000-sheets.xls"), "Excel Driver"));
  EXPECT_EQ(Form->TabControl->count(), MaxSheetTabs);
  EXPECT_EQ(LogLines(), QStringList{"The workbook has 20000 sheets; the first 256 are shown"});
}

TEST_F(Preview, WorkbooksThatMakeTheSpreadsheetLibraryFailShowTheNoPreviewPictureAndWhy) {
  // The library reads past its buffer on the first two and asks for 3.9 GB on the third: in the
  // decoder program, which ends or answers with the reason; this program goes on.
  for (const char* name : {"xls-freexl-overread-d7b2.xls", "xls-freexl-overread-fbe5.xls",
                           "xls-freexl-oom-a14c.xls"}) {
    Main->EventLog->clear();
    Focus(AddFile(name, FixtureBytes(std::string("hostile-previews/") + name), "Excel Driver"));
    EXPECT_EQ(Front(), "PanelGraphic") << name;
    EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid) << name;
    ASSERT_EQ(LogLines().size(), 1) << name << LogLines().join('\n').toStdString();
    EXPECT_TRUE(LogLines()[0].startsWith("Unable to preview Excel spreadsheet: ")) << LogLines()[0].toStdString();
  }
  Focus(AddFile("one.xls", FixtureBytes("preview/book-one.xls"), "Excel Driver"));
  EXPECT_EQ(Front(), "PanelExcel");
  EXPECT_EQ(Form->FlexCelGrid1->model()->index(0, 0).data().toString(), "only sheet");
}

TEST_F(Preview, ASheetIsReadWhileTheWindowGoesOnAndAnotherTabOrRowGivesItUp) {
  // The real decoder program behind a stand-in that takes a second over the second sheet, or
  // crashes there.
  const std::string real = DecoderProgram("XLS").toStdString();
  auto slowSecondSheet = [&](const char* Then) {
    UseDecoderStandIn(Dir, "sheets", std::string("if [ \"$2\" = 2 ]; then ") + Then + "; fi; exec '" + real + "' \"$@\"");
  };
  slowSecondSheet("sleep 1");
  const int32_t text = AddFile("t.txt", {'n', 'e', 'x', 't'}, "TEXT Driver");
  const int32_t book = AddFile("book.xls", FixtureBytes("preview/book-ja.xls"), "Excel Driver");
  auto* model = Form->FlexCelGrid1->model();
  // The preview has returned while the program reads the first sheet; the busy cursor shows
  // until it is in.
  Select(book);
  EXPECT_FALSE(PreviewBusy);
  EXPECT_TRUE(Main->PreviewDecoding());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  EXPECT_EQ(Front(), "PanelExcel");
  EXPECT_EQ(Form->TabControl->count(), 0);
  WaitForPicture();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_EQ(Form->TabControl->count(), 2);
  EXPECT_EQ(model->index(0, 0).data().toString(), "品名");

  // The second tab, slow, then the first again before its answer: the first sheet shows, and
  // the second's answer never replaces it.
  Form->TabControl->setCurrentIndex(1);
  EXPECT_TRUE(Main->PreviewDecoding());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  EXPECT_EQ(model->index(0, 0).data().toString(), "");
  Form->TabControl->setCurrentIndex(0);
  WaitForPicture();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  QTest::qWait(1500);
  EXPECT_EQ(Form->TabControl->currentIndex(), 0);
  EXPECT_EQ(model->index(0, 0).data().toString(), "品名");

  // The second tab, then another row: the row's preview stays.
  Form->TabControl->setCurrentIndex(1);
  Focus(text);
  QTest::qWait(1500);
  EXPECT_EQ(Front(), "panelText");
  EXPECT_EQ(Form->MemoTextView->toPlainText(), "next");
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();

  // A program that crashes over the second sheet: the no-preview picture and the reason.
  slowSecondSheet("kill -SEGV $$");
  Focus(book);
  Form->TabControl->setCurrentIndex(1);
  WaitForPicture();
  EXPECT_EQ(Front(), "PanelGraphic");
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_EQ(LogLines(), QStringList{"Unable to preview Excel spreadsheet: the spreadsheet decoder crashed (signal 11)"});
}

TEST_F(Preview, ASheetCutAtTheAnswersBoundsShowsItsFirstCellsAndSaysSo) {
  // A stand-in answers a sheet whose cells stopped at the answer's bounds.
  TWorkbookSheet sheet;
  sheet.SheetCount = sheet.Sheet = 1;
  sheet.AddName("大きい");
  sheet.Rows = 70000;
  sheet.Cols = 1;
  sheet.AddCell(0, 0, "first");
  sheet.AddCell(1, 0, "second");
  sheet.Cut = true;
  const auto answer = WorkbookSheetAnswer(sheet);
  QFile file(Dir.filePath("answer"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(answer.data()), static_cast<qint64>(answer.size()));
  file.close();
  UseDecoderStandIn(Dir, "cut", "cat '" + file.fileName().toStdString() + "'");
  Focus(AddFile("big.xls", FixtureBytes("preview/book-one.xls"), "Excel Driver"));
  EXPECT_EQ(Front(), "PanelExcel");
  EXPECT_EQ(Form->FlexCelGrid1->model()->rowCount(), 70000);
  EXPECT_EQ(Form->FlexCelGrid1->model()->index(1, 0).data().toString(), "second");
  EXPECT_EQ(LogLines(), QStringList{"The sheet 大きい holds more than the preview shows; its first 2 cells are shown"});
}

TEST_F(Preview, HTMLLoadsNothingFromOutsideAndFollowsNoLink) {
  Focus(AddFile("page.html", FixtureBytes("preview/remote.html"), "HTML Driver"));
  EXPECT_EQ(Front(), "PanelHTML");
  const QString text = Form->HTMLViewer1->toPlainText();
  EXPECT_TRUE(text.contains("本文 body text"));
  EXPECT_FALSE(text.contains("script ran"));
  // Laying the page out asks for the style sheet and both pictures; none of them is loaded.
  Form->HTMLViewer1->document()->setTextWidth(400);
  Form->HTMLViewer1->document()->size();
  EXPECT_GE(Form->HTMLViewer1->Refused, 2);
  EXPECT_EQ(Main->StatusPanels[2]->text(), "遠隔の絵");
  Form->HTMLViewer1HotSpotClick("HTTP://example.invalid/");
  EXPECT_EQ(Main->StatusPanels[2]->text(), "HTTP://example.invalid/");
  EXPECT_TRUE(Fx.Calls.filter("shell:").isEmpty());
}

// A picture the page names by a local path, a file URL in its style or a data URL is not read:
// the layout shows its placeholder, and a name such as /dev/zero costs nothing.
TEST_F(Preview, HTMLReadsNoPictureFromAFileOrADataURL) {
  QImage picture(600, 600, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const QString local = Dir.filePath("big.png");
  ASSERT_TRUE(picture.save(local, "PNG"));
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
  }
  const QString pages[] = {
      "<p>a<img src=\"" + local + "\">b</p>",
      "<p>a<img src=\"" + QUrl::fromLocalFile(local).toString() + "\">b</p>",
      "<p>a<img src=\"data:image/png;base64," + QString::fromLatin1(png.toBase64()) + "\">b</p>",
      "<table><tr><td style=\"background-image: url(" + QUrl::fromLocalFile(local).toString() + ")\">a</td></tr></table>",
      "<p style=\"background-image: url('" + QUrl::fromLocalFile(local).toString() + "')\">a</p>",
  };
  int n = 0;
  for (const QString& page : pages) {
    const QByteArray bytes = page.toUtf8();
    Focus(AddFile("p" + std::to_string(n++) + ".html", {bytes.begin(), bytes.end()}, "HTML Driver"));
    ASSERT_EQ(Front(), "PanelHTML");
    QTextDocument* document = Form->HTMLViewer1->document();
    document->setTextWidth(1000);
    EXPECT_LT(document->size().height(), 300) << page.left(80).toStdString();
    const QVariant cached = document->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(local));
    EXPECT_FALSE(cached.canConvert<QPixmap>() && !cached.value<QPixmap>().isNull()) << page.left(80).toStdString();
  }
}

TEST_F(Preview, AWaveSoundPlaysFromItsOwnCopyAndStopsAtTheNextPreview) {
  const auto wave = FixtureBytes("multimedia/wave-sox-pcm.wav");
  Focus(AddFile("s.wav", wave, "WAVE Driver"));
  EXPECT_EQ(Front(), "panelText");
  EXPECT_EQ(Form->MemoTextView->toPlainText(), "Wave file.");
  EXPECT_EQ(Fx.Calls, QStringList{QString("sound:%1").arg(wave.size())});
  Focus(AddFile("t.txt", {'x'}, "TEXT Driver"));
  EXPECT_EQ(Fx.Calls.last(), "sound:stop");
  // The player's bytes are its own: the next preview refilled the stream.
  EXPECT_EQ(Fx.LastSound, QByteArray(reinterpret_cast<const char*>(wave.data()),
                                     static_cast<qsizetype>(wave.size())));
}

TEST_F(Preview, EveryCodingOfWaveSoundPlaysAndAnUndecodableOneIsLogged) {
  for (const char* name : {"wave-sox-float.wav", "wave-sox-alaw.wav", "wave-sox-ulaw.wav",
                           "wave-sox-ima.wav", "wave-sox-msadpcm.wav", "wave-sox-gsm.wav"}) {
    const auto wave = FixtureBytes(std::string("multimedia/") + name);
    Fx.Calls.clear();
    Focus(AddFile(name, wave, "WAVE Driver"));
    EXPECT_EQ(Front(), "panelText") << name;
    EXPECT_EQ(Form->MemoTextView->toPlainText(), "Wave file.") << name;
    EXPECT_TRUE(Fx.Calls.contains(QString("sound:%1").arg(wave.size()))) << name;
  }
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
  // A WAVE header whose format chunk is cut: no sound, the no-preview picture and the reason.
  auto wave = FixtureBytes("multimedia/wave-sox-pcm.wav");
  wave.resize(30);
  Fx.Calls.clear();
  Focus(AddFile("cut.wav", wave, "WAVE Driver"));
  EXPECT_EQ(Front(), "PanelGraphic");
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_TRUE(Fx.Calls.filter(QRegularExpression("^sound:[0-9]")).isEmpty());
  ASSERT_EQ(LogLines().size(), 1);
  EXPECT_TRUE(LogLines()[0].startsWith("Unable to preview the file cut.wav: ")) << LogLines()[0].toStdString();
}

TEST_F(Preview, ArchiveAndMailListsComeFromTheContentRowsWithoutReading) {
  // No file of these names exists: these kinds read nothing.
  Focus(AddEntry("a.tar", "TAR Driver", 1000, {}, fkInFolder,
                 {"a.txt\t01-Jan-2020  10:00 AM\t12\t10", "b.txt\t\t34\t20"}));
  EXPECT_EQ(Front(), "PanelList");
  ASSERT_EQ(Form->ListViewFiles->topLevelItemCount(), 2);
  EXPECT_EQ(Form->ListViewFiles->topLevelItem(0)->text(1), "01-Jan-2020  10:00 AM");
  // An empty date moves the size one column to the left.
  EXPECT_EQ(Form->ListViewFiles->topLevelItem(1)->text(1), "34");
  EXPECT_EQ(Form->ListViewFiles->topLevelItem(1)->text(3), "");
  Focus(AddEntry("empty.tar", "TAR Driver", 1000));
  EXPECT_EQ(Front(), "PanelList");
  EXPECT_EQ(Form->ListViewFiles->topLevelItemCount(), 0);
  Focus(AddEntry("m.dbx", "DBX Driver", 1000, {}, fkInFolder, {"to@x\tfrom@y\tHello\t2020"}));
  EXPECT_EQ(Front(), "PanelListEmail");
  EXPECT_EQ(Form->ListViewEmail->topLevelItem(0)->text(2), "Hello");
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(Preview, DriversFillTheirListAndGrid) {
  // The members as zip wrote them (unzip -l lists the same names, sizes and dates).
  Focus(AddFile("z.zip", FixtureBytes("archives/zip-deflated.zip"), "ZIP Driver"));
  EXPECT_EQ(Front(), "PanelList");
  QTreeWidget* list = Form->ListViewFiles;
  ASSERT_EQ(list->topLevelItemCount(), 4);
  QStringList names, sizes;
  for (int i = 0; i < 4; ++i) {
    names << list->topLevelItem(i)->text(0);
    sizes << list->topLevelItem(i)->text(2);
  }
  EXPECT_EQ(names, (QStringList{"hello.txt", "numbers.txt", "noise.bin", "empty.txt"}));
  EXPECT_EQ(sizes, (QStringList{"15", "13893", "3000", ""}));
  EXPECT_TRUE(list->topLevelItem(1)->text(1).contains("2024")) << list->topLevelItem(1)->text(1).toStdString();
  // numbers.txt is deflated to less than its size.
  EXPECT_GT(list->topLevelItem(1)->text(3).toInt(), 0);
  EXPECT_LT(list->topLevelItem(1)->text(3).toInt(), 13893);
  // Sizes sit right-aligned under their right-aligned headers; no date is cut.
  for (int c : {2, 3}) {
    EXPECT_TRUE(list->headerItem()->textAlignment(c) & Qt::AlignRight);
    EXPECT_TRUE(list->topLevelItem(1)->textAlignment(c) & Qt::AlignRight) << c;
  }
  for (int i = 0; i < 4; ++i)
    EXPECT_GT(list->columnWidth(1), list->fontMetrics().horizontalAdvance(list->topLevelItem(i)->text(1)));

  Focus(AddFile("d.dbf", FixtureBytes("databases/db3.dbf"), "DBase Driver"));
  EXPECT_EQ(Front(), "PanelGrid");
  QTableWidget* grid = Form->pvGrid;
  ASSERT_EQ(grid->rowCount(), 6);
  ASSERT_EQ(grid->columnCount(), 6);
  auto cell = [grid](int Row, int Col) {
    return grid->item(Row, Col) ? grid->item(Row, Col)->text() : QString();
  };
  QStringList header;
  for (int c = 0; c < 6; ++c) header << cell(0, c);
  EXPECT_EQ(header, (QStringList{"Record #", "NAME", "QTY", "PRICE", "BORN", "PAID"}));
  // python3-dbf wrote five rows and marked the second deleted.
  EXPECT_EQ(cell(1, 0), "1");
  EXPECT_EQ(cell(1, 1).trimmed(), "Aoki Haruto");
  EXPECT_EQ(cell(1, 2).trimmed(), "3");
  EXPECT_EQ(cell(1, 3).trimmed(), "12.50");
  EXPECT_EQ(cell(2, 0), "2-Deleted");
  EXPECT_EQ(cell(2, 1).trimmed(), "Brown Emily");
  EXPECT_EQ(cell(5, 1).trimmed(), "Evans Tom");
  EXPECT_EQ(cell(5, 2).trimmed(), "45");
}

// Member names as their writers stored them: UTF-8 where the archive says so (Python's zipfile
// sets flag bit 11, gcab the attribute 0x80), Shift-JIS where it does not. The ZIP list comes
// from the driver, the cabinet's from the rows its analysis kept; both show the same text.
TEST_F(Preview, ArchiveMemberNamesShowAsTheirWritersStoredThem) {
  auto names = [this] {
    QStringList n;
    for (int i = 0; i < Form->ListViewFiles->topLevelItemCount(); ++i)
      n << Form->ListViewFiles->topLevelItem(i)->text(0);
    return n;
  };
  for (const char* zip : {"zip-utf8.zip", "zip-sjis.zip"}) {
    Focus(AddFile(zip, FixtureBytes(std::string("archives/") + zip), "ZIP Driver"));
    EXPECT_EQ(Front(), "PanelList") << zip;
    EXPECT_EQ(names(), (QStringList{"data/日本.txt", "readme.txt"})) << zip;
  }
  const auto bytes = FixtureBytes("archives/cab-utf8.cab");
  TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TCABDriver cab;
  cab.Stream = &stream;
  ASSERT_TRUE(cab.Analyse(false));
  const std::vector<std::string> rows = cab.Details.Contents;
  Focus(AddEntry("c.cab", "CAB Driver", static_cast<int64_t>(bytes.size()), {}, fkInFolder, rows));
  EXPECT_EQ(Front(), "PanelList");
  EXPECT_EQ(names(), (QStringList{"hello.txt", "日本.txt"}));
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(Preview, TheHexViewerShowsTheStreamFromItsStart) {
  Focus(AddFile("x.ole", FixtureBytes("documents/ole/generic.ole"), "Generic OLE Driver"));
  EXPECT_EQ(Front(), "PanelHex");
  auto* model = Form->HexEditor1->model();
  EXPECT_EQ(model->index(0, 0).data().toString(), "D0CF");
  EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), "00000010:");
  EXPECT_EQ(model->rowCount(), (Main->PreviewStream->Size() + 15) / 16);
}

TEST_F(Preview, TheEventLogPageOnlyEmptiesThePropertiesAndSwitchingBackRebuilds) {
  Focus(AddFile("a.png", FixtureBytes("pictures/png-im.png"), "PNG Driver"));
  Main->pcPreview->setCurrentWidget(Main->tabEventLog);
  EXPECT_TRUE(Properties().isEmpty());
  EXPECT_EQ(Front(), "PanelGraphic");
  Main->pcPreview->setCurrentWidget(Main->tabPreview);
  EXPECT_EQ(Properties(), QStringList{"Name=a.png"});
}

TEST_F(Preview, ANestedPreviewDoesNothing) {
  const int32_t row = AddFile("t.txt", {'a'}, "TEXT Driver");
  Files->ShowAllFiles();
  PreviewBusy = true;
  Focus(row);
  EXPECT_TRUE(Form->MemoTextView->toPlainText().isEmpty());
  PreviewBusy = false;
  Main->UpdatePagePreview(false);
  EXPECT_EQ(Form->MemoTextView->toPlainText(), "a");
}

TEST_F(Preview, ADecodeIsGivenUpWhenTheFocusMovesWhileAPreviewIsBeingMade) {
  // The drawing's decoder hangs until its deadline. A preview is being made meanwhile (held busy
  // here) and serves the queue: keys handled there move the focus to the text and back to the
  // drawing, and the decoder's time runs out. The drawing's decoder was given up as the focus
  // left it: no failure is reported for it, and nothing waits for it any more.
  UseDecoderStandIn(Dir, "hang", "exec sleep 60");
  DecoderSetup.DeadlineMs = 300;
  const int32_t text = AddFile("t.txt", {'n', 'e', 'x', 't'}, "TEXT Driver");
  const int32_t drawing = AddFile("a.wmf", FixtureBytes("pictures/wmf-inkscape.wmf"), "WMF Driver");
  Files->ShowAllFiles();
  Select(drawing);
  ASSERT_TRUE(Main->PreviewDecoding());
  PreviewBusy = true;
  Select(text);
  Select(drawing);
  QTest::qWait(1000);
  PreviewBusy = false;
  EXPECT_FALSE(Main->PreviewDecoding());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(Preview, ARowFocusedWhileThePreviewEndsIsPreviewedToo) {
  // The focus moves on at the first moment the preview serves the event loop, as it returns:
  // the row focused then is previewed.
  const int32_t picture = AddFile("a.png", FixtureBytes("pictures/png-im.png"), "PNG Driver");
  const int32_t text = AddFile("t.txt", {'n', 'e', 'x', 't'}, "TEXT Driver");
  Files->ShowAllFiles();
  QTimer::singleShot(0, Main.get(), [&] { Select(text); });
  Select(picture);
  QApplication::processEvents();
  EXPECT_EQ(Files->FocusedRow(), text);
  EXPECT_EQ(Front(), "panelText");
  EXPECT_EQ(Form->MemoTextView->toPlainText(), "next");
}

TEST_F(Preview, DetailsAsRTF) {
  Focus(AddEntry("x.rec", "", 10, {}, fkInFolder));
  // A type of its own that shows its details as RTF.
  int32_t index = 0, sub = 0;
  for (int32_t i = 1; i <= FileDrivers->Count() && !index; ++i)
    if (FileDrivers->Driver(i)->Info.PreviewKind == pkDetailsRTF) index = i;
  if (!index) GTEST_SKIP() << "no driver shows its details as RTF";
  (void)sub;
  TFileEntry e;
  e.Name = u"r.bin";
  e.Folder = Folder();
  e.DriverIndex = index;
  e.Kind = fkInFolder;
  e.Size = 10;
  e.Information.Contents = {"{\\rtf1\\ansi\\ansicpg932 {\\b bold} \\'93\\'fa\\'96\\'7b\\par", "next}"};
  QFile f(Dir.filePath("r.bin"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("0123456789");
  f.close();
  Files->AddFile2(Folder(), e);
  Focus(Files->RowCount() - 1);
  EXPECT_EQ(Front(), "PanelRichView");
  EXPECT_TRUE(RichText().contains("bold 日本")) << RichText().toStdString();
}

}  // namespace

namespace {

TEST_F(Preview, WorksAndIchitaroDocumentsShowTheirText) {
  const int32_t works = AddFile("w.wps", FixtureBytes("preview/works-text.wps"), "=Works 4 Document");
  const int32_t ichitaro = AddFile("i.jtd", FixtureBytes("preview/ichitaro-text.jtd"), "Ichitaro Document");
  const int32_t noText =
      AddFile("n.wps", FixtureBytes("documents/ole/works-nocompobj.wps"), "=Works 4 Document");
  Focus(works);
  EXPECT_EQ(Front(), "PanelRichView");
  // The text ends at the end of its stream, and CR LF gives an empty paragraph.
  EXPECT_EQ(RichText(), "Works の本文\n\nline        two");
  Focus(ichitaro);
  EXPECT_EQ(Front(), "PanelRichView");
  EXPECT_EQ(RichText(), "一太郎の文書\n二行目        です");
  // Documents of these types without their text stream leave the panel in front as it was.
  Focus(noText);
  EXPECT_EQ(Front(), "PanelRichView");
  EXPECT_TRUE(RichText().isEmpty());
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(Preview, EmbeddedPicturesAreFoundByTheirDetailAndBoundedByTheFile) {
  // The details of a real camera file, as its driver gives them.
  const auto crw = FixtureBytes("pictures/crw-ciff.crw");
  int32_t index = 0, sub = 0;
  FileDrivers->FindByName("CRW Driver", index, sub);
  TMemoryStream stream(std::vector<uint8_t>(crw.begin(), crw.end()));
  TFileDriver* driver = FileDrivers->Driver(index);
  driver->Stream = &stream;
  ASSERT_TRUE(driver->Identify(false));
  driver->Analyse(false);
  const std::string jpeg = driver->Details.ValueOf("JPEG");
  driver->Stream = nullptr;
  ASSERT_FALSE(jpeg.empty());
  struct TCase { std::string Jpeg, Gif; const char* Shows; };
  const TCase cases[] = {
      {jpeg, "", "picture"},        // the picture inside the file
      {"0", "", "unchanged"},       // 0 leaves the preview as it was
      {"99999999", "", "invalid"},  // past the file's end
      {"-5", "", "invalid"},
      {"", "", "no type"},          // neither detail
      {"x", "12", "invalid"},       // the GIF detail is tried next
  };
  for (const auto& c : cases) {
    QFile f(Dir.filePath("c.crw"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(crw.data()), static_cast<qint64>(crw.size()));
    f.close();
    TFileEntry e;
    e.Name = u"c.crw";
    e.Folder = Folder();
    e.DriverIndex = index;
    e.Kind = fkInFolder;
    e.Size = static_cast<int64_t>(crw.size());
    if (!c.Jpeg.empty()) e.Information.AddString("JPEG", c.Jpeg);
    if (!c.Gif.empty()) e.Information.AddString("GIF", c.Gif);
    Files->AddFile2(Folder(), e);
    const QImage marker(3, 3, QImage::Format_RGB32);
    Form->Image1->SetPicture(marker);
    Form->BringToFront(Form->panelText);
    Focus(Files->RowCount() - 1);
    const std::string shows = c.Shows;
    if (shows == "unchanged") {
      EXPECT_EQ(Front(), "panelText") << c.Jpeg;
      continue;
    }
    EXPECT_EQ(Front(), "PanelGraphic") << c.Jpeg;
    if (shows == "picture") {
      EXPECT_GT(Form->Image1->Picture().width(), 3);
      EXPECT_NE(Form->Image1->Picture(), Form->ImageInvalid);
    } else {
      EXPECT_EQ(Form->Image1->Picture(), shows == "invalid" ? Form->ImageInvalid : Form->ImageNoType)
          << c.Jpeg;
    }
  }
}

TEST_F(Preview, AThumbnailThatIsNoMetafileShowsTheNoPreviewPicture) {
  // The Visio sample's summary holds no picture at all.
  Form->BringToFront(Form->panelText);
  Focus(AddFile("v.vsd", FixtureBytes("documents/ole/visio.vsd"), "Visio Driver"));
  EXPECT_EQ(Front(), "PanelGraphic");
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
}

}  // namespace

namespace {

TEST_F(Preview, MovingThroughManyRowsOfMixedKindsWhileASoundPlays) {
  struct TSample { const char* Fixture; const char* Name; const char* Driver; };
  const TSample samples[] = {
      {"multimedia/wave-sox-pcm.wav", "s.wav", "WAVE Driver"},
      {"pictures/jfif-cjpeg.jpg", "p.jpg", "JPEG Driver"},
      {"preview/word-ja.doc", "w.doc", "Word Driver"},
      {"preview/book-ja.xls", "x.xls", "Excel Driver"},
      {"preview/rtf-ja.rtf", "r.rtf", "RTF Driver"},
      {"preview/remote.html", "h.html", "HTML Driver"},
      {"documents/ole/generic.ole", "g.ole", "Generic OLE Driver"},
      {"archives/zip-many.zip", "z.zip", "ZIP Driver"},
      {"databases/db3.dbf", "d.dbf", "DBase Driver"},
      {"preview/works-text.wps", "k.wps", "=Works 4 Document"},
  };
  std::vector<int32_t> rows;
  for (const auto& s : samples) rows.push_back(AddFile(s.Name, FixtureBytes(s.Fixture), s.Driver));
  // Damaged copies of each: their first half only.
  for (const auto& s : samples) {
    auto bytes = FixtureBytes(s.Fixture);
    bytes.resize(bytes.size() / 2);
    rows.push_back(AddFile(std::string("half-") + s.Name, bytes, s.Driver));
  }
  rows.push_back(AddEntry("huge.bin", "JPEG Driver", int64_t{2} << 30));
  size_t last = 0;
  for (int i = 0; i < 1000; ++i) {
    last = (static_cast<size_t>(i) * 7 + 3) % rows.size();
    Focus(rows[last]);
    if (i % 50 == 0) QCoreApplication::processEvents();
  }
  EXPECT_TRUE(Fx.Calls.contains("sound:stop"));
  EXPECT_FALSE(PreviewBusy);
  // The last row focused is the workbook's: its details, its panel and its sheets are shown.
  ASSERT_EQ(last, 3u);
  EXPECT_EQ(Properties(), QStringList{"Name=x.xls"});
  EXPECT_EQ(Front(), "PanelExcel");
  ASSERT_EQ(Form->TabControl->count(), 2);
  EXPECT_EQ(Form->TabControl->tabText(0), "売上");
  EXPECT_EQ(Form->FlexCelGrid1->model()->index(1, 0).data().toString(), "りんご");
  EXPECT_EQ(Main->PreviewStream->Size(), static_cast<int64_t>(FixtureBytes("preview/book-ja.xls").size()));
}

}  // namespace

namespace {

TEST_F(Preview, KindsThatCannotBeReadLeaveThePreviewAsItWas) {
  const int32_t picture = AddFile("a.png", FixtureBytes("pictures/png-im.png"), "PNG Driver");
  const uint8_t kinds[] = {fkAllocated, 2, fkDeleted, fkLostCluster};
  std::vector<int32_t> rows;
  for (uint8_t kind : kinds) rows.push_back(AddEntry("gone.txt", "TEXT Driver", 10, {}, kind));
  Focus(picture);
  const QImage shown = Form->Image1->Picture();
  // Allocated files and kind 2 are not read; a deleted file whose drive is no longer in the drive
  // tree cannot be read: the properties change, the picture stays.
  for (size_t i = 0; i < rows.size(); ++i) {
    const int kind = kinds[i];
    Focus(rows[i]);
    EXPECT_EQ(Front(), "PanelGraphic") << int(kind);
    EXPECT_EQ(Form->Image1->Picture(), shown) << int(kind);
    EXPECT_EQ(Properties(), QStringList{"Name=gone.txt"});
  }
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(Preview, APDFIsReadAndShowsTheNoTypePicture) {
  Focus(AddFile("d.pdf", FixtureBytes("documents/pdf-gs.pdf"), "PDF Driver"));
  EXPECT_EQ(Front(), "PanelGraphic");
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageNoType);
  EXPECT_GT(Main->PreviewStream->Size(), 0);
}

TEST_F(Preview, ASelectionOfRichTextIsCopiedAsTextAndRTF) {
  Focus(AddFile("letter.rtf", FixtureBytes("preview/rtf-ja.rtf"), "RTF Driver"));
  QTextCursor cursor(Form->redTextView->document());
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
  Form->redTextView->setTextCursor(cursor);
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(copied->text().startsWith("復元されたファイルのプレビュー")) << copied->text().toStdString();
  const QByteArray rtf = copied->data("text/rtf");
  EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
  EXPECT_TRUE(rtf.contains("\\u24489?")) << rtf.toStdString();  // 復
}

}  // namespace

namespace {

// An empty result group beside the folder's group: focusing it shows no row at all.
TTypeNode* AddEmptyGroup(TFormFiles& Files) {
  EXPECT_TRUE(Files.AddSubNode(nullptr, u"検索結果", 78));
  for (auto& g : Files.TypeRoot().Children.at(0)->Children)
    if (g->Entry.Name == u"検索結果") return g.get();
  ADD_FAILURE() << "no empty group";
  return nullptr;
}

// The ways the focused row goes away, leaving no row focused.
struct TLeaving {
  const char* Way;
  std::function<void(int32_t Row)> Leave;
};
std::vector<TLeaving> WaysOfLeaving(TFormFiles& Files, TTypeNode* EmptyGroup) {
  return {
      {"an empty group node is focused", [&Files, EmptyGroup](int32_t) { Files.FocusTypeNode(EmptyGroup); }},
      {"the focused row is removed", [&Files](int32_t Row) { Files.DeleteRows({Row}); }},
      {"the filter hides every row", [&Files](int32_t) { Files.HideAllFiles(); }},
  };
}

TEST_F(Preview, ThePaneIsClearedWhenTheFocusLeavesTheRows) {
  TTypeNode* empty = AddEmptyGroup(*Files);
  ASSERT_NE(empty, nullptr);
  for (const auto& w : WaysOfLeaving(*Files, empty)) {
    const int32_t row = AddFile("a.png", FixtureBytes("pictures/png-im.png"), "PNG Driver");
    Focus(row);
    ASSERT_EQ(Front(), "PanelGraphic") << w.Way;
    ASSERT_FALSE(Form->Image1->Picture().isNull()) << w.Way;
    w.Leave(row);
    EXPECT_EQ(Files->FocusedRow(), -1) << w.Way;
    EXPECT_EQ(Front(), "panelText") << w.Way;
    EXPECT_TRUE(Form->MemoTextView->toPlainText().isEmpty()) << w.Way;
    EXPECT_TRUE(Form->Image1->Picture().isNull()) << w.Way;
    EXPECT_TRUE(Properties().isEmpty()) << w.Way;
  }
  // The same while the event log is in front: the preview page shows nothing when it comes back.
  Files->FocusTypeNode(nullptr);
  Focus(AddFile("b.png", FixtureBytes("pictures/png-im.png"), "PNG Driver"));
  Main->pcPreview->setCurrentWidget(Main->tabEventLog);
  Files->FocusTypeNode(empty);
  Main->pcPreview->setCurrentWidget(Main->tabPreview);
  EXPECT_EQ(Front(), "panelText");
  EXPECT_TRUE(Form->Image1->Picture().isNull());
}

// A sound of the last preview stops when the pane is emptied, as it does at the next preview.
TEST_F(Preview, ClearingThePaneStopsTheSound) {
  TTypeNode* empty = AddEmptyGroup(*Files);
  ASSERT_NE(empty, nullptr);
  const auto wave = FixtureBytes("multimedia/wave-sox-pcm.wav");
  std::vector<TLeaving> ways = WaysOfLeaving(*Files, empty);
  ways.push_back({"a new search clears the results", [&](int32_t) { Main->Search->ClearPreview(); }});
  for (const auto& w : ways) {
    Files->FocusTypeNode(nullptr);
    Fx.Calls.clear();
    const int32_t row = AddFile("s.wav", wave, "WAVE Driver");
    Focus(row);
    ASSERT_EQ(Fx.Calls, QStringList{QString("sound:%1").arg(wave.size())}) << w.Way;
    ASSERT_TRUE(Main->SoundPlaying) << w.Way;
    w.Leave(row);
    EXPECT_EQ(Fx.Calls.filter("sound:stop").size(), 1) << w.Way;
    EXPECT_FALSE(Main->SoundPlaying) << w.Way;
    EXPECT_TRUE(Form->MemoTextView->toPlainText().isEmpty()) << w.Way;
  }
  // Without a sound playing, emptying the pane stops nothing.
  Fx.Calls.clear();
  Files->FocusTypeNode(empty);
  EXPECT_TRUE(Fx.Calls.isEmpty());
}

TEST_F(Preview, ANewSearchThatClearsTheResultsClearsThePreview) {
  Focus(AddFile("t.txt", {'a'}, "TEXT Driver"));
  ASSERT_TRUE(Main->Search->ClearPreview);
  Focus(AddFile("a.png", FixtureBytes("pictures/png-im.png"), "PNG Driver"));
  Main->Search->ClearPreview();
  EXPECT_EQ(Front(), "panelText");
  EXPECT_TRUE(Form->MemoTextView->toPlainText().isEmpty());
  EXPECT_TRUE(Properties().isEmpty());
}

}  // namespace

namespace {

TEST_F(Preview, AThumbnailWhosePlaceLiesOutsideItsStreamIsNotRead) {
  {
    const auto bytes = FixtureBytes("preview/thumb-cut.vsd");
    TMemoryStream file(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TOLE ole;
    ole.SetStream(&file);
    ASSERT_TRUE(ole.Parse());
    TMemoryStream summary;
    ASSERT_TRUE(ole.GetStream("~SummaryInformation", summary));
    ASSERT_GT(ole.ThumbnailSize, 0u);
    ASSERT_GT(ole.ThumbnailOffset + 44, summary.Size());
  }
  Form->BringToFront(Form->panelText);
  Focus(AddFile("cut.vsd", FixtureBytes("preview/thumb-cut.vsd"), "Visio Driver"));
  EXPECT_EQ(Front(), "PanelGraphic");
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

}  // namespace

namespace {

TEST_F(Preview, ThePropertiesListFollowsItsSetting) {
  const bool before = ShowProp;
  ShowProp = false;
  Main->SetPropertyBox();
  EXPECT_TRUE(Form->PanelProperties->isHidden());
  ShowProp = true;
  Main->SetPropertyBox();
  EXPECT_FALSE(Form->PanelProperties->isHidden());
  ShowProp = before;
}

}  // namespace

namespace {

// A page that cannot be laid out within the limits is shown as its text, with the reason in the
// log; the window goes on serving its events while the page layout program finds that out.
TEST_F(Preview, APageThatCannotBeLaidOutWithinTheLimitsShowsItsTextAndWhy) {
  const auto bytes = [](const QString& Page) {
    const QByteArray utf8 = Page.toUtf8();
    return std::vector<unsigned char>(utf8.begin(), utf8.end());
  };
  const std::string step = "a step of the page's layout takes more than 1 second of processor time";
  struct TCase { const char* Name; std::vector<unsigned char> Bytes; QString Text; std::string Reason; };
  Form->resize(700, 400);
  Form->show();
  const TCase cases[] = {
      {"margins.html", FixtureBytes("hostile-previews/page-margins-30m-px.html"), "a\nb", step},
      {"pictures.html", bytes("<p>before</p>" + QString("<img width=30000 height=30000>").repeated(1000) + "<p>after"),
       "before\nafter", step},
      {"font.html", bytes("<div style=\"font-size:400px\">" + QString("x<br>").repeated(20000) + "</div>"),
       QString("x\n").repeated(19999) + "x", step},
      {"list.html", bytes("<title>Items</title><ol>" + QString("<li>x").repeated(10000) + "</ol>"),
       QString("x\n").repeated(9999) + "x", "reading the page takes more than 1 second of processor time"},
  };
  for (const auto& c : cases) {
    Form->BringToFront(Form->PanelPDF);
    const int before = static_cast<int>(LogLines().size());
    Select(AddFile(c.Name, c.Bytes, "HTML Driver"));
    // The window goes on while the page layout program works.
    EXPECT_TRUE(Main->PreviewDecoding()) << c.Name;
    WaitForPicture();
    EXPECT_EQ(Front(), "panelText") << c.Name;
    EXPECT_EQ(Form->MemoTextView->toPlainText(), c.Text) << c.Name;
    // The program's reason, or the run's deadline's on a machine too busy to give the program
    // its processor time first.
    const QStringList added = LogLines().mid(before);
    const QRegularExpression line(QString("Unable to preview the whole file %1: (.*); its text is shown")
                                      .arg(QRegularExpression::escape(c.Name)));
    ASSERT_EQ(added.size(), 1) << added.join('\n').toStdString();
    const QRegularExpressionMatch match = line.match(added[0]);
    ASSERT_TRUE(match.hasMatch()) << added[0].toStdString();
    EXPECT_TRUE(RefusedFor(match.captured(1).toStdString(), c.Reason)) << added[0].toStdString();
  }
  EXPECT_EQ(Main->StatusPanels[2]->text(), "Items");
}

// The viewer lays a page out only at widths the page layout program covered: its own width and
// narrower ones at once; grown wider, the page stays as wide as it was until the program has laid
// it out at the new width, and stays so, with the reason in the log, when the program cannot.
TEST_F(Preview, APageIsLaidOutOnlyAtWidthsThePageLayoutProgramCovered) {
  const QByteArray page = ("<p>" + QString("word ").repeated(200) + "</p>").repeated(20).toUtf8();
  const int32_t row = AddFile("page.html", {page.begin(), page.end()}, "HTML Driver");
  ShowWindow();
  Focus(row);
  ASSERT_EQ(Front(), "PanelHTML");
  THTMLViewer* viewer = Form->HTMLViewer1;
  const auto laidWidth = [&] { return static_cast<int>(viewer->document()->pageSize().width()); };
  const int first = viewer->viewport()->width();
  EXPECT_EQ(laidWidth(), first);
  EXPECT_EQ(viewer->LaidWidth(), first);
  // Narrower: at its width at once.
  Main->resize(700, 700);
  QApplication::processEvents();
  EXPECT_LT(viewer->viewport()->width(), first);
  EXPECT_EQ(laidWidth(), viewer->viewport()->width());
  EXPECT_FALSE(Main->PreviewDecoding());
  // Wider than the program laid it out: as wide as before until the program has laid it out
  // at the new width.
  Main->resize(1300, 700);
  QApplication::processEvents();
  EXPECT_GT(viewer->viewport()->width(), first);
  EXPECT_EQ(laidWidth(), first);
  EXPECT_TRUE(Main->PreviewDecoding());
  WaitForPicture();
  const int second = viewer->viewport()->width();
  EXPECT_EQ(laidWidth(), second);
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
  // A program that cannot lay it out wider: it stays as it is, and that width is not asked for
  // again.
  const QString refusing = Dir.filePath("refusing");
  std::ofstream(refusing.toStdString()) << "#!/bin/sh\ncat > /dev/null\nprintf 'SDXFit does not fit'\n";
  ::chmod(refusing.toLocal8Bit().constData(), 0755);
  DecoderSetup.PageProgram = refusing;
  DecoderSetup.Standby = false;
  Main->resize(1700, 700);
  QApplication::processEvents();
  const int third = viewer->viewport()->width();
  WaitForPicture();
  EXPECT_EQ(laidWidth(), second);
  EXPECT_EQ(LogLines(), QStringList{QString("Unable to preview the whole file page.html: it does not fit at %1 pixels; "
                                            "it is shown %2 pixels wide")
                                        .arg(third)
                                        .arg(second)});
  Main->resize(1800, 700);
  QApplication::processEvents();
  EXPECT_FALSE(Main->PreviewDecoding());
  EXPECT_EQ(laidWidth(), second);
  // Narrower again: at its width at once.
  Main->resize(800, 700);
  QApplication::processEvents();
  EXPECT_EQ(laidWidth(), viewer->viewport()->width());
}

// Runs of '&' are broken as any run of text is, and the page is laid out and shown.
TEST_F(Preview, RunsOfAmpersandsAreBrokenAndThePageShown) {
  const QByteArray page = "<p>" + QByteArray(400000, '&') + "</p>";
  Focus(AddFile("amp.html", {page.begin(), page.end()}, "HTML Driver"));
  EXPECT_EQ(Front(), "PanelHTML");
  EXPECT_EQ(Form->HTMLViewer1->toPlainText().count('&'), 400000);
  EXPECT_EQ(LogLines(), QStringList{"Unable to preview the whole file amp.html: runs of text longer than 4096 "
                                    "characters are broken"});
}

// A large page's first screen, drawn by the page layout program, shows while it lays the page
// out whole; then the page itself is laid out and shown in its place.
TEST_F(Preview, ALargePageShowsItsFirstScreenWhileItIsLaidOut) {
  Form->resize(700, 400);
  Form->show();
  QString page = "<html><body>";
  for (int i = 0; page.size() < 500000; ++i)
    page += "<p>Paragraph " + QString::number(i) + " of an ordinary page, <b>bold</b> and <i>not</i>.</p>";
  const QByteArray utf8 = page.toUtf8();
  Select(AddFile("large.html", {utf8.begin(), utf8.end()}, "HTML Driver"));
  EXPECT_EQ(Front(), "PanelHTML");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->HTMLViewer1->ShowsFirstScreen() || !Main->PreviewDecoding(); }, 60000));
  ASSERT_TRUE(Form->HTMLViewer1->ShowsFirstScreen());
  EXPECT_GT(InkedPixels(Form->HTMLViewer1->viewport()->grab().toImage()), 1000);
  WaitForPicture();
  EXPECT_FALSE(Form->HTMLViewer1->ShowsFirstScreen());
  EXPECT_TRUE(Form->HTMLViewer1->toPlainText().startsWith("Paragraph 0 of an ordinary page"));
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

// A text of millions of short lines (its driver's limit: 40 MiB) is shown whole, in CR LF or in
// the code page too: the view lays out the lines in sight only.
TEST_F(Preview, ATextOfMillionsOfShortLinesShowsEveryLine) {
  struct TCase { const char* Name; std::string Line; qsizetype Chars; };
  const TCase cases[] = {
      {"lf.txt", "a\n", 1},
      {"crlf.txt", "ab\r\n", 2},
      {"sjis.txt", "\x93\xfa\x96\x7b\r\n", 2},
  };
  for (const auto& c : cases) {
    const size_t lines = (size_t{40} << 20) / c.Line.size();
    std::vector<unsigned char> bytes;
    bytes.reserve(lines * c.Line.size());
    for (size_t i = 0; i < lines; ++i) bytes.insert(bytes.end(), c.Line.begin(), c.Line.end());
    Focus(AddFile(c.Name, bytes, "TEXT Driver"));
    EXPECT_EQ(Front(), "panelText") << c.Name;
    const TTextLines& shown = Form->MemoTextView->TextLines();
    EXPECT_EQ(shown.LineCount(), static_cast<qsizetype>(lines) + 1) << c.Name;
    EXPECT_EQ(shown.Line(static_cast<qsizetype>(lines) - 1).size(), c.Chars) << c.Name;
    EXPECT_GT(Form->MemoTextView->verticalScrollBar()->maximum() + 100, static_cast<int>(lines)) << c.Name;
  }
  EXPECT_EQ(Form->MemoTextView->TextLines().Line(0).toString(), "日本");
  EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(Preview, HostileFilesShowWhatTheirBoundsLetThroughAndSayWhy) {
  // Each of these froze, crashed or exhausted the program in its own preview.
  struct TCase { const char* Fixture; const char* Name; const char* Driver; const char* Panel; const char* Log; };
  const TCase cases[] = {
      {"hostile-previews/text-line-1m.txt", "a.txt", "TEXT Driver", "panelText",
       "The file a.txt is shown with its lines longer than 4096 characters broken"},
      {"hostile-previews/html-tables-5000.html", "b.html", "HTML Driver", "PanelHTML",
       "Unable to preview the whole file b.html: tables are nested deeper than 8; the deeper ones are left out; "
       "the page holds more than the layout can lay out in its tables; the first part is shown"},
      {"hostile-previews/html-divs-100000.html", "c.html", "HTML Driver", "PanelHTML",
       "Unable to preview the whole file c.html: elements are nested deeper than 100; the deeper ones are left out"},
      {"hostile-previews/jpeg-scans-3000.jpg", "d.jpg", "JPEG Driver", "PanelGraphic",
       "Unable to preview the whole file d.jpg: the JPEG picture has more scans than are decoded; the first 134 are shown"},
      {"hostile-previews/png-inflates-64m.png", "e.png", "PNG Driver", "PanelGraphic", nullptr},
  };
  for (const auto& c : cases) {
    Form->BringToFront(Form->PanelPDF);
    const int before = static_cast<int>(LogLines().size());
    Focus(AddFile(c.Name, FixtureBytes(c.Fixture), c.Driver));
    EXPECT_EQ(Front(), c.Panel) << c.Name;
    const QStringList added = LogLines().mid(before);
    if (c.Log) EXPECT_EQ(added, QStringList{c.Log}) << added.join('\n').toStdString();
    else EXPECT_TRUE(added.isEmpty()) << added.join('\n').toStdString();
  }
  // The last picture, whose data inflates far past it, is shown.
  EXPECT_EQ(Form->Image1->Picture().size(), QSize(100, 100));
  // A workbook whose sheet claims 65,536 x 256 cells is not opened.
  Focus(AddFile("f.xls", FixtureBytes("hostile-previews/xls-claims-cells.xls"), "Excel Driver"));
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_TRUE(LogLines().contains(
      "Unable to preview Excel spreadsheet: its sheets claim 16777216 cells, more than 8388608 are read"))
      << LogLines().join('\n').toStdString();
}

TEST_F(Preview, PicturesGoOnlyToTheReaderOfTheFormatTheyAreTakenFor) {
  const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\">"
                         "<rect width=\"30\" height=\"20\" fill=\"blue\"/></svg>";
  // A Paint Shop Pro thumbnail is a JPEG picture: SVG bytes in its place are not drawn.
  auto psp = FixtureBytes("preview/psp-jpegthumb.psp");
  const std::vector<unsigned char> soi{0xFF, 0xD8, 0xFF};
  const auto at = std::search(psp.begin(), psp.end(), soi.begin(), soi.end());
  ASSERT_NE(at, psp.end());
  ASSERT_GT(psp.end() - at, svg.size());
  std::fill(at, psp.end(), ' ');
  std::copy(svg.begin(), svg.end(), at);
  Focus(AddFile("a.psp", psp, "PSP Driver"));
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  EXPECT_TRUE(LogLines().contains("Unable to preview the file a.psp: the thumbnail cannot be decoded"))
      << LogLines().join('\n').toStdString();
  // A picture whose name and type name no decoder is read only as one of the formats the
  // preview reads: SVG is not, a PNG picture is.
  TMemoryStream stream(std::vector<uint8_t>(svg.begin(), svg.end()));
  Form->Image1->SetPicture(QImage(3, 3, QImage::Format_RGB32));
  Main->UpdateGraphic("xyz", stream, "b.xyz");
  EXPECT_EQ(Form->Image1->Picture(), Form->ImageInvalid);
  TMemoryStream png(FixtureBytes("pictures/png-im.png"));
  Main->UpdateGraphic("xyz", png, "c.xyz");
  EXPECT_EQ(Form->Image1->Picture().size(), QImage::fromData(png.Memory(), static_cast<int>(png.Size())).size());
}

}  // namespace
