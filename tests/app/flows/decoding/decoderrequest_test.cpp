// The request a decoder program on standby reads: one line on standard input, however the pipe
// hands it over, never longer than its bound; its file takes the place of standard input.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/flows/decoding/decoderrequest.h"

namespace {

// Standard input is a pipe fed with Parts, one write each, and closed; TakeDecoderRequest reads
// it, and standard input is put back afterwards.
struct TTaken {
  bool Ok = false;
  std::vector<std::string> Arguments;
  std::string Why;
  std::string Input;  // what standard input holds afterwards
};

TTaken Take(const std::vector<std::string>& Parts) {
  TTaken taken;
  int pipe[2];
  if (::pipe(pipe) != 0) return taken;
  for (const std::string& part : Parts)
    if (::write(pipe[1], part.data(), part.size()) != static_cast<ssize_t>(part.size())) return taken;
  ::close(pipe[1]);
  const int saved = ::dup(0);
  ::dup2(pipe[0], 0);
  ::close(pipe[0]);
  taken.Ok = TakeDecoderRequest(taken.Arguments, taken.Why);
  char block[64];
  for (ssize_t n; (n = ::read(0, block, sizeof block)) > 0;) taken.Input.append(block, n);
  ::dup2(saved, 0);
  ::close(saved);
  return taken;
}

class DecoderRequest : public ::testing::Test {
protected:
  void SetUp() override {
    File = ::memfd_create("request-test", MFD_CLOEXEC);
    ASSERT_GE(File, 0);
    ASSERT_EQ(::write(File, "bytes", 5), 5);
    Path = "/proc/self/fd/" + std::to_string(File);
  }
  void TearDown() override { ::close(File); }
  int File = -1;
  std::string Path;
};

TEST_F(DecoderRequest, TheLineIsTakenWholeHoweverThePipeHandsItOver) {
  const std::string line = DecoderRequestLine(int64_t{1} << 40, Path, {"XLS", "2"});
  for (const auto& parts : std::vector<std::vector<std::string>>{
           {line},
           {line.substr(0, 5), line.substr(5, 9), line.substr(14)},
           {line + "left over after the line\n"},
       }) {
    const TTaken taken = Take(parts);
    EXPECT_TRUE(taken.Ok) << taken.Why;
    EXPECT_EQ(taken.Arguments, (std::vector<std::string>{"XLS", "2"}));
    // Standard input is the request's file now.
    EXPECT_EQ(taken.Input, "bytes");
  }
}

TEST_F(DecoderRequest, NoLineThatEndsOrFitsIsNoRequest) {
  const std::string words = std::to_string(int64_t{1} << 40) + " " + Path + " XLS ";
  const std::string fits = words + std::string(MaxDecoderRequest - words.size(), 'A');
  const std::string over = fits + "A";
  struct TCase {
    std::vector<std::string> Parts;
    bool Ok;
    const char* Why;
  } cases[] = {
      {{fits + "\n"}, true, ""},
      {{over + "\n"}, false, "no request came"},
      {{fits.substr(0, 700), fits.substr(700) + "A\n"}, false, "no request came"},
      {{words}, false, "no request came"},
      {{}, false, "no request came"},
      {{"0 " + Path + " XLS\n"}, false, "the request cannot be read"},
      {{"4096 /nowhere/at/all XLS\n"}, false, "the file to decode cannot be opened"},
  };
  for (const TCase& c : cases) {
    const TTaken taken = Take(c.Parts);
    EXPECT_EQ(taken.Ok, c.Ok) << c.Parts.size();
    EXPECT_EQ(taken.Why, c.Why);
  }
}

}  // namespace
