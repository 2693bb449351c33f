// The script interpreter: values and their types, control flow, routines with var parameters,
// every built-in, every error with its line and column, and scripts that try to hang or exhaust
// the program (endless loops, deep recursion, huge strings), which end within the budget.
#include "recognition/script/engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace script;

namespace {

std::string Text(const TValue& V) {
  switch (V.Kind) {
    case TKind::Int: return std::to_string(V.I);
    case TKind::Bool: return V.I ? "True" : "False";
    case TKind::Str: return "'" + V.S + "'";
    default: return "none";
  }
}

// Compiles Source and calls T; the result as text, or the error as "E <line>:<col> <text>".
std::string RunScript(const std::string& Source, int64_t Budget = TScriptEngine::DefaultStepBudget) {
  TScriptEngine e;
  e.AddModule("1", "paxPascal");
  e.AddCode("1", Source);
  e.StepBudget = Budget;
  try {
    if (!e.Compile()) return "C " + e.LastError;
    return Text(e.CallFunction("T"));
  } catch (const TScriptError& x) {
    return "E " + std::to_string(x.Line) + ":" + std::to_string(x.Col) + " " + x.Text;
  }
}

// A function T of the given result type whose body is Body, with a few variables.
std::string Body(const std::string& Type, const std::string& Body) {
  return RunScript("function T: " + Type + ";\nvar i, j, k: Integer; c: Cardinal; w: Word; b: Byte; "
             "s, u: String; f: Boolean; q: Int64;\nbegin\n" + Body + "\nend;\n");
}

struct TCase {
  const char* Type;
  const char* Body;
  const char* Expected;
};

TEST(ScriptValues, ExpressionsAndTypes) {
  const TCase cases[] = {
      {"Integer", "Result := 2 + 3 * 4", "14"},
      {"Integer", "Result := (2 + 3) * 4", "20"},
      {"Integer", "Result := 17 div 5 + 17 mod 5", "5"},
      {"Integer", "Result := -17 div 5", "-3"},
      {"Integer", "Result := -17 mod 5", "-2"},
      {"Integer", "Result := 1 shl 4 or 3", "19"},
      {"Integer", "Result := $F0 and $3C xor 1", "49"},
      {"Integer", "Result := $FF shr 4", "15"},
      {"Integer", "Result := not 0", "-1"},
      {"Integer", "Result := 2147483647 + 1", "-2147483648"},
      {"Integer", "Result := $FFFFFFFF", "-1"},
      {"Integer", "Result := $7FFFFFFF", "2147483647"},
      {"Cardinal", "Result := $FFFFFFFF", "4294967295"},
      {"Cardinal", "Result := -1", "4294967295"},
      {"Int64", "Result := $100000000", "4294967296"},
      {"Int64", "Result := 4294967296 * 2", "8589934592"},
      {"Word", "Result := 65537", "1"},
      {"Byte", "Result := 300", "44"},
      {"Boolean", "Result := Cardinal($FFFFFFFF) = 4294967295", "True"},
      {"Boolean", "Result := Integer(4294967295) = -1", "True"},
      {"Integer", "Result := Byte(-1)", "255"},
      {"Boolean", "Result := (1 < 2) and not (3 <= 2) or False", "True"},
      {"Boolean", "Result := True xor True", "False"},
      {"Boolean", "Result := 'abc' < 'abd'", "True"},
      {"Boolean", "Result := 'a' <> 'a'", "False"},
      {"Boolean", "Result := 3 >= 3", "True"},
      {"String", "Result := 'it''s' + #13#10 + 'x'#65", "'it's\r\nxA'"},
      {"String", "s := 'hello'; Result := s[1] + s[5]", "'ho'"},
      {"Integer", "Result := Ord('A') + Ord(True)", "66"},
      {"Boolean", "Result := False and (1 div 0 = 0)", "False"},
      {"Boolean", "Result := True or (1 div 0 = 0)", "True"},
      {"Integer", "c := 5; w := 6; b := 7; q := 8; Result := c + w + b + q", "26"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Body(c.Type, c.Body), c.Expected) << c.Body;
}

TEST(ScriptValues, ControlFlow) {
  const TCase cases[] = {
      {"Integer", "if 1 > 2 then Result := 1 else if 2 > 1 then Result := 2 else Result := 3", "2"},
      {"Integer", "i := 0; while i < 10 do i := i + 3; Result := i", "12"},
      {"Integer", "i := 0; repeat i := i + 1; j := j + i until i = 4; Result := j", "10"},
      {"Integer", "for i := 1 to 5 do j := j + i; Result := j", "15"},
      {"Integer", "for i := 5 downto 1 do j := j * 10 + i; Result := j", "54321"},
      {"Integer", "for i := 3 to 1 do j := 1; Result := j", "0"},
      {"Integer", "for i := 1 to 10 do begin if i = 4 then break; j := i end; Result := j", "3"},
      {"Integer", "for i := 1 to 5 do begin if i mod 2 = 0 then continue; j := j + i end; Result := j", "9"},
      {"Integer", "i := 0; while True do begin i := i + 1; if i > 6 then break end; Result := i", "7"},
      {"Integer", "i := 0; repeat i := i + 1; if i < 3 then continue; break until False; Result := i", "3"},
      {"Integer", "Result := 1; exit; Result := 2", "1"},
      {"Integer", "for i := 1 to 3 do begin Result := i; if i = 2 then exit end", "2"},
      {"String", "case 7 of 1: Result := 'one'; 2, 7: Result := 'two or seven'; else Result := 'other' end",
       "'two or seven'"},
      {"String", "case 15 of 1..9: Result := 'digit'; 10..99: Result := 'tens' end", "'tens'"},
      {"String", "case 100 of 1: Result := 'one' else Result := 'else'; Result := Result + '!' end",
       "'else!'"},
      {"String", "case 'b' of 'a': Result := 'A'; 'b': Result := 'B' end", "'B'"},
      {"Integer", "Result := 5; case 3 of 1: Result := 1 end", "5"},
      {"Integer", "begin begin Result := 8; end; end;", "8"},
      {"Integer", "for i := 1 to 3 do i := 10; Result := i", "10"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Body(c.Type, c.Body), c.Expected) << c.Body;
}

TEST(ScriptValues, RoutinesAndVarParameters) {
  EXPECT_EQ(RunScript("procedure Twice(var x: Integer); begin x := x * 2 end;\n"
                "function T: Integer; var a: Integer; begin a := 21; Twice(a); Result := a end;"),
            "42");
  EXPECT_EQ(RunScript("procedure NoChange(x: Integer); begin x := x * 2 end;\n"
                "function T: Integer; var a: Integer; begin a := 21; NoChange(a); Result := a end;"),
            "21");
  // Recursion, a result given through the function's name, a call before the body.
  EXPECT_EQ(RunScript("function Fact(n: Integer): Integer; begin if n <= 1 then Fact := 1 else Fact := n * Fact(n - 1) end;\n"
                "function T: Integer; begin T := Fact(10) end;"),
            "3628800");
  EXPECT_EQ(RunScript("function T: Integer; begin Result := Later(4) end;\n"
                "function Later(x: Integer): Integer; begin Result := x + 1 end;"),
            "5");
  EXPECT_EQ(RunScript("function Odd2(n: Integer): Boolean; forward;\n"
                "function Even2(n: Integer): Boolean; begin if n = 0 then Result := True else Result := Odd2(n - 1) end;\n"
                "function Odd2(n: Integer): Boolean; begin if n = 0 then Result := False else Result := Even2(n - 1) end;\n"
                "function T: Boolean; begin Result := Even2(10) end;"),
            "True");
  // A var parameter passes on through another routine, into a global, into a Cardinal.
  EXPECT_EQ(RunScript("var g: Integer;\nprocedure Add(var x: Integer; n: Integer); begin Inc(x, n) end;\n"
                "procedure Twice(var y: Integer); begin Add(y, y) end;\n"
                "function T: Integer; begin g := 5; Twice(g); Result := g end;"),
            "10");
  EXPECT_EQ(RunScript("procedure Set1(var x: Integer); begin x := -1 end;\n"
                "function T: Cardinal; var c: Cardinal; begin Set1(c); Result := c end;"),
            "4294967295");
  EXPECT_EQ(RunScript("procedure S(var a, b: String); var t: String; begin t := a; a := b; b := t end;\n"
                "function T: String; var x, y: String; begin x := 'x'; y := 'y'; S(x, y); Result := x + y end;"),
            "'yx'");
  // Globals keep their values between calls; consts; a main block runs once at compile time.
  EXPECT_EQ(RunScript("const Base = 40; Name = 'n'; Yes = True; Neg = -2;\nvar g: Integer;\n"
                "function T: Integer; begin if Yes then Result := Base + g + Neg + Length(Name) end;\n"
                "begin g := 3 end."),
            "42");
  EXPECT_EQ(RunScript("program P;\nfunction T: String; var r: String; begin r := 'x'; T := r end;"), "'x'");
  // A routine's constants are its own.
  EXPECT_EQ(RunScript("function F: Integer; const Local = 1; begin Result := Local end;\n"
                      "function T: Integer; begin Result := Local end;"),
            "C Line 2, column 38: Unknown identifier 'local'");
  // Case does not matter; comments of three kinds; a code-page 932 string keeps its bytes.
  EXPECT_EQ(RunScript("FUNCTION t: INTEGER; { a } (* b *) // c\nBEGIN RESULT := 1 END;"), "1");
  EXPECT_EQ(RunScript("function T: Integer; begin { \x83\x7d } Result := Length('\x83\x5c\x83\x7d') end;"), "4");
}

TEST(ScriptValues, BuiltIns) {
  const TCase cases[] = {
      {"String", "Result := IntToStr(-42)", "'-42'"},
      {"String", "Result := IntToHex(255, 4)", "'00FF'"},
      {"String", "Result := IntToHex(-1, 2)", "'FFFFFFFF'"},
      {"String", "Result := IntToHex($100000000, 1)", "'100000000'"},
      {"Integer", "Result := StrToInt(' -123')", "-123"},
      {"Integer", "Result := StrToInt('$FF') + StrToInt('0x10')", "271"},
      {"Integer", "Result := StrToIntDef('12a', 7) + StrToIntDef('3', 7)", "10"},
      {"Integer", "Result := StrToIntDef('99999999999', -1)", "-1"},
      {"Integer", "Result := StrToIntDef('', 5)", "5"},
      {"String", "Result := Chr(65) + Chr(322)", "'AB'"},
      {"Integer", "Result := Ord(Chr(200))", "200"},
      {"Integer", "Result := Length('') + Length('abc')", "3"},
      {"String", "Result := Copy('abcdef', 2, 3)", "'bcd'"},
      {"String", "Result := Copy('abcdef', 0, 2) + Copy('abc', 3, 99) + Copy('abc', 9, 1) + Copy('abc', 1, -1)", "'abc'"},
      {"Integer", "Result := Pos('cd', 'abcdcd') + Pos('x', 'abc') * 10 + Pos('', 'abc') * 100", "3"},
      {"String", "Result := UpperCase('abc\x83\x61z') + LowerCase('ABC')", "'ABC\x83\x61Zabc'"},
      {"String", "Result := '[' + Trim('  a b '#9) + ']'", "'[a b]'"},
      {"Integer", "i := 5; Inc(i); Inc(i, 10); Dec(i, 2); Dec(i); Result := i", "13"},
      {"Cardinal", "c := 0; Dec(c); Result := c", "4294967295"},
      {"Byte", "b := 255; Inc(b); Result := b", "0"},
      {"String", "Result := Format('%d-%s-%x-%u', [12, 'ab', 255, -1])", "'12-ab-FF-4294967295'"},
      {"String", "Result := Format('[%5d][%-4s][%.3d][%.1s][%%]', [42, 'ab', 7, 'xyz'])", "'[   42][ab  ][007][x][%]'"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Body(c.Type, c.Body), c.Expected) << c.Body;
}

TEST(ScriptErrors, NameTheirLineAndColumn) {
  struct TErr {
    const char* Source;
    const char* Expected;
  } cases[] = {
      // Lexer.
      {"function T: Integer;\nbegin Result := 1 ? 2 end;", "C Line 2, column 19: Unexpected character"},
      {"function T: String;\nbegin Result := 'abc\nend;", "C Line 2, column 17: Unterminated string"},
      {"{ never closed\nfunction T: Integer;", "C Line 1, column 1: Unterminated comment"},
      {"function T: Integer; begin Result := 99999999999999999999 end;", "C Line 1, column 38: Number is too large"},
      {"function T: Integer; begin Result := $ end;", "C Line 1, column 38: Hexadecimal digit expected"},
      {"function T: String; begin Result := #300 end;", "C Line 1, column 37: Invalid character code"},
      // Parser.
      {"function T: Integer;\nbegin\n  Result := 1\n  Result := 2\nend;", "C Line 4, column 3: ';' expected"},
      {"function T: Integer; begin Result := x end;", "C Line 1, column 38: Unknown identifier 'x'"},
      {"function T: Integer; begin Result := 1 +; end;", "C Line 1, column 41: Expression expected"},
      {"function T: Foo; begin end;", "C Line 1, column 13: Type name expected"},
      {"function T: Integer; var a: Integer; a: String; begin end;", "C Line 1, column 38: Identifier redeclared: 'a'"},
      {"function T: Integer; begin Result := 7 / 2 end;", "C Line 1, column 40: Real division is not supported: use div"},
      {"function T: Integer; begin break end;", "C Line 1, column 28: 'break' outside a loop"},
      {"procedure P(var x: Integer); begin end;\nfunction T: Integer; begin P(1 + 2) end;",
       "C Line 2, column 32: Variable required for var parameter 'x'"},
      {"procedure P(x: Integer); begin end;\nfunction T: Integer; begin P(1, 2) end;",
       "C Line 2, column 28: Wrong number of arguments for 'p'"},
      {"function T: Integer; begin Copy('a', 1) end;", "C Line 1, column 28: Wrong number of arguments"},
      {"function T: Integer; begin Inc(5) end;", "C Line 1, column 32: Variable required"},
      {"function T: Integer; begin 5 end;", "C Line 1, column 28: Statement expected"},
      {"function T: Integer; begin Result := 1 end; junk", "C Line 1, column 45: Declaration expected"},
      {"function F: Integer; forward;\nfunction T: Integer; begin end;", "C Line 1, column 1: Unsatisfied forward declaration 'f'"},
      {"function T: Integer; function N: Integer; begin end; begin end;",
       "C Line 1, column 22: Nested routines are not supported"},
      {"function T: Integer; var s: String; begin s[1] := 'a' end;",
       "C Line 1, column 44: Assignment to a character of a string is not supported"},
      {"function T: Integer; begin Result := Format('%d', 1) end;", "C Line 1, column 51: Array of arguments expected"},
      // Run time.
      {"function T: Integer;\nvar i: Integer;\nbegin\n  i := 0;\n  Result := 10 div i\nend;", "E 5:16 Division by zero"},
      {"function T: Integer;\nbegin\n  Result := 'a'\nend;", "E 3:13 Incompatible types: Integer and String"},
      {"function T: Integer; begin if 1 then Result := 1 end;", "E 1:31 Boolean expected"},
      {"function T: Integer; begin Result := 1 + 'a' end;", "E 1:38 String expected"},
      {"function T: Boolean; begin Result := 1 = 'a' end;", "E 1:40 Incompatible types: Integer and String"},
      {"function T: String; var s: String; begin s := 'ab'; Result := s[3] end;", "E 1:64 String index out of range"},
      {"function T: Integer; begin Result := StrToInt('x1') end;", "E 1:38 'x1' is not a valid integer value"},
      {"function T: Integer; begin Result := Ord('ab') end;", "E 1:42 Ordinal type required"},
      {"function T: String; begin Result := Format('%d', ['a']) end;",
       "E 1:37 Format '%d' invalid or incompatible with argument"},
      {"function T: String; begin Result := Format('%d %d', [1]) end;",
       "E 1:37 Format '%d %d' invalid or incompatible with argument"},
      {"function U: Integer; begin end;", "E 0:0 Function T is not found!"},
      {"function T(x: Integer): Integer; begin end;", "E 0:0 Function T is not found!"},
  };
  for (const TErr& c : cases) EXPECT_EQ(RunScript(c.Source), c.Expected) << c.Source;
}

TEST(ScriptErrors, OnlyThePaxPascalLanguageCompiles) {
  TScriptEngine e;
  e.AddModule("1", "paxBasic");
  e.AddCode("1", "function T: Integer; begin end;");
  EXPECT_FALSE(e.Compile());
  EXPECT_EQ(e.LastError, "Unknown language paxBasic");
  TScriptEngine none;
  EXPECT_FALSE(none.Compile());
  EXPECT_THROW(none.CallFunction("Setup"), TScriptError);
}

// ---- hostile scripts: each ends, within its budget, with a clear error

TEST(ScriptHostile, EndWithinTheirBudget) {
  const auto start = std::chrono::steady_clock::now();
  struct THostile {
    const char* Source;
    const char* Expected;
  } cases[] = {
      {"function T: Boolean; begin while True do ; end;", "E 1:28 Step budget of 100000 exceeded"},
      {"function T: Boolean; begin repeat until False end;", "E 1:28 Step budget of 100000 exceeded"},
      {"function T: Boolean; var i: Integer; begin for i := 0 to 2147483647 do ; end;",
       "E 1:44 Step budget of 100000 exceeded"},
      {"function R(n: Integer): Integer; begin Result := R(n + 1) end;\nfunction T: Integer; begin Result := R(0) end;",
       "E 1:1 Stack overflow in 'r'"},
      {"function T: Boolean; var s: String; begin s := 'x'; while True do s := s + s; end;",
       "E 1:74 String is too long"},
      {"function T: Boolean; var s: String; begin s := 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx';"
       " while Length(s) < 500000 do s := s + s; while True do s := Copy(s, 1, 1000000) + 'y' end;",
       "E 1:195 Step budget of 100000 exceeded"},
      {"function T: String; begin Result := Format('%999999999d', [1]) end;", "E 1:37 String is too long"},
  };
  for (const THostile& c : cases) {
    EXPECT_EQ(RunScript(c.Source, 100000), c.Expected) << c.Source;
  }
  // Reading a long string over and over costs steps too.
  EXPECT_EQ(RunScript("function T: Boolean; var s, c: String; i: Integer; begin s := 'x';"
                      " for i := 1 to 19 do s := s + s; while True do c := s[1] end;", 100000),
            "E 1:119 Step budget of 100000 exceeded");
  // Mutual recursion deeper than the call limit, and deep nesting in the text, are refused too.
  EXPECT_EQ(RunScript("function A(n: Integer): Integer; forward;\n"
                "function B(n: Integer): Integer; begin Result := A(n) end;\n"
                "function A(n: Integer): Integer; begin Result := B(n) end;\n"
                "function T: Integer; begin Result := A(1) end;", 100000).substr(0, 20),
            "E 2:1 Stack overflow");
  EXPECT_EQ(RunScript("function T: Integer; begin Result := " + std::string(200, '(') + "1" + std::string(200, ')') + " end;")
                .substr(0, 40),
            "C Line 1, column 69: Nesting is too deep");
  std::string chain = "1";
  for (int i = 0; i < 5000; ++i) chain += "+1";
  EXPECT_EQ(RunScript("function T: Integer; begin Result := " + chain + " end;").substr(0, 60),
            "C Line 1, column 293: Expression is too complex");
  std::string ifs;
  for (int i = 0; i < 200; ++i) ifs += "if True then ";
  EXPECT_EQ(RunScript("function T: Integer; begin " + ifs + "Result := 1 end;").substr(0, 40),
            "C Line 1, column 837: Nesting is too dee");
  // All of them together take well under a second; the budget, not the clock, stops them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(ScriptHostile, StepsAreCountedPerCall) {
  TScriptEngine e;
  e.AddModule("1", "paxPascal");
  e.AddCode("1", "var n: Integer;\nfunction T: Integer; var i: Integer; begin for i := 1 to 100 do Inc(n); Result := n end;");
  e.StepBudget = 1000;
  ASSERT_TRUE(e.Compile());
  for (int call = 1; call <= 20; ++call) EXPECT_EQ(e.CallFunction("T").I, call * 100);
  EXPECT_GT(e.StepsUsed, 100);
  EXPECT_LT(e.StepsUsed, 1000);
}

// ---- the host surface

TEST(ScriptHost, BoundVariablesRoutinesAndMethods) {
  TScriptEngine e;
  std::string name = "before";
  int32_t type = 3;
  uint32_t size = 7;
  std::vector<std::string> shown;
  struct TObj {
    int Calls = 0;
  } obj;
  const int32_t ns = e.RegisterNamespace("SDXScript");
  e.AddModule("1", "paxPascal");
  e.AddCode("1",
            "function T: Boolean; var v: Integer;\nbegin\n"
            "  DriverName := DriverName + '!'; DriverType := DriverType * 2; FFilesize := $FFFFFFFF;\n"
            "  ShowMessage('one'); SDXScript.ShowMessage('two');\n"
            "  Result := Data.Get(5, v) and (v = -1) and not Data.Get(-5, v) and (v = -1);\n"
            "end;");
  e.RegisterVariable("DriverName", "String", &name);
  e.RegisterVariable("DriverType", "Integer", &type);
  e.RegisterVariable("FFilesize", "Cardinal", &size);
  e.RegisterRoutine("procedure ShowMessage(astring : string);",
                    [&](void*, std::span<TCell* const> A) {
                      shown.push_back(A[0]->V.S);
                      return TValue();
                    },
                    ns);
  e.RegisterObject("Data", "TObj", &obj);
  e.RegisterMethod("TObj", "function Get(pos : longint; var alongword : integer): boolean;",
                   [](void* Self, std::span<TCell* const> A) {
                     ++static_cast<TObj*>(Self)->Calls;
                     if (A[0]->V.I < 0) return TValue::Bool(false);
                     TScriptEngine::SetCell(*A[1], TValue::Int(0xFFFFFFFF));
                     return TValue::Bool(true);
                   });
  ASSERT_TRUE(e.Compile()) << e.LastError;
  EXPECT_EQ(Text(e.CallFunction("T")), "True");
  EXPECT_EQ(name, "before!");
  EXPECT_EQ(type, 6);
  EXPECT_EQ(size, 0xFFFFFFFFu);
  EXPECT_EQ(shown, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(obj.Calls, 2);
  // Reset drops every registration: the same script no longer compiles.
  e.Reset();
  e.AddModule("1", "paxPascal");
  e.AddCode("1", "function T: Boolean; begin ShowMessage('x') end;");
  EXPECT_FALSE(e.Compile());
  EXPECT_EQ(e.LastError, "Line 1, column 28: Unknown identifier 'showmessage'");
}

}  // namespace
