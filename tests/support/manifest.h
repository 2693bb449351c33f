// Fixture manifests: one file a line, tab-separated columns; blank lines and "#" comments skipped.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Every data line of the manifest at Path, split at tabs.
inline std::vector<std::vector<std::string>> ReadManifestRows(const std::string& Path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(Path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    rows.push_back(std::move(f));
  }
  return rows;
}
