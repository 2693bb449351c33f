// Helpers of the database driver tests: the samples under tests/fixtures/databases, a 16-bit
// little-endian writer for hand-built headers (the 32-bit one is in samples.h), and a string grid
// that records what a preview fills in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../samples.h"
#include "recognition/filedriver.h"

inline std::vector<uint8_t> DbSample(const std::string& Name) {
  std::vector<unsigned char> b = FixtureBytes("databases/" + Name);
  EXPECT_FALSE(b.empty()) << "missing sample " << Name;
  return {b.begin(), b.end()};
}

inline void PutLE16(std::vector<uint8_t>& B, size_t At, uint16_t V) {
  B[At] = static_cast<uint8_t>(V);
  B[At + 1] = static_cast<uint8_t>(V >> 8);
}

class TTestGrid : public TPreviewGrid {
public:
  void SetColCount(int32_t Count) override { Cols = Count; }
  void SetRowCount(int32_t Count) override { Rows = Count; }
  void SetFixedCols(int32_t Count) override { FixedCols = Count; }
  void SetFixedRows(int32_t Count) override { FixedRows = Count; }
  void SetColWidth(int32_t Col, int32_t Pixels) override { Widths[Col] = Pixels; }
  void SetCell(int32_t Col, int32_t Row, const std::string& Text) override {
    Cells[{Col, Row}] = Text;
  }
  std::string Cell(int32_t Col, int32_t Row) const {
    auto it = Cells.find({Col, Row});
    return it == Cells.end() ? std::string("<unset>") : it->second;
  }
  // The row labels set in column 0 below the title row.
  int32_t LabelledRows() const {
    int32_t n = 0;
    for (const auto& [at, text] : Cells)
      if (at.first == 0 && at.second > 0) ++n;
    return n;
  }
  int32_t Cols = 0, Rows = 0, FixedCols = 0, FixedRows = 0;
  std::map<int32_t, int32_t> Widths;
  std::map<std::pair<int32_t, int32_t>, std::string> Cells;
};
