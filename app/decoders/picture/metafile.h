// Windows metafiles (WMF and EMF) as SVG documents: libwmf converts a WMF, libemf2svg an EMF,
// both from a copy of the bytes in memory; the decoder program renders the SVG. Pictures inside
// a metafile are written into the SVG itself, never into a file. Before a library sees the
// bytes, the records are walked and what would make it run away is refused: more records than
// a preview draws in a few seconds, bitmaps whose headers would have the WMF library skip or
// allocate without bound, EMF+ records that run past their comment record; a WMF header's
// largest record becomes the largest one there is. The copy the EMF library reads is followed
// by zeros, so the few bytes it reads past a record stay in it.
#pragma once

#include <cstdint>
#include <string>

// Most records (EMF+ records included) a metafile may have for its preview: a million lines
// take the libraries and the SVG drawing tens of seconds and gigabytes.
constexpr int64_t MaxMetafileRecords = 50000;

// The SVG of the metafile in Data: an EMF when it starts like one, else a WMF (placeable or
// not). False when the records are refused or the library cannot read them; Why then tells the
// reason.
bool MetafileToSVG(const uint8_t* Data, int64_t Size, std::string& Svg, std::string* Why = nullptr);
