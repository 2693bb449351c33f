// A workbook the spreadsheet library refuses, made into one it reads. The library reads a
// workbook's stream record by record and gives up the whole workbook at the first record it
// cannot read (a cell naming a string the workbook does not hold, a sheet name it cannot
// convert), however much it read before. What it read before that record is found by handing it
// the stream ended there (bisecting over the records, as the library tells nothing of where it
// stopped); a sheet name it cannot convert (a lone surrogate) is mended in place instead, so that
// one damaged name does not hide every sheet. The workbook handed over is a compound document of
// that one stream.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Sheet names mended at most before the stream is ended at the damage.
constexpr int MaxMendedSheetNames = 16;

// A compound document (4096-byte sectors) holding Stream as its one stream, "Workbook".
std::vector<uint8_t> WorkbookDocument(std::span<const uint8_t> Stream);

// The places of a workbook stream's records as the spreadsheet library walks them: each record's
// offset, in order, up to where the library stops (an end mark of type 0 and length 0, a record
// longer than it takes, or the end of the stream).
std::vector<int64_t> WorkbookRecords(std::span<const uint8_t> Stream);

// Mends the sheet name of the record at Offset of Stream when it is a sheet's record whose
// UTF-16 name holds code units the library cannot convert (a surrogate without its pair): each
// becomes U+FFFD. False when there is nothing to mend there.
bool MendSheetName(std::vector<uint8_t>& Stream, int64_t Offset);

struct TReadableWorkbook {
  std::vector<uint8_t> Document;  // the compound document the library reads
  int64_t DamageAt = -1;          // where its stream ends in the workbook's (-1: it is whole)
  int Mended = 0;                 // sheet names mended
};

// The readable part of the workbook in Data, given Reads, which tells whether the library reads
// a compound document (opening it as the decoder does). False when Data holds no workbook stream,
// or when the part the library reads holds no cell of any sheet (the damage lies before them
// all): there is nothing to show.
bool ReadableWorkbook(const uint8_t* Data, int64_t Size,
                      const std::function<bool(const std::vector<uint8_t>& Document)>& Reads,
                      TReadableWorkbook& Workbook);
