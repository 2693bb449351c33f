#include "app/searchcontext.h"

bool SectorScanMode = false;
