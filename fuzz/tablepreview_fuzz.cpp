// The dBase/FoxPro table preview over arbitrary bytes, into a grid that aborts on a cell outside
// the rows and columns the preview set up, or on a grid larger than the preview's caps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "recognition/databases/dbf.h"
#include "volume/stream.h"

namespace {

class TCheckedGrid : public TPreviewGrid {
public:
  void SetColCount(int32_t Count) override {
    if (Count < 1 || Count > 1025) std::abort();
    Cols = Count;
  }
  void SetRowCount(int32_t Count) override {
    if (Count < 1 || Count > 1001) std::abort();
    Rows = Count;
  }
  void SetFixedCols(int32_t) override {}
  void SetFixedRows(int32_t) override {}
  void SetColWidth(int32_t Col, int32_t) override {
    if (Col < 0 || Col >= Cols) std::abort();
  }
  void SetCell(int32_t Col, int32_t Row, const std::string&) override {
    if (Col < 0 || Col >= Cols || Row < 0 || Row >= Rows) std::abort();
  }
  int32_t Cols = 0, Rows = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TBytesStream s(Data, static_cast<int64_t>(Size));
  TDBFDriver d;
  d.Stream = &s;
  TCheckedGrid g;
  d.FillPreview(&g);
  return 0;
}
