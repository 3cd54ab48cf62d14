// The recorder's lines: the escape of received and typed bytes, recorder events made into
// script text (compared with golden files, and each compiled by the engine against the
// program's object model), the block reader's bounds, and the recorded names of item 392.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "basic/engine.h"
#include "learn/script.h"
#include "om/model.h"

using namespace automation;

namespace {


std::string escaped(const std::string& in, size_t* used = nullptr) {
  std::string out;
  size_t u = learnEscapeText(out, reinterpret_cast<const uint8_t*>(in.data()), in.size());
  if (used) *used = u;
  return out;
}

TEST(LearnEscape, ControlBytesAndQuotesBecomePiecesOthersStay) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"alice\r", "alice\"+Chr$( 13 )+\""},
      {"a\tb", "a\"+Chr$( 9 )+\"b"},
      {std::string("\x01") + "X", "\"+Chr$( 1 )+\"X"},  // once, and the bytes after it follow
      {"say \"hi\"", "say \"+Chr$( 34 )+\"hi\"+Chr$( 34 )+\""},
      {std::string("\0\x1b", 2), "\"+Chr$( 0 )+\"\"+Chr$( 27 )+\""},
      {"\xe9t\xe9 \x80\xff", "\xe9t\xe9 \x80\xff"},  // bytes from 128 are copied
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, escaped(c.in)) << c.in;
}

TEST(LearnEscape, ThreeHundredBytesStopAtTheLimitWithoutCuttingAPiece) {
  size_t used = 0;
  EXPECT_EQ(std::string(255, 'a'), escaped(std::string(300, 'a'), &used));
  EXPECT_EQ(255u, used);
  // A carriage return takes 14 characters: 18 of them fit in 255.
  std::string out = escaped(std::string(300, '\r'), &used);
  // 18 pieces make 252 characters, and a 19th would make 266.
  EXPECT_EQ(18u, used);
  EXPECT_EQ(18u * 14, out.size());
  // From the end: a long host line keeps its last part, the prompt.
  std::string host = std::string(300, 'x') + "\"login\": ";
  std::string tail;
  used = learnEscapeTail(tail, reinterpret_cast<const uint8_t*>(host.data()), host.size());
  // The prompt takes 35 characters once escaped: 14 for each quote, 5 for the word and 2 for the
  // colon and space. That leaves 220 of 255 for the x's, and 220 + 9 input bytes are used.
  EXPECT_EQ(std::string(220, 'x') + "\"+Chr$( 34 )+\"login\"+Chr$( 34 )+\": ", tail);
  EXPECT_EQ(229u, used);
}

// Builds a block as learnParseEvent reads it: a header of 10 bytes with the kind at offset 6, then
// the words with the low byte first, then the text. With counted set the text has its length in
// front; kinds without a counted text pass false. Only the low byte of the kind is written, so it
// must stay below 256.
std::vector<uint8_t> block(uint32_t kind, std::vector<uint32_t> words = {}, const std::string& text = "",
                           bool counted = true) {
  std::vector<uint8_t> b(10, 0);
  b[0] = 0x00;
  b[1] = 0x20;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  b[6] = uint8_t(kind);
  for (uint32_t w : words) put(w);
  if (counted) put(uint32_t(text.size()));
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// Every kind of event, in a recording's order.
std::vector<std::vector<uint8_t>> recording() {
  // The response box text is given with a length because it has zero bytes inside, which would
  // otherwise end it. The 260 k's do not fit one line of 255 characters, so that event must come
  // out as two actions: 255 k's, then 5 and the carriage return.
  return {
      block(1, {}, "", false),
      block(3, {300, 2500}, "Welcome\r\nlogin: "),
      block(4, {}, "alice\r"),
      block(3, {200, 100}, "Password: "),
      block(7, {3}, "", false),
      block(6, {}, std::string("Who \"are\" you?\0Type your \"name\"\0", 33), false),
      block(5, {42}, "", false),
      block(8, {}, "other"),
      block(4, {}, std::string(260, 'k') + "\r"),
      block(4, {}, "\tls -l | tr \\\" x\r"),
      block(2, {}, "", false),
  };
}

std::string script(bool option) {
  LearnLineSettings s;
  s.stopOnNoResponse = option;
  s.responseSeconds = 30;
  // The name has quotes to show that they stay as they are in the header, which is a comment line.
  // The date is a fixed string, so the golden files do not depend on the clock or the locale.
  s.sessionName = "BBS \"Main\"";
  s.dateTime = "Monday, 28 December 2026 16:40";
  std::string text;
  for (const auto& b : recording()) {
    LearnEvent e;
    EXPECT_TRUE(learnParseEvent(b.data(), b.size(), e)) << e.kind;
    for (const std::string& l : learnEventLines(e, s)) text += l + "\r\n";
  }
  return text;
}

// A file that cannot be opened reads as an empty string, so the comparison fails and shows the
// whole text.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Returns the engine's messages, one a line, or an empty string when the source compiles. The
// program's object model is registered first, so that the names the recorded lines use can be
// resolved.
std::string compileErrors(const std::string& source) {
  int err = 0;
  basic::BasInstance* inst = basic::basCreateInstance(7, 0, &err);
  std::vector<uint8_t> image = omBuiltinsImage();
  basic::basRegisterLibraryImage(inst, "Telvane", omDispatchBuiltin, image.data(), image.size());
  std::string errors;
  basic::ScriptCompileBlock rec;
  rec.instance = inst;
  rec.source = source.c_str();
  rec.callbackContext = &errors;
  rec.callback = [](void* v, const char* t, uint16_t code, uint16_t line, uint16_t col) {
    *static_cast<std::string*>(v) += std::to_string(code) + " at " + std::to_string(line) + ":" +
                                     std::to_string(col) + " " + (t ? t : "") + "\n";
  };
  const int rc = basic::basCompile(&rec);
  // A failure for which the callback got no message still has to give a text, or it would pass as
  // success.
  if (rc != basic::BAS_OK && errors.empty()) errors = "status " + std::to_string(rc);
  basic::basFreeBlock(rec.module.blockA);
  basic::basFreeBlock(rec.module.blockB);
  basic::basFreeBlock(rec.module.blockC);
  basic::basDestroyInstance(inst);
  return errors;
}

TEST(LearnLines, EveryKindOfEventMakesTheGoldenScriptAndItCompiles) {
  for (bool option : {false, true}) {
    const std::string name = option ? "/recorded-stop-on-silence.qbs" : "/recorded-plain.qbs";
    const std::string text = script(option);
    // With the variable set the golden files are rewritten from the present output, and the
    // comparison below then reads them back. The stream is a temporary, so it is closed before
    // that read.
    if (std::getenv("TV_WRITE_GOLDEN")) std::ofstream(TV_TEST_DATA_DIR + name, std::ios::binary) << text;
    EXPECT_EQ(readFile(TV_TEST_DATA_DIR + name), text) << name;
    EXPECT_EQ("", compileErrors(text)) << text;
  }
}

TEST(LearnLines, WaitTimeOutsFollowTheOption) {
  LearnLineSettings s;
  s.responseSeconds = 30;
  // The option is off by default, so neither the wait nor the seconds matter.
  EXPECT_EQ(100000u, learnWaitTimeout(2500, s));
  s.stopOnNoResponse = true;
  EXPECT_EQ(33000u, learnWaitTimeout(2500, s));
  EXPECT_EQ(30000u, learnWaitTimeout(0, s));
  // A single millisecond already counts as a whole second.
  EXPECT_EQ(31000u, learnWaitTimeout(1, s));
}

TEST(LearnLines, BlockLengthsAreReadInsideTheBlock) {
  LearnEvent e;
  std::vector<uint8_t> b = block(4, {}, "abc");
  EXPECT_TRUE(learnParseEvent(b.data(), b.size(), e));
  EXPECT_EQ("abc", e.bytes);
  // Offset 10 is the low byte of the text's length; only 3 bytes follow the count.
  b[10] = 200;  // a length past the end
  EXPECT_FALSE(learnParseEvent(b.data(), b.size(), e));
  b = block(3, {300, 10}, "login: ");
  // The length of a kind 3 text is at offset 18, after the two words. The largest 32-bit value
  // checks that the bound is not tested with a sum that wraps.
  b[18] = 0xFF, b[19] = 0xFF, b[20] = 0xFF, b[21] = 0xFF;
  EXPECT_FALSE(learnParseEvent(b.data(), b.size(), e));
  b = block(3, {300}, "", false);  // cut inside its words
  EXPECT_FALSE(learnParseEvent(b.data(), b.size(), e));
  b = block(6, {}, "title only", false);  // no zero ends the texts
  EXPECT_FALSE(learnParseEvent(b.data(), b.size(), e));
  // One byte short of the header, so not even the kind may be read.
  EXPECT_FALSE(learnParseEvent(b.data(), 9, e));
  b = block(9, {}, "", false);
  EXPECT_FALSE(learnParseEvent(b.data(), b.size(), e));
}

TEST(LearnNames, TheNewestComesFirstAndEightAreKept) {
  std::string item = "old.qbs";  // one name reads as a list of one
  EXPECT_EQ(std::vector<std::string>{"old.qbs"}, learnNameList(item));
  EXPECT_TRUE(learnAddName(item, "new.qbs"));
  EXPECT_EQ(std::string("new.qbs\0old.qbs", 15), item);
  EXPECT_TRUE(learnAddName(item, "old.qbs"));
  EXPECT_EQ((std::vector<std::string>{"old.qbs", "new.qbs"}), learnNameList(item));
  // The name is already first, so nothing changes and the answer is false.
  EXPECT_FALSE(learnAddName(item, "old.qbs"));
  // Ten more names push out both earlier ones as well as s0 and s1, which leaves s9 down to s2.
  for (int i = 0; i < 10; ++i) learnAddName(item, "s" + std::to_string(i) + ".qbs");
  std::vector<std::string> names = learnNameList(item);
  ASSERT_EQ(8u, names.size());
  EXPECT_EQ("s9.qbs", names.front());
  EXPECT_EQ("s2.qbs", names.back());
}

}  // namespace
