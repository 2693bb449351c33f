// The texts of the search, analysis and disk layers as the windows show them.
#include "app/showntext.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

TEST(ShownText, LayerTextsInJapaneseWithTheirPartsInPlace) {
  const struct {
    std::string Text;
    const char* Shown;
  } cases[] = {
      {"Searching for deleted files on drive C:\\", "ドライブ C:\\ の削除されたファイルを検索中"},
      {"Reading folder structure of N:", "N: のフォルダー構造を読み込み中"},
      {"Reading system areas on drive F:\\", "ドライブ F:\\ のシステム領域を読み込み中"},
      {"Unable to read/write to disk - Administrator rights may be required.",
       "ディスクを読み書きできません。管理者の権限が必要な場合があります。"},
      {"Please contact Quorvane Support at support@quorvane.example: Err 9",
       "Quorvane サポート (support@quorvane.example) にお問い合わせください: Err 9"},
      {"Error reading cluster 5000 in $Bitmap.This drive may have serious errors.",
       "$Bitmap のクラスター 5000 を読み込めませんでした。このドライブには重大なエラーがある可能性があります。"},
      {"No filesystem files found.  Reverting to Lost file mode.",
       "ファイルシステムのファイルが見つかりません。失われたファイルの検索に戻ります。"},
      {"Error", "エラー"},
      {"Starting analysis of found system fragments...", "見つかったシステムの断片の分析を始めています..."},
      {"Testing MFT record 1234 ...", "MFT レコード 1234 を調べています..."},
      {"Finding partitions...", "パーティションを探しています..."},
      {"Creating Partition 2", "パーティション 2 を作成しています"},
      // Texts that are the program's own already, a user script's, and a layer text's start alone.
      {Utf8ToAnsi("検索中 C:  100 of 2000"), "検索中 C:  100 of 2000"},
      {Utf8ToAnsi("お待ちください。"), "お待ちください。"},
      {"Hello from my script", "Hello from my script"},
      {"Searching for deleted files on drive ", "Searching for deleted files on drive "},
      {"Error reading cluster 7", "Error reading cluster 7"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownText(c.Text), QString::fromUtf8(c.Shown)) << c.Text;
}
