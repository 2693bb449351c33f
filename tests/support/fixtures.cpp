/*
 * Resolves fixture names to files: a plain file in the fixtures folder wins; otherwise its .gz
 * copy is unpacked into the output folder and reused while it is no older than the archive.
 * FixtureBytes loads whatever FixturePath resolves in one read, and ScratchDir gives a test an
 * emptied folder under the same output tree.
 */
#include "fixtures.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

std::string FixturePath(const std::string& Name) {
  fs::path plain = fs::path(SDX_FIXTURES_DIR) / Name;
  if (fs::exists(plain)) return plain.string();
  fs::path packed = fs::path(SDX_FIXTURES_DIR) / (Name + ".gz");
  if (!fs::exists(packed)) return {};
  fs::path out = fs::path(SDX_FIXTURES_OUT) / Name;
  if (fs::exists(out) && fs::last_write_time(out) >= fs::last_write_time(packed)) return out.string();
  fs::create_directories(out.parent_path());
  // Unpack to a temporary name first: several test programs may ask at once.
  fs::path tmp = out;
  tmp += ".tmp" + std::to_string(::getpid());
  gzFile in = gzopen(packed.c_str(), "rb");
  if (!in) return {};
  std::ofstream o(tmp, std::ios::binary);
  char buf[1 << 16];
  int n;
  while ((n = gzread(in, buf, sizeof buf)) > 0) o.write(buf, n);
  gzclose(in);
  o.close();
  // Moving the finished file into place means a reader never sees a half-written fixture under the
  // final name.
  fs::rename(tmp, out);
  return out.string();
}

std::vector<unsigned char> FixtureBytes(const std::string& Name) {
  std::string p = FixturePath(Name);
  if (p.empty()) return {};
  // In one read: byte by byte takes seconds for a large fixture in a sanitized build.
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  const std::streamsize size = in.tellg();
  // An unopenable file also lands here, since tellg then gives -1.
  if (size <= 0) return {};
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (in.gcount() != size) return {};
  return bytes;
}

std::string ScratchDir(const std::string& Name) {
  fs::path p = fs::path(SDX_FIXTURES_OUT) / "scratch" / Name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}
