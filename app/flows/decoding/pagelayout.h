// An HTML page laid out first by a program of its own, salvadex-page, before the preview lays it
// out in the window. Qt's text layout costs what it lays out (sizes, margins, fonts, the room of
// pictures, the numbers of lists), which no count of the page's elements foresees; the window
// reads a page only once that program has read it and laid it out whole, with the same Qt, fonts
// and settings, each step within MaxPageStepMs of processor time and the document within
// MaxPageMemory, and lays it out only at widths that program covered: the narrowest the window
// gives it and the widest it was laid out at (the window's own; when the window grows past it,
// the page stays at that width until the program has laid it out at the new one). The program
// runs as the decoder programs do (picturedecoder.h): on standby, under a processor-time, memory
// and wall-clock limit, killed when the preview gives up on it.
//
// It is handed the request below as a file (PageRequestBytes). When the request asks for a
// picture, it first answers with the page's first screen drawn at the window's width, as a
// picture's answer (picturedecoder.h), so that a large page shows while it is laid out whole;
// then comes "SDXL" and the figures of TPageLayout, or a failure with its reason
// (decoderfailure.h).
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/pictures/layeredpicture.h"

// The processor time that reading a page, or one step of its layout, may take: the window
// serves no event while it does either. The viewer lays out the first screen of a page at once
// and the rest in steps while the window has nothing else to do, the first of 1,000 characters,
// each step after twice as many up to PageStepChars, a table whole; the program times its
// steps at that largest size.
constexpr int MaxPageStepMs = 1000;
constexpr int PageStepChars = 200000;
// The memory the page's document may take, read and laid out.
constexpr int64_t MaxPageMemory = int64_t{256} << 20;

// What the layout program is asked: the page as the window would lay it out.
struct TPageRequest {
  QString Html;
  // The viewer's font (QFont::toString), how it wraps lines (QTextOption::WrapMode) and its
  // resolution in dots per inch.
  QString Font;
  int32_t WrapMode = 4;
  int32_t Dpi = 96;
  // The narrowest width, in pixels, the window lays the page out at, and the height of its view;
  // the widest, when wider (the page is laid out whole at both, the widest first).
  int32_t CheckWidth = 0, ViewHeight = 0;
  int32_t WideWidth = 0;
  // The first screen drawn as a picture of this size (none when 0), at this many device pixels
  // a hundred pixels, in these colours (ARGB).
  int32_t PictureWidth = 0, PictureHeight = 0, PictureScale = 100;
  uint32_t TextColour = 0xFF000000, BaseColour = 0xFFFFFFFF, LinkColour = 0xFF0000FF;
};

// The request as the program's file, and read back; false with the reason in Why for bytes that
// are no request.
std::vector<uint8_t> PageRequestBytes(const TPageRequest& Request);
bool ReadPageRequest(const uint8_t* Data, int64_t Size, TPageRequest& Request, std::string& Why);

// The program's answer that the page was read and laid out within the limits.
struct TPageLayout {
  int32_t ReadMs = 0;         // processor time of the page's reading
  int32_t FirstMs = 0;        // of the layout of its first screen
  int32_t LongestStepMs = 0;  // of the longest step of its layout (the first screen's included)
  int32_t Steps = 0;
  int32_t MemoryMiB = 0;      // what the document took
};
std::vector<uint8_t> PageLayoutAnswer(const TPageLayout& Layout);
// The answer's size once its mark is in Bytes (it has no other); 0 while it is not.
int64_t PageLayoutAnswerSize(const std::vector<uint8_t>& Bytes);
bool ReadPageLayoutAnswer(const std::vector<uint8_t>& Bytes, TPageLayout& Layout);

// A run of salvadex-page over the request: the first screen, when asked for and drawn, goes to
// FirstScreen (from the event loop, before the run ends); the figures go to Answer and the result
// to Done as for every run of a decoder program.
std::unique_ptr<TDecoderRun> StartPageLayout(const TPageRequest& Request,
                                             std::shared_ptr<TPageLayout> Answer,
                                             std::function<void(TRasterPicture& Picture)> FirstScreen,
                                             TDecoderRun::TEnded Done);
