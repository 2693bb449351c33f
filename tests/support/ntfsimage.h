// Hand-built NTFS structures for tests, fuzz seeds and bench programs: file records with their
// attributes and update-sequence protection, run lists, and a small volume image in memory
// (boot sector, a contiguous MFT, $Bitmap) on which the NTFS reader can run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ntfstest {

// Little-endian store at At; B must already be long enough, since nothing is grown.
inline void Put16(std::vector<uint8_t>& B, size_t At, uint16_t V) {
  B[At] = V & 0xFF;
  B[At + 1] = V >> 8;
}
inline void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = (V >> (8 * i)) & 0xFF;
}
inline void Put64(std::vector<uint8_t>& B, size_t At, uint64_t V) {
  for (int i = 0; i < 8; ++i) B[At + i] = (V >> (8 * i)) & 0xFF;
}

// Mapping pairs for runs of (start, count); start -1 makes a sparse run. Ends with 0.
inline std::vector<uint8_t> EncodeRuns(const std::vector<std::pair<int64_t, int64_t>>& Runs) {
  // Each run becomes a header byte followed by its count bytes and then its offset bytes, and a
  // zero byte ends the list.
  std::vector<uint8_t> out;
  int64_t prev = 0;
  // Fewest bytes (at most 8) that hold v. Counts use the full unsigned range, while offsets keep a
  // sign bit, so 200 fits one byte as a count but needs two as an offset.
  auto bytesFor = [](int64_t v, bool sign) {
    int n = 1;
    while (n < 8) {
      int64_t lo = sign ? -(int64_t{1} << (8 * n - 1)) : 0;
      int64_t hi = sign ? (int64_t{1} << (8 * n - 1)) - 1 : (int64_t{1} << (8 * n)) - 1;
      if (v >= lo && v <= hi) break;
      ++n;
    }
    return n;
  };
  for (auto [start, count] : Runs) {
    int l = bytesFor(count, false);
    int o = 0;
    int64_t off = 0;
    if (start != -1) {
      // Offsets are relative to the start of the previous non-sparse run. A sparse run writes no
      // offset bytes and leaves prev alone, so the run after it is measured from the run before
      // the gap.
      off = start - prev;
      o = bytesFor(off, true);
      prev = start;
    }
    // The low nibble holds the count's byte length and the high nibble the offset's. For example,
    // runs (100,5) then (90,3) encode as 11 05 64 and 11 03 F6, the second offset being -10.
    out.push_back(static_cast<uint8_t>(l | o << 4));
    for (int i = 0; i < l; ++i) out.push_back((static_cast<uint64_t>(count) >> (8 * i)) & 0xFF);
    for (int i = 0; i < o; ++i) out.push_back((static_cast<uint64_t>(off) >> (8 * i)) & 0xFF);
  }
  out.push_back(0);
  return out;
}

// Little-endian UTF-16 code units with no terminator.
inline std::vector<uint8_t> Utf16(const std::u16string& S) {
  std::vector<uint8_t> b;
  for (char16_t c : S) {
    b.push_back(c & 0xFF);
    b.push_back(c >> 8);
  }
  return b;
}

// One file record. Attributes are appended in the order the calls come.
class RecordBuilder {
public:
  explicit RecordBuilder(uint32_t Size = 1024, uint16_t Flags = 1, uint32_t Number = 0,
                         uint64_t BaseRecord = 0)
      : Rec(Size, 0) {
    std::memcpy(Rec.data(), "FILE", 4);
    // One slot for the sequence value plus one for each 512-byte stride, so 1024 gives 3. The
    // first attribute then starts at 48 + 6 = 54, rounded up to 56.
    const uint16_t usaCount = static_cast<uint16_t>(Size / 512 + 1);
    Put16(Rec, 4, 48);        // update-sequence array right after the header
    Put16(Rec, 6, usaCount);
    // The sequence number 1 matches the sequence 1 that FileName and AttributeListBytes put into
    // the references they write.
    Put16(Rec, 16, 1);        // sequence number
    Put16(Rec, 18, 1);
    size_t first = (48 + 2 * usaCount + 7) & ~size_t{7};
    Put16(Rec, 20, static_cast<uint16_t>(first));
    Put16(Rec, 22, Flags);
    Put32(Rec, 28, Size);
    Put64(Rec, 32, BaseRecord);
    Put32(Rec, 44, Number);
    Pos = first;
  }

  // A raw attribute: header (16 bytes) + Body; returns its offset.
  size_t Raw(uint32_t Type, bool NonResident, const std::vector<uint8_t>& Body, uint8_t NameLen = 0,
             uint16_t NameOffset = 0) {
    // Header and body are rounded up to 8 bytes, so a 24-byte body takes 40. Nothing checks room:
    // every attribute plus the 8 bytes Finish adds must fit within Size.
    size_t len = (16 + Body.size() + 7) & ~size_t{7};
    size_t at = Pos;
    Put32(Rec, at, Type);
    Put32(Rec, at + 4, static_cast<uint32_t>(len));
    Rec[at + 8] = NonResident ? 1 : 0;
    Rec[at + 9] = NameLen;
    Put16(Rec, at + 10, NameOffset);
    Put16(Rec, at + 14, Id++);
    std::copy(Body.begin(), Body.end(), Rec.begin() + at + 16);
    Pos += len;
    return at;
  }

  // A resident attribute with an optional name (placed before the value).
  size_t Resident(uint32_t Type, const std::vector<uint8_t>& Value, const std::u16string& Name = u"") {
    // The body begins at attribute offset 16. Its bytes 0–3 hold the value length and 4–5 the
    // value offset, and the name goes at attribute offset 24. The value follows at 24 plus the
    // name bytes rounded to 8: a 4-character name gives 32, no name gives 24.
    std::vector<uint8_t> body(8, 0);
    const std::vector<uint8_t> name = Utf16(Name);
    size_t valueOffset = (24 + name.size() + 7) & ~size_t{7};
    body.resize(valueOffset - 16, 0);
    std::copy(name.begin(), name.end(), body.begin() + 8);
    body.insert(body.end(), Value.begin(), Value.end());
    Put32(body, 0, static_cast<uint32_t>(Value.size()));
    Put16(body, 4, static_cast<uint16_t>(valueOffset));
    return Raw(Type, false, body, static_cast<uint8_t>(Name.size()), Name.empty() ? 0 : 24);
  }

  size_t StandardInformation(int64_t Created, int64_t Written, int64_t Changed, int64_t Accessed,
                             uint32_t Attributes = 0x20) {
    std::vector<uint8_t> v(72, 0);
    Put64(v, 0, Created);
    Put64(v, 8, Written);
    Put64(v, 16, Changed);
    Put64(v, 24, Accessed);
    Put32(v, 32, Attributes);
    return Resident(0x10, v);
  }

  size_t FileName(uint64_t Parent, const std::u16string& Name, uint8_t NameSpace = 1,
                  int64_t Allocated = 0, int64_t Real = 0) {
    std::vector<uint8_t> v(66, 0);
    // The parent reference carries sequence number 1 in its top 16 bits.
    Put64(v, 0, Parent | (uint64_t{1} << 48));
    Put64(v, 40, Allocated);
    Put64(v, 48, Real);
    v[64] = static_cast<uint8_t>(Name.size());
    v[65] = NameSpace;
    auto n = Utf16(Name);
    v.insert(v.end(), n.begin(), n.end());
    return Resident(0x30, v);
  }

  size_t NonResident(uint32_t Type, const std::vector<std::pair<int64_t, int64_t>>& Runs,
                     int64_t FirstVCN, int64_t Allocated, int64_t Real,
                     const std::u16string& Name = u"") {
    int64_t clusters = 0;
    // Sparse runs count too, so the last VCN covers every cluster listed.
    for (auto& r : Runs) clusters += r.second;
    const std::vector<uint8_t> name = Utf16(Name);
    const std::vector<uint8_t> runs = EncodeRuns(Runs);
    size_t runOffset = (64 + name.size() + 7) & ~size_t{7};
    std::vector<uint8_t> body(runOffset - 16, 0);
    // Body index 48 is attribute offset 64, where the name sits before the mapping pairs.
    std::copy(name.begin(), name.end(), body.begin() + 48);
    body.insert(body.end(), runs.begin(), runs.end());
    Put64(body, 0, FirstVCN);
    Put64(body, 8, FirstVCN + clusters - 1);
    Put16(body, 16, static_cast<uint16_t>(runOffset));
    Put64(body, 24, Allocated);
    Put64(body, 32, Real);
    // The data size and the initialised size both get Real. Storage can later overwrite the
    // initialised size at attribute offset 56.
    Put64(body, 40, Real);
    return Raw(Type, true, body, static_cast<uint8_t>(Name.size()), Name.empty() ? 0 : 64);
  }

  // How the non-resident attribute at At keeps its data: its flags (compressed 0x0001,
  // encrypted 0x4000, sparse 0x8000), compression unit and initialised size.
  void Storage(size_t At, uint16_t Flags, uint8_t CompressionUnit, int64_t Initialised) {
    // At must be an offset returned by NonResident. Offsets 12, 34 and 56 are the header flags,
    // the compression unit and the initialised size.
    Put16(Rec, At + 12, Flags);
    Rec[At + 34] = CompressionUnit;
    Put64(Rec, At + 56, static_cast<uint64_t>(Initialised));
  }

  // $ATTRIBUTE_LIST with entries (type, first VCN, record holding the attribute).
  size_t AttributeList(const std::vector<std::tuple<uint32_t, int64_t, uint64_t>>& Entries) {
    return Resident(0x20, AttributeListBytes(Entries));
  }

  static std::vector<uint8_t> AttributeListBytes(
      const std::vector<std::tuple<uint32_t, int64_t, uint64_t>>& Entries) {
    std::vector<uint8_t> v;
    for (auto [type, vcn, rec] : Entries) {
      // Fixed 32-byte entries with no name: length 0, name offset 26, attribute id left 0.
      std::vector<uint8_t> e(32, 0);
      Put32(e, 0, type);
      Put16(e, 4, 32);
      e[6] = 0;
      e[7] = 26;
      Put64(e, 8, vcn);
      Put64(e, 16, rec | (uint64_t{1} << 48));
      v.insert(v.end(), e.begin(), e.end());
    }
    return v;
  }

  // Ends the attribute list, sets bytes in use and protects every 512-byte stride.
  std::vector<uint8_t> Finish(bool Protect = true) {
    // End marker; the bytes in use count includes its 8 bytes.
    Put32(Rec, Pos, 0xFFFFFFFF);
    Put32(Rec, Pos + 4, 0);
    Put32(Rec, 24, static_cast<uint32_t>(Pos + 8));
    // Works on a copy, so Rec stays unprotected and Finish can be called again.
    std::vector<uint8_t> out = Rec;
    if (Protect) {
      const uint16_t seq = 0x0102;
      const size_t count = out.size() / 512;
      // Each stride's last two bytes are saved into array slot s and replaced by the sequence
      // value, which a reader checks and then restores.
      Put16(out, 48, seq);
      for (size_t s = 1; s <= count; ++s) {
        const size_t at = s * 512 - 2;
        out[48 + 2 * s] = out[at];
        out[48 + 2 * s + 1] = out[at + 1];
        Put16(out, at, seq);
      }
    }
    return out;
  }

  std::vector<uint8_t> Rec;
  size_t Pos;
  uint16_t Id = 0;
};

// A small NTFS volume in memory: 512-byte sectors, ClusterSize-byte clusters, the MFT contiguous
// at MFTCluster, records placed with SetRecord. Records 0 ($MFT) and 6 ($Bitmap) are built by
// Build from the volume's layout unless the test placed its own.
class VolumeBuilder {
public:
  VolumeBuilder(uint32_t ClusterSize, uint32_t RecordSize, uint64_t Clusters, uint64_t MFTCluster,
                uint64_t MFTRecords)
      : ClusterSize(ClusterSize), RecordSize(RecordSize), Clusters(Clusters),
        MFTCluster(MFTCluster), MFTRecords(MFTRecords),
        Image(static_cast<size_t>(Clusters) * ClusterSize, 0) {}

  void SetRecord(uint64_t Number, const std::vector<uint8_t>& Record) {
    // The record goes at its slot in the contiguous MFT. Remembering Number stops Build from
    // replacing it.
    std::copy(Record.begin(), Record.end(),
              Image.begin() + MFTCluster * ClusterSize + Number * RecordSize);
    Placed.push_back(Number);
  }
  void WriteCluster(uint64_t Cluster, const std::vector<uint8_t>& Bytes) {
    std::copy(Bytes.begin(), Bytes.end(), Image.begin() + Cluster * ClusterSize);
  }
  uint64_t MFTClusters() const {
    // Rounded up: for example, 16 records of 1024 bytes in 4096-byte clusters take 4 clusters.
    return (MFTRecords * RecordSize + ClusterSize - 1) / ClusterSize;
  }
  uint64_t BitmapCluster() const { return MFTCluster + MFTClusters(); }
  // One bit per cluster, rounded up to bytes and then to clusters: 1000 clusters need 125 bytes,
  // which is one cluster.
  uint64_t BitmapClusters() const { return ((Clusters + 7) / 8 + ClusterSize - 1) / ClusterSize; }

  std::vector<uint8_t> Build(int8_t ClustersPerRecordByte = 0) {
    auto has = [&](uint64_t n) { return std::find(Placed.begin(), Placed.end(), n) != Placed.end(); };
    // Placed gets 0 and 6 through SetRecord, so a second Build keeps the records made by the
    // first.
    if (!has(0)) {
      RecordBuilder r(RecordSize, 1, 0);
      r.StandardInformation(1, 2, 3, 4, 6);
      r.FileName(5, u"$MFT", 3);
      r.NonResident(0x80, {{static_cast<int64_t>(MFTCluster), static_cast<int64_t>(MFTClusters())}}, 0,
                    MFTClusters() * ClusterSize, MFTRecords * RecordSize);
      SetRecord(0, r.Finish());
    }
    if (!has(6)) {
      RecordBuilder r(RecordSize, 1, 6);
      r.StandardInformation(1, 2, 3, 4, 6);
      r.FileName(5, u"$Bitmap", 3);
      r.NonResident(0x80, {{static_cast<int64_t>(BitmapCluster()), static_cast<int64_t>(BitmapClusters())}},
                    0, BitmapClusters() * ClusterSize, (Clusters + 7) / 8);
      SetRecord(6, r.Finish());
    }
    // Boot sector.
    std::vector<uint8_t> b(512, 0);
    b[0] = 0xEB; b[1] = 0x52; b[2] = 0x90;
    std::memcpy(b.data() + 3, "NTFS    ", 8);
    Put16(b, 0x0B, 512);
    // ClusterSize / 512 must fit in one byte.
    b[0x0D] = static_cast<uint8_t>(ClusterSize / 512);
    b[0x15] = 0xF8;
    Put16(b, 0x18, 63);
    Put16(b, 0x1A, 255);
    Put64(b, 0x28, Clusters * (ClusterSize / 512) - 1);
    Put64(b, 0x30, MFTCluster);
    // The mirror's cluster is set to the one after the MFT's first cluster; nothing is written
    // there.
    Put64(b, 0x38, MFTCluster + 1);
    int8_t cpr = ClustersPerRecordByte;
    if (cpr == 0) {
      // Records at least a cluster long store clusters per record. Smaller ones store minus log2
      // of the size: 1024 bytes gives -10.
      if (RecordSize >= ClusterSize) cpr = static_cast<int8_t>(RecordSize / ClusterSize);
      else { int n = 0; while ((1u << n) < RecordSize) ++n; cpr = static_cast<int8_t>(-n); }
    }
    b[0x40] = static_cast<uint8_t>(cpr);
    // 0xF4 is -12 in the same negative encoding, giving index blocks of 4096 bytes.
    b[0x44] = static_cast<uint8_t>(ClusterSize >= 4096 ? 1 : 0xF4);
    Put64(b, 0x48, 0x1234567887654321ull);
    b[510] = 0x55; b[511] = 0xAA;
    std::copy(b.begin(), b.end(), Image.begin());
    // $Bitmap: the boot cluster, the MFT and the bitmap itself in use, plus UsedClusters.
    std::vector<uint8_t> bits(BitmapClusters() * ClusterSize, 0);
    // Bit c % 8 of byte c / 8, counting from the lowest bit.
    auto mark = [&](uint64_t c) { bits[c / 8] |= 1 << (c % 8); };
    mark(0);
    for (uint64_t c = 0; c < MFTClusters(); ++c) mark(MFTCluster + c);
    for (uint64_t c = 0; c < BitmapClusters(); ++c) mark(BitmapCluster() + c);
    for (uint64_t c : UsedClusters) mark(c);
    std::copy(bits.begin(), bits.end(), Image.begin() + BitmapCluster() * ClusterSize);
    // A copy is returned, so the builder can go on placing records and build again.
    return Image;
  }

  uint32_t ClusterSize, RecordSize;
  uint64_t Clusters, MFTCluster, MFTRecords;
  std::vector<uint8_t> Image;
  std::vector<uint64_t> Placed;
  std::vector<uint64_t> UsedClusters;
};

}  // namespace ntfstest
