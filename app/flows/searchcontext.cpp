#include "app/flows/searchcontext.h"

bool SectorScanMode = false;
