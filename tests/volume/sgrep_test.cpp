// The pattern matchers: the language, operator binding, anchors, escapes and error texts in one
// table run through both the stream and the string matcher; the shape of the compiled graph;
// the repeat and abort behaviour; the stream matcher's block cache over odd streams.
#include "volume/sgrep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "volume/host.h"
#include "volume/stream.h"

using namespace std::string_literals;

namespace {

// The lowest int64_t stands for "no limit given": RunStream swaps it for the source length, and
// PatternTable runs the string matcher only on such rows, so a real limit, even a negative one
// like -5, can never be mistaken for it.
constexpr int64_t Whole = std::numeric_limits<int64_t>::min();  // the limit is the source size
// Both sends a row through the stream and the string matcher; StreamOnly keeps rows with a limit
// or an !S or !T that only the stream matcher rejects; StrOnly keeps rows whose !S and !T output
// only the string matcher produces.
enum TWhich { Both, StreamOnly, StrOnly };

// One row of the pattern table. The eight-field rows take the default Which and so run through
// both matchers, each time with a fresh matcher.
struct TCase {
  const char* Name;
  std::string Pattern;
  std::string Source;
  int64_t Limit;     // Whole, or the stream matcher's limit
  // Compared on every run; a row expecting no match uses -1 here.
  int64_t Start;     // expected match start, -1 none
  // Only compared when Start is 0 or more, so no-match rows put 0 here and it is never looked at.
  int64_t End;       // expected end of the match (MatchPos) when found
  // Compared exactly against every error text the matcher reported, joined with nothing between
  // them; an empty string asserts that nothing was reported.
  std::string Error; // expected error text ("" none)
  // E.g. "1;3;" for "a!Ab!B" over "xab": two outputs, each with its ';' added by Hook.
  std::string Out;   // expected output texts, each followed by ';'
  TWhich Which = Both;
};

// Starts at -1 for both positions, so a run that finds nothing leaves End at -1; PatternTable does
// not compare it then.
struct TResult {
  int64_t Start = -1;
  int64_t End = -1;
  std::string Errors;
  std::string Out;
};

// Works for both matcher types because each has OnError and OnOutput callbacks taking a TSGrepBase
// pointer and a text. The lambdas hold R by reference, so R must outlive every match made with M;
// both Run functions keep M and R in the same scope.
template <class TMatcher>
void Hook(TMatcher& M, TResult& R) {
  // Texts are appended with no separator, so several errors would run together in the one string
  // the table compares.
  M.OnError = [&R](TSGrepBase*, const std::string& Text) { R.Errors += Text; };
  M.OnOutput = [&R](TSGrepBase*, const std::string& Text) { R.Out += Text + ";"; };
}

// Runs one row through TSGrep over an in-memory stream of the source bytes, with either the row's
// limit or, for Whole, the source length.
TResult RunStream(const TCase& C) {
  TResult R;
  TSGrep M;
  Hook(M, R);
  M.SetPattern(C.Pattern);
  // Built from the string's begin and end, so embedded NUL bytes such as in "a\0"s stay in the
  // stream, because std::string keeps its own length.
  TMemoryStream S(std::vector<uint8_t>(C.Source.begin(), C.Source.end()));
  R.Start = M.MatchFirst(S, C.Limit == Whole ? int64_t(C.Source.size()) : C.Limit);
  // MatchPos is read only after a match, so End keeps its -1 otherwise.
  if (R.Start >= 0) R.End = M.MatchPos;
  return R;
}

// The string matcher takes no limit, which is why PatternTable skips every row whose Limit is not
// Whole for it.
TResult RunString(const TCase& C) {
  TResult R;
  TSGrepStr M;
  Hook(M, R);
  M.SetPattern(C.Pattern);
  R.Start = M.MatchFirst(C.Source);
  if (R.Start >= 0) R.End = M.MatchPos;
  return R;
}

// Every expected error text carries this prefix, e.g. Err("Parse_Repeat: close bracket not
// found").
std::string Err(const std::string& Message) { return "(error) " + Message; }

// The table is a function-local static, built on the first call and shared by later calls.
const std::vector<TCase>& Cases() {
  static const std::vector<TCase> Table = {
      // Literals.
      {"literal", "abc", "xxabc", Whole, 2, 5, "", ""},
      {"literal at 0", "abc", "abc", Whole, 0, 3, "", ""},
      {"case sensitive", "abc", "ABC", Whole, -1, 0, "", ""},
      {"blanks between elements skipped", "a b", "ab", Whole, 0, 2, "", ""},
      {"blank not matched when skipped", "a b", "a b", Whole, -1, 0, "", ""},
      {"control chars skipped", "a\tb\n", "ab", Whole, 0, 2, "", ""},
      {"empty pattern", "", "xyz", Whole, 0, 0, "", ""},
      {"empty pattern empty source", "", "", Whole, 0, 0, "", ""},
      {"only blanks", "   ", "xyz", Whole, 0, 0, "", ""},
      {"quote", R"("a b")", "xa b", Whole, 1, 4, "", ""},
      {"quote blank", R"(" ")", "a b", Whole, 1, 2, "", ""},
      {"quote no ranges", R"("a-c")", "b", Whole, -1, 0, "", ""},
      {"quote literal dash", R"("a-c")", "za-c", Whole, 1, 4, "", ""},
      {"quote escapes", R"("a\tb\"")", "a\tb\"", Whole, 0, 4, "", ""},
      {"empty quote", R"(x""y)", "xy", Whole, 0, 2, "", ""},
      {"nul literal", "\\0", "a\0"s, Whole, 1, 2, "", ""},
      // Any character and runs.
      {"any", "a?c", "abc", Whole, 0, 3, "", ""},
      {"any needs a byte", "a?c", "ac", Whole, -1, 0, "", ""},
      {"any at end", "a?", "a", Whole, -1, 0, "", ""},
      {"star", "ab*cd", "abxxcd", Whole, 0, 6, "", ""},
      {"star lazy", "a*c", "abcbc", Whole, 0, 3, "", ""},
      {"star zero", "ab*cd", "abcd", Whole, 0, 4, "", ""},
      {"star at end", "a*", "abc", Whole, 0, 1, "", ""},
      {"star alone", "*", "abc", Whole, 0, 0, "", ""},
      {"star before literal", "*c", "abc", Whole, 0, 3, "", ""},
      {"star max 32767", "a*b", "a" + std::string(32767, 'x') + "b", Whole, 0, 32769, "", ""},
      {"star over max", "a*b", "a" + std::string(32768, 'x') + "b", Whole, -1, 0, "", ""},
      // Sets.
      {"set", "[abc]", "xxc", Whole, 2, 3, "", ""},
      {"set range", "[a-c]x", "bx", Whole, 0, 2, "", ""},
      {"negated set", "[-a-c]x", "dx", Whole, 0, 2, "", ""},
      {"negated set excludes", "[-a-c]x", "bx", Whole, -1, 0, "", ""},
      {"dangling range is empty", "[a-]", "a-", Whole, -1, 0, "", ""},
      {"reversed range is empty", "[c-a]", "abc", Whole, -1, 0, "", ""},
      {"range then member", "[a-cx]", "x", Whole, 0, 1, "", ""},
      {"escaped bracket", R"([\]])", "a]", Whole, 1, 2, "", ""},
      {"escaped dash is member", R"([a\-c])", "b-", Whole, 1, 2, "", ""},
      {"range by escapes", R"([\x61-\x63])", "zb", Whole, 1, 2, "", ""},
      {"blank in set counts", "[ ]", "a b", Whole, 1, 2, "", ""},
      {"negated never matches nul", "[-a]", "\0b"s, Whole, 1, 2, "", ""},
      {"set may hold nul", R"([\0])", "a\0"s, Whole, 1, 2, "", ""},
      {"high bytes", R"([\xe0-\xff])", "a\xf0", Whole, 1, 2, "", ""},
      // Classes.
      {"digit run zero", "%Nx", "x", Whole, 0, 1, "", ""},
      {"digit run", "%Nx", "123x", Whole, 0, 4, "", ""},
      {"one digit needed", "%nx", "x", Whole, -1, 0, "", ""},
      {"one digit", "%nx", "12x", Whole, 1, 3, "", ""},
      {"digit run restarts", "%Nx", "12a34x", Whole, 3, 6, "", ""},
      {"letter", "%a", "1_z", Whole, 2, 3, "", ""},
      {"letter upper", "%a", "1_Z", Whole, 2, 3, "", ""},
      {"letter or digit", "%x", "_9", Whole, 1, 2, "", ""},
      {"blank class", "%w", "a\tb", Whole, 1, 2, "", ""},
      {"letter run", "%A1", "abc1", Whole, 0, 4, "", ""},
      {"negated class", "%-n", "12a", Whole, 2, 3, "", ""},
      {"negated class run", "%-N1", "ab1", Whole, 0, 3, "", ""},
      {"negated blank class", "%-w", "  x", Whole, 2, 3, "", ""},
      {"negated class never nul", "%-n", "\0"s, Whole, -1, 0, "", ""},
      // Repeats.
      {"exact repeat short", "{3}a", "aa", Whole, -1, 0, "", ""},
      {"exact repeat", "{3}a", "aaaa", Whole, 0, 3, "", ""},
      {"repeat lazy", "{2:3}a", "aaaa", Whole, 0, 2, "", ""},
      {"repeat up to", "{:2}ab", "aab", Whole, 0, 3, "", ""},
      {"repeat up to exceeded", "{:2}ab", "aaab", Whole, 1, 4, "", ""},
      {"repeat at least", "{2:}ab", "aaaab", Whole, 0, 5, "", ""},
      {"repeat blanks inside", "{ 2 : 3 }a", "aa", Whole, 0, 2, "", ""},
      {"repeat zero", "{0}ab", "b", Whole, 0, 1, "", ""},
      {"repeat of group", "{2}(ab)c", "ababc", Whole, 0, 5, "", ""},
      {"minimum fails part-way", R"({2:4}"xy"z)", "xyxxyz", Whole, -1, 0, "", ""},
      {"minimum then more", R"({2:4}"xy"z)", "xyxyz", Whole, 0, 5, "", ""},
      {"maximum reached", R"({2:4}"xy"z)", "xyxyxyxyxyz", Whole, 2, 11, "", ""},
      {"repeat with set", "{2}[ab]c", "xbac", Whole, 1, 4, "", ""},
      {"repeat min over max", "{3:2}a", "aaaa", Whole, 0, 3, "", ""},
      // Groups.
      {"group", "(ab)c", "xabc", Whole, 1, 4, "", ""},
      {"nested groups", "((a)b)c", "abc", Whole, 0, 3, "", ""},
      {"empty group never matches", "()", "abc", Whole, -1, 0, "", ""},
      {"empty group in chain", "a()", "abc", Whole, -1, 0, "", ""},
      // Alternatives and sequences, with their binding.
      {"or", "a|b", "xb", Whole, 1, 2, "", ""},
      {"or chain", "a|b|c", "c", Whole, 0, 1, "", ""},
      {"or binds single elements", "ab|cd", "acd", Whole, 0, 3, "", ""},
      {"or binds single elements 2", "ab|cd", "abd", Whole, 0, 3, "", ""},
      {"or needs both sides' neighbours", "ab|cd", "ab", Whole, -1, 0, "", ""},
      {"or commits to left", "ab|cd", "abcd", Whole, -1, 0, "", ""},
      {"or commits inside group", R"((a|"ab")c)", "abc", Whole, -1, 0, "", ""},
      {"or takes one letter of a word", "(a|ab)c", "abc", Whole, 0, 3, "", ""},
      {"or of groups", "(ab)|(cd)", "xcd", Whole, 1, 3, "", ""},
      {"repeat takes the whole or", "{2:3}a|b", "ba", Whole, 0, 2, "", ""},
      {"repeat takes the whole or 2", "{2:3}a|b", "b", Whole, -1, 0, "", ""},
      {"and", "a&b", "xab", Whole, 1, 3, "", ""},
      {"repeat takes the whole and", "{2}a&b", "abab", Whole, 0, 4, "", ""},
      {"repeat takes the whole and 2", "{2}a&b", "aabb", Whole, -1, 0, "", ""},
      {"or then and, left to right", "a|b&c", "bc", Whole, 0, 2, "", ""},
      {"or then and needs c", "a|b&c", "b", Whole, -1, 0, "", ""},
      {"and then or", "a&b|c", "c", Whole, 0, 1, "", ""},
      {"and then or 2", "a&b|c", "ab", Whole, 0, 2, "", ""},
      // Anchors.
      {"anchor start", "@0abc", "abcabc", Whole, 0, 3, "", ""},
      {"anchor start only", "@0abc", "xabc", Whole, -1, 0, "", ""},
      {"anchor position", "@2b", "abb", Whole, 2, 3, "", ""},
      {"anchor end", "abc@-1", "abcabc", Whole, 3, 6, "", ""},
      {"anchor end only", "abc@-1", "abcx", Whole, -1, 0, "", ""},
      {"anchor one before end", "b@-2", "abc", Whole, 1, 2, "", ""},
      {"anchor end alone", "@-1", "abc", Whole, 3, 3, "", ""},
      {"anchor past end", "@-0", "abc", Whole, -1, 0, "", ""},
      {"anchor beyond source", "@9", "abc", Whole, -1, 0, "", ""},
      {"anchor in middle", "a@1b", "ab", Whole, 0, 2, "", ""},
      {"anchor end counts from limit", "abc@-1", "abcabc", 3, 0, 3, "", "", StreamOnly},
      {"anchor end alone with limit", "@-1", "abcd", 2, 2, 2, "", "", StreamOnly},
      // Limits.
      {"limit cuts the match", "abc", "xxabc", 4, -1, 0, "", "", StreamOnly},
      {"limit just enough", "abc", "xxabc", 5, 2, 5, "", "", StreamOnly},
      {"limit above size", "c", "abc", 100, 2, 3, "", "", StreamOnly},
      {"limit zero", "a", "a", 0, -1, 0, "", "", StreamOnly},
      {"limit zero empty pattern", "", "a", 0, 0, 0, "", "", StreamOnly},
      {"negative limit", "", "a", -5, -1, 0, "", "", StreamOnly},
      // Escapes.
      {"escape hex", R"(\x41)", "A", Whole, 0, 1, "", ""},
      {"escape decimal", R"(\65)", "A", Whole, 0, 1, "", ""},
      {"escape octal", R"(\0101)", "A", Whole, 0, 1, "", ""},
      {"escape hex lower", R"(\x4a)", "jJ", Whole, 1, 2, "", ""},
      {"escape hex upper", R"(\x4A)", "J", Whole, 0, 1, "", ""},
      {"escape low 8 bits hex", R"(\x141)", "A", Whole, 0, 1, "", ""},
      {"escape low 8 bits decimal", R"(\321)", "A", Whole, 0, 1, "", ""},
      {"escape huge hex keeps low byte", R"(\x10000000041)", "A", Whole, 0, 1, "", ""},
      {"escape huge decimal keeps low byte", R"(\4294967361)", "A", Whole, 0, 1, "", ""},
      {"huge repeat count saturates", "{99999999999}a", "aaa", Whole, -1, 0, "", ""},
      {"huge anchor saturates", "@99999999999", "aaa", Whole, -1, 0, "", ""},
      {"octal stops at 8", R"(\08)", "\0"s "8", Whole, 0, 2, "", ""},
      {"escape letters", R"(\f\n\r\t)", "\f\n\r\t", Whole, 0, 4, "", ""},
      {"escape self", R"(\\\"\[\-)", "\\\"[-", Whole, 0, 4, "", ""},
      {"escaped blank", R"(a\ b)", "a b", Whole, 0, 3, "", ""},
      {"escaped star is literal", R"(a\*)", "ab a*", Whole, 3, 5, "", ""},
      // Output directives.
      {"output A and B", "a!Ab!B", "xab", Whole, 1, 3, "", "1;3;"},
      {"output in failed attempts too", "a!Ac", "abac", Whole, 2, 4, "", "0;2;"},
      {"output S and T", "b!S c!T", "abcd", Whole, 1, 3, "", "b;abc;", StrOnly},
      {"output S stream", "!S", "abc", Whole, -1, 0,
       Err("Eval_Output: invalid output directive \"S\""), "", StreamOnly},
      {"output T stream", "a!T", "xa", Whole, -1, 0,
       Err("Eval_Output: invalid output directive \"T\""), "", StreamOnly},
      // Error texts.
      {"bad output directive", "!x", "abc", Whole, -1, 0,
       Err("Parse_Opcode: invalid output directive"), ""},
      {"output directive at end", "a!", "abc", Whole, -1, 0,
       Err("Parse_Opcode: invalid output directive"), ""},
      {"lower-case directive", "!a", "abc", Whole, -1, 0,
       Err("Parse_Opcode: invalid output directive"), ""},
      {"open quote", R"("abc)", "abc", Whole, -1, 0, Err(R"(Parse_Quote: no close quote (") "abc")"), ""},
      {"open set", "[ab", "ab", Whole, -1, 0, Err(R"(Parse_Quote: no close quote (]) "ab")"), ""},
      {"open set after range", "[a-c", "ab", Whole, -1, 0,
       Err(R"(Parse_Quote: no close quote (]) "abc")"), ""},
      {"class missing", "%", "a", Whole, -1, 0,
       Err(R"(Parse_SpecialSpan: no spanning definition character after "%")"), ""},
      {"negated class missing", "%-", "a", Whole, -1, 0,
       Err(R"(Parse_SpecialSpan: no spanning definition character after "%")"), ""},
      {"unknown class", "%q", "a", Whole, -1, 0,
       Err(R"(Parse_SpecialSpan: unknown spanning definition character "q")"), ""},
      {"repeat unclosed", "{2", "a", Whole, -1, 0, Err("Parse_Repeat: close bracket not found"), ""},
      {"repeat junk", "{a}b", "a", Whole, -1, 0, Err("Parse_Repeat: close bracket not found"), ""},
      {"repeat negative", "{-1}a", "a", Whole, -1, 0,
       Err("Parse_Repeat: invalid repeat factor: -1 -1"), ""},
      {"repeat negative max", "{2:-3}a", "a", Whole, -1, 0,
       Err("Parse_Repeat: invalid repeat factor: 2 -3"), ""},
      {"repeat sign only", "{-}a", "a", Whole, -1, 0, Err("Parse_Number: number not found"), ""},
      {"anchor without number", "@", "a", Whole, -1, 0, Err("Parse_Number: number not found"), ""},
      {"anchor sign only", "@-x", "a", Whole, -1, 0, Err("Parse_Number: number not found"), ""},
      {"hex without digits", R"(\xg)", "a", Whole, -1, 0, Err("Parse_Number: number not found"), ""},
      {"slash at end", "a\\", "a", Whole, -1, 0, Err("Parse_Slash: no character after slash"), ""},
      {"slash at end of set", "[a\\", "a", Whole, -1, 0, Err("Parse_Slash: no character after slash"), ""},
      {"repeat with nothing after it", "a{2:3}", "aaa", Whole, -1, 0,
       Err("Sort_Repeat: invalid repeat code at 3"), ""},
      {"bare repeat", "{2}", "a", Whole, -1, 0, Err("Sort_Repeat: invalid repeat code at 2"), ""},
      {"unmatched open", "(ab", "ab", Whole, -1, 0, Err("Sort_SubExpr: unmatched parentheses"), ""},
      {"unmatched close", "ab)", "ab", Whole, -1, 0, Err("Sort_SubExpr: unmatched parentheses"), ""},
      {"reversed brackets", ")(", "ab", Whole, -1, 0, Err("Sort_SubExpr: unmatched parentheses"), ""},
      {"extra open", "((a)", "a", Whole, -1, 0, Err("Sort_SubExpr: unmatched parentheses"), ""},
      {"or without left", "|a", "a", Whole, -1, 0, Err("Sort_Branches: invalid branch at 1"), ""},
      {"or without right", "a|", "a", Whole, -1, 0, Err("Sort_Branches: invalid branch at 2"), ""},
      {"and without right", "a&", "a", Whole, -1, 0, Err("Sort_Branches: invalid branch at 2"), ""},
      {"double or", "a||b", "a", Whole, -1, 0, Err("Sort_Branches: invalid branch at 3"), ""},
      {"or inside group edge", "(|a)", "a", Whole, -1, 0, Err("Sort_Branches: invalid branch at 2"), ""},
  };
  return Table;
}

// Each row runs once per matcher it applies to: Kind 0 is the stream matcher, Kind 1 the string
// matcher.
TEST(SGrep, PatternTable) {
  for (const TCase& C : Cases()) {
    for (int Kind = 0; Kind < 2; ++Kind) {
      // Drops the matcher a row is not meant for, per its Which.
      if ((Kind == 0 && C.Which == StrOnly) || (Kind == 1 && C.Which == StreamOnly)) continue;
      // A row with a real limit can only be checked by the stream matcher, even if its Which is
      // Both.
      if (Kind == 1 && C.Limit != Whole) continue;
      // The trace names row, matcher and pattern, e.g. "star lazy [string] pattern 'a*c'", so a
      // failure points at one row and one matcher.
      SCOPED_TRACE(std::string(C.Name) + (Kind == 0 ? " [stream]" : " [string]") + " pattern '" +
                   C.Pattern + "'");
      const TResult R = Kind == 0 ? RunStream(C) : RunString(C);
      EXPECT_EQ(R.Start, C.Start);
      // End is checked only for a match, since no-match rows leave End at 0 while the run leaves
      // it at -1.
      if (C.Start >= 0) {
        EXPECT_EQ(R.End, C.End);
      }
      // Errors and output are compared on every run, so a row expecting none fails if anything was
      // reported.
      EXPECT_EQ(R.Errors, C.Error);
      EXPECT_EQ(R.Out, C.Out);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The compiled graph.

std::vector<std::string> Dump(const std::string& Pattern) {
  // Compiles Pattern and returns the node list one line per node, for exact comparison.
  TSGrepStr M;
  M.SetPattern(Pattern);
  // The search over an empty source is run for its compile step:
  // MatchFirstCompilesOnceAndReusesTheGraph shows MatchFirst leaves the graph built and Compiled
  // set.
  M.MatchFirst("");
  std::vector<std::string> Lines;
  M.Dump_OpList(Lines);
  return Lines;
}

// "ab|cd" is the graph behind the table rows where | takes only b and c, so "acd" and "abd" both
// match. The lines are compared as whole strings, so any change in node order, numbering or the
// line format breaks this test.
TEST(SGrep, DumpOrBindsNeighbours) {
  const std::vector<std::string> Want = {
      R"(V   0)H  [ -1,  1, -1, -1] I1=   0 I2=   0 S="")",
      R"(V   1)L  [  0,  3, -1, -1] I1=   0 I2=   0 S="a")",
      R"(V   2)L  [  7,  8, -1, -1] I1=   0 I2=   0 S="b")",
      R"(V   3)|  [  1,  5,  7,  9] I1=   0 I2=   0 S="")",
      R"(V   4)L  [  9, 10, -1, -1] I1=   0 I2=   0 S="c")",
      R"(V   5)L  [  3,  6, -1, -1] I1=   0 I2=   0 S="d")",
      R"(V   6)T  [  5, -1, -1, -1] I1=   0 I2=   0 S="")",
      R"(V   7)l  [ -1,  2, -1, -1] I1=   0 I2=   0 S="")",
      R"(V   8)t  [  2, -1, -1, -1] I1=   3 I2=   0 S="")",
      R"(V   9)r  [ -1,  4, -1, -1] I1=   0 I2=   0 S="")",
      R"(V  10)t  [  4, -1, -1, -1] I1=   3 I2=   0 S="")",
  };
  EXPECT_EQ(Dump("ab|cd"), Want);
}

// The repeat node carries the bounds 2 and 3 of "{2:3}" in I1 and I2, and the two bracket nodes
// keep their slots with -2 in every link.
TEST(SGrep, DumpRepeatOfGroup) {
  const std::vector<std::string> Want = {
      R"(V   0)H  [ -1,  1, -1, -1] I1=   0 I2=   0 S="")",
      R"(V   1)   [  0,  2, -1, -1] I1=   0 I2=   0 S="")",
      R"(V   2)R  [  1,  6, 10, 12] I1=   2 I2=   3 S="")",
      R"(    3)(  [ -2, -2, -2, -2] I1=   0 I2=   0 S="")",
      R"(V   4)L  [  8,  9, -1, -1] I1=   0 I2=   0 S="a")",
      R"(    5))  [ -2, -2, -2, -2] I1=   0 I2=   0 S="")",
      R"(V   6)T  [  2, -1, -1, -1] I1=   0 I2=   0 S="")",
      R"(V   7)&  [ 12, 13, -1,  8] I1=   0 I2=   0 S="")",
      R"(V   8)r  [ -1,  4, -1, -1] I1=   0 I2=   0 S="")",
      R"(V   9)t  [  4, -1, -1, -1] I1=   7 I2=   0 S="")",
      R"(V  10)l  [ -1, 11, -1, -1] I1=   0 I2=   0 S="")",
      R"(V  11)t  [ 10, -1, -1, -1] I1=   2 I2=   0 S="")",
      R"(V  12)r  [ -1,  7, -1, -1] I1=   0 I2=   0 S="")",
      R"(V  13)t  [  7, -1, -1, -1] I1=   2 I2=   0 S="")",
  };
  EXPECT_EQ(Dump("{2:3}(a)"), Want);
}

// The set "[-a-c]" is stored with its range spelled out as "abc", and "@-1" becomes a node with I1
// = 1.
TEST(SGrep, DumpSetsAnchorsAndEmptyGroup) {
  EXPECT_EQ(Dump("[-a-c]@-1"), (std::vector<std::string>{
                                   R"(V   0)H  [ -1,  1, -1, -1] I1=   0 I2=   0 S="")",
                                   R"(V   1)S- [  0,  2, -1, -1] I1=   0 I2=   0 S="abc")",
                                   R"(V   2)@- [  1,  3, -1, -1] I1=   1 I2=   0 S="")",
                                   R"(V   3)T  [  2, -1, -1, -1] I1=   0 I2=   0 S="")",
                               }));
  // The empty group's branch is its folded closing bracket, so it never matches.
  EXPECT_EQ(Dump("()"), (std::vector<std::string>{
                            R"(V   0)H  [ -1,  4, -1, -1] I1=   0 I2=   0 S="")",
                            R"(    1)(  [ -2, -2, -2, -2] I1=   0 I2=   0 S="")",
                            R"(    2))  [ -2, -2, -2, -2] I1=   0 I2=   0 S="")",
                            R"(V   3)T  [  4, -1, -1, -1] I1=   0 I2=   0 S="")",
                            R"(V   4)&  [  0,  3, -1,  2] I1=   0 I2=   0 S="")",
                        }));
}

// ---------------------------------------------------------------------------------------------
// Life cycle.

TEST(SGrep, ErrorKeepsPatternInvalidUntilNextPattern) {
  // An unclosed bracket is reported once, then the pattern stays invalid until SetPattern is
  // called again.
  TSGrep M;
  int Errors = 0;
  M.OnError = [&](TSGrepBase*, const std::string&) { ++Errors; };
  TMemoryStream S(std::vector<uint8_t>{'a', 'b'});
  M.SetPattern("(ab");
  // The first search compiles, reports the error and finds nothing.
  EXPECT_EQ(M.MatchFirst(S, 2), -1);
  EXPECT_FALSE(M.Valid);
  // Asked again, the matcher finds nothing and reports nothing more: Errors stays 1.
  EXPECT_EQ(M.MatchFirst(S, 2), -1);
  EXPECT_EQ(Errors, 1);
  M.SetPattern("ab");  // the callback survives the reset
  EXPECT_EQ(M.MatchFirst(S, 2), 0);
  EXPECT_TRUE(M.Valid);
  EXPECT_EQ(M.GetPattern(), "ab");
}

// "a!S" compiles, but the stream matcher rejects !S when it evaluates it. Although 1000 start
// positions would reach it, the error is reported once, the search ends with -1 and Valid goes
// false.
TEST(SGrep, EvaluationErrorStopsTheSearchOnce) {
  TSGrep M;
  int Errors = 0;
  M.OnError = [&](TSGrepBase*, const std::string&) { ++Errors; };
  std::vector<uint8_t> Bytes(1000, 'a');
  TMemoryStream S(Bytes);
  M.SetPattern("a!S");
  EXPECT_EQ(M.MatchFirst(S, 1000), -1);
  EXPECT_EQ(Errors, 1);
  EXPECT_FALSE(M.Valid);
}

// MatchNext goes on from the end of the last match over the same source.
TEST(SGrep, MatchNextStartsAfterTheMatchEnd) {
  TSGrepStr M;
  M.SetPattern("ab");
  EXPECT_EQ(M.MatchFirst("abxab"), 0);
  // After "ab" at 0 to 2 the search goes on from 2 and finds "ab" at 3.
  EXPECT_EQ(M.MatchNext(), 3);
  EXPECT_EQ(M.MatchNext(), -1);
  // A match right at the end of the previous one is passed over.
  EXPECT_EQ(M.MatchFirst("abab"), 0);
  EXPECT_EQ(M.MatchNext(), -1);
}

// Execute takes the pattern and the source in one call, returns whether anything matched, and
// leaves Compiled false, so it compiles again on each call.
TEST(SGrep, ExecuteCompilesEveryTime) {
  TSGrepStr M;
  EXPECT_TRUE(M.Execute("*.txt@-1", "notes.txt"));
  // "@-1" ties the match to the end, so ".txt" must be the last bytes and "notes.txt.bak" fails.
  EXPECT_FALSE(M.Execute("*.txt@-1", "notes.txt.bak"));
  EXPECT_TRUE(M.Execute("[Rr]eport", "Annual report"));
  EXPECT_FALSE(M.Compiled);
  TSGrep G;
  TMemoryStream S(std::vector<uint8_t>{'x', 'y', 'z'});
  EXPECT_TRUE(G.Execute("yz", S, 3));
  // With a limit of 2 only "xy" is searched, so "yz" cannot fit.
  EXPECT_FALSE(G.Execute("yz", S, 2));
}

// One compile serves searches over two streams: the node count stays the same and Compiled stays
// set.
TEST(SGrep, MatchFirstCompilesOnceAndReusesTheGraph) {
  TSGrep M;
  M.SetPattern("k%ny");
  TMemoryStream A(std::vector<uint8_t>{'_', 'k', '7', 'y'});
  TMemoryStream B(std::vector<uint8_t>{'k', '1', 'y'});
  // Found at 1, past the leading '_'.
  EXPECT_EQ(M.MatchFirst(A, 100), 1);
  const auto Nodes = M.Opcodes.size();
  EXPECT_EQ(M.MatchFirst(B, 100), 0);
  EXPECT_EQ(M.Opcodes.size(), Nodes);
  EXPECT_TRUE(M.Compiled);
}

// With no pattern set MatchFirst finds nothing, and MatchNext finds nothing too, even on a matcher
// that has never searched.
TEST(SGrep, UnsetMatcherFindsNothing) {
  TSGrep M;
  TMemoryStream S(std::vector<uint8_t>{'a'});
  EXPECT_EQ(M.MatchFirst(S, 1), -1);
  EXPECT_EQ(M.MatchNext(), -1);
  TSGrepStr N;
  EXPECT_EQ(N.MatchNext(), -1);
}

// ---------------------------------------------------------------------------------------------
// Work bounds and abort.

// Runs in a row over a run of a's without the final letter: every way to split the run is
// tried, so without a bound one start position would not end for ages.
const char* const Explosive = "*a*a*a*a*a*a*a*a*c";

// MaxSteps bounds the work of a search: over 200 a's with no 'c' the search gives -1 but, unlike
// an evaluation error, leaves Valid true.
TEST(SGrep, StepBoundEndsExplosiveStringSearch) {
  TSGrepStr M;
  M.MaxSteps = 20000;
  M.SetPattern(Explosive);
  EXPECT_EQ(M.MatchFirst(std::string(200, 'a')), -1);
  EXPECT_TRUE(M.Valid);
  // A match that needs little work is still found under the same bound.
  EXPECT_EQ(M.MatchFirst(std::string(200, 'a') + "c"), 0);
  // 201 is the whole source: the 200 a's plus the 'c'.
  EXPECT_EQ(M.MatchPos, 201);
}

// A host whose every message pump sets Aborted on the matcher it holds by reference, so the
// matcher must outlive it.
class TAbortingHost : public THostSink {
public:
  explicit TAbortingHost(TSGrep& M) : Matcher(M) {}
  void ProcessMessages() override {
    ++Pumps;
    Matcher.Aborted = true;  // the Stop button, through the registry
  }
  TSGrep& Matcher;
  int Pumps = 0;
};

// MaxSteps is set to the largest value so the step bound cannot end the search; only the abort
// from the first pump can.
TEST(SGrep, AbortIsPolledInsideOneStartPosition) {
  TSGrep M;
  M.MaxSteps = std::numeric_limits<int64_t>::max();  // only the abort can end this search
  TAbortingHost Sink(M);
  SetHost(&Sink);
  // Interval 0 so pumps are not spaced out and one comes while the first start position is still
  // being worked on.
  SetPumpInterval(0);
  M.SetPattern(Explosive);
  TMemoryStream S(std::vector<uint8_t>(4096, 'a'));
  EXPECT_EQ(M.MatchFirst(S, 4096), -1);
  EXPECT_GE(Sink.Pumps, 1);
  EXPECT_TRUE(M.Aborted);
  // Aborted stays set until the next pattern: further searches stop at once.
  EXPECT_EQ(M.MatchFirst(S, 4096), -1);
  // SetHost and SetPumpInterval are free functions whose settings outlive this test, so the host
  // is detached and the interval set back to 30 before going on.
  SetHost(nullptr);
  SetPumpInterval(30);
  M.SetPattern("a");
  // SetPattern clears Aborted along with the old pattern, so the next search runs and finds "a" at
  // 0.
  EXPECT_FALSE(M.Aborted);
  EXPECT_EQ(M.MatchFirst(S, 4096), 0);
}

// A host that only counts how often the matcher pumps its message queue.
class TCountingHost : public THostSink {
public:
  void ProcessMessages() override { ++Pumps; }
  int Pumps = 0;
};

// "?z" over 200000 '1' bytes tries every start position and never matches; at least 10 pumps must
// occur during that search.
TEST(SGrep, LongSearchPumpsTheQueue) {
  TSGrep M;
  TCountingHost Sink;
  SetHost(&Sink);
  SetPumpInterval(0);
  M.SetPattern("?z");  // no shortcut over start positions
  TMemoryStream S(std::vector<uint8_t>(200000, '1'));
  EXPECT_EQ(M.MatchFirst(S, 200000), -1);
  EXPECT_GE(Sink.Pumps, 10);
  SetHost(nullptr);
  SetPumpInterval(30);
}

// 5000 nested repeats and 3000 nested groups both give -1 on "a" rather than a match, and Valid is
// still true afterwards.
TEST(SGrep, DeepNestingFailsQuietly) {
  TSGrepStr M;
  std::string Deep;
  for (int I = 0; I < 5000; ++I) Deep += "{1}";
  Deep += "a";
  M.SetPattern(Deep);
  EXPECT_EQ(M.MatchFirst("a"), -1);
  std::string Groups(3000, '(');
  Groups += "a" + std::string(3000, ')');
  M.SetPattern(Groups);
  EXPECT_EQ(M.MatchFirst("a"), -1);
  EXPECT_TRUE(M.Valid);
}

// ---------------------------------------------------------------------------------------------
// The stream matcher's source.

// A stream that counts its reads and can fail: reads beyond Readable return nothing, reads at
// ThrowAt throw.
class TOddStream : public TStream {
public:
  // Readable may be less than the data's length: Size reports every byte while reads stop at
  // Readable.
  TOddStream(std::vector<uint8_t> Bytes, int64_t Readable) : Data(std::move(Bytes)), Readable(Readable) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    ++Reads;
    // Throws when the read would cover ThrowAt, checked before the Readable cut, so a read
    // touching ThrowAt throws even below Readable; Reads has already been counted.
    if (ThrowAt >= 0 && Pos <= ThrowAt && ThrowAt < Pos + Count) throw EStreamError("bad sector");
    // A negative position or one at or past Readable gives 0 bytes and leaves Pos as it was.
    if (Pos < 0 || Pos >= Readable) return 0;
    // E.g. Readable 100000, Pos 99000, Count 1 << 20: N is 1000.
    const int64_t N = std::min<int64_t>(Count, Readable - Pos);
    std::memcpy(Buffer, Data.data() + Pos, static_cast<size_t>(N));
    Pos += N;
    return N;
  }
  int64_t Size() const override { return static_cast<int64_t>(Data.size()); }
  std::vector<uint8_t> Data;
  int64_t Readable;
  int64_t ThrowAt = -1;
  int Reads = 0;
};

// Bytes cycle through the 23 lower-case letters a to w, so no upper-case pattern matches the
// filler and only texts written by Put are found.
std::vector<uint8_t> Filler(size_t Size) {
  std::vector<uint8_t> V(Size);
  for (size_t I = 0; I < Size; ++I) V[I] = static_cast<uint8_t>('a' + I % 23);
  return V;
}

// Overwrites filler bytes from At on; the caller keeps the text inside V.
void Put(std::vector<uint8_t>& V, size_t At, const std::string& Text) {
  std::memcpy(V.data() + At, Text.data(), Text.size());
}

// KEYWORD sits 10 bytes before the end of 3 MiB; finding it in at most 16 reads shows the matcher
// reads in large blocks, not one read per byte or per start position.
TEST(SGrep, ReadsThroughBlocksNotBytes) {
  auto Bytes = Filler(3 << 20);
  Put(Bytes, Bytes.size() - 10, "KEYWORD");
  TOddStream S(Bytes, static_cast<int64_t>(Bytes.size()));
  TSGrep M;
  M.SetPattern("KEYWORD");
  EXPECT_EQ(M.MatchFirst(S, S.Size()), static_cast<int64_t>(Bytes.size()) - 10);
  EXPECT_LE(S.Reads, 16);
  // The general evaluator (no first-byte shortcut) reads through the same cache.
  S.Reads = 0;
  M.SetPattern("%NKEYWORD");
  EXPECT_EQ(M.MatchFirst(S, S.Size()), static_cast<int64_t>(Bytes.size()) - 10);
  EXPECT_LE(S.Reads, 16);
}

// KEYWORD straddles byte 1 << 20, and BEGIN straddles 2 << 20. END begins 20005 bytes after BEGIN
// ends, well inside the 32767 a star can pass over, so MatchPos is END's start plus 3.
TEST(SGrep, MatchesAcrossBlockBoundaries) {
  auto Bytes = Filler(3 << 20);
  const size_t Block = 1 << 20;
  Put(Bytes, Block - 3, "KEYWORD");
  Put(Bytes, 2 * Block - 10, "BEGIN");
  Put(Bytes, 2 * Block + 20000, "END");
  TMemoryStream S(Bytes);
  TSGrep M;
  M.SetPattern("KEYWORD");
  EXPECT_EQ(M.MatchFirst(S, S.Size()), int64_t(Block - 3));
  M.SetPattern("BEGIN*END");
  EXPECT_EQ(M.MatchFirst(S, S.Size()), int64_t(2 * Block - 10));
  EXPECT_EQ(M.MatchPos, int64_t(2 * Block + 20003));
  // A set as the first element, e.g. [K], must still find the word across the boundary.
  M.SetPattern("[K]EYWORD");
  EXPECT_EQ(M.MatchFirst(S, S.Size()), int64_t(Block - 3));
}

// The stream claims 200000 bytes but gives only the first 100000: ALPHA at 1000 is found, while
// OMEGA and "?MEGA" at 150000 lie in bytes that cannot be read, so neither matches.
TEST(SGrep, UnreadableBytesFailTheElement) {
  auto Bytes = Filler(200000);
  Put(Bytes, 1000, "ALPHA");
  Put(Bytes, 150000, "OMEGA");
  TOddStream S(Bytes, 100000);  // claims 200000 bytes, gives 100000
  TSGrep M;
  M.SetPattern("ALPHA");
  EXPECT_EQ(M.MatchFirst(S, S.Size()), 1000);
  M.SetPattern("OMEGA");
  EXPECT_EQ(M.MatchFirst(S, S.Size()), -1);
  M.SetPattern("?MEGA");
  EXPECT_EQ(M.MatchFirst(S, S.Size()), -1);
  // '?' needs no byte, only room before the limit.
  M.SetPattern("@199999?");
  // 199999 is the last position below the claimed size, so '?' has room for one byte there.
  EXPECT_EQ(M.MatchFirst(S, S.Size()), 199999);
}

// ThrowAt 0 makes the first read throw; the search still finds OMEGA at 40000. With ThrowAt 40001
// any read covering the second byte of OMEGA throws, so that word cannot be matched and the result
// is -1.
TEST(SGrep, ThrowingStreamIsTreatedAsUnreadable) {
  auto Bytes = Filler(50000);
  Put(Bytes, 40000, "OMEGA");
  TOddStream S(Bytes, 50000);
  S.ThrowAt = 0;
  TSGrep M;
  M.SetPattern("OMEGA");
  EXPECT_EQ(M.MatchFirst(S, S.Size()), 40000);  // the read from the missed position succeeds
  S.ThrowAt = 40001;
  EXPECT_EQ(M.MatchFirst(S, S.Size()), -1);
}

}  // namespace
