// The program's own pattern matcher: a pattern in our small pattern language is compiled into a
// list of opcodes linked into a graph (a main chain with branches) and searched for from every
// start position in turn by a backtracking evaluator. TSGrep searches a byte stream (the content
// keyword filter), TSGrepStr a string (the file-name filter). Both share the language, the
// compiler and the evaluator in TSGrepBase; they differ only in the source they read, in the
// stream matcher's message pumping and abort flag, and in the string matcher's extra output
// directives S and T.
//
// Positions are 0-based byte offsets into the source; a match from s to p consumed s .. p-1.
// Errors never raise: they go to OnError as "(error) " + message and leave the pattern invalid
// (every search finds nothing) until the next SetPattern.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TStream;
class TSGrepBase;

// One compiled node.
struct TSGrepOpcode {
  char Kind = ' ';       // 'H' 'T' 'L' 'S' '?' '@' '!' '(' ')' '&' '|' 'R' ' ' 'l' 'r' 't'
  bool Negated = false;  // set: negated; anchor: counted from the end
  bool Active = true;    // false once folded away by the compiler
  bool Visited = false;  // scratch mark of the compile passes
  std::string S;         // literal text, set members, or the output directive letter
  int32_t I1 = 0;        // anchor position; repeat minimum; for a branch tail the owning node
  int32_t I2 = 0;        // repeat maximum
  int32_t Index = 0;     // own position in the opcode list
  int32_t Next = -1;
  int32_t Prev = -1;
  int32_t Left = -1;
  int32_t Right = -1;
};
using TSGrepStrOpcode = TSGrepOpcode;

// Receives output directives and error texts.
using TSGrepNotify = std::function<void(TSGrepBase* Sender, const std::string& Text)>;

// The shared pattern language, compiler and evaluator.
class TSGrepBase {
public:
  TSGrepBase();
  virtual ~TSGrepBase();
  TSGrepBase(const TSGrepBase&) = delete;
  TSGrepBase& operator=(const TSGrepBase&) = delete;

  // Drops the pattern, the compiled graph and the source (the callbacks stay).
  virtual void Clear();
  // Replaces the pattern; it is compiled on first use.
  void SetPattern(const std::string& NewPattern);
  // Continues the search one position after the end of the last match; start or -1.
  int64_t MatchNext();
  // Appends one line per opcode of the compiled graph.
  void Dump_OpList(std::vector<std::string>& Lines) const;

  std::string Pattern;
  bool Compiled = false;
  bool Valid = false;
  int32_t ParsePos = 0;       // 1-based position of the parser in Pattern
  int32_t PatternLength = 0;
  std::vector<TSGrepOpcode> Opcodes;
  int64_t MatchStart = 0;     // start of the attempt (of the match, after success)
  int64_t MatchPos = 0;       // current position (end of the match, after success)
  int64_t Limit = 0;          // number of source bytes that may be read
  bool Matched = false;
  std::array<uint64_t, 4> SetCache{};  // the 256-bit set of the last set node evaluated
  int32_t SetCacheOwner = -1;
  TSGrepNotify OnOutput;
  TSGrepNotify OnError;
  // Work bound of one start position (nodes evaluated); an attempt that reaches it fails there.
  int64_t MaxSteps = int64_t(1) << 22;

protected:
  // Parses and compiles Pattern into Opcodes (errors leave Valid false).
  void Compile();
  // Searches from MatchStart on; the match's start or -1.
  int64_t Search();
  // Resets the position fields for a new source of Length bytes.
  void ResetSource(int64_t Length);

  // The source as the evaluator sees it: a window [WinStart, WinEnd) of bytes at Win. Refill
  // moves the window so that it holds Pos; false when that byte cannot be read.
  const uint8_t* Win = nullptr;
  int64_t WinStart = 0;
  int64_t WinEnd = 0;
  virtual bool Refill(int64_t Pos) = 0;
  // Called now and then during a search (the stream matcher pumps the message queue here).
  virtual void Pump() {}
  // A flag that ends a running search when set; null when the matcher has none.
  const bool* AbortFlag = nullptr;
  // Output directives beyond A and B; false for an unknown letter.
  virtual bool OutputText(char Letter, std::string& Text) { return false; }

private:
  void Error(const std::string& Message);
  // Parser.
  void Parse_Begin();
  void Parse_Opcode();
  int32_t AddOp(char Kind, const std::string& S = {}, int32_t I1 = 0, int32_t I2 = 0,
                bool Negated = false);
  std::string Parse_Quote(char Opener, char Closer, bool AllowNegation, bool Ranges,
                          bool& Negated);
  std::string Parse_SpecialSpan(bool& Negated, bool& Run);
  void Parse_Repeat(int32_t& Minimum, int32_t& Maximum);
  int64_t Parse_Number(int Base, bool AllowSign, uint8_t* Low = nullptr);
  char Parse_Slash();
  void SkipBlanks();
  bool AtEnd() const { return ParsePos < 1 || ParsePos > PatternLength; }
  char Cur() const { return AtEnd() ? '\0' : Pattern[ParsePos - 1]; }
  // Compiler passes.
  void LinkOps();
  void Sort_SubExpr();
  void Sort_Branches();
  void Sort_Repeat();
  int32_t NewBranch(char HeadKind, int32_t Owner, int32_t First, int32_t Last);
  bool CheckGraph(const char* Pass);
  void BuildSets();
  // Evaluator.
  void Eval_List(int32_t N);
  void Eval_Output(const TSGrepOpcode& Op);
  bool ByteAt(int64_t Pos, uint8_t& B) {
    if (Pos >= WinStart && Pos < WinEnd) { B = Win[Pos - WinStart]; return true; }
    if (!Refill(Pos) || Pos < WinStart || Pos >= WinEnd) return false;
    B = Win[Pos - WinStart];
    return true;
  }
  bool Step();
  bool Poll();
  int64_t FirstCandidate(int64_t From);

  std::vector<std::array<uint64_t, 4>> Sets;  // each set node's members, built once per compile
  int32_t FirstOp = -1;       // first node of the main chain when a start can be ruled out by it
  int64_t Steps = 0;          // nodes evaluated in this attempt
  int64_t PollCountdown = 0;  // work left before the next pump and abort check
  int32_t Depth = 0;          // nesting of the evaluator
  bool Stopped = false;       // the attempt was cut (error, abort, step or depth bound)
  bool AbortRequested = false;
};

// Searches a byte stream (not owned), reading it through a block cache (which moves the stream's
// position). Pumps the message queue (throttled) while it searches and stops when Aborted is set.
class TSGrep : public TSGrepBase {
public:
  TSGrep();
  ~TSGrep() override;

  void Clear() override;
  std::string GetPattern() const { return Pattern; }
  // Source := Source; Limit := Limit, or the stream size when that is smaller.
  void Set_Source(TStream& NewSource, int64_t NewLimit);
  // Sets the source, compiles when needed and searches from position 0; start or -1.
  int64_t MatchFirst(TStream& NewSource, int64_t NewLimit);
  // Sets pattern and source, compiles and searches; true when found.
  bool Execute(const std::string& NewPattern, TStream& NewSource, int64_t NewLimit);

  TStream* Source = nullptr;
  // Set from outside (the Stop button, through the driver registry) to end a running search.
  bool Aborted = false;

protected:
  bool Refill(int64_t Pos) override;
  void Pump() override;

private:
  std::vector<uint8_t> Cache;
};

// Searches a string; no message pumping, no abort flag; output directives S and T as well.
class TSGrepStr : public TSGrepBase {
public:
  void Clear() override;
  // Source := Text; the limit is its length.
  void SetSource(const std::string& Text);
  int64_t MatchFirst(const std::string& Text);
  bool Execute(const std::string& NewPattern, const std::string& Text);

  std::string Source;

protected:
  bool Refill(int64_t Pos) override;
  bool OutputText(char Letter, std::string& Text) override;
};
