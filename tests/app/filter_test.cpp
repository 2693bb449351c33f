// The filter on the result views of a real search (the demo disk): the dialog's values (64-bit
// sizes, the whole last day of the date range), each condition of the pass and what it leaves
// shown and counted, no condition showing everything again, files of searched folders that
// cannot be read (kept, logged, never blocking), hidden rows not saved, and the conditions
// armed for a running search.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>

#include "app/flows/results/filter.h"
#include "app/filterform.h"
#include "app/startposition.h"
#include "platform/codepage.h"
#include "searchharness.h"
#include "volume/utils.h"

namespace {

class Filter : public SearchWindows {
protected:
  void SetUp() override {
    SearchWindows::SetUp();
    ResetFilter();
    Main->FormFilter = new TFormFilter(Main.get());
    Main->FormFilterProgress = new TFormFilterProgress(Main.get());
    Map("D", "demo.img");
    CheckDrives({"D"});
    DeletedFiles = true;
    LostFiles = true;
    Main->actSelect->trigger();
    ASSERT_GT(Files->RowCount(), 5);
  }
  void TearDown() override {
    ResetFilter();
    SearchWindows::TearDown();
  }
  static void ResetFilter() {
    FilterByKeyword = FilterByFilename = FilterByDates = FilterBySize = false;
    FilterKeyword.clear();
    FilterFilename.clear();
    FilterMinDate = FilterMaxDate = FilterMinSize = FilterMaxSize = 0;
    FilterAborted = false;
  }
  // Opens the filter through its action; Fill sets the dialog as the user would, then OK.
  void RunFilter(const std::function<void(TFormFilter&)>& Fill) {
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<TFormFilter*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      for (QCheckBox* c : {d->cbFilterFilename, d->cbFilterDates, d->cbFilterSize, d->cbFilterKeyword})
        c->setChecked(false);
      Fill(*d);
      d->btOK->click();
    });
    Main->actFilter->trigger();
  }
  // The names not filtered out, in list order.
  QStringList Passed() const {
    QStringList out;
    for (int32_t i = 0; i < Files->RowCount(); ++i)
      if (!Files->Row(i).Entry->FilteredOut) out << QString::fromStdU16String(Files->Row(i).Entry->Name);
    return out;
  }
};

TEST_F(Filter, TheDialogStoresSizesIn64BitsAndTheWholeLastDay) {
  RunFilter([](TFormFilter& d) {
    d.cbFilterSize->setChecked(true);
    d.seMinSize->setValue(3000000);  // about 2.9 GB: beyond 32 bits in bytes
    d.seMaxSize->setValue(5000000);
    d.cbFilterDates->setChecked(true);
    d.dtMinDate->setDate(QDate(2024, 5, 1));
    d.dtMaxDate->setDate(QDate(2024, 5, 3));
    d.cbFilterFilename->setChecked(true);
    d.edFilterFilename->setText("  *.jpg  ");
  });
  EXPECT_EQ(FilterMinSize, int64_t{3000000} * 1024);
  EXPECT_EQ(FilterMaxSize, int64_t{5000000} * 1024);
  EXPECT_EQ(FilterMinDate, DateTimeToFileTime64(EncodeDateTime(2024, 5, 1, 0, 0, 0, 0)));
  EXPECT_EQ(FilterMaxDate, DateTimeToFileTime64(EncodeDateTime(2024, 5, 4, 0, 0, 0, 0)) - 1);
  EXPECT_EQ(FilterFilename, "*.jpg");
  // Nothing in the list is that large.
  EXPECT_TRUE(Passed().isEmpty());
  EXPECT_EQ(Main->FilesFound, 0);
}

TEST_F(Filter, EachConditionNarrowsTheList) {
  const int32_t all = Files->RowCount();
  RunFilter([](TFormFilter& d) {
    d.cbFilterFilename->setChecked(true);
    d.edFilterFilename->setText("*.[Jj][Pp][Gg]");
  });
  for (const QString& n : Passed()) EXPECT_TRUE(n.endsWith(".jpg", Qt::CaseInsensitive)) << n.toStdString();
  // family, beach and old photo (the lost ones are named "Recovered_JPEG_n", with no extension).
  EXPECT_EQ(Passed().size(), 3);
  EXPECT_EQ(Main->FilesFound, 3);

  RunFilter([](TFormFilter& d) {
    d.cbFilterSize->setChecked(true);
    d.seMinSize->setValue(0);
    d.seMaxSize->setValue(8);
  });
  for (int32_t i = 0; i < Files->RowCount(); ++i) {
    const TFileEntry& e = *Files->Row(i).Entry;
    EXPECT_EQ(e.FilteredOut, e.Size > 8 * 1024) << WideToUtf8(e.Name);
  }

  // The keyword in the files' bytes: the JFIF pictures have it, the others not.
  RunFilter([](TFormFilter& d) {
    d.cbFilterKeyword->setChecked(true);
    d.edFilterKeyword->setText("\"JFIF\"");
  });
  for (int32_t i = 0; i < Files->RowCount(); ++i) {
    const TFileEntry& e = *Files->Row(i).Entry;
    const bool jpeg = WideToUtf8(e.Extension) == "jpg" || WideToUtf8(e.Extension) == "JPG";
    EXPECT_EQ(e.FilteredOut, !jpeg) << WideToUtf8(e.Name);
  }

  // No condition: every file again.
  RunFilter([](TFormFilter&) {});
  EXPECT_EQ(Passed().size(), all);
  EXPECT_EQ(Main->FilesFound, all);
}

// A file made on the last day of the range is inside it.
TEST_F(Filter, TheLastDayOfTheRangeCounts) {
  int32_t dated = -1;
  for (int32_t i = 0; i < Files->RowCount() && dated < 0; ++i)
    if (Files->Row(i).Entry->CreationTime > 0) dated = i;
  ASSERT_GE(dated, 0);
  const int64_t t = Files->Row(dated).Entry->CreationTime;
  int y, m, d, h, mi, s, ms;
  // The file time as a date-time, as the pickers' dates are turned into file times.
  DecodeDateTime(static_cast<double>(t) / 864000000000.0 - 109205.0, y, m, d, h, mi, s, ms);
  ASSERT_GT(h * 60 + mi, 0) << "the file must be made after midnight";
  RunFilter([&](TFormFilter& f) {
    f.cbFilterDates->setChecked(true);
    f.dtMinDate->setDate(QDate(y, m, d));
    f.dtMaxDate->setDate(QDate(y, m, d));
  });
  EXPECT_FALSE(Files->Row(dated).Entry->FilteredOut);
}

// Files of searched folders that cannot be read (gone, or a FIFO) are kept and logged; the pass
// goes on and never blocks.
TEST_F(Filter, UnreadableFolderFilesAreKeptAndThePassGoesOn) {
  QTemporaryDir folder;
  ASSERT_EQ(::mkfifo(folder.filePath("pipe.jpg").toUtf8().constData(), 0600), 0);
  Files->AddRootNode(nullptr, u"User Folders", 10);
  Files->AddSubNode(nullptr, folder.path().toStdU16String(), 9);
  for (const char16_t* name : {u"pipe.jpg", u"gone.jpg"}) {
    TFileEntry e;
    e.Kind = fkInFolder;
    e.Name = name;
    e.Folder = folder.path().toStdU16String();
    e.Size = 100;
    Files->AddFile2(folder.path().toStdU16String(), e);
  }
  RunFilter([](TFormFilter& d) {
    d.cbFilterKeyword->setChecked(true);
    d.edFilterKeyword->setText("\"JFIF\"");
  });
  QStringList kept = Passed();
  EXPECT_TRUE(kept.contains("pipe.jpg"));
  EXPECT_TRUE(kept.contains("gone.jpg"));
  EXPECT_EQ(LogLines().filter("Unable to read ").size(), 2);
}

// Rows the filter hides are not saved, whatever condition hid them.
TEST_F(Filter, HiddenRowsAreNotSaved) {
  RunFilter([](TFormFilter& d) {
    d.cbFilterFilename->setChecked(true);
    d.edFilterFilename->setText("*.png");
  });
  TickAll();
  QTemporaryDir target;
  Main->Saver->ChooseFolder = [&](const QString&) { return target.path(); };
  Main->actSave->trigger();
  const QStringList saved = QDir(target.path()).entryList(QDir::Files);
  EXPECT_EQ(saved.size(), Passed().size());
  for (const QString& n : saved) EXPECT_TRUE(n.endsWith(".png", Qt::CaseInsensitive)) << n.toStdString();
}

// During a search the conditions are armed for the files still to come; the list is not
// filtered at once.
TEST_F(Filter, DuringASearchTheConditionsAreArmed) {
  Searching = true;
  RunFilter([](TFormFilter& d) {
    d.cbFilterKeyword->setChecked(true);
    d.edFilterKeyword->setText("\"JFIF\"");
  });
  Searching = false;
  EXPECT_TRUE(FilterByKeyword);
  EXPECT_EQ(FilterKeyword, "\"JFIF\"");
  EXPECT_EQ(Passed().size(), Files->RowCount());
}

}  // namespace
