/*
 * Puts found files into type groups and names them. The conversion of a type's name is cached,
 * while its record is read again for each file. Group labels are compared with ASCII letters
 * upper-cased. Lost files without a name are named from their type and the running count.
 */
#include "app/flows/results/resulttypes.h"

#include "platform/codepage.h"
#include "recognition/filedrivers.h"
#include "volume/fileentry.h"

TResultType TResultTypes::Of(const TFileEntry& Entry) {
  static const TDriverInformation Other = OtherFileTypeInfo();
  const TDriverInformation& info = Drivers ? Drivers->InfoOf(Entry.DriverIndex, Entry.SubDriverIndex) : Other;
  auto it = Names.find(info.ShortName);
  // Only the first use of a short name converts it to wide text; later files reuse the stored
  // copy.
  if (it == Names.end()) it = Names.emplace(info.ShortName, AnsiToWide(info.ShortName)).first;
  return {it->second, info.ImageIndex};
}

std::u16string GroupLabelKey(const std::u16string& Label) {
  std::u16string key = Label;
  for (char16_t& c : key)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return key;
}

void NameLostFile(TFileEntry& Entry, const std::u16string& TypeName, int64_t Shown) {
  // Entries of other kinds, and lost files that already have a name, are not changed.
  if ((Entry.Kind != fkLostCluster && Entry.Kind != fkLostSector) || !Entry.Name.empty()) return;
  const std::string n = std::to_string(Shown);
  Entry.Name = u"Recovered_" + TypeName + u"_" + std::u16string(n.begin(), n.end());
}
