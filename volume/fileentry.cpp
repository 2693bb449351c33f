/*
 * Keeps a found file's details within fixed bounds, copies and resets file records, and builds
 * folder paths from shared nodes. TInformation appends content rows and name/value details until a
 * count or byte bound is reached. It then writes one cut marker and drops everything after it.
 * Assign replays a source through the same appenders, so a copy keeps those bounds.
 * TFileEntry::Assign copies each field and rebuilds the runs and details from the source.
 * TSharedPath nodes point to their parent, and str walks that chain from the last piece to the
 * first.
 */
#include "volume/fileentry.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>

// ---- TInformation

void TInformation::Clear() {
  Names.clear();
  Values.clear();
  Contents.clear();
  ContentBytes = DetailBytes = 0;
  ContentsCut = DetailsCut = false;
}

void TInformation::AddContent(const std::string& Row) {
  if (ContentsCut) return;
  // The check uses +1 so the marker still fits within MaxContentRows. With 4096, a row is stored
  // while the size is at most 4094; at 4095 the marker becomes row 4096. The marker's bytes are
  // not added to ContentBytes.
  if (Contents.size() + 1 >= MaxContentRows || ContentBytes + Row.size() > MaxContentBytes) {
    Contents.push_back(InformationCutText);
    ContentsCut = true;
    return;
  }
  Contents.push_back(Row);
  ContentBytes += Row.size();
}

void TInformation::AddString(const std::string& Name, const std::string& Value) {
  if (DetailsCut) return;
  const size_t bytes = Name.size() + Value.size();
  if (Names.size() + 1 >= MaxDetails || DetailBytes + bytes > MaxDetailBytes) {
    // An empty name goes with the marker value so both lists keep the same length and Count stays
    // nonzero.
    Names.emplace_back();
    Values.push_back(InformationCutText);
    DetailsCut = true;
    return;
  }
  Names.push_back(Name);
  Values.push_back(Value);
  DetailBytes += bytes;
}

void TInformation::AddInteger(const std::string& Name, int64_t Value) {
  AddString(Name, std::to_string(Value));
}

std::string FormatFloat2(double Value) {
  // Values that are not finite get fixed text before any formatting happens.
  if (!std::isfinite(Value)) return std::isnan(Value) ? "NAN" : (Value > 0 ? "INF" : "-INF");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", Value);
  std::string s = buf;
  // snprintf writes the C locale's decimal point, so the separator to search for is read from
  // there. Trailing zeros are stripped only after a separator was found, so "100" keeps its zeros.
  // For example, 2.50 becomes "2.5" and 3.00 becomes "3".
  const char* dp = std::localeconv()->decimal_point;
  char sep = dp && *dp ? *dp : '.';
  size_t dot = s.find(sep);
  if (dot != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == sep) s.pop_back();
  }
  // A small negative value such as -0.001 prints as "-0.00" and strips to "-0", which is shown as
  // "0".
  if (s == "-0") s = "0";
  return s;
}

void TInformation::AddFloat(const std::string& Name, double Value) {
  AddString(Name, FormatFloat2(Value));
}

int TInformation::Count() const {
  return Names.size() == Values.size() ? static_cast<int>(Names.size()) : 0;
}

std::string TInformation::ValueOf(const std::string& Name) const {
  // The search runs backward, so when a name repeats, the last detail with that name wins.
  for (int i = Count() - 1; i >= 0; --i)
    if (Names[i] == Name) return Values[i];
  return {};
}

void TInformation::Assign(const TInformation& Source) {
  // Without this guard, clearing Contents would empty the source before it is copied.
  if (&Source == this) return;
  Contents.clear();
  ContentBytes = 0;
  ContentsCut = false;
  for (const std::string& row : Source.Contents) {
    if (ContentsCut) break;
    AddContent(row);
  }
  // Drifted lists carry no details; they are copied as they are (within the same bounds).
  if (Source.Names.size() == Source.Values.size()) {
    for (size_t i = 0; i < Source.Names.size() && !DetailsCut; ++i) AddString(Source.Names[i], Source.Values[i]);
  } else {
    // These are the lists of unequal length. Each one is capped at MaxDetails on its own, and
    // DetailBytes is not increased.
    for (size_t i = 0; i < Source.Names.size() && Names.size() < MaxDetails; ++i) Names.push_back(Source.Names[i]);
    for (size_t i = 0; i < Source.Values.size() && Values.size() < MaxDetails; ++i) Values.push_back(Source.Values[i]);
  }
}

void TInformation::FillListView(TListViewSink* View) const {
  // With no details the view is left untouched rather than cleared. Details with empty values are
  // skipped below, as they are in Summary.
  if (!View || Count() == 0) return;
  View->Clear();
  for (int i = 0; i < Count(); ++i)
    if (!Values[i].empty()) View->AddItem(Names[i], Values[i]);
}

std::string TInformation::Summary() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (Values[i].empty()) continue;
    if (!out.empty()) out += ", ";
    if (!Names[i].empty()) out += Names[i] + ": ";
    out += Values[i];
  }
  return out;
}

// ---- TFileEntry

void TFileEntry::Reset() {
  FileSystem = nullptr;
  Name.clear();
  ParentId = 0;
  Folder = TSharedPath();
  Extension.clear();
  DriverIndex = 0;
  SubDriverIndex = 0;
  ImageIndex = OtherFileTypeImage;
  Attributes = 0;
  Resident = false;
  ResidentOffset = 0;
  Recoverability = 255;
  FilteredOut = false;
  ExtensionMatches = true;
  Kind = 0;
  AccessTime = ChangeTime = WriteTime = CreationTime = 0;
  Size = 0;
  AllocatedSize = 0;
  StartPosition = -1;
  RecordNumber = 0;
  NodeKind = 0;
  GroupId = 0;
  BaseRecord = 0;
  SectorUnits = false;
  DataFlags = 0;
  CompressionUnit = 0;
  InitialisedSize = -1;
  Runs.Clear();
  Information.Clear();
}

void TFileEntry::Assign(const TFileEntry& Source) {
  if (&Source == this) return;
  FileSystem = Source.FileSystem;
  Name = Source.Name;
  ParentId = Source.ParentId;
  Folder = Source.Folder;
  Extension = Source.Extension;
  DriverIndex = Source.DriverIndex;
  SubDriverIndex = Source.SubDriverIndex;
  ImageIndex = Source.ImageIndex;
  Attributes = Source.Attributes;
  Resident = Source.Resident;
  ResidentOffset = Source.ResidentOffset;
  Recoverability = Source.Recoverability;
  FilteredOut = Source.FilteredOut;
  ExtensionMatches = Source.ExtensionMatches;
  Kind = Source.Kind;
  AccessTime = Source.AccessTime;
  ChangeTime = Source.ChangeTime;
  WriteTime = Source.WriteTime;
  CreationTime = Source.CreationTime;
  Size = Source.Size;
  AllocatedSize = Source.AllocatedSize;
  StartPosition = Source.StartPosition;
  RecordNumber = Source.RecordNumber;
  NodeKind = Source.NodeKind;
  GroupId = Source.GroupId;
  BaseRecord = Source.BaseRecord;
  SectorUnits = Source.SectorUnits;
  DataFlags = Source.DataFlags;
  CompressionUnit = Source.CompressionUnit;
  InitialisedSize = Source.InitialisedSize;
  // The runs and details are cleared first, because each Assign below adds to what is already
  // there.
  Runs.Clear();
  Runs.Assign(Source.Runs);
  Information.Clear();
  Information.Assign(Source.Information);
}

bool TFileEntry::Compressed() const { return (DataFlags & DataCompressionMask) != 0; }

bool TFileEntry::Encrypted() const { return (DataFlags & DataEncrypted) != 0; }

int64_t TFileEntry::EstimateClusterSize() const {
  if (Resident || Runs.PairCount() == 0) return 0;
  // Runs whose Start is -1 are holes. They count only when the allocated size includes holes. For
  // example, AllocatedSize 40960 with runs of 8 and 2 clusters and an uncounted hole gives 4096.
  const bool holesCount = Compressed() || (DataFlags & DataSparse);
  int64_t units = 0;
  for (const TPair& p : Runs.Items())
    if (p.Start != -1 || holesCount) units += p.Count;
  if (units <= 0) return 0;
  return AllocatedSize / units;
}

TSharedPath::TNode::~TNode() {
  // Moving each Parent out before its holder is released keeps the release one level deep. The
  // loop stops at a parent that another node or path still shares, and that parent stays alive.
  std::shared_ptr<const TNode> up = std::move(Parent);
  // Each parent that this node alone kept is let go of after its own parent was taken from it.
  while (up && up.use_count() == 1) {
    std::shared_ptr<const TNode> next = std::move(up->Parent);
    up = std::move(next);
  }
}

TSharedPath::TSharedPath(std::u16string Text) {
  if (Text.empty()) return;
  const size_t length = Text.size();
  P = std::make_shared<const TNode>(TNode{nullptr, std::move(Text), length, 0});
}

TSharedPath TSharedPath::Then(const TSharedPath& Parent, std::u16string Piece, size_t Weight) {
  TSharedPath out;
  const size_t length = Parent.size() + Piece.size();
  // Length and Weight add onto the parent's values, so size() and Weight() need no walk up the
  // chain.
  out.P = std::make_shared<const TNode>(TNode{Parent.P, std::move(Piece), length, Parent.Weight() + Weight});
  return out;
}

std::u16string TSharedPath::str() const {
  // The buffer is sized from Length, and each node's piece is copied just before the text already
  // written. For example, for "C:" then "\Docs" (length 7), "\Docs" lands at offset 2 and "C:" at
  // offset 0.
  std::u16string out(size(), u'\0');
  size_t end = out.size();
  for (const TNode* n = P.get(); n; n = n->Parent.get()) {
    end -= n->Piece.size();
    std::copy(n->Piece.begin(), n->Piece.end(), out.begin() + static_cast<ptrdiff_t>(end));
  }
  return out;
}
