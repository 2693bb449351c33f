// Fixture images for tests: tests/fixtures/<name>.gz is unpacked once into the build tree.
#pragma once

#include <string>
#include <vector>

// Path of the unpacked fixture (for example "fat16.img" from tests/fixtures/fat16.img.gz, or a
// file stored uncompressed under tests/fixtures); empty when it does not exist.
std::string FixturePath(const std::string& Name);
// The whole fixture in memory (empty when it does not exist).
std::vector<unsigned char> FixtureBytes(const std::string& Name);
// A scratch folder for a test, emptied first.
std::string ScratchDir(const std::string& Name);
