// The ordered registry of file-type drivers. The main window fills it once in a fixed order,
// sorts it by priority, and then asks it to identify and analyse candidate files, to hand out
// identity records, to find a driver by name, to test an extension and to look for the user's
// keyword in a file. Indexes are 1-based; 0 means no driver ("Other FileType").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recognition/filedriver.h"

class TSGrep;
class TStream;

// The record handed out for index 0.
TDriverInformation OtherFileTypeInfo();

class TFileDrivers {
public:
  TFileDrivers();
  ~TFileDrivers();
  TFileDrivers(const TFileDrivers&) = delete;
  TFileDrivers& operator=(const TFileDrivers&) = delete;

  // The stream last given to Identify or SetStream; ContentFilter searches it.
  TStream* Stream = nullptr;
  // "Error in processing a " + driver name after Analyse caught an exception.
  std::string LastError;

  // Appends a driver; the registry owns it from now on.
  void Register(std::unique_ptr<TFileDriver> Driver);
  // Sorts into the trial order (ascending Priority, the class library's quicksort, which does
  // not keep the registration order of equal priorities). Called once after the last Register.
  void SortByPriority();
  int32_t Count() const { return static_cast<int32_t>(Drivers.size()); }
  // 1-based; null out of range.
  TFileDriver* Driver(int32_t Index) const;
  // The driver's record, or its sub-driver's for SubIndex >= 1 (a sub-type it lacks gives its
  // own); the "Other FileType" record for an index outside 1..Count.
  void GetInfo(int32_t DriverIndex, int32_t SubIndex, TDriverInformation& Info) const;
  // The same record without a copy; it stays valid while the registry and its drivers live,
  // and shows what the driver holds at the time of reading.
  const TDriverInformation& InfoOf(int32_t DriverIndex, int32_t SubIndex) const;

  void SetStream(TStream* NewStream) { Stream = NewStream; }
  // The keyword pattern (also clears the search's abort flag).
  void SetSearchText(const std::string& Text);
  // Stops a running ContentFilter.
  void SetAbort(bool Value);

  // Tells every driver that a search over a volume begins.
  void SearchStarted();
  // The 1-based index of the first selected driver (every driver when Force) in trial order
  // that recognises S, or 0. Pumps messages after every driver.
  int32_t Identify(TStream* S, bool Force);
  // False when Identify(S, Force) is sure to answer 0 from S's first bytes alone: no driver it
  // would ask passes its MayMatch test on them (or S is empty). Asks no driver to identify S and
  // remembers nothing.
  bool MayIdentify(TStream* S, bool Force) const;
  // Runs the driver's Analyse on the stream the last Identify received. False for an index out
  // of range, after an exception (LastError set), and when the driver found no bytes at all.
  bool Analyse(int32_t DriverIndex, bool Quick);
  // The driver (and sub-driver) named Name; the last match in trial order wins; 0 when none.
  void FindByName(const std::string& Name, int32_t& DriverIndex, int32_t& SubIndex);
  // Ext with its dot (".jpg"): one of the record's extensions (ExtensionList, else Extension),
  // whole and without regard to case.
  bool MatchesExtension(const std::string& Ext, int32_t DriverIndex, int32_t SubIndex) const;
  // True when the keyword is not in the first Limit bytes of Stream (Limit -1 with a driver:
  // its FoundSize). False without a keyword and when the search fails.
  bool ContentFilter(int32_t DriverIndex, int64_t Limit);

private:
  std::vector<std::unique_ptr<TFileDriver>> Drivers;
  std::unique_ptr<TSGrep> Search;
  // The stream of the last Identify: Analyse points the driver at it again, whatever a preview
  // did to the driver's Stream meanwhile.
  TStream* IdentifyStream = nullptr;
};
