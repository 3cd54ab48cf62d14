// The engine through its interface: sources compiled against a fixture object model and run,
// checked by the member calls they make (Send prints), their compile and run-time errors.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixture.h"

using namespace basic;

namespace {

// Compiles small Basic sources against the fixture object model, runs them, and compares what the
// script did with what was expected. A source goes through Module, which compiles it, then becomes
// a program, and a context made from a program runs it; runSources drives that path for whole
// projects, while tests of threads, hooks or damaged code call the engine directly. Member calls
// land in the one shared fixture recorder, which must be cleared before a run whose calls are
// compared. Compile and run-time errors both arrive through collect as Reported entries.
struct Reported {
  uint16_t code, line, column;
  std::string text;
};

// Used both as the compile callback and as the script error handler. The value is the vector to
// append to, and the three numbers arrive as code, line and column, the order of the Reported
// fields. The text is copied into the entry, so its pointer need not outlive the call.
void collect(void* value, const char* text, uint16_t a, uint16_t b, uint16_t c) {
  static_cast<std::vector<Reported>*>(value)->push_back({a, b, c, text});
}

// An instance with the fixture library registered under the name Telvane. A test that changes
// instance settings, such as the dialog hooks, makes its own Engine, because runSources shares a
// single one among its callers.
struct Engine {
  BasInstance* inst = nullptr;
  Engine() {
    int err = -1;
    inst = basCreateInstance(7, 0, &err);
    auto image = biWriteImage(fixture::model());
    EXPECT_EQ(0, basRegisterLibraryImage(inst, "Telvane", fixture::callback, image.data(), image.size()));
  }
  ~Engine() {
    basUnregisterLibrary(inst, "Telvane");
    basDestroyInstance(inst);
  }
};

// One compiled source together with the blocks the compile returned, which the destructor frees.
// It must not be copied: two owners would free the same blocks, and callbackContext would still
// point at the error list of the first.
struct Module {
  ScriptCompileBlock rec;
  std::vector<Reported> compileErrors;
  uint16_t status = 0;
  Module(BasInstance* inst, const std::string& src) {
    // Only a pointer into src is stored. Tests pass string literals, so src is often a temporary
    // that ends with the constructor; the compile below is finished by then, and source must not
    // be read later.
    rec.source = src.c_str();
    rec.instance = inst;
    rec.callback = collect;
    // The compile runs inside this constructor, and compileErrors is already constructed by then
    // because members are initialized before the body.
    rec.callbackContext = &compileErrors;
    status = basCompile(&rec);
  }
  ~Module() {
    basFreeBlock(rec.module.blockA);
    basFreeBlock(rec.module.blockB);
    basFreeBlock(rec.module.blockC);
  }
};

struct Outcome {
  std::vector<std::string> calls;
  std::vector<Reported> compileErrors, runErrors;
  // Zero for a clean run, the positive BAS_ERR code after a run-time error, and the negated
  // compile status when a source did not compile.
  int status = 0;
};

// Compiles each source and makes a program from it, in order, then runs the entry routine with the
// programs linked together. The first source that fails to compile ends the work, so nothing runs
// and calls stays empty.
Outcome runSources(const std::vector<std::string>& sources, const char* entry = "Main") {
  // Built on the first call and kept until the process ends, so the library is registered once for
  // the tests that come through here. Globals do not leak between runs, since each run makes new
  // programs and a new context.
  static Engine engine;
  Outcome out;
  // The recorder is shared by the whole test binary; without this the calls of an earlier test
  // would show up in this outcome.
  fixture::recorder().calls.clear();
  // Held by pointer so that a Module keeps its address when the vector grows, which its stored
  // callbackContext depends on. The entries of progs match those of mods index by index.
  std::vector<std::unique_ptr<Module>> mods;
  std::vector<BasProgram*> progs;
  for (auto& s : sources) {
    mods.push_back(std::make_unique<Module>(engine.inst, s));
    for (auto& e : mods.back()->compileErrors) out.compileErrors.push_back(e);
    // The sign keeps a compile status apart from a run-time code: a source with errors gives
    // -BAS_E_SOURCE_ERRORS, which no BAS_ERR value checked here can be mistaken for.
    if (mods.back()->status) { out.status = -mods.back()->status; return out; }
    int err = 0;
    char text[256];
    BasProgram* p = basCreateProgram(engine.inst, &mods.back()->rec.module, &err, text);
    EXPECT_NE(nullptr, p) << text;
    if (!p) return out;
    progs.push_back(p);
  }
  ScriptEntryDesc ed;
  // Bounded by the size of the name field, so an overlong entry name is cut instead of written
  // past the end.
  std::snprintf(ed.name, sizeof ed.name, "%s", entry);
  size_t at = 0;
  while (at < mods.size() && basFindEntryPoint(&mods[at]->rec.module, &ed) != 0) ++at;
  // The search stops at the first module that answers 0, so an entry name found in two modules
  // runs from the earlier source. If at reaches mods.size(), no module has it and nothing is run.
  EXPECT_LT(at, mods.size()) << "no module holds the entry";
  if (at < mods.size()) {
    int err = 0;
    BasContext* ctx = basCreateContext(progs[at], &ed, 4, &err);
    // Each program is linked, the one the context was made from included, so that a routine in one
    // source can call a public routine in another whatever their order.
    for (auto* p : progs) basSetOption(ctx, BAS_OPT_LINK_PROGRAM, reinterpret_cast<uintptr_t>(p), 0);
    // Options carry plain integers, so the handler and the vector it appends to travel as
    // uintptr_t. The vector belongs to out, which outlives the context.
    basSetOption(ctx, BAS_OPT_SCRIPT_ERROR, reinterpret_cast<uintptr_t>(&collect), reinterpret_cast<uintptr_t>(&out.runErrors));
    out.status = basRunContext(ctx);
    if (out.status) {
      // Has to be asked before the context is destroyed, since the answer is held by the context.
      auto* failing = reinterpret_cast<BasProgram*>(basQueryOption(ctx, BAS_OPT_FAILING_PROGRAM, 0, 0));
      // Overwrites the reported column with 100 plus the index of the failing module: an error in
      // the third source, index 2, shows as 102. Tests through this function therefore cannot
      // check the real run-time column.
      for (size_t k = 0; k < progs.size(); ++k)
        if (progs[k] == failing) out.runErrors.back().column = uint16_t(100 + k);  // which module failed
    }
    basDestroyContext(ctx);
  }
  // Freed after the context that ran them and before mods goes out of scope and releases the
  // compiled blocks.
  for (auto* p : progs) basFreeProgram(p);
  out.calls = fixture::recorder().calls;
  return out;
}

Outcome runOne(const std::string& body) { return runSources({"Sub Main\n" + body + "\nEnd Sub\n"}); }

struct Case {
  const char* name;
  const char* body;  // inside Sub Main
  // The full sequence of recorded calls, property reads included. Reading Session.Name as the
  // argument of Send gives 12(session) before 10(session,"bbs"), since arguments are evaluated
  // before the call.
  std::vector<std::string> calls;
};

// Send "x" records 10(session,"x"): each case prints what it computed.
const Case kCases[] = {
    {"assignment and arithmetic", "x = 1 + 2 * 3\nSession.Send CStr(x)", {R"(10(session,"7"))"}},
    {"integer division and mod", "Session.Send CStr(17 \\ 5) & \",\" & CStr(17 Mod 5) & \",\" & CStr(-7 Mod 3)",
     {R"(10(session,"3,2,-1"))"}},
    {"division gives a fraction", "Session.Send CStr(7 / 2)", {R"(10(session,"3.5"))"}},
    {"concatenation with & and +", "Session.Send \"a\" & 1 & \"b\" + \"c\"", {R"(10(session,"a1bc"))"}},
    {"comparisons and logic", "If 1 < 2 And Not (3 = 4) Or False Then Session.Send \"yes\" Else Session.Send \"no\"",
     {R"(10(session,"yes"))"}},
    {"xor and bit operations", "Session.Send CStr(6 Xor 3) & CStr(6 And 3) & CStr(6 Or 3)", {R"(10(session,"527"))"}},
    {"block if elseif else",
     "For i = 1 To 3\nIf i = 1 Then\nSession.Send \"one\"\nElseIf i = 2 Then\nSession.Send \"two\"\nElse\nSession.Send "
     "\"other\"\nEnd If\nNext",
     {R"(10(session,"one"))", R"(10(session,"two"))", R"(10(session,"other"))"}},
    {"one-line if with colon and else", "a = 5: If a > 3 Then b = 1: c = 2 Else b = 9\nSession.Send CStr(b) & CStr(c)",
     {R"(10(session,"12"))"}},
    {"select case forms",
     "For i = 1 To 5\nSelect Case i\nCase 1, 2\nSession.Send \"low\"\nCase 3 To 4\nSession.Send \"mid\"\nCase Is > 4\n"
     "Session.Send \"high\"\nCase Else\nSession.Send \"none\"\nEnd Select\nNext",
     {R"(10(session,"low"))", R"(10(session,"low"))", R"(10(session,"mid"))", R"(10(session,"mid"))",
      R"(10(session,"high"))"}},
    {"select case on strings with else", "s = \"b\"\nSelect Case s\nCase \"a\"\nSession.Send \"A\"\nCase Else\nSession.Send \"other\"\nEnd Select",
     {R"(10(session,"other"))"}},
    {"for with step down", "For i = 10 To 1 Step -4\nSession.Send CStr(i)\nNext i",
     {R"(10(session,"10"))", R"(10(session,"6"))", R"(10(session,"2"))"}},
    {"for that runs no time", "For i = 2 To 1\nSession.Send \"never\"\nNext\nSession.Send CStr(i)", {R"(10(session,"2"))"}},
    {"for with a fractional step", "For x = 0 To 1 Step 0.5\nSession.Send CStr(x)\nNext",
     {R"(10(session,"0"))", R"(10(session,"0.5"))", R"(10(session,"1"))"}},
    {"do while and loop until",
     "n = 0\nDo While n < 2\nn = n + 1\nLoop\nDo\nn = n + 10\nLoop Until n > 30\nSession.Send CStr(n)",
     {R"(10(session,"32"))"}},
    {"do until, loop while, while wend",
     "n = 0\nDo Until n = 3\nn = n + 1\nLoop\nDo\nn = n - 1\nLoop While n > 1\nWhile n < 5\nn = n + 2\nWend\nSession.Send CStr(n)",
     {R"(10(session,"5"))"}},
    {"exit for and exit do",
     "For i = 1 To 100\nIf i = 3 Then Exit For\nNext\nDo\nj = j + 1\nIf j = 4 Then Exit Do\nLoop\nSession.Send CStr(i) & CStr(j)",
     {R"(10(session,"34"))"}},
    {"dim with types and arrays",
     "Dim a(3) As Integer, s As String, k As Long\nFor k = 0 To 3\na(k) = k * k\nNext\ns = CStr(a(3))\nSession.Send s & CStr(Len(s))",
     {R"(10(session,"91"))"}},
    {"array with bounds", "Dim a(2 To 4)\na(4) = \"x\"\nSession.Send a(4)", {R"(10(session,"x"))"}},
    {"const and typed string default", "Const K = 40, T = \"t\"\nDim s As String\nSession.Send s & T & CStr(K + 2)",
     {R"(10(session,"t42"))"}},
    {"string functions",
     "s = \"  Hello World  \"\nt = Trim$(s)\nSession.Send Left$(t, 5) & \"|\" & Right(t, 5) & \"|\" & Mid$(t, 7, 3) & \"|\" & "
     "CStr(InStr(t, \"o\")) & \"|\" & CStr(InStr(6, t, \"o\")) & \"|\" & UCase$(t) & \"|\" & LCase(t)",
     {R"(10(session,"Hello|World|Wor|5|8|HELLO WORLD|hello world"))"}},
    {"more string functions",
     "Session.Send \"[\" & Space$(2) & \"]\" & Chr$(65) & CStr(Asc(\"a\")) & Str$(5) & Str$(-5) & CStr(Val(\" 12abc\") + 1) & "
     "LTrim$(\" x \") & RTrim$(\" y \") & Hex$(255)",
     {R"(10(session,"[  ]A97 5-513x  yFF"))"}},
    {"conversions round half to even", "Session.Send CStr(CInt(2.5)) & CStr(CInt(3.5)) & CStr(CLng(\"12\") + 1)",
     {R"(10(session,"2413"))"}},
    {"chr 0 keeps the bytes", "s = \"a\" + Chr$(0) + \"b\"\nSession.Send s & CStr(Len(s))", {R"(10(session,"a\0b3"))"}},
    {"string list: one text", "r = Session.WaitForString(\"login:\", 10000)", {R"(11(session,"login:\0",10000))"}},
    {"string list: two texts", "Session.WaitForString \"a\" + Chr$(0) + \"b\", 5",
     {R"(11(session,"a\0b\0",5))"}},
    {"members: method, function, property read and write",
     "Session.Name = \"bbs\"\nSession.Send Session.Name\nIf Session.Echo Then Session.Send \"echo\"",
     {R"(13(session,"bbs"))", R"(12(session))", R"(10(session,"bbs"))", R"(15(session))", R"(10(session,"echo"))"}},
    {"member with parentheses and result", "x = Session.WaitForString(\"a\", 1) + 1\nSession.Send CStr(x)",
     {R"(11(session,"a\0",1))", R"(10(session,"3"))"}},
    {"object from a member and its class", "Dim t As Transfer\nSet t = Session.Transfer\nr = t.Send(\"f\")\nSession.Send CStr(r)",
     {R"(14(session))", R"(20(transfer,"f"))", R"(10(session,"4464"))"}},
    {"chain of members", "Session.Send CStr(Session.Transfer.Send(\"g\"))",
     {R"(14(session))", R"(20(transfer,"g"))", R"(10(session,"4464"))"}},
    {"late-bound member on a variant", "o = Session\no.Send \"late\"", {R"(10(session,"late"))"}},
    {"members without an object", "TelvaneSleep 100\nSession.Send CStr(Twice(21))", {"45(100)", "46(21)", R"(10(session,"42"))"}},
    {"hidden-class variables: once and at every use",
     "Session.Send telvaneVersion & telvaneVersion\ne1 = error\ne2 = error\nSession.Send CStr(e2 - e1)",
     {"79()", R"(10(session,"7.07.0"))", "145()", "145()", R"(10(session,"1"))"}},
    {"constants of the object model", "Session.Send CStr(TV_MB_YN) & CStr(TV_ERR_NO_SESSION) & CStr(XF_DN_MASK)",
     {R"(10(session,"3-53840"))"}},
    {"a class member named like a global", "Session.Send CStr(Session.error)", {"16(session)", R"(10(session,"-5"))"}},
    {"names ignore case", "SESSION.send \"x\"\nDIM AbC: abc = 1: session.SEND cstr(ABC)", {R"(10(session,"x"))", R"(10(session,"1"))"}},
    {"comments and rem", "' a comment\nRem another\nSession.Send \"c\" ' trailing", {R"(10(session,"c"))"}},
    {"line continuation", "Session.Send \"a\" & _\n  \"b\"", {R"(10(session,"ab"))"}},
    {"msgbox without a host dialog takes the default", "Session.Send CStr(MsgBox(\"q\", TV_MB_YN)) & CStr(MsgBox(\"i\"))",
     {R"(10(session,"61"))"}},
    {"end stops the script", "Session.Send \"a\"\nEnd\nSession.Send \"b\"", {R"(10(session,"a"))"}},
    {"hex literals", "Session.Send CStr(&HFF) & CStr(&HFFFF) & CStr(&H10000)", {R"(10(session,"255-165536"))"}},
    {"statements after colons inside blocks",
     "For k = 1 To 3: s = s & k: Next\nSelect Case 2: Case 2: Session.Send s: Case Else: End Select",
     {R"(10(session,"123"))"}},
    {"objects against Nothing",
     "Dim t As Transfer\nIf t Is Nothing Then Session.Send \"none\"\nSet t = Session.Transfer\n"
     "If Not (t Is Nothing) Then Session.Send \"set\"\nSet t = Nothing\nIf t Is Nothing Then Session.Send \"cleared\"",
     {R"(10(session,"none"))", R"(14(session))", R"(10(session,"set"))", R"(10(session,"cleared"))"}},
    {"booleans", "b = True\nIf b Then Session.Send CStr(b) & CStr(Not b) & CStr(CInt(b))", {R"(10(session,"TrueFalse-1"))"}},
    {"string comparison is by bytes", "If \"a\" < \"b\" And \"B\" < \"a\" And \"ab\" > \"a\" Then Session.Send \"ok\"",
     {R"(10(session,"ok"))"}},
};

// Some expected texts run several results together. "3-53840" is 3, -5 and 3840; "255-165536" is
// 255, -1 and 65536, because &HFFFF is an Integer and so negative. In the loop case n goes 1, 2 in
// the Do While and then 12, 22, 32 until it passes 30. A For that runs no time still leaves its
// start value, 2, in the counter.
TEST(BasicEngine, StatementForms) {
  for (const Case& c : kCases) {
    Outcome o = runOne(c.body);
    EXPECT_TRUE(o.compileErrors.empty()) << c.name << ": " << (o.compileErrors.empty() ? "" : o.compileErrors[0].text);
    // The status can be non-zero with no run-time error in the list, as after a failed compile, so
    // the message tests for empty before it takes the first entry.
    EXPECT_EQ(0, o.status) << c.name << ": " << (o.runErrors.empty() ? "" : o.runErrors[0].text);
    // Compares whole lists, so a missing, repeated or reordered call fails the case just as a
    // wrong argument does.
    EXPECT_EQ(c.calls, o.calls) << c.name;
  }
}

// Bump a, b leaves a at 1, because x is ByVal, and raises b to 2 through ByRef. In the second call
// (b) is an expression, so the increment goes to a temporary and b stays 2. Fact(5) is 120 and
// Greet adds the brackets, which together give "12120<x>". Exit Function stands behind a colon in
// a one-line If, so it belongs to the condition; otherwise Fact would return before its recursive
// step.
TEST(BasicEngine, RoutinesWithByValByRefAndFunctions) {
  const char* src =
      "Sub Main\n"
      "  a = 1: b = 1\n"
      "  Bump a, b\n"
      "  Call Bump(a, (b))\n"
      "  Session.Send CStr(a) & CStr(b) & CStr(Fact(5)) & Greet(\"x\")\n"
      "  Early\n"
      "End Sub\n"
      "Sub Bump(ByVal x, ByRef y)\n"
      "  x = x + 10: y = y + 1\n"
      "End Sub\n"
      "Function Fact(n As Integer) As Long\n"
      "  If n <= 1 Then Fact = 1: Exit Function\n"
      "  Fact = n * Fact(n - 1)\n"
      "End Function\n"
      "Private Function Greet$(s As String)\n"
      "  Greet$ = \"<\" & s & \">\"\n"
      "End Function\n"
      "Sub Early\n"
      "  Session.Send \"in\"\n"
      "  Exit Sub\n"
      "  Session.Send \"never\"\n"
      "End Sub\n";
  Outcome o = runSources({src});
  ASSERT_TRUE(o.compileErrors.empty()) << o.compileErrors[0].text;
  EXPECT_EQ(0, o.status) << (o.runErrors.empty() ? "" : o.runErrors[0].text);
  EXPECT_EQ((std::vector<std::string>{R"(10(session,"12120<x>"))", R"(10(session,"in"))"}), o.calls);
}

TEST(BasicEngine, ModuleGlobalsAndArraysPerContext) {
  const char* src =
      "Dim count As Integer\nDim names(2) As String\n"
      "Sub Main\n  count = count + 1\n  names(1) = \"n\" & count\n  Session.Send names(1)\nEnd Sub\n";
  // Each run is a new context with its own globals.
  EXPECT_EQ((std::vector<std::string>{R"(10(session,"n1"))"}), runSources({src}).calls);
  // A count carried over from the first run would print n2 here.
  EXPECT_EQ((std::vector<std::string>{R"(10(session,"n1"))"}), runSources({src}).calls);
}

TEST(BasicEngine, IntegerOverflowIsARunTimeError) {
  struct { const char* body; uint16_t code; uint16_t line; } cases[] = {
      {"Dim a As Integer\na = 32767\na = a + 1", BAS_ERR_OVERFLOW, 4},
      {"x = 200 * 200", BAS_ERR_OVERFLOW, 2},
      {"Dim a As Integer\na = 40000", BAS_ERR_OVERFLOW, 3},
      {"x = CInt(\"32768\")", BAS_ERR_OVERFLOW, 2},
      {"Dim l As Long\nl = 2147483647\nl = l + 1", BAS_ERR_OVERFLOW, 4},
      {"x = -32768\ny = -x", BAS_ERR_OVERFLOW, 3},
      {"Dim i As Integer\nFor i = 32760 To 32767\nNext", BAS_ERR_OVERFLOW, 4},
      {"x = 1 \\ 0", BAS_ERR_DIVISION_BY_ZERO, 2},
      {"x = 1 / 0", BAS_ERR_DIVISION_BY_ZERO, 2},
      {"Dim a(2)\na(3) = 1", BAS_ERR_SUBSCRIPT, 3},
      {"x = \"abc\" * 2", BAS_ERR_TYPE_MISMATCH, 2},
      {"x = Mid$(\"abc\", 0)", BAS_ERR_ILLEGAL_CALL, 2},
      {"Dim t As Transfer\nt.Send \"x\"", BAS_ERR_NO_OBJECT, 3},
      {"Missing 1", BAS_ERR_NOT_DEFINED, 2},
  };
  for (auto& c : cases) {
    Outcome o = runOne(c.body);
    ASSERT_TRUE(o.compileErrors.empty()) << c.body << ": " << o.compileErrors[0].text;
    EXPECT_EQ(c.code, o.status) << c.body;
    // A failing run reports exactly once. The check is fatal because the lines after it index the
    // first entry.
    ASSERT_EQ(1u, o.runErrors.size()) << c.body;
    EXPECT_EQ(c.code, o.runErrors[0].code) << c.body;
    EXPECT_EQ(c.line, o.runErrors[0].line) << c.body;
  }
  // Long arithmetic past Integer is fine.
  EXPECT_EQ((std::vector<std::string>{R"(10(session,"40000"))"}), runOne("Dim l As Long\nl = 200\nl = l * 200\nSession.Send CStr(l)").calls);
}

TEST(BasicEngine, CompileErrorsWithLineAndColumn) {
  struct { const char* src; uint16_t code, line, column; } cases[] = {
      {"Sub Main\n  x = (1 + \nEnd Sub\n", BAS_ERR_SYNTAX, 2, 12},
      {"Sub Main\n  If x Then\n  y = 1\nEnd Sub\n", BAS_ERR_BLOCK, 2, 3},
      {"Sub Main\n  Next\nEnd Sub\n", BAS_ERR_BLOCK, 2, 3},
      {"Sub Main\n  s = \"open\nEnd Sub\n", BAS_ERR_EXPECTED, 2, 7},
      {"Option Explicit\nSub Main\n  y = 1\nEnd Sub\n", BAS_ERR_UNDECLARED, 3, 3},
      {"Sub Main\n  Session.Nothing 1\nEnd Sub\n", BAS_ERR_NO_MEMBER, 2, 11},
      {"Sub Main\n  Session.Send\nEnd Sub\n", BAS_ERR_ARG_COUNT, 2, 11},
      {"Sub Main\n  Dim a\n  Dim a\nEnd Sub\n", BAS_ERR_DUPLICATE, 3, 7},
      {"x = 1\nSub Main\nEnd Sub\n", BAS_ERR_SYNTAX, 1, 1},
      {"Sub Main\n  Dim t As Nothing\nEnd Sub\n", BAS_ERR_UNDECLARED, 2, 12},
      {"Sub Main\n  Exit For\nEnd Sub\n", BAS_ERR_BLOCK, 2, 8},
      {"Sub Main\n  Foo 1, 2\nEnd Sub\nSub Foo(a)\nEnd Sub\n", BAS_ERR_ARG_COUNT, 2, 3},
  };
  for (auto& c : cases) {
    Outcome o = runSources({c.src});
    EXPECT_EQ(-BAS_E_SOURCE_ERRORS, o.status) << c.src;
    ASSERT_FALSE(o.compileErrors.empty()) << c.src;
    // Only the first error is compared; a case may produce further ones after it.
    EXPECT_EQ(c.code, o.compileErrors[0].code) << c.src << o.compileErrors[0].text;
    EXPECT_EQ(c.line, o.compileErrors[0].line) << c.src << o.compileErrors[0].text;
    EXPECT_EQ(c.column, o.compileErrors[0].column) << c.src << o.compileErrors[0].text;
  }
  // Two bad lines report two errors, and the compile answers 18.
  Outcome two = runSources({"Sub Main\n  x = )\n  y = * 2\nEnd Sub\n"});
  // The compiler goes on with the next line after an error, so the bad x line does not hide the
  // bad y line, and neither is reported twice.
  EXPECT_EQ(2u, two.compileErrors.size());
}

TEST(BasicEngine, ProjectModulesAreOneProgram) {
  const char* first = "Public Sub Helper(s)\n  Session.Send \"helper \" & s\n  s = s & \"!\"\nEnd Sub\n"
                      "Function Twice2(x)\n  Twice2 = x * 2\nEnd Function\n";
  const char* second = "Sub Main\n  v = \"v\"\n  Helper v\n  Session.Send v & CStr(Twice2(4))\n  Broken\nEnd Sub\n";
  const char* third = "Sub Broken\n  Dim a(1)\n  a(5) = 1\nEnd Sub\n";
  Outcome o = runSources({first, second, third});
  EXPECT_EQ((std::vector<std::string>{R"(10(session,"helper v"))", R"(10(session,"v!8"))"}), o.calls);
  ASSERT_EQ(1u, o.runErrors.size());
  EXPECT_EQ(BAS_ERR_SUBSCRIPT, o.runErrors[0].code);
  EXPECT_EQ(3, o.runErrors[0].line);
  EXPECT_EQ(102, o.runErrors[0].column);  // the third module raised it
  // A private routine is not seen from another module.
  Outcome p = runSources({"Private Sub Hidden\nEnd Sub\n", "Sub Main\n  Hidden\nEnd Sub\n"});
  // Both sources compile, since an unknown name is left for run time; the lookup then passes over
  // the private routine and the call fails as if it did not exist.
  ASSERT_EQ(1u, p.runErrors.size());
  EXPECT_EQ(BAS_ERR_NOT_DEFINED, p.runErrors[0].code);
}

TEST(BasicEngine, EntryPointAndVersion) {
  char v[20];
  basVersionText(v);
  EXPECT_STREQ("1.0.0", v);
  // The entry is asked for as LOGON and found as Logon, so entry lookup ignores case like other
  // names.
  Outcome o = runSources({"Sub Logon\n  Session.Send \"on\"\nEnd Sub\n"}, "LOGON");
  EXPECT_EQ((std::vector<std::string>{R"(10(session,"on"))"}), o.calls);
  Engine e;
  Module m(e.inst, "Sub Main\nEnd Sub\nSub WithArg(a)\nEnd Sub\n");
  ScriptEntryDesc ed;
  std::snprintf(ed.name, sizeof ed.name, "Other");
  EXPECT_EQ(BAS_ERR_NOT_DEFINED, basFindEntryPoint(&m.rec.module, &ed));
  std::snprintf(ed.name, sizeof ed.name, "WithArg");
  // The routine exists but takes an argument, which rules it out as an entry point; the answer is
  // the same code as for a missing name.
  EXPECT_EQ(BAS_ERR_NOT_DEFINED, basFindEntryPoint(&m.rec.module, &ed));
  std::snprintf(ed.name, sizeof ed.name, "main");
  EXPECT_EQ(0, basFindEntryPoint(&m.rec.module, &ed));
}

TEST(BasicEngine, GlobalObjectIsMadeOnceAndDropped) {
  auto& r = fixture::recorder();
  // The counters run on over the whole test binary, so the test compares against their values
  // before the run. r is a reference and shows the new counts afterwards.
  int made = r.created, dropped = r.dropped;
  runOne("Session.Send \"a\"\nSession.Send \"b\"");
  // Two uses of Session in one script share one object, and it is dropped again by the time runOne
  // returns.
  EXPECT_EQ(made + 1, r.created);
  EXPECT_EQ(dropped + 1, r.dropped);
}

// One program is shared by eight contexts, each created, run and destroyed on its own thread. The
// loop is long so that the runs have a chance to overlap. The sum can be checked by hand: 20000 is
// 2857 * 7 + 1, a full round of remainders adds 21, so n is 2857 * 21 + 1 = 59998.
TEST(BasicEngine, EightContextsOnEightThreads) {
  Engine e;
  Module m(e.inst, "Sub Main\n  Dim i As Long, n As Long\n  For i = 1 To 20000\n    n = n + i Mod 7\n  Next\n"
                   "  TelvaneSleep n\nEnd Sub\n");
  ASSERT_EQ(0, m.status);
  int err;
  char text[256];
  BasProgram* p = basCreateProgram(e.inst, &m.rec.module, &err, text);
  ASSERT_NE(nullptr, p) << text;
  fixture::recorder().calls.clear();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&] {
      int cerr;
      // With no entry descriptor the context starts at Main.
      BasContext* ctx = basCreateContext(p, nullptr, 4, &cerr);
      if (basRunContext(ctx) == 0) ++ok;
      basDestroyContext(ctx);
    });
  // The contexts run the shared program, so it may be freed only after each thread has finished
  // with its own.
  for (auto& t : threads) t.join();
  basFreeProgram(p);
  EXPECT_EQ(8, ok.load());
  // Every context computed the same sum on its own globals and stack.
  EXPECT_EQ(std::vector<std::string>(8, "45(59998)"), fixture::recorder().calls);
}

TEST(BasicEngine, AbortFromAnotherThreadEndsALoop) {
  Engine e;
  Module m(e.inst, "Sub Main\n  Do\n    n = n + 1\n  Loop\nEnd Sub\n");
  int err;
  char text[256];
  BasProgram* p = basCreateProgram(e.inst, &m.rec.module, &err, text);
  ASSERT_NE(nullptr, p);
  BasContext* ctx = basCreateContext(p, nullptr, 4, &err);
  std::atomic<bool> done{false};
  // The script loop has no exit of its own. The context is used by two threads here: one runs it,
  // the other only sets the abort option.
  std::thread runner([&] {
    basRunContext(ctx);
    done = true;
  });
  // Nothing waits for the loop to start, so the abort may arrive before basRunContext begins or in
  // the middle of it, and it has to end the run in both cases.
  basSetOption(ctx, BAS_OPT_ABORT, 0, 0);
  runner.join();  // returns only because of the abort
  EXPECT_TRUE(done);
  // Must follow the join, as the runner still uses the context until then.
  basDestroyContext(ctx);
  basFreeProgram(p);
}

TEST(BasicEngine, DialogHooksServeMsgBoxAndInputBox) {
  Engine e;
  // Static so that the hook lambda can reach it without a capture. It therefore outlives the test
  // and is cleared first, in case the test runs more than once in a process.
  static std::vector<std::string> seen;
  seen.clear();
  BasUiHooks hooks;
  // The returned 7 becomes the script's r and shows up as TelvaneSleep 7, recorded as 45(7). The
  // recorded text ends in 3, the value of TV_MB_YN.
  hooks.msgBox = [](BasContext*, const std::string& text, const std::string& title, int kind) {
    seen.push_back(text + "/" + title + "/" + std::to_string(kind));
    return 7;
  };
  // Builds the answer from prompt and default, "p" + "d" + "!", so the script's Send proves that
  // both reached the hook and that out came back.
  hooks.inputBox = [](BasContext*, const std::string& prompt, const std::string&, const std::string& def, std::string* out) {
    *out = prompt + def + "!";
    return true;
  };
  // Set on this test's own instance. On the shared engine of runSources the hooks would change the
  // StatementForms case that expects MsgBox to take its default without a dialog.
  basSetUiHooks(e.inst, hooks);
  Module m(e.inst, "Sub Main\n  r = MsgBox(\"Go?\", TV_MB_YN, \"T\")\n  TelvaneSleep r\n  Session.Send InputBox$(\"p\", \"t\", \"d\")\nEnd Sub\n");
  int err;
  char text[256];
  BasProgram* p = basCreateProgram(e.inst, &m.rec.module, &err, text);
  ASSERT_NE(nullptr, p);
  fixture::recorder().calls.clear();
  BasContext* ctx = basCreateContext(p, nullptr, 4, &err);
  EXPECT_EQ(0, basRunContext(ctx));
  basDestroyContext(ctx);
  basFreeProgram(p);
  EXPECT_EQ(std::vector<std::string>{"Go?/T/3"}, seen);
  EXPECT_EQ((std::vector<std::string>{"45(7)", R"(10(session,"pd!"))"}), fixture::recorder().calls);
}

TEST(BasicEngine, CreateProgramBindsByNameAndSignature) {
  Engine e;
  Module m(e.inst, "Sub Main\n  Session.Send \"x\"\nEnd Sub\n");
  ASSERT_EQ(0, m.status);
  // Another library where Send takes a Long: the module does not bind.
  BasInstance* other = basCreateInstance(7, 0, nullptr);
  auto model = fixture::model();
  // The indices depend on the fixture model: the second class must have Send as its first member.
  // Reordering the fixture would change some other member instead.
  model.classes[1].members[0].args[0].type = 3;
  auto image = biWriteImage(model);
  ASSERT_EQ(0, basRegisterLibraryImage(other, "Telvane", fixture::callback, image.data(), image.size()));
  int err = 0;
  char text[256];
  // The mismatch is found while the program is made, before any script code runs, and the text has
  // to name the member that did not fit.
  EXPECT_EQ(nullptr, basCreateProgram(other, &m.rec.module, &err, text));
  EXPECT_NE(0, err);
  EXPECT_NE(std::string(text).find("Send"), std::string::npos);
  basDestroyInstance(other);
}

// Uses a loop and a member call so that the code block holds jumps and calls as well as plain
// arithmetic to damage.
TEST(BasicEngine, CreateProgramRefusesDamagedCode) {
  Engine e;
  Module m(e.inst, "Sub Main\n  Dim i As Long\n  For i = 1 To 3\n    Session.Send CStr(i)\n  Next\nEnd Sub\n");
  ASSERT_EQ(0, m.status);
  int err;
  char text[256];
  // Every single-byte change of the code either still verifies or is refused; none may crash
  // or run wild (each run has a step limit).
  for (uint32_t k = 0; k < m.rec.module.sizeA; ++k) {
    // The sums wrap at 256: adding 0xFF is a step down by one, adding 0x80 flips the top bit.
    for (uint8_t delta : {uint8_t(1), uint8_t(0x80), uint8_t(0xFF)}) {
      m.rec.module.blockA[k] = uint8_t(m.rec.module.blockA[k] + delta);
      BasProgram* p = basCreateProgram(e.inst, &m.rec.module, &err, text);
      if (p) {
        BasContext* ctx = basCreateContext(p, nullptr, 4, &err);
        if (ctx) {
          // A changed byte may still verify and yet turn the loop into an endless one, so the run
          // is stopped after 1000 steps. Its result is ignored, since a changed script may fail or
          // succeed.
          basSetOption(ctx, BAS_OPT_STEP_LIMIT, 1000, 0);
          basRunContext(ctx);
          basDestroyContext(ctx);
        }
        basFreeProgram(p);
      }
      // Subtracting the same delta modulo 256 restores the byte: 0x03 + 0xFF gives 0x02, and 0x02
      // - 0xFF gives 0x03 again. Damage thus never adds up, and the block is whole for the
      // truncation check below.
      m.rec.module.blockA[k] = uint8_t(m.rec.module.blockA[k] - delta);
    }
  }
  // A truncated table block is refused.
  ScriptModuleDesc cut = m.rec.module;
  // Only the size in the copied descriptor shrinks. The blocks still belong to m, which frees
  // them, so cut must not be freed as well.
  cut.sizeB -= 3;
  EXPECT_EQ(nullptr, basCreateProgram(e.inst, &cut, &err, text));
}

TEST(BasicEngine, BoundsOfTheSource) {
  // Deep nesting is a compile error, not a crash.
  std::string deep = "Sub Main\n  x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\nEnd Sub\n";
  Outcome o = runSources({deep});
  ASSERT_FALSE(o.compileErrors.empty());
  EXPECT_EQ(BAS_ERR_LIMIT, o.compileErrors[0].code);
  // The 100 If blocks are never closed, yet the first error must be the nesting limit, which is
  // met before End Sub can reveal the missing End If lines.
  std::string blocks = "Sub Main\n";
  for (int k = 0; k < 100; ++k) blocks += "If 1 Then\n";
  blocks += "End Sub\n";
  o = runSources({blocks});
  ASSERT_FALSE(o.compileErrors.empty());
  EXPECT_EQ(BAS_ERR_LIMIT, o.compileErrors[0].code);
  // Endless recursion ends with "Out of stack space".
  o = runSources({"Sub Main\n  Main\nEnd Sub\n"});
  // Here the source compiles, so the code comes from the run as a positive status and not from
  // compileErrors.
  EXPECT_EQ(BAS_ERR_STACK, o.status);
}

}  // namespace

namespace {

// The context's user data and waiting mark, as the host reads them inside a member call.
TEST(BasicEngine, UserDataAndWaitingMark) {
  // The callback below has no captures, so what it sees is passed out through statics.
  static uintptr_t seenData = 0;
  static bool seenWaiting = false;
  BasInstance* inst = basCreateInstance(7, 0, nullptr);
  auto image = biWriteImage(fixture::model());
  ASSERT_EQ(0, basRegisterLibraryImage(inst, "Telvane",
      [](BasContext* ctx, uint16_t id, uint16_t, BasArgs*) {
        // Id 45 is TelvaneSleep, the one member the script calls.
        if (id != 45) return;
        // The value is set as BAS_OPT_USER_DATA and read back as BAS_OPT_MAIN_WINDOW, so both
        // options must reach the same slot of the context.
        seenData = basQueryOption(ctx, BAS_OPT_MAIN_WINDOW, 0, 0);
        basMarkWaiting(ctx, 1);
        seenWaiting = basIsWaiting(ctx);
        // Lowered again inside the call, which is why the mark is expected to be off once the run
        // is over.
        basMarkWaiting(ctx, 0);
      }, image.data(), image.size()));
  ScriptCompileBlock rec;
  rec.source = "Sub Main\n  TelvaneSleep 1\nEnd Sub\n";
  rec.instance = inst;
  ASSERT_EQ(0, basCompile(&rec));
  int err;
  char text[256];
  BasProgram* p = basCreateProgram(inst, &rec.module, &err, text);
  ASSERT_NE(nullptr, p) << text;
  BasContext* ctx = basCreateContext(p, nullptr, 4, &err);
  // Has to come before the run, because the member call reads it while the script is executing.
  basSetOption(ctx, BAS_OPT_USER_DATA, 0x1234, 0);
  EXPECT_EQ(0, basRunContext(ctx));
  EXPECT_EQ(0x1234u, seenData);
  EXPECT_TRUE(seenWaiting);
  EXPECT_FALSE(basIsWaiting(ctx));
  basDestroyContext(ctx);
  basFreeProgram(p);
  basFreeBlock(rec.module.blockA);
  basFreeBlock(rec.module.blockB);
  basFreeBlock(rec.module.blockC);
  basDestroyInstance(inst);
}

}  // namespace
