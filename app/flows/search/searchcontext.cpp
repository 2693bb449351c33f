#include "app/flows/search/searchcontext.h"

bool SectorScanMode = false;
