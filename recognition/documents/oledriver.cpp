#include "recognition/documents/oledriver.h"

#include <cstring>

#include "platform/codepage.h"

namespace {

constexpr uint8_t Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

struct TSubRow {
  const char* Name;
  const char* ShortName;
  const char* Description;
  const char* StreamNames;
  const char* Extension;
  const char* ExtensionList;
  int32_t ImageIndex;
  bool Selected;
  uint8_t PreviewKind;
  int32_t MaxSize;
};

// The sub-types in index order (1-based). Texts in UTF-8 here, stored in the program's code page.
const TSubRow SubRows[] = {
    {"Generic OLE Driver", "Unknown OLE", "Unknown OLE", "", "$$$", "", 37, false, pkHex, 10485760},
    {"Word Driver", "Word", "Microsoft Word Document", "WordDocument", "doc", "doc;dot;asd", 20, true, pkWord, 10485760},
    {"Excel Driver", "Excel", "Microsoft Excel Worksheet", "Workbook;Book", "xls", "xls;xla;xlt", 21, true, pkExcel, 10485760},
    {"PowerPoint Driver", "PowerPoint", "Microsoft PowerPoint Presentation", "PowerPoint Document;PP40", "ppt", "", 22, true, pkNone, 10485760},
    {"Visio Driver", "Visio", "Microsoft Visio Drawing", "VisioDocument", "vsd", "vsd;vss;vst", 23, false, pkOLEThumbnail, 10485760},
    {"Publisher Driver", "Publisher", "Microsoft Publisher Document", "Quill", "pub", "pub;puz", 39, false, pkNone, 10485760},
    {"Project Driver", "Project", "Microsoft Project", "TBkndTask", "mpp", "", 49, false, pkNone, 10485760},
    {"Photodraw Driver", "Photodraw", "Microsoft Photodraw", "~Operation 000001", "mix", "", 55, false, pkNone, 10485760},
    {"DesignPro Driver", "DesignPro", "Avery DesignPro", "Contents", "zdp", "", 56, false, pkNone, 10485760},
    {"PageMaker Driver", "PageMaker", "Adobe PageMaker", "PageMaker", "pmd", "pmd;p65", 60, false, pkNone, 10485760},
    {"Microsoft Works 4 Driver", "Works 4 Document", "MS Works 4 Document", "MatOST;CONTENTS", "wps", "", 97, false, pkWorks, 10485760},
    {"WordPerfect Presentation Driver", "Corel Presentation", "Corel Presentation File", "PerfectOffice_MAIN", "shw", "", 72, false, pkNone, 20971520},
    {"WordPerfect Driver", "WordPrefect File", "WordPerfect Documents and Graphics v8", "PerfectOffice_MAIN", "wpg", "", 53, false, pkNone, 10485760},
    {"QuattroPro Driver", "QuattroPro 7", "QuattroPro 7 File", "NativeContent_MAIN", "qpw", "", 73, false, pkNone, 10485760},
    {"3d Studio Max Driver", "3d Studio", "3d Studio Max", "Scene", "max", "", 37, false, pkNone, 10485760},
    {"Microsoft Works 4 Driver", "Works 4 Database", "MS Works 4 Database", "MatOST;CONTENTS", "wdb", "", 96, false, pkNone, 10485760},
    {"Family TreeMaker Driver", "Family TreeMaker", "Family TreeMaker", "NAME.NDX;BIRTHS.NDX", "ftw", "", 79, false, pkNone, 5242880},
    {"Ichitaro Document", "一太郎 Document", "一太郎 Document", "~JSRV_SummaryInformation", "jtd", "", 94, false, pkIchitaro, 20971520},
    {"Access Project", "Access Project", "Access Project", "DataAccessPages", "adp", "", 36, false, pkNone, 20971520},
};

constexpr int32_t GenericSub = 1, DesignProSub = 9, WorksDocSub = 11, WPPresentationSub = 12,
                  WordPerfectSub = 13, MaxSub = 15, WorksDbSub = 16;
constexpr char WordPerfectExtension[] = "wpg";

// The first three ";"-separated parts of a list of names, each trimmed.
std::vector<std::string> FirstThreeNames(const std::string& List) {
  std::vector<std::string> out;
  size_t start = 0;
  while (out.size() < 3 && start <= List.size()) {
    size_t semi = List.find(';', start);
    if (semi == std::string::npos) semi = List.size();
    out.push_back(Trim(List.substr(start, semi - start)));
    start = semi + 1;
  }
  return out;
}

// "dd-mmm-yyyy  hh:mm AM/PM" of a file time in local time; empty when it does not convert.
std::string FileTimeText(int64_t Value) {
  const TDateTime t = FileTimeToLocalDateTime(Value);
  return t > 0 ? FormatDriverDate(t) : std::string();
}

}  // namespace

TOLEDriver::TOLEDriver() {
  Info.Name = "OLE Driver";
  Info.ShortName = "Unknown OLE";
  Info.Description = "OLE Document (eg. MS Office)";
  Info.Extension = "";
  Info.ImageIndex = 37;
  Info.PreviewKind = pkHex;
  Info.MaxSize = 10485760;
  Category = dcDocuments;
  Info.Selected = false;
  SubIndex = 1;
  SkipFound = false;
  Priority = 1;
  for (const TSubRow& row : SubRows) {
    auto sub = std::make_unique<TSubDriver>();
    sub->StreamNames = row.StreamNames;
    sub->Info.Name = row.Name;
    sub->Info.ShortName = Utf8ToAnsi(row.ShortName);
    sub->Info.Description = Utf8ToAnsi(row.Description);
    sub->Info.Extension = row.Extension;
    sub->Info.ExtensionList = row.ExtensionList;
    sub->Info.ImageIndex = row.ImageIndex;
    sub->Info.Selected = row.Selected;
    sub->Info.PreviewKind = row.PreviewKind;
    sub->Info.MaxSize = row.MaxSize;
    sub->Info.MinSize = 0;
    AddSubDriver(std::move(sub));
  }
}

bool TOLEDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 8 && std::memcmp(Head, Signature, 8) == 0;
}

bool TOLEDriver::Identify(bool) {
  OLE.SetStream(Stream);
  return OLE.CheckSignature();
}

void TOLEDriver::DetectSubType() {
  SubIndex = GenericSub;
  // The WordPerfect extension is decided for each file anew.
  SubDriver(WordPerfectSub)->Info.Extension = WordPerfectExtension;

  std::vector<std::string> names;
  names.reserve(OLE.Entries.size());
  for (const TOLE::TEntry& e : OLE.Entries) names.push_back(Trim(e.Name));
  auto hasName = [&names](const char* Name) {
    for (const std::string& n : names)
      if (n == Name) return true;
    return false;
  };

  // From the last entry to the first, so the first entry in directory order that matches
  // decides; among the sub-types it matches, the highest index.
  std::vector<std::vector<std::string>> streamNames;
  for (int32_t i = 1; i <= SubDriverCount(); ++i)
    streamNames.push_back(FirstThreeNames(SubDriver(i)->StreamNames));
  for (size_t k = names.size(); k-- > 0;) {
    const std::string& name = names[k];
    if (name.size() <= 3) continue;
    for (int32_t i = 1; i <= SubDriverCount(); ++i)
      for (const std::string& part : streamNames[static_cast<size_t>(i - 1)])
        if (name == part) SubIndex = static_cast<uint8_t>(i);
  }

  if (SubIndex == DesignProSub && OLE.AppName.find("DesignPro") == std::string::npos)
    SubIndex = GenericSub;

  if (SubIndex == WordPerfectSub) {
    if (hasName("SlideShow")) SubIndex = WPPresentationSub;
    TMemoryStream main;
    if (OLE.GetStream("PerfectOffice_MAIN", main)) {
      uint8_t head[24] = {};
      main.Read(head, sizeof head);
      TDriverInformation& wp = SubDriver(WordPerfectSub)->Info;
      if (head[9] == 10)
        wp.Extension = "wpd";
      else if (head[9] == 22)
        wp.Extension = "wpg";
      Details.AddString("Filetype", wp.Extension);
    }
  }

  if (SubIndex == MaxSub) {
    SubIndex = GenericSub;
    if (hasName("ScriptedCustAttribDefs")) SubIndex = MaxSub;
  }

  if (SubIndex == WorksDbSub) {
    TMemoryStream compObj;
    if (!OLE.GetStream("~CompObj", compObj)) {
      SubIndex = WorksDocSub;
    } else if (compObj.Size() > 12) {
      SubIndex = WorksDocSub;
      const uint8_t* p = compObj.Memory();
      for (int64_t i = 0; i + 13 <= compObj.Size(); ++i) {
        if (std::memcmp(p + i, "MSWorksWPDoc", 12) == 0 || std::memcmp(p + i, "Quill96 Stor", 12) == 0)
          SubIndex = WorksDocSub;
        if (std::memcmp(p + i, "MSWorksDBDoc", 12) == 0) SubIndex = WorksDbSub;
      }
    }
  }
}

bool TOLEDriver::Analyse(bool) {
  ResetResult();
  OLE.SetStream(Stream);
  OLE.Parse();
  DetectSubType();
  // The sector tables give the size: all of it holds, though not every sector was read.
  FoundSize = HeldSize = OLE.UsedSize;
  // A container whose tables could not be read gives no size of its own: the largest size of
  // the type is kept, so saving it loses nothing, and the file is shown as damaged.
  const bool damaged = OLE.Corrupt || OLE.UsedSize <= 512;
  if (damaged) {
    FoundSize = Info.MaxSize;
    HeldSize = 512;  // the header alone was seen to hold
  }

  TSubDriver* sub = SubDriver(SubIndex);
  if (!sub || !sub->Info.Selected) return false;

  // Texts of the property set are in its own code page; details are in the program's.
  auto text = [this](const std::string& S) { return CodePageToAnsi(OLE.CodePage, S); };
  Details.AddString("Author", text(OLE.Author));
  Details.AddString("Subject", text(OLE.Subject));
  Details.AddString("Title", text(OLE.Title));
  Details.AddString("Created on", FileTimeText(OLE.CreateTime));
  // The edit time is a duration in 100-ns units.
  const uint64_t minutes = static_cast<uint64_t>(OLE.EditTime) / 600000000ULL;
  Details.AddString("Edit Time", minutes == 0 ? std::string() : std::to_string(minutes) + " mins");
  Details.AddString("Modified on", FileTimeText(OLE.LastSaveTime));
  Details.AddString("Printed on", FileTimeText(OLE.LastPrinted));
  Details.AddString("Keywords", text(OLE.Keywords));
  Details.AddString("Comments", text(OLE.Comments));
  Details.AddString("Last Saved by", text(OLE.LastSavedBy));
  if (OLE.PageCount != 0) Details.AddFloat("Pages", OLE.PageCount);
  if (OLE.WordCount != 0) Details.AddFloat("Words", OLE.WordCount);
  if (OLE.CharCount != 0) Details.AddFloat("Characters", OLE.CharCount);
  Details.AddString("Template", text(OLE.Template));
  Details.AddString("Product", text(OLE.AppName));
  if (damaged) {
    Damaged = true;
    Details.AddString("Corrupted", "Yes");
  }
  return true;
}
