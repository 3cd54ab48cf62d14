// Script files, compiling and projects, with a real engine and scripted message boxes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "automation/compilejob.h"
#include "automation/project.h"
#include "platform/bytes.h"
#include "platform/msgbox.h"
#include "ztutil/texts.h"

using namespace automation;
namespace fs = std::filesystem;

namespace {

// Drives the script, compile and project jobs with a real engine in a temporary folder, then
// compares the files they leave and the message boxes they raise. Boxes replaces the message box
// service while it lives, recording each request and giving a preset answer, so nothing waits for
// a user. Compiled files come from real compiles through compileToFile, or from header, which
// builds one around chosen sizes and offsets. readCompiled opens such a file with a job of its own
// and turns the blocks and the text into strings that are easy to compare.
struct Boxes {
  std::vector<plat::MessageBoxRequest> shown;
  int answer = plat::IDOK;
  plat::MessageBoxService prev;
  Boxes() {
    // The service keeps a pointer to this object, so a Boxes must stay where it was made until its
    // destructor runs.
    prev = plat::setMessageBoxService([this](const plat::MessageBoxRequest& r) {
      shown.push_back(r);
      return answer;
    });
  }
  // Puts back the service found at the start, so objects can be nested as long as the inner one
  // ends first.
  ~Boxes() { plat::setMessageBoxService(prev); }
  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (auto& b : shown) t.push_back(b.text);
    return t;
  }
};

struct Folder {
  fs::path dir;
  Folder() {
    // mkdtemp writes the final name into its argument, so this must be an array and not a pointer
    // to a literal.
    char tmpl[] = "/tmp/tvscriptsXXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Folder() { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next step reads it. Binary mode keeps CR and LF as given.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  // A file that is missing reads as an empty string, so callers that need one check its size or
  // content.
  std::string read(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

// Tests declare it before the jobs that use its instance, so it is destroyed after them.
struct Engine {
  basic::BasInstance* inst = basic::basCreateInstance(7, 0, nullptr);
  ~Engine() { basic::basDestroyInstance(inst); }
};

const char* kSource = "' logon\r\nSub Main\r\n  x = 1\r\nEnd Sub\r\n";

TEST(ScriptFiles, ExtensionsNamesAndVersions) {
  // The text from the last dot decides: "TEST.QBS.BAK" ends in ".BAK" and is no source, and the
  // folder "dir.qbs" does not hide the ".qbp" behind it.
  struct { const char* name; bool src, qbc, qbp; } kinds[] = {
      {"TEST.QBS", true, false, false}, {"test.qbs", true, false, false}, {"TEST.QBS.BAK", false, false, false},
      {"TEST", false, false, false},   {"a.QbC", false, true, false},    {"dir.qbs/p.qbp", false, false, true},
  };
  for (auto& k : kinds) {
    EXPECT_EQ(k.src, IsSourceFile(k.name)) << k.name;
    EXPECT_EQ(k.qbc, IsCompiledFile(k.name)) << k.name;
    EXPECT_EQ(k.qbp, IsProjectFile(k.name)) << k.name;
  }
  // ".qbs" keeps its whole name because its dot is the first character. In "A.B/C" and
  // "/s.v2/LOGON" a slash follows the last dot, so that dot belongs to a folder and nothing is cut
  // off.
  struct { const char* path; const char* src; const char* qbc; } names[] = {
      {"LOGON", "LOGON.qbs", "LOGON.qbc"},
      {".qbs", ".qbs.qbs", ".qbs.qbc"},
      {"A.B/C", "A.B/C.qbs", "A.B/C.qbc"},
      {"/s/LOGON.QBC", "/s/LOGON.qbs", "/s/LOGON.qbc"},
      {"/s.v2/LOGON", "/s.v2/LOGON.qbs", "/s.v2/LOGON.qbc"},
      {"", ".qbs", ".qbc"},
  };
  for (auto& n : names) {
    CScriptJob job;
    ASSERT_TRUE(job.SetFileNames(n.path));
    EXPECT_EQ(n.src, job.sourceFileName) << n.path;
    EXPECT_EQ(n.qbc, job.compiledFileName) << n.path;
  }
  // The running engine is 1.0.0. "1.10.0" is newer by its minor, 10 against 0. "1.0" has no second
  // dot, so its minor is empty and sorts before "0". "1.00.0" is the same, because leading zeros
  // do not count.
  struct { const char* file; int answer; } versions[] = {
      {"1.0.0", 1}, {"1.0.7", 1}, {"0.9.0", 0}, {"2.0.0", 2}, {"1.1.0", 2},
      {"1.10.0", 2}, {"10.0.0", 2}, {"1.0", 0}, {"", 0}, {"1.00.0", 1},
  };
  for (auto& v : versions) {
    CScriptJob job;
    std::strcpy(reinterpret_cast<char*>(job.engineBlock), v.file);
    EXPECT_EQ(v.answer, job.CheckEngineVersion()) << v.file;
  }
  // Components compare as numbers: 2.10 is newer than 2.9, and 2.1.7 is the same as 2.1.0.
  EXPECT_GT(CompareVersionComponent("10", "9"), 0);
  std::string ma, mi;
  SplitVersion("2.1.7", &ma, &mi);
  EXPECT_EQ("2", ma);
  EXPECT_EQ("1", mi);
  SplitVersion("2.1", &ma, &mi);
  // mi still held "1" from the call before, so this also shows that SplitVersion clears its
  // results first.
  EXPECT_EQ("", mi);
}

// Compiles kSource into dir/name.qbc and answers the compiled file's bytes.
std::string compileToFile(Engine& e, Folder& f, const std::string& name, const char* source = kSource) {
  f.write(name + ".qbs", source);
  CScriptCompileJob job(e.inst);
  // Quiet, so a successful compile adds no box to those the calling test counts.
  EXPECT_EQ(0, job.Compile(f.path(name + ".qbs"), true));
  return f.read(name + ".qbc");
}

TEST(ScriptFiles, CompiledFileByteByByte) {
  Boxes boxes;
  Engine e;
  Folder f;
  std::string file = compileToFile(e, f, "logon");
  // Stops the test before fixed offsets are read from a file shorter than the header and engine
  // block, 36 + 128 bytes.
  ASSERT_GE(file.size(), 164u);
  auto* p = reinterpret_cast<const uint8_t*>(file.data());
  // The magic 0x4542 is stored low byte first.
  EXPECT_EQ(0x42, p[0]);
  EXPECT_EQ(0x45, p[1]);
  EXPECT_EQ(2, plat::getU16(p + 2));
  uint32_t sizeA = plat::getU32(p + 4), sizeC = plat::getU32(p + 8), sizeB = plat::getU32(p + 12);
  uint32_t textLen = plat::getU32(p + 16);
  EXPECT_EQ(164u, plat::getU32(p + 20));                     // A right behind the headers
  EXPECT_EQ(164u + sizeA + sizeB, plat::getU32(p + 24));     // C behind B
  EXPECT_EQ(164u + sizeA, plat::getU32(p + 28));             // B behind A
  EXPECT_EQ(164u + sizeA + sizeB + sizeC, plat::getU32(p + 32));
  EXPECT_EQ(std::strlen(kSource), textLen);
  // The total leaves no room for gaps between the parts or for bytes behind the text.
  EXPECT_EQ(file.size(), 164u + sizeA + sizeB + sizeC + textLen);
  EXPECT_STREQ("1.0.0", reinterpret_cast<const char*>(p + 36));
  uint8_t key = p[36 + 20];
  EXPECT_EQ(QBC_KEY, key);
  // Behind the key at byte 20, the engine block is zero up to its last byte, 127.
  for (int k = 21; k < 128; ++k) EXPECT_EQ(0, p[36 + k]) << k;
  for (uint32_t k = 0; k < textLen; ++k) EXPECT_EQ(uint8_t(kSource[k]) ^ key, p[164 + sizeA + sizeB + sizeC + k]);
  // The blocks are the compile's.
  basic::ScriptCompileBlock rec;
  // A second compile in which the test sets nothing but the source must give the same blocks, so
  // they depend neither on the run nor on the instance and callback a job fills in.
  rec.source = kSource;
  ASSERT_EQ(0, basic::basCompile(&rec));
  EXPECT_EQ(0, std::memcmp(rec.module.blockA, p + 164, sizeA));
  EXPECT_EQ(0, std::memcmp(rec.module.blockB, p + 164 + sizeA, sizeB));
  EXPECT_EQ(0, std::memcmp(rec.module.blockC, p + 164 + sizeA + sizeB, sizeC));
  basic::basFreeBlock(rec.module.blockA);
  basic::basFreeBlock(rec.module.blockB);
  basic::basFreeBlock(rec.module.blockC);
  EXPECT_TRUE(boxes.shown.empty());
}

// Reads dir/name.qbc: the answer, the module's blocks and the text.
struct Read {
  bool ok;
  std::string a, b, c;
  // Tells a missing text block from an empty text, since the text member is empty in both cases.
  bool hasText;
  std::string text;
};
Read readCompiled(Folder& f, const std::string& name) {
  CScriptJob job;
  job.SetFileNames(f.path(name));
  // Zeroed, so a file that cannot be opened answers ok false and no text.
  Read r{};
  if (!job.OpenCompiled()) return r;
  basic::ScriptModuleDesc m;
  r.ok = job.ReadCompiled(&m);
  job.CloseCompiled();
  if (r.ok) {
    r.a.assign(reinterpret_cast<char*>(m.blockA), m.sizeA);
    r.b.assign(reinterpret_cast<char*>(m.blockB), m.sizeB);
    r.c.assign(reinterpret_cast<char*>(m.blockC), m.sizeC);
    EXPECT_EQ(4, m.kind);
  }
  // ReadCompiled allocates with malloc, so std::free is the right partner. After a refused file
  // the pointers are null, which free accepts.
  std::free(m.blockA);
  std::free(m.blockB);
  std::free(m.blockC);
  r.hasText = job.textBlock != nullptr;
  if (job.textBlock) r.text = job.textBlock;
  // Done after a failed read too, because ReadCompiled can leave a text block behind and the job's
  // destructor does not free it.
  std::free(job.textBlock);
  return r;
}

// Takes sizes and offsets in the file's own order, A, C, B, text, and checks none of them, so a
// test can state values that do not fit the body it appends. The result is the header and the
// engine block, 164 bytes.
std::string header(uint32_t sa, uint32_t sc, uint32_t sb, uint32_t tl, uint32_t oa, uint32_t oc, uint32_t ob,
                   uint32_t ot, uint16_t version = 2, uint8_t key = 0x33) {
  uint8_t h[164] = {};
  plat::putU16(h, 0x4542);
  plat::putU16(h + 2, version);
  uint32_t v[8] = {sa, sc, sb, tl, oa, oc, ob, ot};
  // The eight values land at offsets 4, 8 and so on up to 32.
  for (int k = 0; k < 8; ++k) plat::putU32(h + 4 + 4 * k, v[k]);
  // Copies no ending zero; the zeroed array behind the five characters supplies it.
  std::memcpy(h + 36, "1.0.0", 5);
  // The default key differs from QBC_KEY, so a reader that used the constant instead of the file's
  // byte would return wrong text.
  h[36 + 20] = key;
  return std::string(reinterpret_cast<char*>(h), sizeof h);
}

// XOR with the same key scrambles and restores. A byte equal to the key becomes 0, so a scrambled
// text can hold zeros and its length has to come from size().
std::string scramble(std::string s, uint8_t key) {
  for (auto& c : s) c = char(uint8_t(c) ^ key);
  return s;
}

TEST(ScriptFiles, ReaderTakesRecordedOffsetsAndRefusesBadFiles) {
  Folder f;
  // Text first, then C, A, B: the reader follows the header, with the file's own key.
  std::string text = scramble("Sub Main\x33 End Sub", 0x33);  // holds the key byte itself
  std::string body = text + "CCC" + "AAAA" + "BB";
  uint32_t base = 164;
  // The text has 17 bytes, so it lies at 164, C at 181, A at 184 and B at 188. A reader that
  // assumed the writer's layout would mix up the blocks.
  f.write("order.qbc", header(4, 3, 2, uint32_t(text.size()), base + uint32_t(text.size()) + 3,
                              base + uint32_t(text.size()), base + uint32_t(text.size()) + 7, base) + body);
  {
    Boxes boxes;
    Read r = readCompiled(f, "order.qbc");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ("AAAA", r.a);
    EXPECT_EQ("BB", r.b);
    EXPECT_EQ("CCC", r.c);
    EXPECT_EQ(std::string("Sub Main\x33 End Sub"), r.text);
    EXPECT_TRUE(boxes.shown.empty());
  }
  // No text: length 0 reads back with no text block.
  f.write("notext.qbc", header(1, 1, 1, 0, 164, 166, 165, 167) + "ABC");
  {
    Read r = readCompiled(f, "notext.qbc");
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.hasText);
  }
  // Refused silently: short header, versions 1 and 3, wrong magic.
  std::string good = header(1, 1, 1, 0, 164, 166, 165, 167) + "ABC";
  // Each body adds 3 bytes, so a whole file has 167. In the boxed cases B would end at 170, B
  // starts far outside, A is larger than QBC_MAX_PART, A starts at 20 inside the header, and a
  // text of 100 bytes starts at the very end of the file.
  struct { const char* name; std::string bytes; bool box; } bad[] = {
      {"short.qbc", good.substr(0, 35), false},
      {"v1.qbc", header(1, 1, 1, 0, 164, 166, 165, 167, 1) + "ABC", false},
      {"v3.qbc", header(1, 1, 1, 0, 164, 166, 165, 167, 3) + "ABC", false},
      {"magic.qbc", "XY" + good.substr(2), false},
      // Refused with 4204, before anything is allocated:
      {"truncated.qbc", header(1, 1, 5, 0, 164, 166, 165, 170) + "ABC", true},
      {"outside.qbc", header(1, 1, 1, 0, 164, 166, 0xFFFFFF00u, 167) + "ABC", true},
      {"huge.qbc", header(0xFFFFFFF0u, 1, 1, 0, 164, 166, 165, 167) + "ABC", true},
      {"intoheader.qbc", header(1, 1, 1, 0, 20, 166, 165, 167) + "ABC", true},
      {"textout.qbc", header(1, 1, 1, 100, 164, 166, 165, 167) + "ABC", true},
  };
  for (auto& b : bad) {
    f.write(b.name, b.bytes);
    // New for each file, so the count below belongs to this file alone.
    Boxes boxes;
    Read r = readCompiled(f, b.name);
    EXPECT_FALSE(r.ok) << b.name;
    EXPECT_FALSE(r.hasText) << b.name;
    ASSERT_EQ(b.box ? 1u : 0u, boxes.shown.size()) << b.name;
    if (b.box) {
      EXPECT_EQ(ztutil::utilText(4204) + f.path(b.name), boxes.shown[0].text);
    }
  }
}

TEST(ScriptFiles, WriteWithANullTextAndAMissingBlock) {
  Folder f;
  CScriptJob job;
  job.SetFileNames(f.path("n.qbs"));
  // Plain arrays will do, because WriteCompiled only reads the blocks and leaves their memory to
  // the caller.
  uint8_t a[2] = {1, 2}, b[1] = {3}, c[3] = {4, 5, 6};
  basic::ScriptModuleDesc m;
  m.blockA = a; m.sizeA = 2; m.blockB = b; m.sizeB = 1; m.blockC = c; m.sizeC = 3;
  job.WriteCompiled(&m, nullptr);
  job.CloseCompiled();
  std::string file = f.read("n.qbc");
  auto* p = reinterpret_cast<const uint8_t*>(file.data());
  // 164 bytes of headers and 2 + 1 + 3 bytes of blocks.
  ASSERT_EQ(170u, file.size());
  EXPECT_EQ(0u, plat::getU32(p + 16));
  EXPECT_EQ(170u, plat::getU32(p + 32));  // the end of block C
  EXPECT_FALSE(readCompiled(f, "n.qbc").hasText);
  // A missing block writes nothing at all.
  job.SetFileNames(f.path("none.qbs"));
  m.blockB = nullptr;
  job.WriteCompiled(&m, "x");
  EXPECT_FALSE(fs::exists(f.path("none.qbc")));
}

TEST(ScriptFiles, AFailedWriteKeepsTheOldFile) {
  Engine e;
  Folder f;
  std::string old = compileToFile(e, f, "keep");
  ASSERT_FALSE(old.empty());
  // A larger source whose compiled file cannot be written whole (the file-size limit of the
  // process stops it part of the way).
  std::string big = "Sub Main\r\n";
  // Each line has at least 17 characters, so the text alone passes 3400 bytes. The compiled file
  // carries it whole and must run into the limit of 1000 after its headers have been written.
  for (int k = 0; k < 200; ++k) big += "  Session_" + std::to_string(k) + " = " + std::to_string(k) + "\r\n";
  big += "End Sub\r\n";
  f.write("keep.qbs", big);
  Boxes boxes;
  CScriptCompileJob job(e.inst);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default this signal ends the process. Ignored, it lets the write fail with an error the job
  // can handle.
  auto prevSig = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit goes down; the hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  int answer = job.Compile(f.path("keep.qbs"), true);
  // The limit and the signal handler are put back before the checks, so a failing check cannot
  // leave them changed for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, prevSig);
  EXPECT_EQ(0, answer);  // a failed write still counts as compiled
  EXPECT_EQ(std::vector<std::string>{ztutil::utilText(4205) + f.path("keep.qbc")}, boxes.texts());
  EXPECT_EQ(old, f.read("keep.qbc"));
  // No temporary file is left behind.
  size_t files = 0;
  for (auto& d : fs::directory_iterator(f.dir)) (void)d, ++files;
  // Just keep.qbs and keep.qbc.
  EXPECT_EQ(2u, files);
}

TEST(ScriptFiles, CompileBoxes) {
  Engine e;
  Folder f;
  f.write("ok.qbs", kSource);
  f.write("bad.qbs", "Sub Main\n  x = )\n  y = * 2\nEnd Sub\n");
  {
    Boxes boxes;
    CScriptCompileJob job(e.inst);
    EXPECT_EQ(0, job.Compile(f.path("ok.qbs"), false));
    EXPECT_EQ(std::vector<std::string>{ztutil::utilFormatText(4196, f.path("ok.qbc").c_str())}, boxes.texts());
    EXPECT_EQ(plat::MB_ICONINFORMATION, boxes.shown[0].style & plat::MB_ICONMASK);
  }
  {
    // Two errors: two 4307 boxes with code, name, line, column and text; no 4196 box; no file.
    Boxes boxes;
    CScriptCompileJob job(e.inst);
    // Not quiet, so the missing 4196 box is due to the failure and not to the flag.
    EXPECT_EQ(1, job.Compile(f.path("bad.qbs"), false));
    ASSERT_EQ(2u, boxes.shown.size());
    EXPECT_EQ(ztutil::utilFormatText(4307, 1001, f.path("bad.qbs").c_str(), 2, 7, "Expected: an expression"),
              boxes.shown[0].text);
    EXPECT_EQ(plat::MB_ICONEXCLAMATION, boxes.shown[0].style & plat::MB_ICONMASK);
    EXPECT_FALSE(fs::exists(f.path("bad.qbc")));
  }
  {
    Boxes boxes;
    CScriptCompileJob job(e.inst);
    // Quiet holds back only the success box; the box for a source that cannot be opened still
    // comes up.
    EXPECT_EQ(1, job.Compile(f.path("missing.qbs"), true));
    EXPECT_EQ(std::vector<std::string>{ztutil::utilText(4201) + f.path("missing.qbs")}, boxes.texts());
  }
  {
    // In memory: the module stays in the record, no file is written.
    Boxes boxes;
    CScriptCompileJob job(e.inst);
    EXPECT_TRUE(job.CompileInMemory(f.path("ok.qbs")));
    EXPECT_NE(nullptr, job.compileBlock.module.blockA);
    // The text was freed after the compile, while the module above stays.
    EXPECT_EQ(nullptr, job.compileBlock.source);
    job.FreeCompiledBlocks();
    EXPECT_TRUE(boxes.shown.empty());
  }
  // The texts take their arguments in the order the callers pass them.
  EXPECT_EQ("The script engine stopped with status 2 while compiling x.qbs.", ztutil::utilFormatText(4197, 2, "x.qbs"));
}

TEST(ScriptFiles, RecompileAnOlderFile) {
  Engine e;
  Folder f;
  compileToFile(e, f, "old");
  // Make it older: stamp an earlier engine version into its engine block.
  std::string bytes = f.read("old.qbc");
  // Five characters replace five, so the ending zero, the key and the recorded offsets stay valid.
  std::memcpy(&bytes[36], "0.9.0", 5);
  f.write("old.qbc", bytes);
  Read before = readCompiled(f, "old.qbc");
  Boxes boxes;
  CScriptCompileJob job(e.inst);
  // The text is only lent: before keeps owning it and must live until the call returns.
  EXPECT_EQ(0, job.Recompile(f.path("old.qbc"), before.text.c_str()));
  EXPECT_TRUE(boxes.shown.empty());
  std::string now = f.read("old.qbc");
  EXPECT_STREQ("1.0.0", now.c_str() + 36);
  EXPECT_EQ(before.text, readCompiled(f, "old.qbc").text);
  // Without a text the user is asked once: No gives up, Yes goes on with the old file.
  for (int answer : {plat::IDNO, plat::IDYES}) {
    // Takes over from boxes for one round and hands the service back when the loop body ends.
    Boxes ask;
    ask.answer = answer;
    EXPECT_EQ(answer == plat::IDYES ? 0 : 1, job.Recompile(f.path("old.qbc"), nullptr));
    EXPECT_EQ(std::vector<std::string>{ztutil::utilText(4316)}, ask.texts());
  }
}

TEST(ScriptProjects, LineRule) {
  // One character more than QBP_MAX_LINE; the case with 259 stands just inside the limit.
  std::string longLine(260, 'x');
  // A line end closes the current line and does not open another. In "b\n\n" the first LF closes b
  // and the second an empty entry, with nothing after it.
  struct { const char* name; std::string text; std::vector<std::string> lines; bool ok; } cases[] = {
      {"CR LF", "a.qbs\r\nb.qbs\r\n", {"a.qbs", "b.qbs"}, true},
      {"LF only", "a.qbs\nb.qbs\n", {"a.qbs", "b.qbs"}, true},
      {"CR only", "a\rb\r", {"a", "b"}, true},
      {"final line without end", "a\r\nb", {"a", "b"}, true},
      {"empty lines are entries", "a\r\n\r\nb\n\n", {"a", "", "b", ""}, true},
      {"nothing", "", {}, true},
      {"259 characters", std::string(259, 'y') + "\n", {std::string(259, 'y')}, true},
      {"a long line ends the reading", "a\n" + longLine + "\nb\n", {"a"}, false},
  };
  for (auto& c : cases) {
    std::vector<std::string> lines;
    EXPECT_EQ(c.ok, SplitProjectLines(c.text.data(), c.text.size(), &lines)) << c.name;
    // Compared after a false answer too, since the lines before the long one must have been
    // delivered.
    EXPECT_EQ(c.lines, lines) << c.name;
  }
}

TEST(ScriptProjects, LoadSaveAndCompileAll) {
  Engine e;
  Folder f;
  f.write("one.qbs", kSource);
  f.write("two.qbs", kSource);
  f.write("bad.qbs", "Sub Main\n  x = )\nEnd Sub\n");
  // Only the addresses count: the project compares the two pointers and stores the session's,
  // without reading through them.
  int appContext = 0, session = 0;
  {
    // A project that names no file: an empty one is made and the list stays empty.
    CScriptProject p(&appContext, &appContext, e.inst);
    EXPECT_EQ(nullptr, p.owningSession);
    p.SetProjectName(f.path("new.qbp"));
    std::vector<std::string> list;
    p.LoadIntoList(&list);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(fs::exists(f.path("new.qbp")));
    // Saving three items writes three CR LF lines and cuts a longer old file.
    f.write("new.qbp", std::string(500, 'z'));
    // The names go into the file as given, with or without an extension; SetFileNames completes
    // them when they are compiled.
    EXPECT_TRUE(p.SaveFromList({f.path("one.qbs"), f.path("two"), "c"}));
    EXPECT_EQ(f.path("one.qbs") + "\r\n" + f.path("two") + "\r\n" + "c\r\n", f.read("new.qbp"));
    // An LF-only project (any editor) loads its entries, the last one without a line end too.
    f.write("lf.qbp", "a\nb\nc");
    p.SetProjectName(f.path("lf.qbp"));
    // LoadIntoList appends to what is there, so the exact match below relies on the list still
    // being empty.
    p.LoadIntoList(&list);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), list);
  }
  {
    // Every script compiles: exactly one 4308 box with the project's name.
    f.write("all.qbp", f.path("one.qbs") + "\n" + f.path("two.qbc") + "\n");
    Boxes boxes;
    CScriptProject p(&session, &appContext, e.inst);
    EXPECT_EQ(&session, p.owningSession);
    // The second entry names two.qbc, which does not exist yet. SetFileNames changes the
    // extension, so two.qbs is what gets compiled.
    p.CompileFile(f.path("all.qbp"));
    EXPECT_EQ(std::vector<std::string>{ztutil::utilFormatText(4308, f.path("all.qbp").c_str())}, boxes.texts());
    EXPECT_TRUE(fs::exists(f.path("one.qbc")));
    EXPECT_TRUE(fs::exists(f.path("two.qbc")));
  }
  {
    // One failing script: only its reports, no summary.
    f.write("some.qbp", f.path("one.qbs") + "\r\n" + f.path("bad.qbs") + "\r\n");
    Boxes boxes;
    CScriptProject p(&session, &appContext, e.inst);
    p.CompileFile(f.path("some.qbp"));
    // one.qbs compiles quietly and adds no box, so the single box belongs to bad.qbs. The
    // assertion also guards the index used below.
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ(0u, boxes.shown[0].text.find("Error 1001 in " + f.path("bad.qbs")));
  }
  {
    // An empty line is an entry whose source ".qbs" cannot be opened: one failure.
    f.write("gap.qbp", f.path("one.qbs") + "\r\n\r\n");
    Boxes boxes;
    CScriptProject p(&session, &appContext, e.inst);
    p.CompileFile(f.path("gap.qbp"));
    // An empty path gives the base name "" and so the source ".qbs" in the current folder, which
    // is why the box shows no folder.
    EXPECT_EQ(std::vector<std::string>{std::string(ztutil::utilText(4201)) + ".qbs"}, boxes.texts());
  }
  {
    Boxes boxes;
    CScriptProject p(&session, &appContext, e.inst);
    // Compiling does not create a missing project, unlike LoadIntoList.
    p.CompileFile(f.path("absent.qbp"));
    EXPECT_EQ(std::vector<std::string>{ztutil::utilText(4305) + f.path("absent.qbp")}, boxes.texts());
  }
  {
    // A line that is too long: 4314, the lines before it still compile, and the summary follows.
    f.write("long.qbp", f.path("one.qbs") + "\n" + std::string(300, 'q') + "\n" + f.path("bad.qbs") + "\n");
    Boxes boxes;
    CScriptProject p(&session, &appContext, e.inst);
    p.CompileFile(f.path("long.qbp"));
    // bad.qbs stands behind the long line and is never reached; its failure would otherwise add an
    // error box and keep the summary away.
    EXPECT_EQ((std::vector<std::string>{ztutil::utilText(4314), ztutil::utilFormatText(4308, f.path("long.qbp").c_str())}),
              boxes.texts());
  }
}

}  // namespace
