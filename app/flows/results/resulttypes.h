// How found files are grouped and named in the result list: the type a file is listed under, the
// label rule of result groups, and the name a nameless lost file gets. The result views and the
// collecting sink of the bench and the tests both use these, so they group and name alike.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class TFileDrivers;
class TFileEntry;

// The type group of a found file: its driver's (or sub-type's) short name and picture.
struct TResultType {
  std::u16string Name;
  int32_t ImageIndex = 0;
};

// The types of a registry. A driver's record can change while a search runs (a driver that
// takes its sub-type's record after an analysis), so the record is read for every file; only
// the conversion of the name is kept, per name (a search adds thousands of files of few types).
class TResultTypes {
public:
  explicit TResultTypes(const TFileDrivers* Drivers) : Drivers(Drivers) {}
  // The type of Entry (DriverIndex and SubDriverIndex) as its record names it now; "Other
  // FileType" outside the registry or without one.
  TResultType Of(const TFileEntry& Entry);
  void Clear() { Names.clear(); }

private:
  const TFileDrivers* Drivers;
  std::map<std::string, std::u16string> Names;
};

// Result-group labels compare without regard to the case of ASCII letters.
std::u16string GroupLabelKey(const std::u16string& Label);

// A lost file found without a name (kinds 3 and 4) is named after its type and the number of
// shown files in its type group: "Recovered_" + type + "_" + Shown. Other entries keep theirs.
void NameLostFile(TFileEntry& Entry, const std::u16string& TypeName, int64_t Shown);
