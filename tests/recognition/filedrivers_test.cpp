// The driver registry: the two trial orders over the full registration list, identification
// and analysis with their failure rules, identity records, name and extension look-ups, and the
// keyword filter.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "recognition/scriptdriver.h"
#include "support/fixtures.h"
#include "volume/host.h"
#include "volume/stream.h"

namespace {

// A stand-in driver: a name, a priority and a scripted answer.
class TStandIn : public TFileDriver {
public:
  TStandIn(const std::string& Name, int32_t Prio, bool Answer = false) : Answer(Answer) {
    Info.Name = Name;
    Priority = Prio;
  }
  bool Identify(bool) override {
    ++Tried;
    if (Throw) throw std::runtime_error("broken");
    return Answer;
  }
  bool Analyse(bool) override {
    ResetResult();
    AnalysedStream = Stream;
    if (Throw) throw std::runtime_error("broken");
    FoundSize = Size;
    return true;
  }
  bool MayMatch(const uint8_t* Head, int64_t Length) const override {
    return !NeedsByte || (Length > 0 && Head[0] == Byte);
  }
  bool Answer;
  bool Throw = false;
  int64_t Size = 100;
  bool NeedsByte = false;
  uint8_t Byte = 0;
  int Tried = 0;
  TStream* AnalysedStream = nullptr;
};

std::vector<std::string> TrialOrder(const TFileDrivers& R) {
  std::vector<std::string> names;
  for (int32_t i = 1; i <= R.Count(); ++i) names.push_back(R.Driver(i)->Info.Name);
  return names;
}

std::vector<std::string> Split(const std::string& Text) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < Text.size()) {
    size_t q = Text.find(' ', p);
    if (q == std::string::npos) q = Text.size();
    if (q > p) out.push_back(Text.substr(p, q - p));
    p = q + 1;
  }
  return out;
}

// The trial order that the sort must leave, without and with a script driver.
const char* const Without =
    "TRAMDriver TSIBDriver TMOVDriver TMIDIDriver TWABDriver TMBOXDriver TWAVEDriver TLSODriver "
    "TTARDriver TZIPDriver TLZHDriver TRARDriver TAVIDriver TFLPDriver TASFDriver TAIFFDriver "
    "TMYOBDriver TSQLDriver TFOXDriver TMoneyDriver TTAXDriver TPARTDriver TQDFDriver TQBWDriver "
    "TOMNISDriver TSASDriver TPSTDriver TDBXDriver TCAN2Driver TDBFDriver TACCESSDriver "
    "TCAN1Driver TJPGDriver TLWSDriver TGUEDriver TSHPDriver TPNGDriver TSDDriver TQXDDriver "
    "TPSPDriver TGIFDriver TDWGDriver TCORELDriver TBMPDriver TpsdDriver TEMFDriver TFONDriver "
    "TCRWDriver TEPSDriver TONEDriver TWKSDriver TPAFDriver TLWPDriver TCABDriver TGZIPDriver "
    "TWPDriver TOLEDriver TXARADriver TPAPERDriver TTIFFDriver TWMFDriver THELPDriver "
    "TTTFDriver TPDFDriver TMP3Driver TMPEGDriver TNTFileDriver TFATDriver TRTFDriver "
    "THTMLDriver TTEXTDriver";
const char* const WithScript =
    "TSIBDriver TWAVEDriver TMIDIDriver TRAMDriver TMBOXDriver TPSTDriver TLSODriver TWABDriver "
    "TZIPDriver TASFDriver TRARDriver TTARDriver TFLPDriver TMOVDriver TAIFFDriver TAVIDriver "
    "TSQLDriver TQDFDriver TMoneyDriver TMYOBDriver TPARTDriver TScriptDriver TQBWDriver "
    "TTAXDriver TSASDriver TACCESSDriver TDBXDriver TOMNISDriver TDBFDriver TFOXDriver "
    "TCAN1Driver TCAN2Driver TLZHDriver "
    "TJPGDriver TLWSDriver TGUEDriver TSHPDriver TPNGDriver TSDDriver TQXDDriver "
    "TPSPDriver TGIFDriver TDWGDriver TCORELDriver TBMPDriver TpsdDriver TEMFDriver TFONDriver "
    "TCRWDriver TEPSDriver TONEDriver TWKSDriver TPAFDriver TLWPDriver TCABDriver TGZIPDriver "
    "TWPDriver TOLEDriver TXARADriver TPAPERDriver TTIFFDriver TWMFDriver THELPDriver "
    "TTTFDriver TPDFDriver TMPEGDriver TMP3Driver TFATDriver TNTFileDriver TRTFDriver "
    "THTMLDriver TTEXTDriver";

TEST(TrialOrder, RegistrationListSortsIntoBothOrders) {
  ASSERT_EQ(BuiltInDriverList().size(), 71u);
  for (bool script : {false, true}) {
    TFileDrivers r;
    for (const TBuiltInDriver& d : BuiltInDriverList())
      r.Register(std::make_unique<TStandIn>(d.ClassName, d.Priority));
    if (script) r.Register(std::make_unique<TStandIn>("TScriptDriver", 1));
    r.SortByPriority();
    EXPECT_EQ(TrialOrder(r), Split(script ? WithScript : Without)) << "script " << script;
  }
}

TEST(TrialOrder, LoadedScriptDriverTakesItsPlace) {
  // The sample script shipped with the program, loaded for real, sorts where the stand-in did;
  // without it the 71 built-in drivers keep their order.
  script::TScriptEngine engine;
  auto driver = std::make_unique<TScriptDriver>();
  driver->Scripter = &engine;
  ASSERT_TRUE(driver->Load(FixturePath("../../app/scripts/debpackage.pp"), 1)) << engine.LastError;
  const std::string name = driver->Info.Name;
  std::vector<std::string> expected = Split(WithScript);
  for (std::string& n : expected)
    if (n == "TScriptDriver") n = name;
  TFileDrivers r;
  for (const TBuiltInDriver& d : BuiltInDriverList())
    r.Register(std::make_unique<TStandIn>(d.ClassName, d.Priority));
  ASSERT_TRUE(RegisterScriptDriver(r, driver));
  r.SortByPriority();
  EXPECT_EQ(r.Count(), 72);
  EXPECT_EQ(TrialOrder(r), expected);
}

TEST(TrialOrder, ListedPrioritiesAreTheDriversOwn) {
  for (const TBuiltInDriver& d : BuiltInDriverList()) {
    if (!d.Create) continue;
    auto driver = d.Create();
    EXPECT_EQ(driver->Priority, d.Priority) << d.ClassName;
  }
  TFileDrivers r;
  RegisterBuiltInDrivers(r);
  int made = 0;
  for (const TBuiltInDriver& d : BuiltInDriverList()) made += d.Create != nullptr;
  EXPECT_EQ(r.Count(), made);
  EXPECT_GE(made, 8);
}

TEST(TrialOrder, EmptyAndSingle) {
  TFileDrivers r;
  r.SortByPriority();
  EXPECT_EQ(r.Count(), 0);
  r.Register(std::make_unique<TStandIn>("only", 3));
  r.SortByPriority();
  EXPECT_EQ(r.Driver(1)->Info.Name, "only");
  EXPECT_EQ(r.Driver(0), nullptr);
  EXPECT_EQ(r.Driver(2), nullptr);
}

// Counts the pumps that reach the program.
struct TPumpCounter : THostSink {
  void ProcessMessages() override { ++Pumps; }
  int Pumps = 0;
};

class Registry : public ::testing::Test {
protected:
  void SetUp() override {
    SetHost(&Pumps);
    SetPumpInterval(0);
  }
  void TearDown() override {
    SetHost(nullptr);
    SetPumpInterval(30);
  }
  TStandIn* Add(const std::string& Name, bool Answer) {
    auto d = std::make_unique<TStandIn>(Name, 1, Answer);
    TStandIn* p = d.get();
    R.Register(std::move(d));
    return p;
  }
  TPumpCounter Pumps;
  TFileDrivers R;
  TMemoryStream Data{std::vector<uint8_t>{1, 2, 3, 4}};
};

TEST_F(Registry, IdentifyWithoutDriversStillRemembersTheStream) {
  EXPECT_EQ(R.Identify(&Data, false), 0);
  EXPECT_EQ(R.Stream, &Data);
  Add("a", true);
  TMemoryStream empty;
  EXPECT_EQ(R.Identify(&empty, false), 0);
  EXPECT_EQ(R.Stream, &empty);
  EXPECT_EQ(R.Identify(nullptr, false), 0);
}

TEST_F(Registry, FirstSelectedDriverInTrialOrderWins) {
  TStandIn* a = Add("a", false);
  TStandIn* b = Add("b", true);
  TStandIn* c = Add("c", true);
  b->Info.Selected = false;
  EXPECT_EQ(R.Identify(&Data, false), 3);  // b is not selected
  EXPECT_EQ(b->Tried, 0);
  EXPECT_EQ(c->Stream, &Data);
  EXPECT_EQ(R.Identify(&Data, true), 2);  // Force tries it
  EXPECT_EQ(a->Tried, 2);
  EXPECT_EQ(c->Tried, 1);
}

// A pump follows every driver that was asked; one passed over (not selected, or refused by its
// MayMatch) took no time and is not followed by one.
TEST_F(Registry, PumpsAfterEveryDriverAsked) {
  Add("a", false)->Info.Selected = false;
  Add("b", false);
  TStandIn* skipped = Add("x", true);
  skipped->NeedsByte = true;
  skipped->Byte = 9;
  Add("c", true);
  Add("d", true);
  R.Identify(&Data, false);
  EXPECT_EQ(Pumps.Pumps, 2);  // b and the winner c
  EXPECT_EQ(skipped->Tried, 0);
}

TEST_F(Registry, ThrowingDriverIsSkipped) {
  Add("a", true)->Throw = true;
  Add("b", true);
  EXPECT_EQ(R.Identify(&Data, false), 2);
}

TEST_F(Registry, MayMatchSkipsDriversWithoutChangingTheWinner) {
  TStandIn* a = Add("a", true);
  a->NeedsByte = true;
  a->Byte = 9;
  Add("b", true);
  EXPECT_EQ(R.Identify(&Data, false), 2);
  EXPECT_EQ(a->Tried, 0);
  a->Byte = 1;
  EXPECT_EQ(R.Identify(&Data, false), 1);
  EXPECT_EQ(a->Tried, 1);
}

// A stream whose size says more than its reads give: the first bytes cannot be trusted, so
// every driver is asked itself.
class TShortStream : public TStream {
public:
  explicit TShortStream(std::vector<uint8_t> Bytes) : Data(std::move(Bytes)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(Data.size()) - Pos);
    if (Pos < 0 || n <= 0) return 0;
    std::memcpy(Buffer, Data.data() + Pos, static_cast<size_t>(n));
    Pos += n;
    return n;
  }
  int64_t Size() const override { return 1000; }
  std::vector<uint8_t> Data;
};

TEST_F(Registry, ShortHeadReadAsksEveryDriver) {
  TStandIn* a = Add("a", true);
  a->NeedsByte = true;
  a->Byte = 9;
  TShortStream s(std::vector<uint8_t>{1, 2});
  EXPECT_EQ(R.Identify(&s, false), 1);
}

// MayIdentify answers false exactly where no driver Identify would ask passes its MayMatch
// test on the first bytes, so Identify is then sure to answer 0; it asks no driver itself.
TEST_F(Registry, MayIdentifyTellsWhenNoDriverCanTakeTheFirstBytes) {
  EXPECT_FALSE(R.MayIdentify(&Data, false));  // no drivers
  TStandIn* a = Add("a", true);
  a->NeedsByte = true;
  a->Byte = 9;
  TStandIn* b = Add("b", true);
  b->NeedsByte = true;
  b->Byte = 7;
  b->Info.Selected = false;
  TMemoryStream empty;
  TShortStream shortHead(std::vector<uint8_t>{1, 2});
  struct TCase {
    TStream* S;
    uint8_t First;
    bool Force;
    bool May;
  };
  const TCase cases[] = {
      {&Data, 1, false, false},     // neither byte
      {&Data, 9, false, true},      // a's byte
      {&Data, 7, false, false},     // b's byte, b not selected
      {&Data, 7, true, true},       // b's byte with Force
      {&empty, 9, false, false},    // nothing to identify
      {&shortHead, 1, false, true}, // first bytes unknown: every driver is asked
      {nullptr, 9, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.First) + (c.Force ? " forced" : ""));
    Data.Memory()[0] = c.First;
    const int tried = a->Tried + b->Tried;
    EXPECT_EQ(R.MayIdentify(c.S, c.Force), c.May);
    EXPECT_EQ(a->Tried + b->Tried, tried);
    if (!c.May) EXPECT_EQ(R.Identify(c.S, c.Force), 0);
  }
}

TEST_F(Registry, AnalyseWorksOnTheStreamIdentifyUsed) {
  TStandIn* a = Add("a", true);
  ASSERT_EQ(R.Identify(&Data, false), 1);
  // A preview started while Identify pumped points the driver elsewhere.
  TMemoryStream preview(std::vector<uint8_t>{9, 9});
  a->Stream = &preview;
  R.SetStream(&preview);
  EXPECT_TRUE(R.Analyse(1, false));
  EXPECT_EQ(a->AnalysedStream, &Data);
}

TEST_F(Registry, AnalyseFailures) {
  TStandIn* a = Add("Broken Driver", true);
  EXPECT_FALSE(R.Analyse(0, false));
  EXPECT_EQ(R.LastError, "");
  EXPECT_FALSE(R.Analyse(2, false));
  R.Identify(&Data, false);
  a->Throw = true;
  EXPECT_FALSE(R.Analyse(1, false));
  EXPECT_EQ(R.LastError, "Error in processing a Broken Driver");
  a->Throw = false;
  EXPECT_TRUE(R.Analyse(1, false));
  EXPECT_EQ(R.LastError, "");  // emptied at every start
  // The driver's own answer, also for a file of no bytes (the sweep refuses those itself).
  a->Size = 0;
  EXPECT_TRUE(R.Analyse(1, false));
  EXPECT_EQ(R.LastError, "");
}

TEST_F(Registry, GetInfo) {
  TStandIn* a = Add("a", true);
  a->AddSubDriver(std::make_unique<TSubDriver>());
  a->SubDriver(1)->Info.Name = "a.sub";
  TDriverInformation info;
  R.GetInfo(0, 0, info);
  EXPECT_EQ(info.Name, "Other FileType");
  EXPECT_EQ(info.ShortName, "Other FileType");
  EXPECT_EQ(info.Extension, "-");
  EXPECT_EQ(info.ImageIndex, 37);
  EXPECT_FALSE(info.Selected);
  EXPECT_EQ(info.MaxSize, 0);
  R.GetInfo(2, 1, info);
  EXPECT_EQ(info.Name, "Other FileType");
  R.GetInfo(1, 0, info);
  EXPECT_EQ(info.Name, "a");
  R.GetInfo(1, 1, info);
  EXPECT_EQ(info.Name, "a.sub");
  R.GetInfo(1, 5, info);
  EXPECT_EQ(info.Name, "a");
}

TEST_F(Registry, FindByNameLastMatchWins) {
  Add("First", false);
  TStandIn* works = Add("OLE Driver", false);
  for (int i = 0; i < 3; ++i) works->AddSubDriver(std::make_unique<TSubDriver>());
  works->SubDriver(1)->Info.Name = "Works";
  works->SubDriver(2)->Info.Name = "Works";
  works->SubDriver(3)->Info.Name = "Other";
  int32_t d = -1, s = -1;
  R.FindByName("Works", d, s);
  EXPECT_EQ(d, 2);
  EXPECT_EQ(s, 2);
  R.FindByName("First", d, s);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(s, 0);
  R.FindByName("nothing", d, s);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(s, 0);
  EXPECT_GE(Pumps.Pumps, 6);
}

TEST_F(Registry, MatchesExtensionTakesWholeListedExtensions) {
  TStandIn* jpg = Add("jpg", false);
  jpg->Info.Extension = "jpg";
  jpg->Info.ExtensionList = "jpg;jpeg";
  TStandIn* none = Add("none", false);
  none->Info.ExtensionList = "jpg";
  TStandIn* plain = Add("plain", false);
  plain->Info.Extension = "Bmp";
  struct Case {
    const char* ext;
    int32_t index;
    bool result;
  } cases[] = {
      {".jpg", 1, true}, {".JPEG", 1, true}, {".pg", 1, false}, {".", 1, false},
      {".jp", 1, false}, {".jpg;", 1, false}, {".jpeg2", 1, false},
      {"", 1, false},    {".png", 1, false}, {".jpg", 2, false}, {".bmp", 3, true},
      {".jpg", 0, false}, {".jpg", 9, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(R.MatchesExtension(c.ext, c.index, 0), c.result) << c.ext << " " << c.index;
}

// A stream of zeros of any size with a few bytes placed near its start; reads are generated.
class TSparseStream : public TStream {
public:
  TSparseStream(int64_t Size, int64_t At, std::string Text) : Length(Size), At(At), Text(Text) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0 || Pos < 0 || Pos >= Length) return 0;
    int64_t n = std::min(Count, Length - Pos);
    auto* out = static_cast<uint8_t*>(Buffer);
    std::memset(out, 0, static_cast<size_t>(n));
    for (size_t i = 0; i < Text.size(); ++i) {
      int64_t p = At + static_cast<int64_t>(i);
      if (p >= Pos && p < Pos + n) out[p - Pos] = static_cast<uint8_t>(Text[i]);
    }
    Pos += n;
    return n;
  }
  int64_t Size() const override { return Length; }
  int64_t Length, At;
  std::string Text;
};

TEST_F(Registry, ContentFilter) {
  TStandIn* a = Add("a", true);
  TMemoryStream s(std::vector<uint8_t>{'x', 'x', 'k', 'e', 'y', 'x'});
  R.SetStream(&s);
  R.SetSearchText(" \t ");
  EXPECT_FALSE(R.ContentFilter(0, 100));  // no keyword: nothing filtered
  R.SetSearchText("key");
  EXPECT_FALSE(R.ContentFilter(0, 100));  // found
  EXPECT_TRUE(R.ContentFilter(0, 3));     // only beyond the limit
  a->FoundSize = 4;
  EXPECT_TRUE(R.ContentFilter(1, -1));    // the analysed size is the limit
  a->FoundSize = 6;
  EXPECT_FALSE(R.ContentFilter(1, -1));
  R.SetAbort(true);
  R.SetSearchText("key");                 // a new pattern clears the abort
  EXPECT_FALSE(R.ContentFilter(0, 100));
  R.SetStream(nullptr);
  EXPECT_FALSE(R.ContentFilter(0, 100));
}

// Limits of 2 GiB and more are kept whole: cut to 32 bits they turn negative or small and the
// keyword is no longer found.
TEST_F(Registry, ContentFilterKeepsSixtyFourBitLimits) {
  const int64_t big = (int64_t{4} << 30) + 200;
  TSparseStream s(big, 10, "needle");
  R.SetStream(&s);
  R.SetSearchText("needle");
  for (int64_t limit : {(int64_t{2} << 30) + 50, (int64_t{4} << 30) + 5, big, big + 1000})
    EXPECT_FALSE(R.ContentFilter(0, limit)) << limit;
}

}  // namespace
