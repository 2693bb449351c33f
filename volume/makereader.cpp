/*
 * Maps a file-system code to a new reader: the three FAT codes share TFAT32, NTFS gets TNTFS, CD
 * and raw volumes TCDFS, others null.
 */
#include "volume/makereader.h"

#include "volume/fat32.h"
#include "volume/logical.h"
#include "volume/ntfs.h"

std::unique_ptr<TGenericFileSystem> MakeReader(uint8_t FileSystemType) {
  switch (FileSystemType) {
    case fsFAT12:
    case fsFAT16:
    case fsFAT32: return std::make_unique<TFAT32>();
    case fsNTFS: return std::make_unique<TNTFS>();
    case fsCD:
    case fsOther: return std::make_unique<TCDFS>();
    default: return nullptr;
  }
}
