// The e-mail drivers: mailboxes of Python's mailbox module (Japanese text in ISO-2022-JP is not
// cut at its escapes), Outlook Express folders with their message rows (600 at most, damaged
// and looping indexes), and the headers of personal folder and address book files.
#include <gtest/gtest.h>

#include <cstring>

#include "../archives/archivetest.h"
#include "platform/bytes.h"
#include "recognition/mail/dbx.h"
#include "recognition/mail/mbox.h"
#include "recognition/mail/pst.h"
#include "recognition/mail/wab.h"

namespace {

std::vector<uint8_t> MailSample(const std::string& Name) {
  std::vector<unsigned char> b = FixtureBytes("mail/" + Name);
  EXPECT_FALSE(b.empty()) << "missing sample " << Name;
  return {b.begin(), b.end()};
}

std::vector<uint8_t> Text(const std::string& S) { return {S.begin(), S.end()}; }

TEST(MailDrivers, Identities) {
  TWABDriver w;
  TMBOXDriver m;
  TPSTDriver p;
  TDBXDriver d;
  EXPECT_EQ(w.Info.Name, "WAB Driver");
  EXPECT_EQ(w.Info.ShortName, "Outlook Address");
  EXPECT_EQ(w.Info.MaxSize, 1024);
  EXPECT_EQ(m.Info.Name, "Generic Email Driver");
  EXPECT_EQ(m.Info.PreviewKind, pkText);
  EXPECT_TRUE(m.SkipFound);
  EXPECT_EQ(p.Info.ExtensionList, "pst;pab");
  EXPECT_EQ(d.Info.Name, "DBX Driver");
  EXPECT_EQ(d.Info.ShortName, "Outlook Express");
  EXPECT_EQ(d.Info.MaxSize, 41943040);
  EXPECT_EQ(d.Info.PreviewKind, pkEmailList);
  EXPECT_TRUE(d.Info.Selected);
  for (const TFileDriver* x : std::initializer_list<const TFileDriver*>{&w, &m, &p, &d})
    EXPECT_EQ(x->Category, dcEmail);
}

TEST(MBOXDriver, Starts) {
  struct Case {
    const char* text;
    bool mail;
  } cases[] = {
      {"From - Tue Mar  5 2024\n", true}, {"fRoM - anyone at all\n", true},
      {">From - quoted line\n", true},    {"Reply-To: a@b.jp\n\n", true},
      {"Return-Path: <a@b.jp>\n", true},  {"From: a@example.jp\n", true},
      {"From MAILER-DAEMON Tue\n", true}, {"Subject: hello there\n", false},
      {"Fromage: cheese list\n", false},  {"From ", false},
  };
  for (const Case& c : cases) {
    TDriverRun<TMBOXDriver> r(Text(c.text));
    EXPECT_EQ(r.Identify(), c.mail) << c.text;
    const std::string t(c.text);
    const std::vector<uint8_t> head(t.begin(), t.end());
    if (c.mail) EXPECT_TRUE(r.Driver.MayMatch(head.data(), static_cast<int64_t>(head.size())));
  }
}

TEST(MBOXDriver, TextRunIsTheFile) {
  // Japanese mail in ISO-2022-JP holds escapes: the run goes on to the end.
  for (const char* name : {"mbox-jis.mbox", "mbox-two.mbox"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> b = MailSample(name);
    const int64_t size = static_cast<int64_t>(b.size());
    ASSERT_NE(std::find(b.begin(), b.end(), 0x1B), b.end());
    b.resize(b.size() + 512, 0);
    TDriverRun<TMBOXDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, size);
  }
  // Ten bytes of text are too few, eleven are enough; a byte above 127 ends the run.
  TDriverRun<TMBOXDriver> ten(Text(std::string("From: a@bc") + '\0' + "more"));
  EXPECT_FALSE(ten.Analyse());
  EXPECT_EQ(ten.Driver.FoundSize, 0);
  TDriverRun<TMBOXDriver> eleven(Text(std::string("From: a@bcd") + '\0'));
  EXPECT_TRUE(eleven.Analyse());
  EXPECT_EQ(eleven.Driver.FoundSize, 11);
  TDriverRun<TMBOXDriver> high(Text("From: a@example.jp\n\xE6\x9D\xB1"));
  EXPECT_TRUE(high.Analyse());
  EXPECT_EQ(high.Driver.FoundSize, 19);
}

TEST(PSTDriver, SizeFromTheHeader) {
  TDriverRun<TPSTDriver> r(MailSample("pst-small.pst"));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 4096);
  std::vector<uint8_t> b = MailSample("pst-small.pst");
  b[168] = 0x40, b[169] = 0xE2, b[170] = 0x01, b[171] = 0;  // 123456
  TDriverRun<TPSTDriver> s(b);
  ASSERT_TRUE(s.Analyse());
  EXPECT_EQ(s.Driver.FoundSize, 123456);
  TDriverRun<TPSTDriver> cut(Truncated(b, 171));
  EXPECT_FALSE(cut.Identify());
  EXPECT_FALSE(cut.Analyse());
}

TEST(WABDriver, HeaderAndFixedSize) {
  std::vector<uint8_t> b = MailSample("wab-small.wab");
  TDriverRun<TWABDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 1048576);
  b[36] = b[37] = b[38] = b[39] = 0;
  TDriverRun<TWABDriver> z(b);
  EXPECT_FALSE(z.Identify());
  EXPECT_FALSE(z.Driver.MayMatch(b.data(), 64));
  TDriverRun<TWABDriver> cut(Truncated(b, 123));
  EXPECT_FALSE(cut.Analyse());
}

TEST(DBXDriver, MessageFolder) {
  std::vector<uint8_t> b = MailSample("dbx-folder.dbx");
  TDriverRun<TDBXDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, r.Size());
  EXPECT_EQ(r.Detail("Version"), "5-Mail");
  EXPECT_EQ(r.Detail("Filesize"), std::to_string(r.Size()));
  EXPECT_EQ(r.Detail("Number Messages"), "4");
  EXPECT_EQ(r.Detail("Intact Messages"), "4");
  const std::string date = FormatDriverDate(FileTimeToLocalDateTime((1709634040LL + 11644473600LL) * 10000000));
  // Shift-JIS subject, kept as the 8-bit text it is.
  const std::string kaigi = "\x89\xEF\x8B\x63\x82\xCC\x82\xA8\x92\x6D\x82\xE7\x82\xB9";
  EXPECT_EQ(r.Driver.Details.Contents,
            (std::vector<std::string>{"Hanako Yamada\tTaro Suzuki\tMeeting\t" + date,
                                      "-\tsender@example.jp\t-\t" + date,
                                      "to@example.jp\t-\t" + kaigi + "\t"}));
  EXPECT_EQ(r.Driver.ListedCount, 3);
  EXPECT_EQ(r.Driver.IntactCount, 4);
}

TEST(DBXDriver, SixHundredRowsAtMost) {
  TDriverRun<TDBXDriver> r(MailSample("dbx-700.dbx"));
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.Details.Contents.size(), 600u);
  EXPECT_EQ(r.Detail("Number Messages"), "700");
  EXPECT_EQ(r.Detail("Intact Messages"), "700");
}

TEST(DBXDriver, LoopsAndDamage) {
  // A node whose child is itself is walked once.
  TDriverRun<TDBXDriver> loop(MailSample("dbx-loop.dbx"));
  ASSERT_TRUE(loop.Analyse());
  EXPECT_EQ(loop.Detail("Intact Messages"), "1");
  EXPECT_EQ(loop.Driver.Details.Contents.size(), 1u);
  // A root offset that points nowhere: the header details, no messages.
  std::vector<uint8_t> b = MailSample("dbx-700.dbx");
  b[228] = 0x10;
  TDriverRun<TDBXDriver> lost(b);
  ASSERT_TRUE(lost.Analyse());
  EXPECT_EQ(lost.Detail("Number Messages"), "700");
  EXPECT_EQ(lost.Detail("Intact Messages"), "0");
  // The folder list names its items.
  TDriverRun<TDBXDriver> folders(MailSample("dbx-folders.dbx"));
  ASSERT_TRUE(folders.Analyse());
  EXPECT_EQ(folders.Detail("Version"), "5-Folder");
  EXPECT_EQ(folders.Detail("Number Items"), "0");
  EXPECT_EQ(folders.Detail("Number Messages"), "");
  // A header cut short: True and nothing else.
  TDriverRun<TDBXDriver> cut(Truncated(b, 200));
  EXPECT_TRUE(cut.Analyse());
  EXPECT_EQ(cut.Driver.Details.Count(), 0);
}

// A chain of index nodes, each the first child of the one before: walked to the node cap
// without recursion, however deep.
TEST(DBXDriver, DeepIndexIsWalkedWithoutRecursion) {
  const int64_t nodes = TDBXDriver::MaxNodes + 100;
  std::vector<uint8_t> b(0x24BC + nodes * 24, 0);
  const uint32_t head[4] = {0xFE12ADCF, 0x6F74FDC5, 0x11D1E366, 0xC0004E9A};
  std::memcpy(b.data(), head, 16);
  const uint32_t size = static_cast<uint32_t>(b.size()), root = 0x24BC;
  std::memcpy(&b[124], &size, 4);
  std::memcpy(&b[228], &root, 4);
  for (int64_t i = 0; i < nodes; ++i) {
    const uint32_t self = static_cast<uint32_t>(root + 24 * i);
    const uint32_t child = i + 1 < nodes ? self + 24 : 0;
    std::memcpy(&b[self], &self, 4);
    std::memcpy(&b[self + 8], &child, 4);
  }
  TDriverRun<TDBXDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("Intact Messages"), "0");
}

}  // namespace
