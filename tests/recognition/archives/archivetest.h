// Helpers of the archive and mail driver tests: their samples, the member lists the writers'
// own listers printed beside them, and the columns of content rows.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "../samples.h"

inline std::vector<uint8_t> ArchiveSample(const std::string& Name) {
  std::vector<unsigned char> b = FixtureBytes("archives/" + Name);
  EXPECT_FALSE(b.empty()) << "missing sample " << Name;
  return {b.begin(), b.end()};
}

// The lines of archives/<Archive>.list.
inline std::vector<std::string> MemberList(const std::string& Archive) {
  std::vector<unsigned char> b = FixtureBytes("archives/" + Archive + ".list");
  std::vector<std::string> out;
  std::string line;
  for (unsigned char c : b) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// The tab-separated columns of a content row, empty ones kept.
inline std::vector<std::string> Columns(const std::string& Row) {
  std::vector<std::string> out(1);
  for (char c : Row) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// Column I of every row.
inline std::vector<std::string> Column(const std::vector<std::string>& Rows, size_t I) {
  std::vector<std::string> out;
  for (const std::string& r : Rows) {
    const std::vector<std::string> c = Columns(r);
    out.push_back(I < c.size() ? c[I] : std::string("<missing>"));
  }
  return out;
}
