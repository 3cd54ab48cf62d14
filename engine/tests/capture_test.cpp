// Capture modes into a temporary folder and print echo into the file sink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// Checks capture and print echo by their output files: a Harness takes request blocks and fed host
// text, and slurp reads the result back for an exact or partial comparison. Some tests drive
// CaptureFile or PrintEcho directly instead. Where a test uses a TempDir, it is declared before
// the objects that write into it, so it is destroyed after them and removes the folder last.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/engine-capture-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

// Binary mode keeps CR LF pairs as written. A file that cannot be opened reads as empty text.
std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Builds request 13: the code at offset 0, 16-bit flags at 4 and the name from 6. In a 576-byte
// block that leaves 570 bytes for the name, and copyIn drops a longer one entirely.
std::vector<uint8_t> captureBlock(uint16_t flags, const std::string& name) {
  auto b = Harness::block({13});
  ByteView v(b.data(), b.size());
  v.put16(4, flags);
  v.copyIn(6, name.data(), name.size());
  return b;
}

}  // namespace

TEST(Capture, ClassesGoToTheFile) {
  struct Case {
    uint16_t classes;
    std::string input;
    std::string file;
  };
  const Case cases[] = {
      {0x100, "ab\r\ncd", "ab\r\ncd"},
      {0x1000, "a\x1b[1mb", "a\x1b[1mb"},
      {0x200, "ab\r\ncd\r\n", "ab\r\ncd\r\n"},
      {0x400, "x\x1b[2J", "x\n\r\n\r\n"},  // the first row's text, then every other (empty) row
  };
  for (const Case& c : cases) {
    // A new folder and engine for each case, so no screen content or open capture carries over.
    TempDir d;
    Harness h("ANSI");
    std::string name = d.path + "/cap.txt";
    auto b = captureBlock(uint16_t(0x8000 | c.classes | 2), name);
    ASSERT_EQ(h.request(b), 1);
    h.feed(c.input);
    auto close = captureBlock(0, "");
    EXPECT_EQ(h.request(close), 1);
    std::string got = slurp(name);
    // ESC [2J sends the screen text to the file with the x still in it. Only the first row and the
    // empty second one are compared, which makes 5 bytes.
    if (c.classes == 0x400)
      EXPECT_EQ(got.substr(0, 5), "x\r\n\r\n") << c.classes;
    else
      EXPECT_EQ(got, c.file) << c.classes;
  }
}

TEST(Capture, PauseResumeSnapshotAndModes) {
  TempDir d;
  Harness h("ANSI");
  std::string name = d.path + "/c.txt";
  auto open = captureBlock(0x8000 | 0x100 | 2, name);
  ASSERT_EQ(h.request(open), 1);
  h.feed("a");
  auto pause = captureBlock(0x8000 | 0x4000, "");
  EXPECT_EQ(h.request(pause), 0);
  // Reaches the screen but not the paused file, so it can only show up in the snapshot that the
  // resume writes.
  h.feed("b");
  auto resume = captureBlock(0x8000 | 0x800, "");
  EXPECT_EQ(h.request(resume), 0);  // resumes and writes the screen text now
  h.feed("c");
  auto close = captureBlock(0x400, "");
  EXPECT_EQ(h.request(close), 1);
  std::string got = slurp(name);
  EXPECT_EQ(got.substr(0, 1), "a");
  // Offset 0 holds the captured a; the snapshot follows at offset 1 and contains both letters.
  EXPECT_EQ(got.substr(1, 4), "ab\r\n");
  EXPECT_EQ(got.substr(got.size() - 2), "\r\n");
  EXPECT_NE(got.find("c"), std::string::npos);
  EXPECT_EQ(h.request(close), 0);  // nothing open
  // Mode 1 appends; mode 4 with an existing file picks a new name with a digit.
  auto append = captureBlock(0x8000 | 0x100 | 1, name);
  ASSERT_EQ(h.request(append), 1);
  h.feed("Z");
  auto plainClose = captureBlock(0, "");
  h.request(plainClose);
  // A close with flags 0 adds no screen text, unlike the 0x400 close before it, so Z stays the
  // last byte.
  EXPECT_EQ(slurp(name).back(), 'Z');
  EXPECT_EQ(slurp(name).front(), 'a');
  auto unique = captureBlock(0x8000 | 0x100 | 4, name);
  ASSERT_EQ(h.request(unique), 1);
  EXPECT_NE(h.session.capture.fileName(), name);
  h.request(close);
  // A name without a terminator is cut at the end of the block, never read past it.
  auto longName = captureBlock(0x8000 | 2, std::string(570, 'n'));
  EXPECT_EQ(h.request(longName), 0);  // too long for a file name: not opened
  auto missing = captureBlock(0x8000 | 2, d.path + "/no/such/dir/x");
  // A missing folder is not created; the open just answers 0.
  EXPECT_EQ(h.request(missing), 0);
}

TEST(Capture, LineLosesOneLineEnd) {
  TempDir d;
  CaptureFile c;
  ASSERT_EQ(c.control(0x8000 | 0x200 | 2, d.path + "/l.txt", nullptr), 1);
  // One line end is taken off and CR LF written in its place, so both CR LF and a bare LF give the
  // same ending. The 0x100 text is dropped because only class 0x200 was opened.
  c.writeLine(0x200, "abc\r\n", 5);
  c.writeLine(0x200, "def\n", 4);
  c.writeLine(0x100, "ignored", 7);
  c.control(0, "", nullptr);
  EXPECT_EQ(slurp(d.path + "/l.txt"), "abc\r\ndef\r\n");
}

TEST(PrintEcho, FileSink) {
  TempDir d;
  std::string out = d.path + "/print.txt";
  Harness h("TTY", fileSinkFactory(out, 4));  // 3 lines a page
  // In request 20 the second word selects the operation: 0 sets the flags from the third word, 1
  // returns them at offset 8, 4 ends the job, and 5 is refused with 1.
  auto on = Harness::block({20, 0, 0x100 | 0x10});
  ASSERT_EQ(h.request(on), 0);
  auto get = Harness::block({20, 1});
  h.request(get);
  EXPECT_EQ(ByteView(get.data(), get.size()).u32(8), 0x110u);
  h.feed("one\r\ntwo\r\nthree\r\nfour\r\n");
  auto end = Harness::block({20, 4});
  h.request(end);
  // The fourth line no longer fits on the 3-line page, so a form feed precedes it; ending the job
  // ejects the second page.
  EXPECT_EQ(slurp(out), "one\r\ntwo\r\nthree\r\n\ffour\r\n\f");
  EXPECT_EQ(h.session.echo.flags & 0x100, 0u);
  EXPECT_EQ(h.request(get), 0);
  auto bad = Harness::block({20, 5});
  EXPECT_EQ(h.request(bad), 1);
}

TEST(PrintEcho, LongLinesAndPageEnds) {
  TempDir d;
  std::string out = d.path + "/p.txt";
  PrintEcho e(fileSinkFactory(out, 10));
  e.flags = PrintEcho::ON | PrintEcho::ECHO_CHARS;
  for (int i = 0; i < 300; ++i) e.putChar('x');
  e.putChar('\n');
  e.endJob();
  std::string got = slurp(out);
  // A line is broken after 255 characters: 300 become 255 and 45, and the job's end adds the form
  // feed.
  EXPECT_EQ(got, std::string(255, 'x') + "\n" + std::string(45, 'x') + "\n\f");
  // With flag 0x2 a page end ends the job; the next text starts a new one.
  std::string out2 = d.path + "/q.txt";
  PrintEcho f(fileSinkFactory(out2, 3));  // 2 lines a page
  f.flags = PrintEcho::ON | PrintEcho::ECHO_LINES | PrintEcho::END_AT_PAGE;
  // Lines a and b fill the 2-line page, which ends the job. The c left in the same call does not
  // reach the file, while echo stays on for the next text.
  f.putLine("a\nb\nc", 5);
  EXPECT_FALSE(f.inJob());
  EXPECT_TRUE(f.flags & PrintEcho::ON);
  f.putLine("d\n", 2);
  EXPECT_TRUE(f.inJob());
  f.endJob();
  // Both jobs land in the same file, each closed by its own form feed.
  EXPECT_EQ(slurp(out2), "a\nb\n\fd\n\f");
}

TEST(PrintEcho, NoPrinterReportsNothingAndStopsEcho) {
  // The factory yields no sink at all: the first output switches echo off, and no error
  // notification is sent.
  Harness h("TTY", [] { return std::unique_ptr<PrintSink>(); });
  auto on = Harness::block({20, 0, 0x100 | 0x10});
  h.request(on);
  h.feed("abc\r\n");
  EXPECT_EQ(h.session.echo.flags & 0x100, 0u);
  EXPECT_TRUE(h.link.take(ENG_NOTIFY_PRINT_ERROR).empty());
  // A sink that fails to start a document reports its negative result.
  struct Failing : PrintSink {
    // Only the document start fails, so the single notification with -2 must come from here.
    int startDoc(const std::string&) override { return -2; }
    int linesPerPage() override { return 60; }
    int text(const char*, size_t) override { return 1; }
    int carriageReturn() override { return 1; }
    int lineFeed() override { return 1; }
    int endPage() override { return 1; }
    int startPage() override { return 1; }
    int passThrough(const uint8_t*, size_t) override { return 1; }
    int endDoc() override { return 1; }
  };
  Harness f("TTY", [] { return std::unique_ptr<PrintSink>(new Failing); });
  f.request(on);
  f.feed("x\n");
  auto n = f.link.take(ENG_NOTIFY_PRINT_ERROR);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].value, -2);
}
