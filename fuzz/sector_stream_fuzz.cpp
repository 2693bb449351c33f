// TSectorStream over a raw reader whose volume marks sectors in use by the input's own bits:
// seeks and reads of every kind, including negative and far positions, with sectors in use
// passed over or read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/drives.h"
#include "volume/generic.h"
#include "volume/sectorstream.h"

namespace {

class TFuzzFS : public TCDFS {
public:
  bool IsSectorFree(int64_t Sector) override {
    if (Sector < 0 || Used.empty()) return true;
    uint64_t bit = uint64_t(Sector) % (Used.size() * 8);
    return !((Used[bit / 8] >> (bit % 8)) & 1);
  }
  std::vector<uint8_t> Used;
};

struct TReader {
  const uint8_t* P;
  size_t N;
  template <class T>
  T Take() {
    T v{};
    size_t n = N < sizeof(T) ? N : sizeof(T);
    std::memcpy(&v, P, n);
    P += n;
    N -= n;
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TFuzzFS* fs = [] {
    UseMappedDrivesOnly();
    std::vector<uint8_t> volume(200 * 512);
    for (size_t i = 0; i < volume.size(); ++i) volume[i] = static_cast<uint8_t>(i * 31 + i / 512);
    MapDriveMemory("S", volume);
    auto* f = new TFuzzFS;
    f->Disk->Open("S");
    return f;
  }();
  TReader in{Data, Size};
  fs->Used.assign(in.P, in.P + (in.N < 16 ? in.N : 16));
  in.Take<uint64_t>();
  in.Take<uint64_t>();

  TSectorStream s;
  s.FileSystem = fs;
  s.StartSector = in.Take<int16_t>();
  s.SetSize(in.Take<int32_t>());
  std::vector<uint8_t> buf(70000);
  while (in.N > 0) {
    uint8_t op = in.Take<uint8_t>();
    switch (op % 4) {
      case 0: s.Seek(in.Take<int32_t>(), op / 4 % 4); break;
      case 1: s.Read(buf.data(), in.Take<uint16_t>() % buf.size()); break;
      case 2:
        s.StartSector = in.Take<int16_t>();
        s.SkipUsed = (op & 0x40) == 0;
        break;
      case 3: s.SetSize(in.Take<int32_t>()); break;
    }
    if (s.Position() > s.Size()) s.Read(buf.data(), 1);
  }
  return 0;
}
