// salvadex-page's work: an HTML page read and laid out as the preview's viewer would do it (the
// same reader and layout, font, wrapping and resolution, and no resource loaded from anywhere),
// each step timed.
#pragma once

#include <functional>
#include <string>

#include "app/flows/decoding/pagelayout.h"

class QTextFrame;
class TLayoutWatch;

// How deep tables nest below Frame (a picture gets a frame of its own, which nests nothing).
int TableDepth(const QTextFrame* Frame);

// Makes ready what every page needs (Qt's fonts), as a program on standby does before its
// request comes. Both need an application of Qt's GUI.
void PreparePageLayout();

// Reads the page of Request; draws its first screen at the picture's width when the request asks
// for one (handed to FirstScreen; a long page's from its beginning alone, read before the whole
// page); lays it out whole at the request's widest width, if any, and at its narrowest, step by
// step as Qt's layout goes, each step timed by Watch. True with the figures in Layout (the first
// screen's time is that at the first width laid out); false with the reason in Why: a step that
// took longer than the watch allows, more memory than it allows, or tables nested deeper than
// MaxHTMLTableDepth.
bool LayOutPage(const TPageRequest& Request, TLayoutWatch& Watch,
                const std::function<void(const TRasterPicture& Picture)>& FirstScreen, TPageLayout& Layout,
                std::string& Why);
