// The stream family: memory, borrowed bytes and files.
#include "volume/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "support/fixtures.h"

namespace {

// Byte i holds i * 7 + 1 cut to 8 bits (byte 9 is 64), so a read from the wrong place shows up in
// the values it returns.
std::vector<uint8_t> Bytes(size_t N) {
  std::vector<uint8_t> v(N);
  for (size_t i = 0; i < N; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

// The behaviour every read-only stream shares, over 100 bytes.
void CheckReads(TStream& S) {
  ASSERT_EQ(S.Size(), 100);
  uint8_t buf[200];
  S.Seek(0, soBeginning);
  EXPECT_EQ(S.Read(buf, 10), 10);
  EXPECT_EQ(buf[9], static_cast<uint8_t>(9 * 7 + 1));
  EXPECT_EQ(S.Position(), 10);
  EXPECT_EQ(S.Seek(80, soBeginning), 80);
  // From 80, only 20 of the 100 bytes remain, so asking for 50 returns 20 and leaves the position
  // at the end.
  EXPECT_EQ(S.Read(buf, 50), 20);  // a short read returns its count
  EXPECT_EQ(S.Position(), 100);
  EXPECT_EQ(S.Read(buf, 5), 0);    // at the end
  // Seek returns the new position; 100 + 50 gives 150, past the end, and reads there return 0
  // without moving it.
  EXPECT_EQ(S.Seek(50, soCurrent), 150);  // past the end is allowed
  EXPECT_EQ(S.Read(buf, 5), 0);
  EXPECT_EQ(S.Position(), 150);
  EXPECT_EQ(S.Seek(-10, soEnd), 90);
  EXPECT_EQ(S.Seek(5, 7), 90);     // another origin leaves the position
  // A negative target is kept as it stands rather than clamped: Position reports -20 and reads
  // from there return nothing.
  S.Seek(-20, soBeginning);
  EXPECT_EQ(S.Read(buf, 5), 0);    // negative positions read nothing
  EXPECT_EQ(S.Position(), -20);
  EXPECT_EQ(S.ReadAt(-1, buf, 5), 0);
  // A read at 95 asking for 10 gets the 5 bytes before the end.
  EXPECT_EQ(S.ReadAt(95, buf, 10), 5);
  EXPECT_EQ(S.Read(buf, 0), 0);
  EXPECT_EQ(S.Read(buf, -3), 0);
  S.Seek(0, soBeginning);
  // ReadExact is true only when every byte asked for arrives; from position 1 just 99 remain, so
  // asking for 100 fails.
  EXPECT_TRUE(S.ReadExact(buf, 100));
  S.Seek(1, soBeginning);
  EXPECT_FALSE(S.ReadExact(buf, 100));
  EXPECT_FALSE(S.ReadExact(buf, -1));
}

}  // namespace

TEST(Streams, MemoryStream) {
  TMemoryStream m(Bytes(100));
  CheckReads(m);
  // Writing past the end grows the stream, with zeros in the gap.
  m.Seek(110, soBeginning);
  uint8_t b[2] = {1, 2};
  EXPECT_EQ(m.Write(b, 2), 2);
  EXPECT_EQ(m.Size(), 112);
  // Position 110 was past the old size of 100, so bytes 100 to 109 are the zero gap and the two
  // written bytes end at 112.
  EXPECT_EQ(m.Memory()[105], 0);
  m.Seek(-1, soBeginning);
  // A write at a negative position writes nothing.
  EXPECT_EQ(m.Write(b, 2), 0);
  m.SetSize(50);
  EXPECT_EQ(m.Size(), 50);
  // A negative size is clamped to 0.
  m.SetSize(-5);
  EXPECT_EQ(m.Size(), 0);
  m.Clear();
  EXPECT_EQ(m.Position(), 0);
}

TEST(Streams, BytesStreamIsReadOnly) {
  auto data = Bytes(100);
  // The stream reads data's bytes in place, so data must outlive s.
  TBytesStream s(data.data(), 100);
  CheckReads(s);
  EXPECT_THROW(s.Write(data.data(), 1), EStreamError);
  EXPECT_THROW(s.SetSize(5), EStreamError);
  // A negative length gives an empty stream.
  TBytesStream negative(data.data(), -4);
  EXPECT_EQ(negative.Size(), 0);
}

TEST(Streams, FileStream) {
  std::string dir = ScratchDir("streams");
  std::string path = dir + "/f.bin";
  auto data = Bytes(100);
  // The temporary ofstream is destroyed at the end of this statement, which flushes the file
  // before OpenRead opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(data.data()), 100);
  TFileStream f;
  EXPECT_FALSE(f.OpenRead(dir + "/missing"));
  ASSERT_TRUE(f.OpenRead(path));
  CheckReads(f);
  EXPECT_THROW(f.Write(data.data(), 1), EStreamError);  // opened for reading
  EXPECT_THROW(f.SetSize(10), EStreamError);
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  uint8_t b[4];
  // A closed stream reads nothing.
  EXPECT_EQ(f.Read(b, 4), 0);

  TFileStream w;
  w.Adopt(::open((dir + "/w.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644), true);
  ASSERT_TRUE(w.IsOpen());
  EXPECT_EQ(w.Write(data.data(), 100), 100);
  // SetSize on a file opened for writing cuts the 100 written bytes down to 60.
  w.SetSize(60);
  EXPECT_EQ(w.Size(), 60);
}

TEST(Streams, CopyFromAndLoadFromStream) {
  TMemoryStream src(Bytes(3000000));
  src.Seek(500, soBeginning);
  TMemoryStream all;
  // Count 0 copies from the source's start whatever its position (500 here), so all 3000000 bytes
  // come over.
  EXPECT_EQ(all.CopyFrom(src, 0), 3000000);  // 0: the whole source from its start
  EXPECT_EQ(all.Bytes(), src.Bytes());
  src.Seek(10, soBeginning);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(src, 20), 20);
  EXPECT_EQ(part.Memory()[0], src.Memory()[10]);
  src.Seek(2999990, soBeginning);
  TMemoryStream tail;
  // From 2999990 only 10 bytes are left, so the copy stops there and returns 10.
  EXPECT_EQ(tail.CopyFrom(src, 100), 10);     // the source ran out
  TMemoryStream loaded;
  // After the tail copy src stands at its end, yet the whole source is loaded and the new stream's
  // position is put back to 0.
  loaded.LoadFromStream(src);
  EXPECT_EQ(loaded.Size(), 3000000);
  EXPECT_EQ(loaded.Position(), 0);
}
