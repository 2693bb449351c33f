// The LZNT1 decoder: chunks stored and compressed, back references whose split moves with the
// position in the block, the zeros a short chunk and the end of the data leave, hostile chunks
// (a table of them), and the compression units ntfs-3g wrote into the compressed fixture volume.
#include "volume/lznt1.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/manifest.h"
#include "support/md5.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }
Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes out;
  for (const Bytes& p : Parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Zeros(size_t N) { return Bytes(N, 0); }

// A token of compressed data: a literal byte, or a back reference.
struct TToken {
  int Literal = -1;
  unsigned Distance = 0, Length = 0;
};
TToken L(char C) { return {static_cast<unsigned char>(C), 0, 0}; }
TToken Ref(unsigned Distance, unsigned Length) { return {-1, Distance, Length}; }

// A compressed chunk of Tokens (a reference encoded for the place in the block it stands at),
// with its header; Extra bytes are put after the tokens.
Bytes Chunk(const std::vector<TToken>& Tokens, const Bytes& Extra = {}) {
  Bytes data;
  size_t pos = 0;
  for (size_t i = 0; i < Tokens.size(); i += 8) {
    const size_t flagAt = data.size();
    data.push_back(0);
    for (size_t t = i; t < Tokens.size() && t < i + 8; ++t) {
      const TToken& k = Tokens[t];
      if (k.Literal >= 0) {
        data.push_back(static_cast<uint8_t>(k.Literal));
        ++pos;
        continue;
      }
      data[flagAt] |= static_cast<uint8_t>(1u << (t - i));
      unsigned bits = 4;  // distance bits: at least 4, as many as the position needs
      while (pos > (size_t{1} << bits)) ++bits;
      const unsigned v = ((k.Distance - 1) << (16 - bits)) | (k.Length - 3);
      data.push_back(static_cast<uint8_t>(v));
      data.push_back(static_cast<uint8_t>(v >> 8));
      pos += k.Length;
    }
  }
  data.insert(data.end(), Extra.begin(), Extra.end());
  const uint16_t header = static_cast<uint16_t>(0xB000 | (data.size() - 1));
  return Cat({{static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8)}, data});
}

// A chunk stored as it is.
Bytes Stored(const Bytes& Data) {
  const uint16_t header = static_cast<uint16_t>(0x3000 | (Data.size() - 1));
  return Cat({{static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8)}, Data});
}

struct TCase {
  const char* What;
  Bytes In;
  size_t OutLength;
  bool Whole;
  Bytes Expected;  // the start of the output; the rest is zeros
};

void Check(const TCase& C) {
  SCOPED_TRACE(C.What);
  Bytes out(C.OutLength, 0xCC);
  EXPECT_EQ(Lznt1Decompress(C.In.data(), C.In.size(), out.data(), out.size()), C.Whole);
  Bytes expected = C.Expected;
  expected.resize(C.OutLength, 0);
  EXPECT_EQ(out, expected);
}

}  // namespace

TEST(Lznt1, DecodesStoredAndCompressedChunks) {
  const Bytes block = [] {
    Bytes b(4096);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
  }();
  const TCase cases[] = {
      {"nothing: zeros", {}, 8192, true, {}},
      {"a header of 0 ends the data", Cat({{0, 0}, Stored(Text("late"))}), 8192, true, {}},
      {"literals", Chunk({L('a'), L('b'), L('c')}), 8192, true, Text("abc")},
      // Worked out by hand: flags 04 (third token a reference), then distance 2 and length 10
      // (0x1007) at the block's third byte.
      {"a reference repeats what it overlaps", {0x04, 0xB0, 0x04, 'a', 'b', 0x07, 0x10}, 4096, true,
       Text("abababababab")},
      {"a stored block", Stored(block), 4096, true, block},
      {"a short stored chunk leaves zeros to its block's end, the next chunk starts the next block",
       Cat({Stored(Text("one")), Chunk({L('t'), L('w'), L('o')})}), 8192, true,
       Cat({Text("one"), Zeros(4093), Text("two")})},
      {"past 16 bytes the distance takes five bits",
       Chunk({L('0'), L('1'), L('2'), L('3'), L('4'), L('5'), L('6'), L('7'), L('8'), L('9'), L('a'), L('b'),
              L('c'), L('d'), L('e'), L('f'), L('g'), L('h'), Ref(18, 4), Ref(17, 5)}),
       4096, true, Text("0123456789abcdefgh012356789")},
      {"the output ends within a block: the block is cut, no damage", Stored(block), 100, true,
       Bytes(block.begin(), block.begin() + 100)},
      {"more chunks than the output holds", Cat({Stored(block), Stored(block)}), 4096, true, block},
      {"a last single byte is no chunk", Cat({Chunk({L('x')}), {0x07}}), 4096, true, Text("x")},
  };
  for (const TCase& c : cases) Check(c);
}

// Hostile chunks never make the decoder read or write past its buffers (run under the address
// sanitizer too); a chunk that breaks the format keeps what it decoded up to there, and the
// chunks after it are still decoded where its length tells where they start.
TEST(Lznt1, HostileChunks) {
  const Bytes good = Chunk({L('o'), L('k')});
  const TCase cases[] = {
      {"a reference at the block's start", Chunk({Ref(1, 3)}), 4096, false, {}},
      {"a reference before the block", Chunk({L('a'), L('b'), Ref(3, 3)}), 4096, false, Text("ab")},
      {"a reference past the block's 4 KiB", Chunk({L('a'), Ref(1, 4096)}), 4096, false, Text("a")},
      // Flags 04: the third token is a reference, of which one byte is there.
      {"a reference cut off at the chunk's end", {0x03, 0xB0, 0x04, 'a', 'b', 0x10}, 4096, false, Text("ab")},
      {"a chunk longer than the data", Cat({Stored(Text("kept")), Bytes{0xFF, 0xBF, 'x', 'y'}}), 8192, false,
       Text("kept")},
      {"a damaged chunk, then a good one", Cat({Chunk({Ref(1, 3)}), good}), 8192, false,
       Cat({Zeros(4096), Text("ok")})},
      {"tokens after a full block", Chunk({L('a'), Ref(1, 4095), L('z')}), 8192, false, Bytes(4096, 'a')},
  };
  for (const TCase& c : cases) Check(c);
}

// A row of which only a first part was read: the blocks of the chunks it holds whole are decoded,
// and Decoded says how far; a chunk cut off by the end of what was read is no damage, one that
// breaks the format is. A row that ends inside what was read (its header of 0, or the output
// full) is whole.
TEST(Lznt1, ARowCutOff) {
  const Bytes two = Cat({Stored(Bytes(4096, 'a')), Chunk({L('b'), Ref(1, 100)})});
  struct TCut {
    const char* What;
    Bytes In;
    size_t OutLength;
    bool Whole;
    size_t Decoded;
    Bytes Expected;
  };
  const TCut cases[] = {
      {"cut inside the second chunk", Bytes(two.begin(), two.end() - 3), 16384, true, 4096, Bytes(4096, 'a')},
      {"cut inside the first chunk", Bytes(two.begin(), two.begin() + 100), 16384, true, 0, {}},
      {"cut between two chunks", Bytes(two.begin(), two.begin() + 4098), 16384, true, 4096, Bytes(4096, 'a')},
      {"ended by its header of 0", Cat({two, Zeros(2)}), 16384, true, 16384, Cat({Bytes(4096, 'a'), Bytes(101, 'b')})},
      {"the output full", two, 4096, true, 4096, Bytes(4096, 'a')},
      // The second chunk claims 7 bytes and has 3.
      {"a damaged chunk before the cut", Cat({Chunk({Ref(1, 3)}), Bytes{0x06, 0x30, 'c', 'u', 't'}}), 16384, false,
       4096, {}},
  };
  for (const TCut& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes out(c.OutLength, 0xCC);
    size_t decoded = 12345;
    EXPECT_EQ(Lznt1DecompressCut(c.In.data(), c.In.size(), out.data(), out.size(), decoded), c.Whole);
    EXPECT_EQ(decoded, c.Decoded);
    Bytes expected = c.Expected;
    expected.resize(c.OutLength, 0);
    EXPECT_EQ(out, expected);
  }
}

// Random bytes, and chunks of three bytes each that claim a whole block: every output byte is
// written once, whatever the input.
TEST(Lznt1, ArbitraryBytesStayInsideTheBuffers) {
  std::mt19937 random(52);
  Bytes in(1 << 20), out(65536);
  for (int round = 0; round < 20; ++round) {
    for (uint8_t& b : in) b = static_cast<uint8_t>(random());
    // Headers that claim short compressed chunks make many of them.
    if (round % 2)
      for (size_t i = 0; i + 3 <= in.size(); i += 3) in[i + 1] = 0xB0, in[i] = 0x00;
    Lznt1Decompress(in.data(), in.size(), out.data(), out.size());
    Lznt1Decompress(in.data(), round, out.data(), static_cast<size_t>(round) * 100);
  }
  EXPECT_TRUE(Lznt1Decompress(nullptr, 0, out.data(), out.size()));
  EXPECT_EQ(out, Zeros(out.size()));
}

// The compressed files of the fixture volume, unit by unit straight from their clusters: a unit
// with holes holds LZNT1 chunks in the clusters before them, one without is stored whole, one
// of holes only is zeros. Their bytes are those the manifest gives (which The Sleuth Kit's
// icat gave when the volume was made).
TEST(Lznt1, UnitsNtfs3gWrote) {
  const std::vector<unsigned char> image = FixtureBytes("compressed/ntfs-compressed.img");
  ASSERT_FALSE(image.empty());
  constexpr size_t Cluster = 4096, Per = 16;
  int checked = 0, stored = 0, compressed = 0;
  for (const auto& row : ReadManifestRows(FixturePath("compressed/ntfs-compressed.manifest.txt"))) {
    if (row.size() < 8 || row[6].rfind("compressed", 0) != 0 || row[6].find("initialised") != std::string::npos)
      continue;
    SCOPED_TRACE(row[1]);
    // The places of the file's clusters, -1 for a hole.
    std::vector<int64_t> places;
    std::stringstream runs(row[7]);
    std::string run;
    while (std::getline(runs, run, ';')) {
      const size_t plus = run.find('+');
      const int64_t count = std::stoll(run.substr(plus + 1));
      const bool hole = run.compare(0, plus, "sparse") == 0;
      const int64_t start = hole ? -1 : std::stoll(run.substr(0, plus));
      for (int64_t i = 0; i < count; ++i) places.push_back(hole ? -1 : start + i);
    }
    ASSERT_EQ(places.size() % Per, 0u);
    Bytes file, packed, unit(Per * Cluster);
    for (size_t u = 0; u < places.size(); u += Per) {
      size_t onDisk = 0;
      while (onDisk < Per && places[u + onDisk] >= 0) ++onDisk;
      packed.clear();
      for (size_t i = 0; i < onDisk; ++i) {
        const auto at = image.begin() + static_cast<ptrdiff_t>(places[u + i] * Cluster);
        packed.insert(packed.end(), at, at + Cluster);
      }
      if (onDisk == Per) {
        unit = packed;
        ++stored;
      } else {
        EXPECT_TRUE(Lznt1Decompress(packed.data(), packed.size(), unit.data(), unit.size()));
        compressed += onDisk > 0;
      }
      file.insert(file.end(), unit.begin(), unit.end());
    }
    file.resize(std::stoull(row[2]));
    EXPECT_EQ(Md5Hex(file), row[3]);
    ++checked;
  }
  EXPECT_EQ(checked, 6);
  EXPECT_GT(stored, 0);        // the random stretches of mixed.bin
  EXPECT_GT(compressed, 60);   // big.txt alone has 65 units
}
