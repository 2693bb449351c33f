// The compound-document (OLE2 structured storage) reader: the header, the sector allocation
// table with its extension, the mini table and the mini stream, the directory with every
// entry's name, and the properties of the "~SummaryInformation" stream. It copies any entry's
// stream into a memory stream on request and never writes the file. Only 512-byte sectors are
// read; anything else is marked corrupt.
//
// Every chain in the file is hostile: walks keep a visited set, stop at the table's end and
// never copy more than the directory says a stream holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "volume/stream.h"

class TOLE {
public:
  // One directory entry: its cleaned 8-bit name and a private copy of the 128-byte record.
  struct TEntry {
    std::string Name;
    std::array<uint8_t, 128> Raw{};
    uint8_t Type() const { return Raw[66]; }
    uint32_t Start() const;
    uint32_t Size() const;
    uint32_t LeftSibling() const;
    uint32_t RightSibling() const;
    uint32_t Child() const;
  };

  static constexpr uint32_t FATSector = 0xFFFFFFFD;
  static constexpr uint32_t EndOfChain = 0xFFFFFFFE;
  static constexpr uint32_t FreeSector = 0xFFFFFFFF;
  // The FAT may describe at most this many sectors (4 GiB of 512-byte sectors): the table
  // read into memory stays below 32 MiB whatever the header claims.
  static constexpr uint32_t MaxFATSectors = 65536;

  TOLE();

  // Attaches Stream (borrowed) and forgets every result.
  void SetStream(TStream* NewStream);
  // Reads the 512-byte header: True when it came whole and starts with the signature.
  bool CheckSignature();
  // Reads the whole structure: True when at least one directory entry was read and the FAT
  // describes more than the header.
  bool Parse();
  // Copies the stream of the first entry named Name (case-insensitive) into Target.
  bool GetStream(const std::string& Name, TMemoryStream& Target);
  // The same for the Index-th entry (0-based).
  bool GetStreamByIndex(int32_t Index, TMemoryStream& Target);
  // Indexes into Entries of the root storage's children, in the storage's own order (the
  // in-order walk of the root's sibling tree).
  std::vector<int32_t> RootChildren() const;

  TStream* Stream = nullptr;
  std::vector<TEntry> Entries;
  std::vector<uint32_t> FAT;
  std::vector<uint32_t> MiniFAT;
  std::array<uint8_t, 512> Header{};

  int32_t CodePage = 0;
  std::string Title, Subject, Author, Keywords, Comments, Template, LastSavedBy;
  int64_t EditTime = 0, LastPrinted = 0, CreateTime = 0, LastSaveTime = 0;
  uint32_t PageCount = 0, WordCount = 0, CharCount = 0;
  uint32_t ThumbnailSize = 0;
  int32_t ThumbnailFormat = 0;
  uint8_t ThumbnailFormatId = 0;
  int32_t ThumbnailOffset = 0;
  std::string AppName;

  TMemoryStream MiniStream;
  uint32_t SectorCount = 0;
  uint32_t DIFATSectorCount = 0, FATSectorCount = 0;
  bool Corrupt = false;
  int64_t UsedSize = 0;
  uint32_t MiniFATSectorCount = 0;
  int32_t MiniStreamCount = 0, BigStreamCount = 0;
  uint16_t SectorSize = 512, MiniSectorSize = 64;
  uint32_t MiniStreamCutoff = 4096;

private:
  void Reset();
  bool ReadSector(uint32_t Sector, uint8_t* Buffer);
  bool ReadHeaderAndFAT();
  bool AppendFATSector(uint32_t Sector, uint8_t* Buffer);
  bool ReadMiniFAT();
  void ReadDirectory();
  void ReadMiniStream(const TEntry& Root);
  void ReadSummaryInformation(const TEntry& Entry);
  bool ReadStreamData(const TEntry& Entry, TMemoryStream& Target);
  int64_t ComputeUsedSize() const;
  uint32_t NextSector(uint32_t S) const;
  uint32_t NextMiniSector(uint32_t S) const;
  bool MiniStreamRead = false;
};
