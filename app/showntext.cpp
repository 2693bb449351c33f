#include "app/showntext.h"

#include <array>

#include "platform/codepage.h"

namespace {

// A text of the layers below: what stands before and after its variable part (the whole text
// when it has none), and the Japanese with %1 for that part.
struct TShownText {
  const char* Before;
  const char* After;
  const char* Japanese;
  bool Variable;
};

constexpr std::array<TShownText, 14> Texts = {{
    {"Searching for deleted files on drive ", "", "ドライブ %1 の削除されたファイルを検索中", true},
    {"Reading folder structure of ", "", "%1 のフォルダー構造を読み込み中", true},
    {"Reading system areas on drive ", "", "ドライブ %1 のシステム領域を読み込み中", true},
    {"Unable to read/write to disk - Administrator rights may be required.", "",
     "ディスクを読み書きできません。管理者の権限が必要な場合があります。", false},
    {"Please contact Quorvane Support at ", ": Err 9", "Quorvane サポート (%1) にお問い合わせください: Err 9", true},
    {"Error reading cluster ", " in $Bitmap.This drive may have serious errors.",
     "$Bitmap のクラスター %1 を読み込めませんでした。このドライブには重大なエラーがある可能性があります。", true},
    {"No filesystem files found.  Reverting to Lost file mode.", "",
     "ファイルシステムのファイルが見つかりません。失われたファイルの検索に戻ります。", false},
    {"Unable to read sector from this operating system.", "",
     "このオペレーティングシステムではセクターを読み込めません。", false},
    {"Error loading \"VWIN32\"", "", "\"VWIN32\" を読み込めませんでした", false},
    {"Error", "", "エラー", false},
    {"Starting analysis of found system fragments...", "", "見つかったシステムの断片の分析を始めています...", false},
    {"Testing MFT record ", " ...", "MFT レコード %1 を調べています...", true},
    {"Finding partitions...", "", "パーティションを探しています...", false},
    {"Creating Partition ", "", "パーティション %1 を作成しています", true},
}};

bool StartsWith(const std::string& S, const std::string& P) { return S.compare(0, P.size(), P) == 0; }
bool EndsWith(const std::string& S, const std::string& P) {
  return S.size() >= P.size() && S.compare(S.size() - P.size(), P.size(), P) == 0;
}

}  // namespace

QString ShownText(const std::string& Text) {
  const std::string utf8 = AnsiToUtf8(Text);
  for (const TShownText& t : Texts) {
    const std::string before = t.Before, after = t.After;
    if (!t.Variable) {
      if (utf8 == before) return QString::fromUtf8(t.Japanese);
      continue;
    }
    if (utf8.size() > before.size() + after.size() && StartsWith(utf8, before) && EndsWith(utf8, after))
      return QString::fromUtf8(t.Japanese)
          .arg(QString::fromStdString(utf8.substr(before.size(), utf8.size() - before.size() - after.size())));
  }
  return QString::fromStdString(utf8);
}
