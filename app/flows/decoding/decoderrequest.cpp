#include "app/flows/decoding/decoderrequest.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

std::string DecoderRequestLine(int64_t MemoryBytes, const std::string& Path,
                               const std::vector<std::string>& Arguments) {
  std::string line = std::to_string(MemoryBytes) + " " + Path;
  for (const std::string& argument : Arguments) line += " " + argument;
  return line + "\n";
}

namespace {

// The line on standard input up to its end, without it; false when none comes whole. It is read
// in blocks, not a byte at a time: nothing follows it (the preview closes its end of the pipe once
// it is written), and standard input is another file afterwards.
bool ReadRequestLine(std::string& Line) {
  Line.clear();
  char block[512];
  for (;;) {
    const ssize_t n = ::read(0, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    const auto* end = static_cast<const char*>(std::memchr(block, '\n', static_cast<size_t>(n)));
    const size_t part = end ? static_cast<size_t>(end - block) : static_cast<size_t>(n);
    if (Line.size() + part > MaxDecoderRequest) return false;
    Line.append(block, part);
    if (end) return true;
  }
}

// The words of Line, split at blanks.
std::vector<std::string> Words(const std::string& Line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < Line.size()) {
    while (i < Line.size() && Line[i] == ' ') ++i;
    const size_t end = Line.find(' ', i);
    if (i < Line.size()) words.push_back(Line.substr(i, end == std::string::npos ? end : end - i));
    i = end == std::string::npos ? Line.size() : end;
  }
  return words;
}

}  // namespace

bool TakeDecoderRequest(std::vector<std::string>& Arguments, std::string& Why) {
  Arguments.clear();
  std::string line;
  if (!ReadRequestLine(line)) {
    Why = "no request came";
    return false;
  }
  std::vector<std::string> words = Words(line);
  int64_t memory = 0;
  if (words.size() < 3 ||
      std::from_chars(words[0].data(), words[0].data() + words[0].size(), memory).ec != std::errc() ||
      memory <= 0) {
    Why = "the request cannot be read";
    return false;
  }
  // Only ever lowered: a program started without a limit (under AddressSanitizer) keeps none.
  rlimit space{};
  if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(memory) < space.rlim_cur) {
    space.rlim_cur = space.rlim_max = static_cast<rlim_t>(memory);
    ::setrlimit(RLIMIT_AS, &space);
  }
  const int input = ::open(words[1].c_str(), O_RDONLY | O_CLOEXEC);
  if (input < 0 || ::dup2(input, 0) < 0) {
    Why = "the file to decode cannot be opened";
    if (input >= 0) ::close(input);
    return false;
  }
  ::close(input);
  Arguments.assign(words.begin() + 2, words.end());
  return true;
}
