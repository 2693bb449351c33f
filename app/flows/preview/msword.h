// The Word document text reader: reads a Word document (Word 2, Word 6/95, Word 97 and later,
// inside a compound file) held in memory and gives its text, one line per text piece, and its
// summary information. The compound file is read with the program's own reader (TOLE).
//
// Text holds each piece converted to 8-bit text (special characters replaced); WideText holds
// each piece as UTF-16: 16-bit pieces as they are, 8-bit pieces through their code page.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/flows/preview/msw_sum.h"
#include "volume/stream.h"

class TOLE;
class TMSWordDocument;

enum TSMWordSysChar : int { scUnknown, scRowEnd, scColumnEnd, scParagraphEnd, scFieldBegin, scFieldEnd };

using TMSWordConvertSysCharEvent =
    std::function<void(TMSWordDocument* Sender, TSMWordSysChar SysChar, char Ch, std::string& Result)>;

// Raised by LoadFromStream when the container cannot be read or a piece lies outside the text.
class EMSWordError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A piece descriptor: where a run of characters is stored.
struct TPCD {
  uint8_t Flags[2] = {0, 0};
  uint32_t FC = 0;  // bit 30 set: the piece is stored in 8 bits
  uint16_t Prm = 0;
};

// A property-modifier entry of the piece table (kept, not used for the text).
struct TCLXItem {
  static constexpr size_t MaxData = 32770;
  uint16_t Size = 0;
  std::vector<uint8_t> Data;  // at most MaxData bytes
};

class TMSWordDocument {
public:
  TMSWordDocument();

  // Version text; assigning it has no effect.
  std::string About() const { return "1.20"; }
  void SetAbout(const std::string&) {}

  bool ConvertSysCharacters = true;
  std::string FileName;
  TSMWordSummaryInformation SummaryInformation;
  int32_t DocVersion = 0;
  std::function<void(TMSWordDocument*)> OnBeforeExecute, OnAfterExecute;
  TMSWordConvertSysCharEvent OnConvertSysChar;

  std::vector<std::string> Text;
  std::vector<std::u16string> WideText;

  // Reads the whole document held in Stream. Raises EMSWordError on failure; the lists keep
  // what was added before.
  void LoadFromStream(TStream& Stream);

  // The steps of one "WordDocument" stream, with the table stream that holds the piece table
  // of a Word 97 document (null when there is none).
  void ReadFIB(const std::vector<uint8_t>& Stream);
  void ReadPieceTable(const std::vector<uint8_t>& Stream, const std::vector<uint8_t>* Table);
  void ReadText(const std::vector<uint8_t>& Stream);

  uint32_t PieceCount = 0;
  // Characters the document says it holds, all its texts together (read with the FIB): the
  // pieces give no more than that.
  uint64_t CharCount = 0;
  std::vector<int32_t> PieceCPs;
  std::vector<TPCD> Pieces;
  std::vector<TCLXItem> Modifiers;
  std::array<uint8_t, 738> FIB{};

private:
  void ReadStorage(TOLE& Storage);
  void ReadSummary(const std::vector<uint8_t>& Data, bool& EndEnumeration);
  void ClearPieceTable();
  bool IsComplex() const { return (FIB[10] & 0x04) != 0; }
  bool Word97Layout() const;
  // -1 past the last piece; else 1 for an 8-bit piece, 0 for a 16-bit one, with the piece's
  // first and end byte positions.
  int GetPiece(uint32_t Index, int64_t& FC, int64_t& EndFC) const;
  // The code page of 8-bit text in this document.
  int EightBitCodePage() const;
  void AddText(std::string S, bool Wide, std::vector<std::string>& List);
  void AddWideText(const std::u16string& S, std::vector<std::u16string>& List) { List.push_back(S); }
  void ConvertSysChar(uint8_t Ch, bool IsLast, std::string& Result, uint8_t& Next);
};
