#include "app/decoders/picture/picturedecode.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTransform>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/decoders/picture/metafile.h"
#include "app/decoders/picture/photoshop.h"
#include "app/decoders/picture/scaledtiff.h"
#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/pictures/jpegpicture.h"
#include "app/flows/pictures/layeredpicture.h"
#include "app/flows/pictures/pngpicture.h"

namespace {

// Text in a drawing needs the fonts of a GUI application: one without a display, made once.
void StartGuiApplication() {
  if (QCoreApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "salvadex-decode";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

// The pixels of Image as 8-bit red, green, blue and alpha into Picture. The picture is converted
// where it lies (same-sized pixels need no copy) and its rows copied once, without zeroing the
// room first.
bool KeepPixels(QImage& Image, TRasterPicture& Picture) {
  Image.convertTo(QImage::Format_RGBA8888);
  const size_t row = static_cast<size_t>(Image.width()) * 4;
  Picture.Width = Image.width();
  Picture.Height = Image.height();
  Picture.Rgba.clear();
  Picture.Rgba.reserve(row * static_cast<size_t>(Image.height()));
  for (int y = 0; y < Image.height(); ++y)
    Picture.Rgba.insert(Picture.Rgba.end(), Image.constScanLine(y), Image.constScanLine(y) + row);
  return true;
}

// A metafile, converted to SVG by its library, drawn on white.
bool DrawMetafile(const uint8_t* Data, int64_t Size, TRasterPicture& Picture, std::string& Why) {
  std::string svg;
  if (!MetafileToSVG(Data, Size, svg, &Why)) return false;
  StartGuiApplication();
  QSvgRenderer renderer(QByteArray::fromStdString(svg));
  QSizeF size = renderer.isValid() ? renderer.viewBoxF().size() : QSizeF();
  if (size.isEmpty() && renderer.isValid()) size = renderer.defaultSize();
  if (!renderer.isValid() || size.isEmpty() || !(size.width() < 1e7 && size.height() < 1e7)) {
    Why = "the drawing has no size";
    return false;
  }
  size.scale(QSizeF(DrawingSide, DrawingSide), Qt::KeepAspectRatio);
  const QSize pixels(std::max(1, qRound(size.width())), std::max(1, qRound(size.height())));
  QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  painter.end();
  // Drawn on white, every pixel is opaque.
  return KeepPixels(picture, Picture);
}

// A TIFF picture read by Qt's TIFF reader (libtiff), scaled down to MaxDecodedSide a side; one
// too large for the reader to hold whole is read scaled as its rows come (scaledtiff.h).
bool ReadTIFF(const uint8_t* Data, int64_t Size, TRasterPicture& Picture, std::string& Why) {
  int64_t width = 0, height = 0;
  if (TIFFPictureSize(Data, Size, width, height) && width * height > MaxWholeTIFFPixels)
    return DecodeScaledTIFF(Data, Size, MaxDecodedSide, Picture, Why);
  StartGuiApplication();
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "tiff");
  reader.setAutoTransform(true);
  QImage picture = reader.read();
  if (picture.isNull()) {
    Why = "the TIFF picture cannot be decoded: " + reader.errorString().toStdString();
    return false;
  }
  if (picture.width() > MaxDecodedSide || picture.height() > MaxDecodedSide)
    picture = picture.scaled(MaxDecodedSide, MaxDecodedSide, Qt::KeepAspectRatio, Qt::FastTransformation);
  return KeepPixels(picture, Picture);
}

// Picture turned as a picture's orientation says (mirrored or flipped first, then turned a
// quarter clockwise), as Qt's readers turn what they read.
QImage Oriented(QImage Picture, QImageIOHandler::Transformations Orientation) {
  if (Orientation == QImageIOHandler::TransformationRotate270)
    return Picture.transformed(QTransform().rotate(270));
  Picture = std::move(Picture).mirrored(Orientation & QImageIOHandler::TransformationMirror,
                                        Orientation & QImageIOHandler::TransformationFlip);
  if (Orientation & QImageIOHandler::TransformationRotate90)
    Picture = Picture.transformed(QTransform().rotate(90));
  return Picture;
}

// A JPEG picture decoded by libjpeg at no more than MaxDecodedSide a side (jpegpicture.h), turned
// as its Exif orientation says, as Qt's reader turns the pictures it reads.
bool DecodeJPEG(const uint8_t* Data, int64_t Size, TRasterPicture& Picture, std::string& Why) {
  TScaledJPEG scaled;
  if (!DecodeScaledJPEG(Data, Size, MaxDecodedSide, scaled, Why)) return false;
  StartGuiApplication();
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  const QImageIOHandler::Transformations orientation = QImageReader(&buffer, "jpeg").transformation();
  if (orientation != QImageIOHandler::TransformationNone) {
    QImage picture(scaled.Pixels.data(), scaled.Width, scaled.Height, scaled.Width * 4, QImage::Format_RGB32);
    picture = Oriented(std::move(picture), orientation);
    return KeepPixels(picture, Picture);
  }
  // Blue, green, red and 255 become red, green, blue and 255 where they are.
  for (size_t i = 0; i + 3 < scaled.Pixels.size(); i += 4) std::swap(scaled.Pixels[i], scaled.Pixels[i + 2]);
  Picture.Width = scaled.Width;
  Picture.Height = scaled.Height;
  Picture.Rgba = std::move(scaled.Pixels);
  return true;
}

}  // namespace

void PrepareDecoders() { StartGuiApplication(); }

bool DecodePicture(const std::string& Decoder, const uint8_t* Data, int64_t Size,
                   TRasterPicture& Picture, std::string& Why) {
  Picture = TRasterPicture();
  if (Decoder == "WMF") return DrawMetafile(Data, Size, Picture, Why);
  if (Decoder == "PSD") return DecodePhotoshop(Data, Size, Picture, &Why);
  if (Decoder == "TIF") return ReadTIFF(Data, Size, Picture, Why);
  if (Decoder == "PNG") return DecodeScaledPNG(Data, Size, MaxDecodedSide, Picture, Why);
  if (Decoder == "JPG") return DecodeJPEG(Data, Size, Picture, Why);
  Why = "no decoder named " + Decoder;
  return false;
}
