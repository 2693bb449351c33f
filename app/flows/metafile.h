// Windows metafiles (WMF and EMF) as SVG documents: libwmf converts a WMF, libemf2svg an EMF,
// both from the bytes in memory; the preview renders the SVG. Pictures inside a metafile are
// written into the SVG itself, never into a file.
#pragma once

#include <cstdint>
#include <string>

// The SVG of the metafile in Data: an EMF when it starts like one, else a WMF (placeable or
// not). False when the library cannot read it; Why then tells the reason.
bool MetafileToSVG(const uint8_t* Data, int64_t Size, std::string& Svg, std::string* Why = nullptr);
