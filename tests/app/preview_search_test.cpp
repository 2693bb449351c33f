// The preview of files that a search found deleted on a mapped disk image: their bytes are read
// along their runs from the image, and a new search that clears the list clears the preview.
#include <QTreeView>
#include <QTreeWidget>

#include "app/preview.h"
#include "searchharness.h"

namespace {

class PreviewAfterSearch : public SearchWindows {
protected:
  void SetUp() override {
    SearchWindows::SetUp();
    Main->FormPreview = new TFormPreview(Main.get());
    Main->ConnectPreview();
    Map("D", "demo.img");
    CheckDrives({"D"});
    DeletedFiles = true;
    LostFiles = false;
    Main->actSelect->trigger();
    ASSERT_GT(Files->RowCount(), 0);
  }

  void Focus(int32_t Row) {
    Files->ShowAllFiles();
    auto* model = static_cast<TFileListModel*>(Files->vstFiles->model());
    Files->vstFiles->setCurrentIndex(model->IndexOfRow(Row));
    ASSERT_EQ(Files->FocusedRow(), Row);
  }
};

TEST_F(PreviewAfterSearch, DeletedPicturesAreReadFromTheImageAndShown) {
  TFormPreview* preview = Main->FormPreview;
  for (const char* name : {"_amily.jpg", "夕焼け.png", "_ogo.png", "_each.jpg"}) {
    const auto rows = RowsNamed(name);
    ASSERT_EQ(rows.size(), 1u) << name;
    Focus(rows[0]);
    EXPECT_EQ(preview->FrontPanel()->objectName(), "PanelGraphic") << name;
    const QImage& shown = preview->Image1->Picture();
    EXPECT_FALSE(shown.isNull()) << name;
    EXPECT_NE(shown, preview->ImageInvalid) << name;
    EXPECT_NE(shown, preview->ImageNoType) << name;
    EXPECT_EQ(Main->PreviewStream->Size(), Files->Row(rows[0]).Entry->Size) << name;
    EXPECT_GT(preview->ListViewProperties->topLevelItemCount(), 0) << name;
  }
  EXPECT_TRUE(LogLines().filter("Unable").isEmpty()) << LogLines().join('\n').toStdString();
}

}  // namespace
