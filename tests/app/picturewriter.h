// Pictures written for the tests row by row, so that a picture of tens of megapixels is never
// held whole: JPEG by libjpeg (baseline or progressive, Huffman- or arithmetic-coded, RGB or CMYK,
// with an Exif orientation),
// PNG by libpng (RGB or RGBA, plain or interlaced; an interlaced one is held whole to be
// written, so it stays small), TIFF by libtiff (RGB in LZW-compressed strips or tiles).
#pragma once

#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// Fills Row, the picture's row Y, with its pixels: Channels bytes each.
using TRowPainter = std::function<void(int64_t Y, uint8_t* Row)>;

// The quadrants of a Width x Height picture: red top left, green top right, blue bottom left,
// white bottom right (RGB).
inline TRowPainter Quadrants(int64_t Width, int64_t Height) {
  return [Width, Height](int64_t Y, uint8_t* Row) {
    for (int64_t x = 0; x < Width; ++x) {
      const bool right = x >= Width / 2, bottom = Y >= Height / 2;
      uint8_t* p = Row + 3 * x;
      p[0] = right == bottom ? 255 : 0;  // red top left, and white
      p[1] = right ? 255 : 0;            // green top right, and white
      p[2] = bottom ? 255 : 0;           // blue bottom left, and white
    }
  };
}

struct TJPEGOptions {
  int Quality = 85;
  bool Progressive = false;
  bool Arithmetic = false;
  bool CMYK = false;      // the painter fills 4 bytes a pixel, stored inverted as Adobe's are
  int Orientation = 0;    // an Exif orientation (1-8) when not 0
};

inline std::vector<uint8_t> WriteJPEG(int Width, int Height, const TRowPainter& Paint,
                                      const TJPEGOptions& Options = {}) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(Width);
  info.image_height = static_cast<JDIMENSION>(Height);
  info.input_components = Options.CMYK ? 4 : 3;
  info.in_color_space = Options.CMYK ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, Options.Quality, TRUE);
  if (Options.Progressive) jpeg_simple_progression(&info);
  if (Options.Arithmetic) info.arith_code = TRUE;
  jpeg_start_compress(&info, TRUE);
  if (Options.Orientation) {
    // Exif: a little-endian TIFF head and one directory of one tag, the orientation.
    const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<uint8_t>(Options.Orientation), 0, 0, 0,
                            0, 0, 0, 0};
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
  }
  std::vector<uint8_t> row(static_cast<size_t>(Width) * info.input_components);
  while (info.next_scanline < info.image_height) {
    Paint(info.next_scanline, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

struct TPNGOptions {
  bool Alpha = false;  // the painter fills 4 bytes a pixel
  bool Interlaced = false;
  int Compression = 1;
};

inline void AppendPNG(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(Png));
  out->insert(out->end(), Data, Data + Length);
}

inline std::vector<uint8_t> WritePNG(int64_t Width, int64_t Height, const TRowPainter& Paint,
                                     const TPNGOptions& Options = {}) {
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &bytes, AppendPNG, nullptr);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_compression_level(png, Options.Compression);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(Width), static_cast<png_uint_32>(Height), 8,
               Options.Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               Options.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t rowBytes = static_cast<size_t>(Width) * (Options.Alpha ? 4 : 3);
  if (Options.Interlaced) {
    std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(Height));
    std::vector<png_bytep> rows;
    for (int64_t y = 0; y < Height; ++y) {
      Paint(y, pixels.data() + rowBytes * y);
      rows.push_back(pixels.data() + rowBytes * y);
    }
    png_write_image(png, rows.data());
  } else {
    std::vector<uint8_t> row(rowBytes);
    for (int64_t y = 0; y < Height; ++y) {
      Paint(y, row.data());
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

// An RGB TIFF picture in LZW-compressed strips of Rows rows, or in tiles of Tile pixels a side
// when Tile is not 0, written into the file Path and read back.
inline std::vector<uint8_t> WriteTIFF(const std::string& Path, uint32_t Width, uint32_t Height,
                                      const TRowPainter& Paint, uint32_t Rows = 64, uint32_t Tile = 0) {
  TIFF* tiff = TIFFOpen(Path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, Width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, Height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  std::vector<uint8_t> row(static_cast<size_t>(Width) * 3);
  if (Tile == 0) {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, Rows);
    for (uint32_t y = 0; y < Height; ++y) {
      Paint(y, row.data());
      TIFFWriteScanline(tiff, row.data(), y, 0);
    }
  } else {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, Tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, Tile);
    // A row of tiles at a time.
    std::vector<uint8_t> band(static_cast<size_t>(Width) * 3 * Tile), tile(static_cast<size_t>(Tile) * Tile * 3);
    for (uint32_t top = 0; top < Height; top += Tile) {
      for (uint32_t y = top; y < std::min(Height, top + Tile); ++y) Paint(y, band.data() + static_cast<size_t>(y - top) * Width * 3);
      for (uint32_t left = 0; left < Width; left += Tile) {
        for (uint32_t y = 0; y < Tile; ++y)
          for (uint32_t x = 0; x < Tile * 3; ++x) {
            const uint32_t column = left * 3 + x;
            tile[static_cast<size_t>(y) * Tile * 3 + x] =
                top + y < Height && column < Width * 3 ? band[static_cast<size_t>(y) * Width * 3 + column] : 0;
          }
        TIFFWriteTile(tiff, tile.data(), left, top, 0, 0);
      }
    }
  }
  TIFFClose(tiff);
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
