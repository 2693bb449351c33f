// The reader that takes a volume of a file-system code.
#pragma once

#include <cstdint>
#include <memory>

#include "volume/generic.h"

// The reader for a file-system code: TFAT32 for 1-3, TNTFS for 4, TCDFS for 5 and 10; null for
// any other code.
std::unique_ptr<TGenericFileSystem> MakeReader(uint8_t FileSystemType);
