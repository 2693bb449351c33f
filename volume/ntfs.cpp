#include "volume/ntfs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

#include "platform/codepage.h"
#include "volume/host.h"
#include "volume/mftrecord.h"
#include "volume/stream.h"
#include "volume/utils.h"

namespace {

std::string Num(int64_t V) { return std::to_string(V); }

// Attribute-list entries name at most this many extension records; a longer list is damaged.
constexpr size_t MaxExtensionRecords = 4096;
// Records tracked in the bitmaps of the attribute-list walk (8 MiB of bits at most).
constexpr int64_t MaxMarkedRecords = int64_t{1} << 26;
// Extension records whose base is remembered; past this many each is simply read again.
constexpr size_t MaxKnownExtensions = size_t{1} << 20;
// A non-resident attribute list is read up to this size: NTFS lets no list grow past 256 KiB, so
// a longer one is damage.
constexpr int64_t MaxAttributeList = 256 << 10;
// Sectors per read while loading the bitmap.
constexpr uint32_t BitmapChunkSectors = 2048;
// Bytes of MFT read ahead in one request (small enough to stay in the processor's cache while
// its records are walked).
constexpr int64_t MFTAheadBytes = 256 << 10;

// Volume cluster of the cluster VCN of a file with Runs; Following receives how many clusters of
// the run follow on the disk from there (itself included). -1 in a hole or beyond the runs.
int64_t MapRun(int64_t VCN, const TPairList& Runs, int64_t& Following) {
  Following = 0;
  if (VCN < 0) return -1;
  uint64_t sum = 0;
  for (const TPair& p : Runs.Items()) {
    if (p.Count <= 0) continue;
    const uint64_t next = sum + static_cast<uint64_t>(p.Count);
    if (next < sum) return -1;  // counts past any real volume
    if (next > static_cast<uint64_t>(VCN)) {
      const int64_t offset = VCN - static_cast<int64_t>(sum);
      if (p.Start < 0 || p.Start > INT64_MAX - offset) return -1;  // a hole in the MFT
      Following = p.Count - offset;
      return p.Start + offset;
    }
    sum = next;
  }
  return -1;
}

// A record header that says the record holds no deleted file ReadMFTEntry would give: in use, a
// folder or an extension record. The fix-ups never touch the header's first 254 bytes, so these
// are the fields WalkEntry sees.
bool HoldsNoDeletedFile(const uint8_t* Header) {
  if (GetLE16(Header + mrFlags) & (mrfInUse | mrfDirectory)) return true;
  return (GetLE64(Header + mrBaseRecord) & 0xFFFFFFFFFFFFull) != 0;
}

bool ValidRecordSize(uint32_t Size) {
  return Size >= 256 && Size <= 65536 && (Size & (Size - 1)) == 0;
}

}  // namespace

TNTFS::TNTFS() { MFTEntry.Reset(); }

TNTFS::~TNTFS() = default;

// ---- set-up

bool TNTFS::Initialise() {
  MirrorTold.clear();
  ExtensionBases.clear();
  NotExtension.clear();
  AheadCount = 0;
  FailedVCN = FailedEnd = 0;
  KnownRecords = -1;
  NotedUpTo = 0;
  Bitmap.clear();
  Bitmap.shrink_to_fit();
  MFTEntry.Reset();
  MFTLoaded = false;
  if (Disk->BytesPerCluster == 0 || Disk->SectorsPerCluster == 0 ||
      !ValidRecordSize(Disk->MFTRecordSize) || !ReadMFT()) {
    Host().Log(1, "Error reading NTFS Master File Table - unable to proceed.");
    return false;
  }
  if (!LoadBitmap()) {
    if (Disk->ReadWasStopped() || SearchAborted) return false;
    // Without its map of clusters in use the volume is still read: every cluster counts as in
    // use (the sweep looks at none of them), the deleted records are listed all the same.
    Bitmap.clear();
    Host().Log(1, "Error reading NTFS BitMap File of drive " + Disk->Drive +
                      ": every cluster is taken as in use.");
  }
  return true;
}

bool TNTFS::ReadMFT() {
  MFTLoaded = false;
  KnownRecords = -1;
  AheadCount = 0;  // clusters read before the MFT's runs were known
  FailedVCN = FailedEnd = 0;
  if (ReadMFTEntry(MFTEntry, 0) && MFTEntry.Runs.PairCount() > 0) {
    Host().Log(2, "Reading MFT on drive " + Disk->Drive);
    MFTLoaded = true;
    KnownRecords = RecordCount();
  }
  return MFTLoaded;
}

int64_t TNTFS::RecordCount() const {
  const uint32_t r = Disk->MFTRecordSize, c = Disk->BytesPerCluster;
  if (r == 0 || c == 0) return 0;
  const int64_t size = MFTEntry.Size != 0 ? MFTEntry.Size : MFTEntry.AllocatedSize;
  if (size <= 0) return 0;
  // Never more records than the MFT's runs hold clusters for, and the MFT is never larger
  // than the volume: a damaged size cannot send the walks far past the records.
  const uint64_t volume = static_cast<uint64_t>(std::max<int64_t>(Disk->TotalClusters, 0));
  uint64_t clusters = MFTLoaded ? 0 : volume;
  if (MFTLoaded)
    for (const TPair& p : MFTEntry.Runs.Items())
      if (p.Count > 0)
        clusters = std::min(volume, clusters + std::min(static_cast<uint64_t>(p.Count), volume));
  const uint64_t mapped = clusters > (UINT64_MAX / 2) / c ? UINT64_MAX / 2 : clusters * c / r;
  return static_cast<int64_t>(std::min(static_cast<uint64_t>(size / r), mapped));
}

bool TNTFS::LoadBitmap() {
  TFileEntry temp;
  bool result = false;
  if (!ReadMFTEntry(temp, 6)) {
    Host().Log(1, "Unable to record 6 of the MFT.");
  } else if (temp.Runs.PairCount() > 0) {
    uint64_t clusters = 0;
    for (const TPair& p : temp.Runs.Items())
      if (p.Start > 0 && p.Count > 0) clusters += static_cast<uint64_t>(p.Count);
    Host().Log(2, "Reading Bitmap...");
    const uint64_t bpc = Disk->BytesPerCluster;
    // The bitmap never needs more than one bit per cluster of the volume, in whole clusters.
    const uint64_t needed =
        ((static_cast<uint64_t>(std::max<int64_t>(Disk->TotalClusters, 0)) + 7) / 8 + bpc - 1) / bpc;
    const uint64_t take = std::min(clusters, needed);
    try {
      Bitmap.assign(static_cast<size_t>(take * bpc), 0);
    } catch (const std::bad_alloc&) {
      Bitmap.clear();
      Host().Log(1, "Unable to allocate memory for BitMap - wants " + std::to_string(clusters) +
                        " x " + std::to_string(bpc) + " bytes");
      return false;
    }
    result = true;
    uint64_t pos = 0;
    const uint32_t spc = Disk->SectorsPerCluster;
    // The sectors of the bitmap that cannot be read: the clusters they describe count as in use.
    std::vector<uint64_t> unreadable;
    int64_t firstFailed = -1;
    try {
      for (const TPair& p : temp.Runs.Items()) {
        if (p.Start <= 0) {
          Host().Log(2, "BitMap is sparse.");
          continue;
        }
        if (p.Count <= 0) continue;
        // Whole clusters of this run that still fit, read in chunks.
        uint64_t left = std::min<uint64_t>(static_cast<uint64_t>(p.Count), (Bitmap.size() - pos) / bpc);
        uint64_t cluster = static_cast<uint64_t>(p.Start);
        while (left > 0 && result) {
          const uint64_t n = std::min<uint64_t>(left, std::max<uint32_t>(BitmapChunkSectors / spc, 1));
          if (cluster > static_cast<uint64_t>(INT64_MAX) / spc) {
            result = false;
            break;
          }
          if (!Disk->ReadSectors(cluster * spc, static_cast<uint32_t>(n * spc), Bitmap.data() + pos)) {
            if (Disk->ReadWasStopped()) {
              result = false;
              break;
            }
            // The sectors the disk could not give; all of the piece when it names none (a run
            // outside the volume).
            std::vector<uint64_t> lost = Disk->UnreadableSectors(cluster * spc, n * spc);
            if (lost.empty())
              for (uint64_t k = 0; k < n * spc; ++k) lost.push_back(cluster * spc + k);
            if (firstFailed < 0) firstFailed = p.Start;
            for (uint64_t sector : lost) {
              std::memset(Bitmap.data() + pos + (sector - cluster * spc) * 512, 0xFF, 512);
              unreadable.push_back(sector);
            }
          }
          pos += n * bpc;
          cluster += n;
          left -= n;
        }
        if (!result) break;
      }
    } catch (...) {
      result = false;
    }
    if (!unreadable.empty()) {
      Host().Log(1, "Sectors " + SectorList(unreadable) + " of $Bitmap on drive " + Disk->Drive +
                        " could not be read: the clusters they describe are taken as in use.");
      Host().MessageBox("Error reading cluster " + Num(firstFailed) + " in $Bitmap." +
                            "This drive may have serious errors.",
                        "Salvadex", MB_OK | MB_ICONERROR);
    }
    if (!result) Bitmap.clear();
  }
  Host().Log(2, "BitMap RunList:");
  for (const TPair& p : temp.Runs.Items()) Host().Log(2, Num(p.Start) + " : " + Num(p.Count));
  return result;
}

// ---- reading records

int64_t TNTFS::MapMFTCluster(int64_t VCN, const TPairList& Runs) const {
  if (!MFTLoaded) return VCN;
  int64_t following = 0;
  return MapRun(VCN, Runs, following);
}

bool TNTFS::ReadClusters(int64_t Cluster, uint32_t Count, void* Buffer) {
  const uint32_t spc = Disk->SectorsPerCluster;
  if (Cluster < 0 || spc == 0 || Count == 0) return false;
  if (static_cast<uint64_t>(Cluster) > static_cast<uint64_t>(INT64_MAX) / spc) return false;
  const int64_t sector = Cluster * spc;
  if (sector >= Disk->TotalSectors) return false;
  return Disk->ReadSectors(static_cast<uint64_t>(sector), Count * spc, Buffer);
}

const uint8_t* TNTFS::MFTCluster(int64_t VCN) {
  const uint32_t c = Disk->BytesPerCluster, spc = Disk->SectorsPerCluster;
  MFTClusterAt = -1;
  if (VCN < 0 || c == 0 || spc == 0) return nullptr;
  if (AheadCount > 0 && VCN >= AheadVCN && VCN - AheadVCN < AheadCount) {
    MFTClusterAt = AheadCluster + (VCN - AheadVCN);
    return Ahead.data() + static_cast<size_t>(VCN - AheadVCN) * c;
  }
  int64_t cluster = -1;
  if (!MFTLoaded) {
    // Record 0 and what it needs, before the MFT's runs are known: as if it were contiguous.
    if (Disk->MFTStartCluster >= 0 && VCN <= INT64_MAX - Disk->MFTStartCluster)
      cluster = VCN + Disk->MFTStartCluster;
  } else {
    int64_t following = 0;
    cluster = MapRun(VCN, MFTEntry.Runs, following);
    // Up to the read-ahead's size, in whole clusters of the volume.
    const int64_t inVolume =
        cluster >= 0 && cluster <= Disk->TotalSectors / spc ? (Disk->TotalSectors - cluster * spc) / spc : 0;
    const int64_t n = std::min({following, std::max<int64_t>(MFTAheadBytes / c, 1), inVolume});
    const bool failedBefore = VCN >= FailedVCN && VCN < FailedEnd;
    if (n > 1 && !failedBefore) {
      if (Ahead.size() < static_cast<size_t>(n) * c) Ahead.resize(static_cast<size_t>(n) * c);
      AheadCount = 0;
      // A stretch with sectors that cannot be read is taken too: they are zeros, and only the
      // records that lie in them fail their checks.
      if (ReadClusterRun(Ahead.data(), cluster, static_cast<int32_t>(n)) ||
          (!Disk->ReadWasStopped() && Disk->UnreadableCount(static_cast<uint64_t>(cluster) * spc, n * spc) > 0)) {
        AheadVCN = VCN;
        AheadCluster = cluster;
        AheadCount = n;
        MFTClusterAt = cluster;
        return Ahead.data();
      }
      // Something in the stretch cannot be read: its clusters are read one at a time, so that
      // only the records of the clusters that fail are lost.
      FailedVCN = VCN;
      FailedEnd = VCN + n;
    }
  }
  if (cluster < 0) return nullptr;
  if (Single.size() < c) Single.resize(c);
  MFTClusterAt = cluster;
  if (ReadClusters(cluster, 1, Single.data())) return Single.data();
  // The sectors of it that could be read hold records still.
  const bool part = !Disk->ReadWasStopped() && cluster <= INT64_MAX / spc &&
                    Disk->UnreadableCount(static_cast<uint64_t>(cluster) * spc, spc) > 0;
  return part ? Single.data() : nullptr;
}

const uint8_t* TNTFS::RawMFTRecord(int64_t RecordNumber, uint8_t* Scratch) {
  const uint8_t* raw = MFTRecordBytes(RecordNumber, Scratch);
  if (raw || RecordNumber < 0 || RecordNumber >= MirroredRecords || Disk->ReadWasStopped()) return raw;
  // The volume keeps a copy of the MFT's first records in $MFTMirr, one after another.
  const uint32_t r = Disk->MFTRecordSize;
  const int64_t mirror = Disk->MFTMirrorCluster, spc = Disk->SectorsPerCluster;
  if (r == 0 || r % 512 != 0 || mirror <= 0 || mirror == Disk->MFTStartCluster || mirror >= Disk->TotalClusters)
    return nullptr;
  const uint64_t at = static_cast<uint64_t>(mirror * spc) + static_cast<uint64_t>(RecordNumber) * (r / 512);
  if (!Disk->ReadSectors(at, r / 512, Scratch)) return nullptr;
  if (MirrorTold.insert(RecordNumber).second)
    Host().Log(1, "MFT record " + Num(RecordNumber) + " of drive " + Disk->Drive +
                      " could not be read; its copy in $MFTMirr is used.");
  return Scratch;
}

const uint8_t* TNTFS::MFTRecordBytes(int64_t RecordNumber, uint8_t* Scratch) {
  const uint32_t r = Disk->MFTRecordSize, c = Disk->BytesPerCluster;
  if (r == 0 || c == 0 || RecordNumber < 0) return nullptr;
  // Never outside the MFT (the search also asks for the record one past its end).
  if (MFTLoaded && RecordNumber >= (KnownRecords >= 0 ? KnownRecords : RecordCount())) return nullptr;
  // A record with a sector the disk could not give is not read: its fix-ups need not tell.
  const uint32_t spc = Disk->SectorsPerCluster;
  const auto unreadable = [&](uint64_t Offset, uint64_t Sectors) {
    return Disk->UnreadableTotal() > 0 && MFTClusterAt >= 0 &&
           Disk->UnreadableCount(static_cast<uint64_t>(MFTClusterAt) * spc + Offset, Sectors) > 0;
  };
  if (r < c) {
    const int64_t n = c / r;
    const uint8_t* cluster = MFTCluster(RecordNumber / n);
    const uint64_t at = static_cast<uint64_t>(RecordNumber % n) * r;
    if (!cluster || unreadable(at / 512, r / 512)) return nullptr;
    return cluster + at;
  }
  // Each cluster of the record is mapped on its own: the MFT may be split inside a record.
  const int64_t k = r / c;
  if (RecordNumber > INT64_MAX / k) return nullptr;
  for (int64_t i = 0; i < k; ++i) {
    const uint8_t* cluster = MFTCluster(RecordNumber * k + i);
    if (!cluster || unreadable(0, spc)) return nullptr;
    std::memcpy(Scratch + static_cast<size_t>(i) * c, cluster, c);
  }
  return Scratch;
}

bool TNTFS::ReadMFTRecord(uint8_t* Buffer, int64_t RecordNumber) {
  const uint32_t r = Disk->MFTRecordSize;
  try {
    const uint8_t* raw = RawMFTRecord(RecordNumber, Buffer);
    if (!raw) return false;
    if (raw != Buffer) std::memcpy(Buffer, raw, r);
    return ApplyFixups(Buffer, r, Disk->BytesPerSector ? Disk->BytesPerSector : 512, r);
  } catch (...) {
    return false;
  }
}

bool TNTFS::MayHoldDeletedFile(int64_t RecordNumber) {
  const uint32_t r = Disk->MFTRecordSize;
  if (r == 0) return false;
  // What the folder walk saw of the record's header.
  if (RecordNumber >= 0 && RecordNumber < NotedUpTo &&
      ((HeldNoDeletedFile[static_cast<size_t>(RecordNumber / 64)] >> (RecordNumber % 64)) & 1))
    return false;
  const uint8_t* raw = nullptr;
  try {
    if (Record.size() < r) Record.resize(r);
    raw = RawMFTRecord(RecordNumber, Record.data());
  } catch (...) {
    return true;  // ReadMFTEntry decides
  }
  if (!raw) return false;  // unreadable: ReadMFTRecord fails too
  return !HoldsNoDeletedFile(raw);
}

bool TNTFS::ReadMFTEntry(TFileEntry& Entry, int64_t RecordNumber) {
  Entry.Reset();
  bool ok = false;
  try {
    ok = WalkEntry(Entry, RecordNumber);
  } catch (...) {
    Host().Log(1, "Error reading MFT: " + Num(RecordNumber));
    ok = false;
  }
  THostSink& host = Host();
  if (host.Logs(2)) {
    host.Log(2, "Filename:" + WideToAnsi(Entry.Name) + "  MFT:" + Num(RecordNumber));
    for (const TPair& p : Entry.Runs.Items()) host.Log(2, "RunList:" + Num(p.Start) + " :" + Num(p.Count));
  }
  return ok;
}

bool TNTFS::WalkEntry(TFileEntry& Entry, int64_t RecordNumber) {
  const uint32_t r = Disk->MFTRecordSize;
  if (r == 0) return false;
  if (Record.size() < r) Record.resize(r);
  uint8_t* rec = Record.data();
  if (!ReadMFTRecord(rec, RecordNumber)) return false;
  const uint16_t flags = GetLE16(rec + mrFlags);
  Entry.Kind = (flags & mrfInUse) ? fkAllocated : fkDeleted;
  Entry.Resident = true;
  Entry.ResidentOffset = 0;
  Entry.RecordNumber = RecordNumber;
  Entry.BaseRecord = static_cast<int64_t>(GetLE64(rec + mrBaseRecord) & 0xFFFFFFFFFFFFull);
  Entry.ParentId = 0;
  const size_t first = GetLE16(rec + mrFirstAttribute);
  if (first == 0 || first + 16 >= r) return false;
  if (flags & mrfDirectory) return false;
  if (Entry.BaseRecord != 0) return false;
  // The walk ends at the bytes in use, never past the record.
  const size_t bound = std::min<size_t>(GetLE32(rec + mrBytesInUse), r);

  std::vector<TExtent> extents;
  std::vector<int64_t> extensions;
  TNameChooser names;
  TAttributeWalker walker(rec, bound, first);
  TMFTAttribute a;
  int counted = 0;
  bool stop = false;
  while (!stop) {
    const TWalkStep step = walker.Next(a);
    if (step == TWalkStep::End) break;
    if (step == TWalkStep::Malformed) return false;
    size_t vs = 0, vl = 0;
    switch (a.Type) {
      case atStandardInformation:
        if (a.NonResident) break;
        ++counted;
        if (!ResidentValue(a, bound, true, vs, vl)) return false;
        ReadStandardInformation(rec, vs, vl, Entry);
        break;
      case atAttributeList:
        ++counted;
        if (!a.NonResident) {
          if (ResidentValue(a, bound, true, vs, vl))
            CollectListEntries(rec + vs, vl, RecordNumber, extensions);
        } else if (!a.Short && a.RunOffset < a.Length && a.RealSize > 0 &&
                   a.RealSize <= MaxAttributeList) {
          TPairList runs;
          DecodeRunList(rec + a.Offset + a.RunOffset, rec + a.Offset + a.Length, runs, a.FirstVCN,
                        a.LastVCN);
          std::vector<uint8_t> list;
          if (ReadNonResidentValue(runs, a.RealSize, list))
            CollectListEntries(list.data(), list.size(), RecordNumber, extensions);
        }
        break;
      case atFileName: {
        if (a.NonResident) return false;
        ++counted;
        if (!ResidentValue(a, bound, true, vs, vl)) return false;
        TFileNameValue& f = FileName;
        ReadFileNameValue(rec, vs, vl, f);
        if (!names.Take(f)) break;
        Entry.Name = f.Name;
        Entry.Extension = NameExtension(f.Name);
        Entry.Size = f.RealSize;
        Entry.AllocatedSize = f.AllocatedSize;
        Entry.ParentId = f.ParentId;
        break;
      }
      case atData:
        if (a.NameLength != 0) break;  // a named stream is not the file's data
        ++counted;
        if (a.NonResident) {
          if (a.Short || a.RunOffset >= a.Length) return false;
          Entry.Resident = false;
          TPairList runs;
          const bool ok = DecodeRunList(rec + a.Offset + a.RunOffset, rec + a.Offset + a.Length, runs,
                                        a.FirstVCN, a.LastVCN);
          extents.push_back({a, runs.Items()});
          if (!ok) stop = true;
        } else {
          if (!ResidentValue(a, bound, true, vs, vl)) return false;
          Entry.Size = static_cast<int64_t>(vl);
          Entry.ResidentOffset = static_cast<int32_t>(vs);
        }
        break;
      default:
        if (!IsKnownAttributeType(a.Type)) return false;
        ++counted;
        break;
    }
  }
  if (counted == 0) return false;

  // Runs held by extension records (a heavily fragmented file) join those of this record, and
  // a name kept in one (the list says where) is the file's as one kept here would be.
  const size_t own = extents.size();
  std::vector<TFileNameValue> extensionNames;
  for (int64_t ext : extensions) ReadExtension(ext, RecordNumber, extents, extensionNames);
  for (const TFileNameValue& f : extensionNames) {
    if (!names.Take(f)) continue;
    Entry.Name = f.Name;
    Entry.Extension = NameExtension(f.Name);
    Entry.ParentId = f.ParentId;
  }
  if (extents.size() > own) {
    std::stable_sort(extents.begin(), extents.end(), [](const TExtent& x, const TExtent& y) {
      return x.Header.FirstVCN < y.Header.FirstVCN;
    });
    if (own == 0) {
      Entry.Resident = false;
      Entry.ResidentOffset = 0;
    }
  }
  // The sizes and how the data is stored come from the piece of VCN 0, wherever it lies.
  int64_t lastVCN = INT64_MIN;
  for (const TExtent& x : extents) {
    if (x.Header.FirstVCN == lastVCN) continue;  // the same piece named twice
    lastVCN = x.Header.FirstVCN;
    TakeDataSizes(x.Header, Entry);
    for (const TPair& p : x.Runs) Entry.Runs.Add(p.Start, p.Count);
  }
  return true;
}

void TNTFS::CollectListEntries(const uint8_t* List, size_t Length, int64_t RecordNumber,
                               std::vector<int64_t>& Records) {
  // The records named so far, marked in a bitmap over the MFT's records that is cleared again
  // at the end: a list holds thousands of entries, most of them naming a record already named.
  const int64_t marked = std::min<int64_t>(RecordCount(), MaxMarkedRecords);
  const size_t words = static_cast<size_t>((marked + 63) / 64);
  if (NamedMarks.size() < words) NamedMarks.resize(words, 0);
  auto mark = [&](int64_t Rec) {  // true when Rec was not named yet
    if (Rec < marked) {
      uint64_t& w = NamedMarks[static_cast<size_t>(Rec / 64)];
      const uint64_t bit = uint64_t{1} << (Rec % 64);
      if (w & bit) return false;
      w |= bit;
      return true;
    }
    return std::find(Records.begin(), Records.end(), Rec) == Records.end();
  };
  for (int64_t r : Records) mark(r);
  size_t pos = 0;
  while (pos + 26 <= Length && Records.size() < MaxExtensionRecords) {
    const uint8_t* e = List + pos;
    const uint16_t len = GetLE16(e + 4);
    if (len == 0) break;
    if (len < 26 || len > Length - pos) break;
    const uint32_t type = GetLE32(e);
    const uint8_t nameLength = e[6];
    const int64_t rec = static_cast<int64_t>(GetLE64(e + 16) & 0xFFFFFFFFFFFFull);
    // The unnamed data and the file's names.
    const bool wanted = (type == atData && nameLength == 0) || type == atFileName;
    if (wanted && rec != RecordNumber && mark(rec)) Records.push_back(rec);
    pos += len;
  }
  for (int64_t r : Records)
    if (r < marked) NamedMarks[static_cast<size_t>(r / 64)] = 0;
}

bool TNTFS::ReadNonResidentValue(const TPairList& Runs, int64_t Length, std::vector<uint8_t>& Out) {
  const uint32_t c = Disk->BytesPerCluster;
  Out.assign(static_cast<size_t>(Length), 0);
  std::vector<uint8_t> cluster(c);
  int64_t pos = 0;
  for (const TPair& p : Runs.Items()) {
    for (int64_t i = 0; i < p.Count && pos < Length; ++i) {
      if (p.Start >= 0 && !ReadClusters(p.Start + i, 1, cluster.data())) return false;
      if (p.Start < 0) std::fill(cluster.begin(), cluster.end(), 0);
      const int64_t n = std::min<int64_t>(c, Length - pos);
      std::memcpy(Out.data() + pos, cluster.data(), static_cast<size_t>(n));
      pos += n;
    }
    if (pos >= Length) break;
  }
  return pos >= Length;
}

void TNTFS::ReadExtension(int64_t Extension, int64_t Base, std::vector<TExtent>& Extents,
                          std::vector<TFileNameValue>& Names) {
  // A record found before to be no extension record (unreadable, or a base record) is none.
  const bool markable = Extension >= 0 && Extension < MaxMarkedRecords;
  const size_t word = markable ? static_cast<size_t>(Extension / 64) : 0;
  const uint64_t bit = uint64_t{1} << (Extension & 63);
  if (markable && word < NotExtension.size() && (NotExtension[word] & bit)) return;
  const auto known = ExtensionBases.find(Extension);
  if (known != ExtensionBases.end() && known->second != Base) return;
  const uint32_t r = Disk->MFTRecordSize;
  std::vector<uint8_t> rec(r);
  const bool read = ReadMFTRecord(rec.data(), Extension);
  const int64_t base =
      read ? static_cast<int64_t>(GetLE64(rec.data() + mrBaseRecord) & 0xFFFFFFFFFFFFull) : -1;
  if (base <= 0 && markable) {
    if (NotExtension.size() <= word) NotExtension.resize(word + 1, 0);
    NotExtension[word] |= bit;
  } else if (ExtensionBases.size() < MaxKnownExtensions) {
    ExtensionBases[Extension] = base;
  }
  // Only a record that names this file as its base (a reused record does not).
  if (!read || base != Base) return;
  const size_t first = GetLE16(rec.data() + mrFirstAttribute);
  if (first == 0 || first + 16 >= r) return;
  const size_t bound = std::min<size_t>(GetLE32(rec.data() + mrBytesInUse), r);
  TAttributeWalker walker(rec.data(), bound, first);
  TMFTAttribute a;
  while (walker.Next(a) == TWalkStep::Attribute) {
    if (!IsKnownAttributeType(a.Type)) break;
    if (a.Type == atFileName) {
      size_t vs = 0, vl = 0;
      if (!a.NonResident && ResidentValue(a, bound, true, vs, vl)) Names.push_back(ReadFileNameValue(rec.data(), vs, vl));
      continue;
    }
    if (a.Type != atData || a.NameLength != 0 || !a.NonResident) continue;
    if (a.Short || a.RunOffset >= a.Length) break;
    TPairList runs;
    const bool ok = DecodeRunList(rec.data() + a.Offset + a.RunOffset, rec.data() + a.Offset + a.Length,
                                  runs, a.FirstVCN, a.LastVCN);
    Extents.push_back({a, runs.Items()});
    if (!ok) break;
  }
}

bool TNTFS::ReadFileData(const TFileEntry& Entry, TStream& Stream) {
  Stream.SetPosition(0);
  auto* memory = dynamic_cast<TMemoryStream*>(&Stream);
  if (memory) memory->Clear();
  const uint32_t r = Disk->MFTRecordSize;
  if (r == 0) return false;
  std::vector<uint8_t>& rec = DataRecord;
  if (rec.size() < r) rec.resize(r);
  if (!ReadMFTRecord(rec.data(), Entry.RecordNumber)) return false;
  // The data must lie inside the part of the record in use; checked before anything is sized.
  const int64_t inUse = std::min<int64_t>(GetLE32(rec.data() + mrBytesInUse), r);
  const int64_t offset = Entry.ResidentOffset, size = Entry.Size;
  if (offset < 0 || size < 0 || offset > inUse || size > inUse - offset) return false;
  if (memory) memory->SetSize(size);
  Stream.SetPosition(0);
  return Stream.Write(rec.data() + offset, size) == size;
}

// ---- folders

void TNTFS::ReadFolderStructure() {
  const int64_t count = RecordCount();
  const uint32_t r = Disk->MFTRecordSize;
  THostSink& host = Host();
  host.ProgressLow = 24;
  host.ProgressPos = 24;
  host.ProgressHigh = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
  host.StatusText = "Reading folder structure of " + Disk->Drive;
  AddDirectory(Disk->Drive, false, 5, 5);
  NotedUpTo = 0;
  if (r == 0) return;
  // The records whose header tells they hold no deleted file are noted on the way, so that the
  // deleted-file search need not read them again.
  const int64_t noted = std::min<int64_t>(count, MaxMarkedRecords);
  HeldNoDeletedFile.assign(static_cast<size_t>((std::max<int64_t>(noted, 0) + 63) / 64), 0);
  std::vector<uint8_t> rec(r);
  for (int64_t d = 24; d < count; ++d) {
    if (d % 100 == 0) {
      host.ProgressPos = static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX));
      host.UpdateProgressForm();
    }
    if (SearchAborted) break;
    // Only folders are read whole: the header says which records are, and the others are passed
    // over where they lie.
    const uint8_t* raw = RawMFTRecord(d, rec.data());
    if (d < noted) {
      if (raw && HoldsNoDeletedFile(raw))
        HeldNoDeletedFile[static_cast<size_t>(d / 64)] |= uint64_t{1} << (d % 64);
      NotedUpTo = d + 1;
    }
    if (!raw || !(GetLE16(raw + mrFlags) & mrfDirectory)) continue;
    if (!ReadMFTRecord(rec.data(), d)) continue;
    const uint16_t flags = GetLE16(rec.data() + mrFlags);
    const size_t first = GetLE16(rec.data() + mrFirstAttribute);
    if (first == 0 || first + 16 >= r || !(flags & mrfDirectory)) continue;
    const size_t bound = std::min<size_t>(GetLE32(rec.data() + mrBytesInUse), r);
    // One folder per record: the long name, the 8.3 name only when there is no other.
    TNameChooser names;
    TFileNameValue chosen;
    bool found = false;
    TAttributeWalker walker(rec.data(), bound, first);
    TMFTAttribute a;
    while (walker.Next(a) == TWalkStep::Attribute) {
      if (!IsKnownAttributeType(a.Type)) break;
      if (a.Type != atFileName) continue;
      if (a.NonResident) break;
      size_t vs = 0, vl = 0;
      if (!ResidentValue(a, bound, false, vs, vl)) break;
      TFileNameValue f = ReadFileNameValue(rec.data(), vs, vl);
      if (names.Take(f)) {
        chosen = std::move(f);
        found = true;
      }
    }
    if (found) AddDirectory(WideToAnsi(chosen.Name), !(flags & mrfInUse), d, chosen.ParentId);
  }
  SortDirectories();
}

std::string TNTFS::GetFolderPath(int64_t FolderId) {
  if (FolderId < 5) return {};
  return BackslashFolderPath(FolderId);
}

// ---- clusters and sectors

bool TNTFS::ReadCluster(void* Buffer, int64_t Cluster) {
  const uint32_t spc = Disk->SectorsPerCluster;
  if (Cluster < 0 || spc == 0) return false;
  if (static_cast<uint64_t>(Cluster) > static_cast<uint64_t>(INT64_MAX) / spc) return false;
  const int64_t sector = Cluster * spc;
  if (sector > Disk->TotalSectors) return false;
  return Disk->ReadSectors(static_cast<uint64_t>(sector), spc, Buffer);
}

bool TNTFS::ReadClusterRun(void* Buffer, int64_t First, int32_t Count) {
  // As ReadCluster takes each of them: the last one starts within the volume.
  const uint32_t spc = Disk->SectorsPerCluster;
  if (First < 0 || Count <= 0 || spc == 0 || static_cast<uint64_t>(Count) > UINT32_MAX / spc) return false;
  const int64_t last = First + Count - 1;
  if (static_cast<uint64_t>(last) > static_cast<uint64_t>(INT64_MAX) / spc || last * spc > Disk->TotalSectors)
    return false;
  return Disk->ReadSectorsDirect(static_cast<uint64_t>(First) * spc, static_cast<uint32_t>(Count) * spc, Buffer);
}

bool TNTFS::ReadSector(void* Buffer, int64_t Sector) {
  if (Sector < 0 || Sector > Disk->TotalSectors) return false;
  return Disk->ReadSectors(static_cast<uint64_t>(Sector) + Disk->FirstDataSector, 1, Buffer);
}

bool TNTFS::IsClusterUsed(int64_t Cluster) {
  if (Cluster < 0) return true;
  const uint64_t byte = static_cast<uint64_t>(Cluster) / 8;
  if (byte >= Bitmap.size()) return true;  // outside the bitmap (or none loaded)
  return (Bitmap[byte] >> (Cluster % 8)) & 1;
}

bool TNTFS::IsClusterFree(int64_t Cluster) { return !IsClusterUsed(Cluster); }

bool TNTFS::IsSectorFree(int64_t Sector) {
  const uint32_t spc = Disk->SectorsPerCluster;
  if (spc == 0 || Sector < 0) return false;
  return IsClusterFree(Sector / spc);
}

void TNTFS::MarkClusterUsed(int64_t Cluster) {
  if (Cluster < 0) return;
  const uint64_t byte = static_cast<uint64_t>(Cluster) / 8;
  if (byte < Bitmap.size()) Bitmap[byte] |= static_cast<uint8_t>(1 << (Cluster % 8));
}
