// The recorder's watch of the line: the events it makes from host text and typing, by a clock
// the test moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder.h"

using engine::ByteView;
using engine::LineRecorder;

namespace {

struct Event {
  uint32_t kind;
  std::vector<uint32_t> words;
  std::string text;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Event& e) {
  o << "{" << e.kind << " [";
  for (uint32_t w : e.words) o << w << " ";
  return o << "] \"" << e.text << "\"}";
}

struct Rig {
  uint64_t now = 0;
  std::vector<Event> events;
  std::vector<bool> watches;
  LineRecorder rec{[this](const std::vector<uint8_t>& b) { events.push_back(parse(b)); }, [this] { return now; },
                   [this](bool on) { watches.push_back(on); }};

  static Event parse(const std::vector<uint8_t>& b) {
    ByteView v(const_cast<uint8_t*>(b.data()), b.size());
    Event e{v.u32(6), {}, {}};
    size_t at = 10, words = e.kind == 3 ? 2 : e.kind == 7 ? 1 : 0;
    for (size_t i = 0; i < words; ++i, at += 4) e.words.push_back(v.u32(at));
    if (e.kind == 3 || e.kind == 4) {
      uint32_t n = v.u32(at);
      e.text.assign(reinterpret_cast<const char*>(b.data()) + at + 4, n);
      EXPECT_EQ(b.size(), at + 4 + n);
    } else if (e.kind == 6) {
      e.text.assign(reinterpret_cast<const char*>(b.data()) + 10, b.size() - 10);
    }
    return e;
  }
  void cmd(uint32_t sub, std::vector<uint8_t> arg = {}) {
    std::vector<uint8_t> b(8, 0);
    b[0] = 18;
    b[4] = uint8_t(sub);
    b.insert(b.end(), arg.begin(), arg.end());
    if (b.size() < 12) b.resize(12, 0);
    rec.command(sub, ByteView(b.data(), b.size()));
  }
  void host(const std::string& s) { rec.received(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  void type(const std::string& s) { rec.typed(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
};

TEST(LineRecorder, PromptsTypingAndInsertedFieldsBecomeEventsInOrder) {
  Rig r;
  r.now = 5000;
  r.cmd(1);
  r.now = 6000;
  r.host("Welcome\r\nlogin: ");
  r.now = 6500;
  r.type("alice\r");
  r.host("alice\r\n");  // the echo
  r.now = 8000;
  r.host("Password: ");
  r.now = 8100;
  r.cmd(8, {3, 0, 0, 0});
  r.host("\r\n$ ");
  r.now = 9500;
  std::vector<uint8_t> box = {'T', 'i', 0, 'S', 'a', 'y', 0};
  box.resize(256, 0);
  r.cmd(6, box);
  r.type("ls");
  r.cmd(2);
  r.cmd(9);
  r.host("after\r\n");
  r.type("more\r");
  const std::vector<Event> want = {
      {1, {}, ""},
      {3, {500, 1000}, "login: "},
      {4, {}, "alice\r"},
      {3, {200, 1500}, "Password: "},  // the quiet time is at least 200
      {7, {3}, ""},
      {3, {1000, 0}, "$ "},  // at most 1000 (1400 here)
      {6, {}, std::string("Ti\0Say\0", 7)},
      {4, {}, "ls"},  // typing not ended by its line when the recording stops
      {2, {}, ""},
  };
  EXPECT_EQ(want, r.events);
  EXPECT_EQ((std::vector<bool>{true, false}), r.watches);
}

TEST(LineRecorder, HostTextAfterTypingEndsItAndLongTextIsBounded) {
  Rig r;
  r.cmd(1);
  r.type("ab");
  r.host("x");  // not the echo: the host answers before the line ended
  std::string longLine(100, 'p');
  longLine += "PROMPT> ";
  r.host("\r\n" + longLine);
  r.type(std::string(300, 'k') + "\r");
  r.events.erase(r.events.begin());
  ASSERT_EQ(4u, r.events.size());
  EXPECT_EQ((Event{4, {}, "ab"}), r.events[0]);
  EXPECT_EQ(3u, r.events[1].kind);
  EXPECT_EQ(longLine.substr(longLine.size() - 64), r.events[1].text);
  EXPECT_EQ(std::string(256, 'k'), r.events[2].text);
  EXPECT_EQ(std::string(44, 'k') + "\r", r.events[3].text);
}

TEST(LineRecorder, AResponseBoxArgumentIsReadInsideItsBlock) {
  Rig r;
  r.cmd(1);
  // No zero inside the 256 bytes: the texts end with the argument.
  r.cmd(6, std::vector<uint8_t>(256, 'A'));
  // A short block: whatever there is, never past its end.
  std::vector<uint8_t> b = {18, 0, 0, 0, 6, 0, 0, 0, 'x'};
  r.rec.command(6, ByteView(b.data(), b.size()));
  ASSERT_EQ(3u, r.events.size());
  EXPECT_EQ(std::string(256, 'A') + std::string(1, '\0') + std::string(1, '\0'), r.events[1].text);
  EXPECT_EQ(std::string("x\0\0", 3), r.events[2].text);
}

}  // namespace
