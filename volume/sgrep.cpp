/*
 * Compiles a small pattern language into a graph of opcodes and searches a byte source for the
 * first start position where the pattern matches, backtracking only at alternatives and repeats.
 * The parser turns each pattern item into one or more nodes of a flat list, LinkOps chains them in
 * order, and the Sort passes rewire the chain: groups become sequence nodes, infix '&' and '|'
 * take their two neighbours as branches, and each repeat takes its element and the rest of its
 * chain as its two branches. BuildSets then fills a 256-bit set per set node and may pick a first
 * node that lets Search jump past impossible starts. TSGrepBase holds the parser and evaluator and
 * reads bytes through a window that Refill sets up: TSGrep reads from a TStream through a cache
 * and polls for abort, while TSGrepStr reads from a string. The order of calls is SetPattern, then
 * a source, then Compile, then Search or MatchNext; MatchFirst compiles only the first time it is
 * called.
 */
#include "volume/sgrep.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>

#include "volume/host.h"
#include "volume/stream.h"

namespace {

constexpr int32_t RunMax = 32767;       // longest run of '*' and the upper-case classes
constexpr int32_t MaxDepth = 2000;      // nesting of the evaluator (groups, branches, repeats)
constexpr int64_t PollInterval = 1024;  // units of work between two pumps and abort checks

constexpr int64_t CacheBlock = int64_t(1) << 20;  // bytes read into the stream cache at once
constexpr int64_t CacheBack = int64_t(64) << 10;  // kept before a missed position (backtracking)

// Codes 1..32 (control characters and space) are skipped between pattern items; code 0 is not
// blank, so it is read as a literal.
bool IsBlank(char C) {
  auto U = static_cast<unsigned char>(C);
  return U >= 1 && U <= 32;
}

// For base 8 the digits '8' and '9' fail the test C - '0' < Base; letters count as digits only in
// base 16.
bool IsDigitOf(char C, int Base) {
  if (C >= '0' && C <= '9') return C - '0' < Base;
  if (Base == 16) return (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
  return false;
}

// Only meaningful after IsDigitOf accepted C; any character that is neither a digit nor 'a'..'f'
// falls into the upper-case branch.
int DigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return C - 'A' + 10;
}

bool IsTail(char Kind) { return Kind == 'T' || Kind == 't'; }

// A set is 256 bits in four words: code 65 ('A') is bit 1 of word 1.
void AddMember(std::array<uint64_t, 4>& Set, unsigned char C) { Set[C >> 6] |= uint64_t(1) << (C & 63); }

bool InSet(const std::array<uint64_t, 4>& Set, unsigned char C) {
  return (Set[C >> 6] >> (C & 63)) & 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

TSGrepBase::TSGrepBase() = default;
TSGrepBase::~TSGrepBase() = default;

// Leaves OnError, OnOutput and AbortFlag as they are; emptying Opcodes here is what lets a later
// Parse_Begin put the head at index 0.
void TSGrepBase::Clear() {
  Opcodes.clear();
  Sets.clear();
  FirstOp = -1;
  Compiled = false;
  Valid = false;
  ParsePos = 0;
  PatternLength = 0;
  Pattern.clear();
  MatchStart = 0;
  MatchPos = 0;
  Limit = 0;
  Matched = false;
  SetCache = {};
  SetCacheOwner = -1;
  Win = nullptr;
  WinStart = WinEnd = 0;
}

// The length is capped at the int32 range because ParsePos and PatternLength are 32-bit.
void TSGrepBase::SetPattern(const std::string& NewPattern) {
  Clear();
  Pattern = NewPattern;
  Compiled = false;
  Valid = true;
  ParsePos = 0;
  PatternLength = static_cast<int32_t>(
      std::min<size_t>(Pattern.size(), size_t(std::numeric_limits<int32_t>::max())));
}

// Dropping the window makes the next byte access go through Refill for the new source.
void TSGrepBase::ResetSource(int64_t Length) {
  Limit = Length;
  MatchStart = 0;
  MatchPos = 0;
  Matched = true;
  Win = nullptr;
  WinStart = WinEnd = 0;
}

// Valid false makes Search stop and makes every later Search return -1 until SetPattern is called
// again; Stopped ends the evaluation that is under way.
void TSGrepBase::Error(const std::string& Message) {
  if (OnError) OnError(this, "(error) " + Message);
  Valid = false;
  Matched = false;
  Stopped = true;
}

// ---------------------------------------------------------------------------------------------
// Parser

int32_t TSGrepBase::AddOp(char Kind, const std::string& S, int32_t I1, int32_t I2, bool Negated) {
  // Index is the node's place in Opcodes, and every link (Next, Prev, Left, Right) is such an
  // index.
  TSGrepOpcode Op;
  Op.Kind = Kind;
  Op.S = S;
  Op.I1 = I1;
  Op.I2 = I2;
  Op.Negated = Negated;
  Op.Index = static_cast<int32_t>(Opcodes.size());
  Opcodes.push_back(std::move(Op));
  return Opcodes.back().Index;
}

void TSGrepBase::SkipBlanks() {
  while (!AtEnd() && IsBlank(Cur())) ++ParsePos;
}

// The head must be node 0 because evaluation and every graph walk start there, so calling Compile
// a second time without SetPattern fails at this check. Parsing starts at ParsePos 1, so the
// pattern's first character is never parsed as an item.
void TSGrepBase::Parse_Begin() {
  if (AddOp('H') != 0) {
    Error("Parse_Begin: list head is not tag 0");
    return;
  }
  ParsePos = 1;
  while (!AtEnd() && Valid) Parse_Opcode();
  AddOp('T');
}

// Parses one item per call. A repeating item emits a ' ' node and an 'R' node before its element:
// "%N" gives ' ', R(0,32767), S(digits), while "%n" gives a single S. '{..}' emits only ' ' and R,
// and the next item becomes the element.
void TSGrepBase::Parse_Opcode() {
  SkipBlanks();
  if (AtEnd()) return;
  const char C = Cur();
  bool Repeat = false;
  int32_t Minimum = 1, Maximum = 1;
  char Kind = 'L';
  std::string S;
  int32_t I1 = 0;
  bool Negated = false;

  switch (C) {
    // An output directive: A and B print the match start and the current position, while S and T
    // are resolved by OutputText.
    case '!': {
      ++ParsePos;
      const char D = Cur();
      if (AtEnd() || (D != 'A' && D != 'B' && D != 'S' && D != 'T')) {
        Error("Parse_Opcode: invalid output directive");
        return;
      }
      ++ParsePos;
      Kind = '!';
      S.assign(1, D);
      break;
    }
    case '"':
      S = Parse_Quote('"', '"', false, false, Negated);
      Kind = 'L';
      break;
    // Minimum and Maximum are used only when the class letter was upper case.
    case '%': {
      bool Run = false;
      S = Parse_SpecialSpan(Negated, Run);
      Repeat = Run;
      Minimum = 0;
      Maximum = RunMax;
      Kind = 'S';
      break;
    }
    // '?' matches any one byte; '&' and '|' are infix and get bound to their neighbours by
    // Sort_Branches.
    case '&': case '(': case ')': case '|': case '?':
      ++ParsePos;
      Kind = C;
      break;
    case '*':
      ++ParsePos;
      Repeat = true;
      Minimum = 0;
      Maximum = RunMax;
      Kind = '?';
      break;
    // A position anchor: "@5" matches only at position 5, and "@-1" matches only at Limit.
    case '@': {
      ++ParsePos;
      if (Cur() == '-' && !AtEnd()) {
        Negated = true;
        ++ParsePos;
      }
      I1 = static_cast<int32_t>(Parse_Number(10, false));
      Kind = '@';
      break;
    }
    case '[':
      S = Parse_Quote('[', ']', true, true, Negated);
      Kind = 'S';
      break;
    case '\\':
      S.assign(1, Parse_Slash());
      Kind = 'L';
      break;
    case '{':
      Parse_Repeat(Minimum, Maximum);
      Repeat = true;
      break;
    default:
      ++ParsePos;
      S.assign(1, C);
      Kind = 'L';
      break;
  }
  // On a parse error nothing is added, and Parse_Begin's loop stops because Valid is false.
  if (!Valid) return;
  if (Repeat) {
    AddOp(' ');
    AddOp('R', {}, Minimum, Maximum);
  }
  // I1 is kept only for '@'; for the other kinds the count lives in the 'R' node.
  if (C != '{') AddOp(Kind, S, Kind == '@' ? I1 : 0, 0, Negated);
}

// Blanks inside the quotes are kept and backslash escapes are decoded. With ranges on, "[a-c9]"
// yields "abc9", and a range whose start is above its end adds nothing.
std::string TSGrepBase::Parse_Quote(char Opener, char Closer, bool AllowNegation, bool Ranges,
                                    bool& Negated) {
  std::string Text;
  if (AtEnd() || Cur() != Opener) {
    Error(std::string("Parse_Quote: no open quote (") + Opener + ")");
    return Text;
  }
  ++ParsePos;
  if (AllowNegation && !AtEnd() && Cur() == '-') {
    Negated = true;
    ++ParsePos;
  }
  bool Pending = false;
  unsigned char RangeStart = 0;
  while (!AtEnd() && Cur() != Closer) {
    char Ch;
    if (Cur() == '\\') {
      Ch = Parse_Slash();
      if (!Valid) return Text;
    } else {
      Ch = Cur();
      ++ParsePos;
    }
    const auto U = static_cast<unsigned char>(Ch);
    if (!Ranges) {
      Text += Ch;
    } else if (Pending) {
      // V is unsigned, so a range that ends at code 255 still stops, because V reaches 256.
      for (unsigned V = RangeStart; V <= U; ++V) Text += static_cast<char>(V);
      Pending = false;
    } else if (!AtEnd() && Cur() == '-') {
      Pending = true;
      RangeStart = U;
      ++ParsePos;
    } else {
      Text += Ch;
    }
  }
  if (AtEnd() || Cur() != Closer) {
    Error(std::string("Parse_Quote: no close quote (") + Closer + ") \"" + Text + "\"");
    return Text;
  }
  ++ParsePos;
  return Text;
}

// Maps the class letter to its members: n digits, a letters, x both, w codes 1..32. A leading '-'
// negates the set.
std::string TSGrepBase::Parse_SpecialSpan(bool& Negated, bool& Run) {
  std::string Members;
  if (AtEnd() || Cur() != '%') {
    Error("Parse_SpecialSpan: no open \"%\" found");
    return Members;
  }
  ++ParsePos;
  if (!AtEnd() && Cur() == '-') {
    Negated = true;
    ++ParsePos;
  }
  if (AtEnd()) {
    Error("Parse_SpecialSpan: no spanning definition character after \"%\"");
    return Members;
  }
  const char C = Cur();
  const std::string Digits = "0123456789";
  std::string Letters;
  for (char L = 'a'; L <= 'z'; ++L) Letters += L;
  for (char L = 'A'; L <= 'Z'; ++L) Letters += L;
  switch (C) {
    case 'N': case 'n': Members = Digits; break;
    case 'A': case 'a': Members = Letters; break;
    case 'X': case 'x': Members = Digits + Letters; break;
    case 'W': case 'w':
      for (int V = 1; V <= 32; ++V) Members += static_cast<char>(V);
      break;
    default:
      Error(std::string("Parse_SpecialSpan: unknown spanning definition character \"") + C + "\"");
      return Members;
  }
  // An upper-case letter asks for a lazy run of 0..RunMax members, and a lower-case letter asks
  // for one member.
  Run = C >= 'A' && C <= 'Z';
  ++ParsePos;
  return Members;
}

// The forms are "{3}" for exactly 3, "{2:5}", "{:5}" for 0..5, "{2:}" for 2..RunMax, and "{}" for
// zero repetitions. Blanks are allowed around the numbers and the colon.
void TSGrepBase::Parse_Repeat(int32_t& Minimum, int32_t& Maximum) {
  if (AtEnd() || Cur() != '{') {
    Error("Parse_Repeat: open bracket not found");
    return;
  }
  ++ParsePos;
  bool HaveMin = false, HaveMax = false, Colon = false;
  int32_t Min = 0, Max = 0;
  SkipBlanks();
  if (!AtEnd() && (Cur() == '-' || IsDigitOf(Cur(), 10))) {
    Min = static_cast<int32_t>(Parse_Number(10, true));
    if (!Valid) return;
    HaveMin = true;
  }
  SkipBlanks();
  if (!AtEnd() && Cur() == ':') {
    Colon = true;
    ++ParsePos;
  }
  SkipBlanks();
  if (!AtEnd() && (Cur() == '-' || IsDigitOf(Cur(), 10))) {
    Max = static_cast<int32_t>(Parse_Number(10, true));
    if (!Valid) return;
    HaveMax = true;
  }
  SkipBlanks();
  if (AtEnd() || Cur() != '}') {
    Error("Parse_Repeat: close bracket not found");
    return;
  }
  ++ParsePos;
  // For example "{:}" gives 0..32767, and "{4}" gives 4..4.
  if (!Colon) {
    Max = Min;
  } else {
    if (!HaveMin) Min = 0;
    if (!HaveMax) Max = RunMax;
  }
  if (Min < 0 || Max < 0) {
    Error("Parse_Repeat: invalid repeat factor: " + std::to_string(Min) + " " + std::to_string(Max));
    return;
  }
  Minimum = Min;
  Maximum = Max;
}

// Digits of Base while they last, saturated at the 32-bit range. Low receives the low 8 bits of
// the exact value (a character code keeps them whatever its size).
int64_t TSGrepBase::Parse_Number(int Base, bool AllowSign, uint8_t* Low) {
  bool Negative = false;
  if (AllowSign && !AtEnd() && Cur() == '-') {
    Negative = true;
    ++ParsePos;
  }
  if (AtEnd() || !IsDigitOf(Cur(), Base)) {
    Error("Parse_Number: number not found");
    return 0;
  }
  constexpr int64_t Cap = std::numeric_limits<int32_t>::max();
  int64_t Value = 0;
  unsigned LowByte = 0;
  while (!AtEnd() && IsDigitOf(Cur(), Base)) {
    const int D = DigitValue(Cur());
    // For example "\x141": Value becomes 321 and LowByte 0x41, so the character is code 65.
    Value = std::min(Cap, Value * Base + D);
    LowByte = (LowByte * unsigned(Base) + unsigned(D)) & 0xFF;
    ++ParsePos;
  }
  if (Low) *Low = static_cast<uint8_t>(LowByte);
  return Negative ? -Value : Value;
}

// Handles \f \n \r \t, \xHH (hex), \1..\9 followed by more digits (decimal), and \0 followed by
// octal digits. Any other character stands for itself, as in "\\" or "\"".
char TSGrepBase::Parse_Slash() {
  if (AtEnd() || Cur() != '\\') {
    Error("Parse_Slash: leading \"\\\" not found");
    return 0;
  }
  ++ParsePos;
  if (AtEnd()) {
    Error("Parse_Slash: no character after slash");
    return 0;
  }
  const char C = Cur();
  switch (C) {
    case 'f': ++ParsePos; return '\f';
    case 'n': ++ParsePos; return '\n';
    case 'r': ++ParsePos; return '\r';
    case 't': ++ParsePos; return '\t';
    default:
      break;
  }
  uint8_t Code = 0;
  if (C == 'x') {
    ++ParsePos;
    Parse_Number(16, false, &Code);
  } else if (C >= '1' && C <= '9') {
    Parse_Number(10, false, &Code);  // the digit itself starts the number
  } else if (C == '0') {
    Parse_Number(8, false, &Code);
  } else {
    ++ParsePos;
    return C;
  }
  return static_cast<char>(Code);
}

// ---------------------------------------------------------------------------------------------
// Compiler

void TSGrepBase::Compile() {
  // Groups are folded first so that a group counts as one element for '|' and '&'; repeats are
  // sorted last so that their element and continuation already hold folded groups and bound
  // alternatives. Each pass runs only while no error has been reported.
  Sets.clear();
  FirstOp = -1;
  if (!Valid) return;
  Parse_Begin();
  if (!Valid) return;
  LinkOps();
  Sort_SubExpr();
  if (Valid) Sort_Branches();
  if (Valid) Sort_Repeat();
  if (Valid) BuildSets();
}

// Links the nodes into one chain in list order, from the head to the 'T' tail.
void TSGrepBase::LinkOps() {
  const auto N = static_cast<int32_t>(Opcodes.size());
  for (int32_t I = 0; I < N; ++I) {
    Opcodes[I].Next = I + 1 < N ? I + 1 : -1;
    Opcodes[I].Prev = I - 1;
  }
}

// Walks the whole graph from the head (chains and branches), marking each node once; a node met
// twice is reported as a circular reference of Pass.
bool TSGrepBase::CheckGraph(const char* Pass) {
  // Every node has one parent after the sorting passes, so meeting a node again means the links
  // form a cycle or a shared piece. An inactive node is marked as visited but ends its chain walk.
  const auto N = static_cast<int32_t>(Opcodes.size());
  for (auto& Op : Opcodes) Op.Visited = false;
  std::vector<int32_t> Todo{0};
  while (!Todo.empty()) {
    int32_t I = Todo.back();
    Todo.pop_back();
    while (I >= 0 && I < N) {
      TSGrepOpcode& Op = Opcodes[I];
      if (Op.Visited) {
        Error(std::string(Pass) + ": circular reference at " + std::to_string(I));
        return false;
      }
      Op.Visited = true;
      if (!Op.Active) break;
      if (Op.Left >= 0) Todo.push_back(Op.Left);
      if (Op.Right >= 0) Todo.push_back(Op.Right);
      I = Op.Next;
    }
  }
  return true;
}

// Makes First .. Last (a piece of a chain, or nothing when First is -1) the chain of a new
// branch: a head of HeadKind, the nodes, a tail owned by Owner. Returns the head.
int32_t TSGrepBase::NewBranch(char HeadKind, int32_t Owner, int32_t First, int32_t Last) {
  // The branch tail 't' records the owning node in I1; Eval_List stops at 't' and returns to the
  // owner.
  const int32_t Head = AddOp(HeadKind);
  const int32_t Tail = AddOp('t', {}, Owner);
  if (First < 0) {
    Opcodes[Head].Next = Tail;
    Opcodes[Tail].Prev = Head;
  } else {
    Opcodes[Head].Next = First;
    Opcodes[First].Prev = Head;
    Opcodes[Last].Next = Tail;
    Opcodes[Tail].Prev = Last;
  }
  return Head;
}

// Each fold rewires the chain, so the walk restarts from the head after every fold. Open is the
// last '(' seen before the first ')' that follows it, so "(a(b)c)" folds "(b)" first and then the
// outer group.
void TSGrepBase::Sort_SubExpr() {
  for (;;) {
    const auto N = static_cast<int32_t>(Opcodes.size());
    for (auto& Op : Opcodes) Op.Visited = false;
    int32_t Open = -1, Close = -1;
    bool Folded = false;
    int32_t I = 0;
    while (I != -1) {
      if (I < 0 || I >= N) {
        Error("Sort_SubExpr: invalid op index " + std::to_string(I));
        return;
      }
      TSGrepOpcode& Op = Opcodes[I];
      if (Op.Visited) {
        Error("Sort_SubExpr: circular reference at " + std::to_string(I));
        return;
      }
      Op.Visited = true;
      if (Op.Active && Op.Kind == '(') Open = I;
      if (Op.Active && Op.Kind == ')') Close = I;
      // The index test also keeps a ')' that comes before any '(' from pairing with a later '(',
      // so "a)(" is left to the unmatched check below.
      if (Open >= 0 && Close >= 0 && Open < Close) {
        // Fold the innermost group Open .. Close into a sequence node.
        const int32_t Before = Opcodes[Open].Prev;
        const int32_t After = Opcodes[Close].Next;
        const int32_t First = Opcodes[Open].Next;
        const int32_t Last = Opcodes[Close].Prev;
        if (Before < 0 || After < 0 || First < 0 || Last < 0) {
          Error("Sort_SubExpr: invalid op index " + std::to_string(Before < 0 ? Before : After));
          return;
        }
        const int32_t Seq = AddOp('&');
        Opcodes[Before].Next = Seq;
        Opcodes[Seq].Prev = Before;
        Opcodes[Seq].Next = After;
        Opcodes[After].Prev = Seq;
        // An empty group keeps pointing at its closing bracket, which is folded away below, so
        // it never matches.
        Opcodes[Seq].Right = First == Close ? Close : NewBranch('r', Seq, First, Last);
        // The link value -2 makes any later walk that reaches a removed bracket fail the index
        // checks.
        for (int32_t B : {Open, Close}) {
          TSGrepOpcode& Bracket = Opcodes[B];
          Bracket.Active = false;
          Bracket.Next = Bracket.Prev = Bracket.Left = Bracket.Right = -2;
        }
        Folded = true;
        break;
      }
      I = Op.Next;
    }
    if (!Folded) break;
  }
  for (const auto& Op : Opcodes) {
    if (Op.Active && (Op.Kind == '(' || Op.Kind == ')')) {
      Error("Sort_SubExpr: unmatched parentheses");
      return;
    }
  }
  CheckGraph("Sort_SubExpr");
}

// Binds only the single elements next to the operator: "ab|cd" becomes a, then (b|c), then d, and
// "a|b|c" groups as (a|b)|c because the second '|' finds the first as its left element. Sequence
// nodes made from groups already have a Right branch and are skipped.
void TSGrepBase::Sort_Branches() {
  // New nodes are only heads and tails, so one pass in list order meets every operator in turn.
  for (int32_t I = 0; I < static_cast<int32_t>(Opcodes.size()); ++I) {
    {
      const TSGrepOpcode& Op = Opcodes[I];
      if (!Op.Active || (Op.Kind != '&' && Op.Kind != '|') || Op.Left != -1 || Op.Right != -1)
        continue;
    }
    const auto N = static_cast<int32_t>(Opcodes.size());
    const int32_t P = Opcodes[I].Prev;
    const int32_t X = Opcodes[I].Next;
    // Heads and tails cannot be operands, so an operator at either end of a chain is an error.
    auto IsElement = [&](int32_t J) {
      if (J < 0 || J >= N || !Opcodes[J].Active) return false;
      const char K = Opcodes[J].Kind;
      return K != 'H' && K != 'T' && K != 'l' && K != 'r' && K != 't';
    };
    if (!IsElement(P) || !IsElement(X)) {
      Error("Sort_Branches: invalid branch at " + std::to_string(I));
      return;
    }
    const int32_t Before = Opcodes[P].Prev;
    const int32_t After = Opcodes[X].Next;
    if (Before < 0 || After < 0) {
      Error("Sort_Branches: invalid branch at " + std::to_string(I));
      return;
    }
    const int32_t LeftHead = NewBranch('l', I, P, P);
    const int32_t RightHead = NewBranch('r', I, X, X);
    TSGrepOpcode& Op = Opcodes[I];
    Op.Left = LeftHead;
    Op.Right = RightHead;
    Op.Prev = Before;
    Op.Next = After;
    Opcodes[Before].Next = I;
    Opcodes[After].Prev = I;
  }
  CheckGraph("Sort_Branches");
}

// The node after R is its element, which becomes the Right branch, and the rest of its chain
// becomes the Left branch. R then links straight to the tail, so the continuation runs inside R,
// and R can retry with one more repetition when the continuation fails.
void TSGrepBase::Sort_Repeat() {
  for (int32_t I = 0; I < static_cast<int32_t>(Opcodes.size()); ++I) {
    {
      const TSGrepOpcode& Op = Opcodes[I];
      if (!Op.Active || Op.Kind != 'R' || Op.Left != -1 || Op.Right != -1) continue;
    }
    const auto N = static_cast<int32_t>(Opcodes.size());
    const std::string Invalid = "Sort_Repeat: invalid repeat code at " + std::to_string(I);
    const int32_t E = Opcodes[I].Next;
    // A repeat with nothing after it, such as a trailing '*' or "{2}", is rejected here.
    if (E < 0 || E >= N || IsTail(Opcodes[E].Kind)) {
      Error(Invalid);
      return;
    }
    // The continuation: the rest of the chain after the element, up to the chain's tail.
    // A chain holds each node at most once, so a walk longer than the list has met one twice.
    int32_t Tail = Opcodes[E].Next;
    for (int32_t Walked = 0; Tail >= 0 && Tail < N && !IsTail(Opcodes[Tail].Kind); ++Walked) {
      if (Walked > N) {
        Error("Sort_Repeat: circular reference at " + std::to_string(Tail));
        return;
      }
      Tail = Opcodes[Tail].Next;
    }
    if (Tail < 0 || Tail >= N) {
      Error(Invalid);
      return;
    }
    // When nothing follows the element, the Left branch is just head and tail, which always
    // matches.
    const int32_t ContFirst = Opcodes[E].Next == Tail ? -1 : Opcodes[E].Next;
    const int32_t ContLast = Opcodes[Tail].Prev;
    const int32_t LeftHead = NewBranch('l', I, ContFirst, ContLast);
    const int32_t RightHead = NewBranch('r', I, E, E);
    TSGrepOpcode& Op = Opcodes[I];
    Op.Left = LeftHead;
    Op.Right = RightHead;
    Op.Next = Tail;
    Opcodes[Tail].Prev = I;
  }
  CheckGraph("Sort_Repeat");
}

// Sets is indexed by opcode index, so only entries of 'S' nodes are filled.
void TSGrepBase::BuildSets() {
  Sets.assign(Opcodes.size(), {});
  for (const auto& Op : Opcodes) {
    if (Op.Kind != 'S') continue;
    auto& Set = Sets[Op.Index];
    for (char C : Op.S) AddMember(Set, static_cast<unsigned char>(C));
    if (Op.Negated) {
      for (auto& W : Set) W = ~W;
      Set[0] &= ~uint64_t(1);  // code 0 never matches a negated set
    }
  }
  // A first node that rules out most start positions by itself lets the search skip them.
  const int32_t First = Opcodes.empty() ? -1 : Opcodes[0].Next;
  if (First > 0 && First < static_cast<int32_t>(Opcodes.size())) {
    const TSGrepOpcode& Op = Opcodes[First];
    if (Op.Active && ((Op.Kind == 'L' && !Op.S.empty()) || Op.Kind == 'S' || Op.Kind == '@'))
      FirstOp = First;
  }
}

// ---------------------------------------------------------------------------------------------
// Evaluator

bool TSGrepBase::Poll() {
  // Restarts the countdown, lets the host process its messages, and then turns a raised AbortFlag
  // into AbortRequested.
  PollCountdown = PollInterval;
  Pump();
  if (AbortFlag && *AbortFlag) AbortRequested = true;
  return AbortRequested;
}

bool TSGrepBase::Step() {
  // Running out of MaxSteps only fails the current start position; Search moves on to the next one
  // unless an abort was requested.
  if (++Steps > MaxSteps || (--PollCountdown <= 0 && Poll())) {
    Stopped = true;
    Matched = false;
    return false;
  }
  return true;
}

// Walks the chain from node N to its tail, advancing MatchPos; the outcome is left in Matched.
// Branches are evaluated by recursion, one level per call.
void TSGrepBase::Eval_List(int32_t N) {
  // Depth is still decremented at the end, so it stays balanced even when this call gives up.
  if (++Depth > MaxDepth) {
    Stopped = true;
    Matched = false;
  }
  const auto Count = static_cast<int32_t>(Opcodes.size());
  while (N >= 0 && N < Count && Matched) {
    const TSGrepOpcode& Op = Opcodes[N];
    // This is reached only through an empty group, which points at its removed ')', so an empty
    // group never matches.
    if (!Op.Active) {
      Matched = false;
      break;
    }
    if (!Step()) break;
    bool EndOfChain = false;
    switch (Op.Kind) {
      case 'H': case ' ': case 'l': case 'r':
        break;
      case 'T': case 't':
        EndOfChain = true;
        break;
      case 'L':
        for (char C : Op.S) {
          uint8_t B;
          if (MatchPos < Limit && ByteAt(MatchPos, B) && B == static_cast<unsigned char>(C)) {
            ++MatchPos;
          } else {
            Matched = false;
            break;
          }
        }
        break;
      case 'S': {
        if (SetCacheOwner != N) {
          SetCache = Sets[N];
          SetCacheOwner = N;
        }
        uint8_t B;
        if (MatchPos < Limit && ByteAt(MatchPos, B) && InSet(SetCache, B))
          ++MatchPos;
        else
          Matched = false;
        break;
      }
      case '?':
        if (MatchPos < Limit)
          ++MatchPos;
        else
          Matched = false;
        break;
      case '@':
        // With Limit 10, "@-1" requires MatchPos 10 and "@-3" requires MatchPos 8.
        if (MatchPos != (Op.Negated ? Limit + 1 - Op.I1 : int64_t(Op.I1))) Matched = false;
        break;
      // Output is delivered at once, so a directive on a path that later fails still reaches
      // OnOutput.
      case '!':
        Eval_Output(Op);
        break;
      // For a group the Left branch is -1, and Eval_List(-1) leaves Matched unchanged, so only
      // Right counts.
      case '&':
        Eval_List(Op.Left);
        if (Matched) Eval_List(Op.Right);
        break;
      // The right alternative runs only if the left one failed without a stop, and it starts from
      // the saved positions.
      case '|': {
        const int64_t SavedStart = MatchStart, SavedPos = MatchPos;
        Eval_List(Op.Left);
        if (!Matched && !Stopped) {
          MatchStart = SavedStart;
          MatchPos = SavedPos;
          Matched = true;
          Eval_List(Op.Right);
        }
        break;
      }
      // For "a*b" on "aab" from 0: 'a' moves to 1, the continuation 'b' fails at 1, one '?' moves
      // to 2, and the continuation 'b' then matches and ends at 3.
      case 'R': {
        // The minimum first; a repetition that fails among them fails the repeat at once.
        int64_t Done = 0;
        for (; Done < Op.I1 && Matched; ++Done) Eval_List(Op.Right);
        if (!Matched) break;
        // Then lazily: the continuation, else one more repetition while the maximum allows.
        for (;;) {
          const int64_t SavedStart = MatchStart, SavedPos = MatchPos;
          Eval_List(Op.Left);
          if (Matched || Stopped) break;
          if (Done >= Op.I2) break;
          ++Done;
          MatchStart = SavedStart;
          MatchPos = SavedPos;
          Matched = true;
          Eval_List(Op.Right);
          if (!Matched) break;
        }
        break;
      }
      default:
        Error(std::string("Eval_List: unknown opcode: ") + Op.Kind);
        break;
    }
    if (EndOfChain) break;
    N = Op.Next;
  }
  --Depth;
}

void TSGrepBase::Eval_Output(const TSGrepOpcode& Op) {
  // 'A' and 'B' are answered here; any other letter goes to OutputText, and a letter it rejects is
  // an error.
  const char Letter = Op.S.empty() ? '\0' : Op.S[0];
  std::string Text;
  if (Letter == 'A') {
    Text = std::to_string(MatchStart);
  } else if (Letter == 'B') {
    Text = std::to_string(MatchPos);
  } else if (!OutputText(Letter, Text)) {
    Error(std::string("Eval_Output: invalid output directive \"") + Op.S + "\"");
    return;
  }
  if (OnOutput) OnOutput(this, Text);
}

// The first start position from From on at which the first node can match; beyond Limit when
// there is none.
int64_t TSGrepBase::FirstCandidate(int64_t From) {
  const TSGrepOpcode& Op = Opcodes[FirstOp];
  if (Op.Kind == '@') {
    const int64_t At = Op.Negated ? Limit + 1 - Op.I1 : int64_t(Op.I1);
    return At >= From ? At : Limit + 1;
  }
  const std::array<uint64_t, 4>* Set = Op.Kind == 'S' ? &Sets[FirstOp] : nullptr;
  const auto Want = Op.Kind == 'L' ? static_cast<unsigned char>(Op.S[0]) : 0;
  int64_t Pos = From;
  // The window is refilled only when Pos leaves it, and every refill also polls for abort.
  while (Pos < Limit) {
    if (Pos < WinStart || Pos >= WinEnd) {
      if (Poll()) return Limit + 1;
      if (!Refill(Pos) || Pos < WinStart || Pos >= WinEnd) {
        ++Pos;  // an unreadable byte fails the first node
        continue;
      }
    }
    const int64_t End = std::min(WinEnd, Limit);
    const uint8_t* Base = Win - WinStart;
    if (Set == nullptr) {
      // Only the literal's first byte is searched for here; Eval_List checks the rest.
      const void* Hit = std::memchr(Base + Pos, Want, static_cast<size_t>(End - Pos));
      if (Hit) return static_cast<const uint8_t*>(Hit) - Base;
      Pos = End;
    } else {
      for (; Pos < End; ++Pos)
        if (InSet(*Set, Base[Pos])) return Pos;
    }
  }
  return Limit + 1;
}

// Returns the first start from MatchStart on where the whole pattern matches, and -1 otherwise; on
// success MatchPos is the end of the match.
int64_t TSGrepBase::Search() {
  if (!Valid || Opcodes.empty()) {
    MatchStart = 0;
    MatchPos = 0;
    Matched = false;
    return -1;
  }
  AbortRequested = false;
  PollCountdown = PollInterval;
  WinStart = WinEnd = 0;  // the source may have changed since the last search
  Win = nullptr;
  // Starts run up to Limit inclusive, so a match that consumes nothing, such as "@-1", can be
  // found at the end.
  for (int64_t Start = std::max<int64_t>(MatchStart, 0); Start <= Limit; ++Start) {
    if (AbortFlag && *AbortFlag) break;
    if (FirstOp >= 0) {
      Start = FirstCandidate(Start);
      if (Start > Limit || AbortRequested) break;
    }
    Matched = true;
    SetCache = {};
    SetCacheOwner = -1;
    MatchStart = Start;
    MatchPos = Start;
    Steps = 0;
    Depth = 0;
    Stopped = false;
    Eval_List(0);
    // A start that stopped on MaxSteps or MaxDepth counts as no match, and the loop goes on to the
    // next start.
    if (Matched && !Stopped) return Start;
    if (AbortRequested || !Valid) break;
    if (--PollCountdown <= 0 && Poll()) break;
  }
  Matched = false;
  return -1;
}

// The next search begins one past MatchPos: after a match that ended at position 2, the next start
// tried is 3.
int64_t TSGrepBase::MatchNext() {
  MatchStart = MatchPos + 1;
  return Search();
}

// One line per node: V for active, the index, the kind, '-' when negated, then Prev, Next, Left
// and Right, I1, I2 and the text.
void TSGrepBase::Dump_OpList(std::vector<std::string>& Lines) const {
  for (const auto& Op : Opcodes) {
    char Head[128];
    std::snprintf(Head, sizeof Head, "%1s %3d)%1c%1s [%3d,%3d,%3d,%3d] I1=%4d I2=%4d S=\"",
                  Op.Active ? "V" : " ", Op.Index, Op.Kind, Op.Negated ? "-" : " ", Op.Prev,
                  Op.Next, Op.Left, Op.Right, Op.I1, Op.I2);
    Lines.push_back(Head + Op.S + "\"");
  }
}

// ---------------------------------------------------------------------------------------------
// Stream matcher

TSGrep::TSGrep() { AbortFlag = &Aborted; }
TSGrep::~TSGrep() = default;

// Resets Aborted, the value AbortFlag points to, so a new search is not aborted from the start.
void TSGrep::Clear() {
  TSGrepBase::Clear();
  Source = nullptr;
  Aborted = false;
}

// A stream whose Size throws is treated as empty; the limit is the smaller of NewLimit and the
// size.
void TSGrep::Set_Source(TStream& NewSource, int64_t NewLimit) {
  Source = &NewSource;
  int64_t Size = 0;
  try {
    Size = NewSource.Size();
  } catch (const std::exception&) {
    Size = 0;
  }
  ResetSource(std::min(NewLimit, Size));
}

// Compiles only on the first call, so a pattern is reused over many sources. Compiled is set even
// when compilation failed; Valid is then false and Search returns -1.
int64_t TSGrep::MatchFirst(TStream& NewSource, int64_t NewLimit) {
  Set_Source(NewSource, NewLimit);
  if (!Compiled) {
    Compile();
    Compiled = true;
  }
  return Search();
}

// Always sets the pattern again and recompiles, unlike MatchFirst.
bool TSGrep::Execute(const std::string& NewPattern, TStream& NewSource, int64_t NewLimit) {
  SetPattern(NewPattern);
  Set_Source(NewSource, NewLimit);
  Compile();
  return Search() >= 0;
}

// Reads the block around Pos (with room behind it for backtracking) into the cache.
bool TSGrep::Refill(int64_t Pos) {
  // For Pos 200000 the load starts at 131072 (200000 - 65536, rounded down to 4096) and reads up
  // to 1 MiB, which leaves room to backtrack without rereading.
  if (Source == nullptr || Pos < 0 || Pos >= Limit) return false;
  auto Load = [&](int64_t At) -> int64_t {
    const int64_t Want = std::min(CacheBlock, Limit - At);
    if (static_cast<int64_t>(Cache.size()) < Want) Cache.resize(static_cast<size_t>(Want));
    int64_t Got = 0;
    try {
      Got = Source->ReadAt(At, Cache.data(), Want);
    } catch (const std::exception&) {
      Got = 0;
    }
    Got = std::clamp<int64_t>(Got, 0, Want);
    Win = Cache.data();
    WinStart = At;
    WinEnd = At + Got;
    return Got;
  };
  // A read that throws counts as zero bytes, and Got is clamped so the window never claims more
  // than the cache holds.
  const int64_t At = std::max<int64_t>(0, Pos - CacheBack) & ~int64_t(4095);
  Load(At);
  if (Pos < WinEnd) return true;
  // A short read before Pos: try from Pos itself.
  Load(Pos);
  return Pos < WinEnd;
}

// Lets the host process pending messages during a long search.
void TSGrep::Pump() { PumpMessages(); }

// ---------------------------------------------------------------------------------------------
// String matcher

void TSGrepStr::Clear() {
  TSGrepBase::Clear();
  Source.clear();
}

// The text is copied, so the caller's string may change afterwards; Limit is the text's length.
void TSGrepStr::SetSource(const std::string& Text) {
  Source = Text;
  ResetSource(static_cast<int64_t>(Source.size()));
}

int64_t TSGrepStr::MatchFirst(const std::string& Text) {
  SetSource(Text);
  if (!Compiled) {
    Compile();
    Compiled = true;
  }
  return Search();
}

bool TSGrepStr::Execute(const std::string& NewPattern, const std::string& Text) {
  SetPattern(NewPattern);
  SetSource(Text);
  Compile();
  return Search() >= 0;
}

// The whole string is the window, so this refill happens at most once per search.
bool TSGrepStr::Refill(int64_t Pos) {
  Win = reinterpret_cast<const uint8_t*>(Source.data());
  WinStart = 0;
  WinEnd = static_cast<int64_t>(Source.size());
  return Pos >= 0 && Pos < WinEnd;
}

// S is the matched text from MatchStart to MatchPos, and T is everything from 0 to MatchPos; both
// ends are clamped to the string.
bool TSGrepStr::OutputText(char Letter, std::string& Text) {
  const auto Size = static_cast<int64_t>(Source.size());
  const int64_t End = std::clamp<int64_t>(MatchPos, 0, Size);
  if (Letter == 'S') {
    const int64_t From = std::clamp<int64_t>(MatchStart, 0, End);
    Text = Source.substr(static_cast<size_t>(From), static_cast<size_t>(End - From));
    return true;
  }
  if (Letter == 'T') {
    Text = Source.substr(0, static_cast<size_t>(End));
    return true;
  }
  return false;
}
