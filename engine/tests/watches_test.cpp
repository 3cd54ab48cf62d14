// Watches, timed requests, the line watch and event-signalled waits on a fake clock.
#include <gtest/gtest.h>

#include "harness.h"

using namespace enginetest;

namespace {

// Builds a watch request: seven 32-bit words (16, id, type, timeout, interval, 0, lines), a 16-bit
// string count at offset 28 and the strings from offset 32. Negative numbers pass through the
// casts as their 32-bit pattern.
std::vector<uint8_t> watch(uint32_t id, uint32_t type, int32_t timeout, int32_t interval, int32_t lines,
                           const std::vector<std::string>& strings = {}) {
  auto b = Harness::block({16, id, type, uint32_t(timeout), uint32_t(interval), 0, uint32_t(lines)});
  ByteView v(b.data(), b.size());
  v.put16(28, uint16_t(strings.size()));
  size_t off = 32;
  for (auto& s : strings) {
    // Each entry is a 32-bit length and its bytes, then a gap of four more bytes before the next
    // entry. With "foo" and "bar" the second length lies at 32 + 3 + 8 = 43.
    v.put32(off, uint32_t(s.size()));
    v.copyIn(off + 4, s.data(), s.size());
    off += s.size() + 8;
  }
  return b;
}

// Keeps the order in which the results were notified and drops their ids, so a test that cares
// about the id has to read the notification itself.
std::vector<int32_t> results(const TestLink& l) {
  std::vector<int32_t> out;
  for (auto& n : l.take(ENG_NOTIFY_WATCH_RESULT)) out.push_back(n.value);
  return out;
}

}  // namespace

TEST(Watch, Types) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    // An empty string makes a step that only lets time pass.
    std::vector<std::pair<uint64_t, std::string>> script;  // advance ms, then feed
    std::vector<int32_t> expected;
  };
  // A result of 0 or more is success, and for string watches it is the zero-based position of the
  // matched string; -6 is a timeout. In quiet_busy nine gaps of 1000 ms and one of 1500 stay under
  // the 2000 ms interval, but they add up to 10500 and pass the 10000 ms timeout. The lines cases
  // show that empty lines do not count: "a\r\n\n" is one line, and only the "b\r" after it makes
  // two.
  std::vector<Case> cases = {
      {"data", watch(1, 1, 5000, 0, 0), {{100, "x"}}, {0}},
      {"data_timeout", watch(1, 1, 5000, 0, 0), {{6000, ""}}, {-6}},
      {"quiet_silent", watch(1, 2, 10000, 2000, 0), {{2500, ""}}, {0}},
      {"quiet_busy", watch(1, 2, 10000, 2000, 0),
       {{1000, "a"}, {1000, "a"}, {1000, "a"}, {1000, "a"}, {1000, "a"}, {1000, "a"}, {1000, "a"}, {1000, "a"},
        {1000, "a"}, {1500, ""}},
       {-6}},
      {"quiet_no_interval", watch(1, 2, 10000, 0, 0), {{10, "a"}}, {0}},
      {"lines", watch(1, 3, 0, 0, 2), {{0, "a\r\n\n\nb\r"}}, {0}},
      {"lines_one_short", watch(1, 3, 1000, 0, 2), {{0, "a\r\n\n"}, {2000, ""}}, {-6}},
      {"strings_second_first", watch(7, 4, 0, 0, 0, {"foo", "bar"}), {{0, "xxbar"}}, {1}},
      {"strings_empty_keeps_position", watch(7, 5, 0, 0, 0, {"", "ok"}), {{0, "ok"}}, {1}},
      {"strings_delay", watch(7, 4, 0, 500, 0, {"login:"}), {{0, "login:"}, {400, ""}, {200, ""}}, {0}},
  };
  for (auto& c : cases) {
    // A new harness for each case, so a hook or timer left by one case cannot show up in the next.
    Harness h("TTY");
    EXPECT_EQ(h.request(c.block), 0) << c.name;
    for (auto& [ms, bytes] : c.script) {
      h.link.advance(ms);
      h.feed(bytes);
    }
    EXPECT_EQ(results(h.link), c.expected) << c.name;
    // A watch that ended, by success or by timeout, must take its hook and its timer with it.
    EXPECT_EQ(h.session.watches.watchCount(), 0u) << c.name;
    EXPECT_TRUE(h.link.hooks.empty()) << c.name;
    EXPECT_TRUE(h.link.timers.empty()) << c.name;
  }
}

TEST(Watch, StringDelayRestartsOnText) {
  Harness h("TTY");
  auto b = watch(3, 4, 0, 500, 0, {"ab"});
  h.request(b);
  h.feed("ab");
  // 300 of the 500 ms have passed, so the match is still pending when the next text comes.
  h.link.advance(300);
  h.feed("z");  // text within the delay: keeps waiting, matched afresh
  // Twice the delay passes without a result: the "z" has cancelled the first match and not merely
  // postponed it.
  h.link.advance(1000);
  EXPECT_TRUE(results(h.link).empty());
  h.feed("ab");
  // The delay counts from the second "ab" and is over at exactly 500 ms.
  h.link.advance(500);
  EXPECT_EQ(results(h.link), std::vector<int32_t>{0});
  EXPECT_EQ(h.link.take(ENG_NOTIFY_WATCH_RESULT)[0].id, 3);
}

TEST(Watch, FailuresAndBounds) {
  Harness h("TTY");
  // The 100 ms timeout needs a timer. When none can be had, the request is refused and the hook
  // must not stay behind.
  h.link.failTimers = true;
  auto b = watch(1, 1, 100, 0, 0);
  EXPECT_EQ(h.request(b), 65532);
  EXPECT_TRUE(h.link.hooks.empty());
  h.link.failTimers = false;
  // A string longer than the block (or than 255) is refused, never read past the block.
  auto bad = watch(1, 4, 0, 0, 0, {"x"});
  // Offset 32 holds the length of the first string.
  ByteView(bad.data(), bad.size()).put32(32, 600);
  EXPECT_EQ(h.request(bad), 65532);
  auto many = watch(1, 4, 0, 0, 0, {"x"});
  // The count claims 60000 strings while only one was written.
  ByteView(many.data(), many.size()).put16(28, 60000);
  EXPECT_EQ(h.request(many), 65532);
  EXPECT_EQ(h.session.watches.watchCount(), 0u);
}

TEST(Watch, CancelAndReset) {
  Harness h("TTY");
  // Ids need not be unique: cancelling 2 removes both of its watches and leaves watch 1. Id 0
  // cancels whatever is left, and a cancel sends no result.
  for (uint32_t id : {1u, 2u, 2u}) {
    auto b = watch(id, 1, 0, 0, 0);
    h.request(b);
  }
  auto c = Harness::block({12, 2});
  EXPECT_EQ(h.request(c), 0);
  EXPECT_EQ(h.session.watches.watchCount(), 1u);
  c = Harness::block({12, 0});
  h.request(c);
  EXPECT_EQ(h.session.watches.watchCount(), 0u);
  EXPECT_TRUE(results(h.link).empty());
  // Engine reset: every timed request and every watch is answered with the watch result -8
  // and its own request id; no timed data goes out.
  auto w = watch(5, 1, 0, 0, 0);
  h.request(w);
  // Request 6 asks for 10 characters and will have only two when the reset comes.
  auto t = Harness::block({14, 6, 0, 10, 0, 0});
  EXPECT_EQ(h.request(t), 1);
  h.feed("ab");  // the watch ends at once; the timed request collects
  w = watch(8, 3, 0, 0, 5);
  h.request(w);
  // Drops the result that watch 5 has already sent, so that only answers to the reset are
  // compared.
  h.link.notes.clear();
  h.session.engineReset();
  std::vector<std::pair<int32_t, int32_t>> got;
  for (auto& n : h.link.take(ENG_NOTIFY_WATCH_RESULT)) got.push_back({n.id, n.value});
  // Timed requests are answered before watches.
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{6, -8}, {8, -8}}));
  EXPECT_TRUE(h.link.take(ENG_NOTIFY_TIMED_DATA).empty());
  EXPECT_TRUE(h.link.hooks.empty());
}

TEST(Timed, Collects) {
  struct Case {
    const char* name;
    std::vector<uint32_t> block;
    std::vector<std::pair<uint64_t, std::string>> script;
    std::string text;
    int32_t result;
  };
  // The words after the id are flags, a character count (-1 for none), the time for the whole
  // input and the longest gap between characters. Flag 1 lets a backspace delete, so "hx\bi\r"
  // gives "hi". Running out of time is -6 only when nothing was collected; with "ab" already there
  // the result is 0.
  std::vector<Case> cases = {
      {"count", {14, 1, 0, 3, 0, 0}, {{0, "abcd"}}, "abc", 0},
      {"to_cr", {14, 1, 0, uint32_t(-1), 0, 0}, {{0, "hi\r"}}, "hi", 0},
      {"backspace", {14, 1, 1, uint32_t(-1), 0, 0}, {{0, "hx\bi\r"}}, "hi", 0},
      {"first_timeout_some", {14, 1, 0, uint32_t(-1), 1000, 0}, {{0, "ab"}, {1500, ""}}, "ab", 0},
      {"first_timeout_none", {14, 1, 0, uint32_t(-1), 1000, 0}, {{1500, ""}}, "", -6},
      {"between", {14, 1, 0, 10, 0, 200}, {{0, "a"}, {100, "b"}, {300, ""}}, "ab", 0},
  };
  for (auto& c : cases) {
    Harness h("TTY");
    auto b = Harness::block(c.block);
    ASSERT_EQ(h.request(b), 1) << c.name;
    for (auto& [ms, bytes] : c.script) {
      h.link.advance(ms);
      h.feed(bytes);
    }
    auto td = h.link.take(ENG_NOTIFY_TIMED_DATA);
    ASSERT_EQ(td.size(), 1u) << c.name;
    ByteView v(td[0].block.data(), td[0].block.size());
    // The text starts at offset 16 and two more bytes follow it, so "abc" makes a block of 21
    // bytes. Its length is at offset 8 and the result at 12.
    EXPECT_EQ(td[0].block.size(), c.text.size() + 18) << c.name;
    EXPECT_EQ(v.u16(0), 0x2000) << c.name;
    EXPECT_EQ(v.i32(12), c.result) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(td[0].block.data()) + 16, size_t(v.i32(8))), c.text) << c.name;
    EXPECT_EQ(h.session.watches.timedCount(), 0u);
  }
  Harness h("TTY");
  auto b = Harness::block({14, 1, 0, uint32_t(-1), 0, 0});
  h.request(b);
  // With neither a count nor a CR the collection still ends at 256 characters, and the other 44
  // start no second notification.
  h.feed(std::string(300, 'x'));
  auto td = h.link.take(ENG_NOTIFY_TIMED_DATA);
  ASSERT_EQ(td.size(), 1u);
  EXPECT_EQ(ByteView(td[0].block.data(), td[0].block.size()).i32(8), 256);
}

TEST(LineWatch, LinesAndPatterns) {
  // Each line notification carries the watch mode as a 32-bit word, then the text up to a zero
  // byte.
  auto texts = [](const TestLink& l) {
    std::vector<std::pair<int, std::string>> out;
    for (auto& n : l.take(ENG_NOTIFY_LINE)) out.push_back({ByteView(const_cast<uint8_t*>(n.block.data()), n.block.size()).i32(0), std::string(reinterpret_cast<const char*>(n.block.data()) + 4)});
    return out;
  };
  // The type byte follows the two words at offset 8 and the pattern starts right behind it at 9.
  auto pattern = [](uint8_t type, const std::string& p) {
    auto b = Harness::block({19, 2});
    b[8] = type;
    std::memcpy(b.data() + 9, p.data(), p.size());
    return b;
  };
  {
    Harness h("TTY");
    auto b = Harness::block({19, 1});
    EXPECT_EQ(h.request(b), 0);
    h.feed("one\r\ntwo\n");
    auto t = texts(h.link);
    ASSERT_EQ(t.size(), 2u);
    // CR LF ends one line, not two, and the terminators stay in the text.
    EXPECT_EQ(t[0], std::make_pair(1, std::string("one\r\n")));
    EXPECT_EQ(t[1], std::make_pair(1, std::string("two\n")));
    auto off = Harness::block({19, 3});
    h.request(off);
    EXPECT_FALSE(h.session.watches.hasLineWatch());
    EXPECT_TRUE(h.link.hooks.empty());
  }
  struct Case {
    uint8_t type;
    std::string expected;
  };
  // Types 1 and 2 deliver the rest of the line after the pattern with its newline, 3 and 4 only
  // the next word. The pattern itself is left out.
  for (const Case& c : {Case{3, "first"}, Case{1, "first second\n"}, Case{2, "first second\n"}, Case{4, "first"}}) {
    Harness h("TTY");
    auto b = pattern(c.type, "Name: ");
    EXPECT_EQ(h.request(b), 0);
    h.feed("Name: first second\n");
    auto t = texts(h.link);
    ASSERT_EQ(t.size(), 1u) << int(c.type);
    EXPECT_EQ(t[0].first, 2);
    EXPECT_EQ(t[0].second, c.expected) << int(c.type);
  }
  // A pattern without a terminator ends at the end of the block.
  Harness h("TTY");
  // 9 + 567 fills the block up to offset 576, leaving no room for a zero byte.
  auto b = pattern(1, std::string(567, 'p'));
  EXPECT_EQ(h.request(b), 0);
}

TEST(EventWait, Kinds) {
  Harness h("TTY");
  // Results are written into the caller's record and buffer, so both must live until
  // freeEventWait.
  EventWaitRecord lines;
  lines.event = 11;
  lines.message = MSG_WAIT_LINES;
  lines.count = 2;
  h.session.watches.startEventWait(&lines);
  EventWaitRecord input;
  input.event = 12;
  input.message = MSG_WAIT_INPUT;
  input.count = 3;
  input.flags = 2;
  char buf[8] = {};
  char* bufp = buf;
  input.answer = &bufp;
  input.answerSize = sizeof buf;
  h.session.watches.startEventWait(&input);
  char s0[] = "foo", s1[] = "bar";
  char* strs[] = {s0, s1};
  EventWaitRecord strings;
  strings.event = 13;
  strings.message = MSG_WAIT_STRINGS;
  strings.stringCount = 2;
  strings.strings = strs;
  h.session.watches.startEventWait(&strings);
  h.feed("xbar\rabcdef\r");
  // Events come in the order the waits finish, not the order they were started: "bar" is complete
  // before the first CR, and the second line ends last.
  EXPECT_EQ(h.link.events, (std::vector<plat::HANDLE>{13, 12, 11}));  // input ends at the first CR
  EXPECT_EQ(strings.value, 1);
  EXPECT_EQ(std::string(buf), "xba");
  EXPECT_EQ(input.value, 3);
  for (auto* r : {&lines, &input, &strings}) h.session.watches.freeEventWait(r);
  EXPECT_TRUE(h.link.hooks.empty());
}

// A line's input keeps its CR; a backspace takes back the character before it; a full buffer
// drops what follows until the CR ends the input.
TEST(EventWait, LineInputKeepsItsCarriageReturn) {
  struct Case {
    // Bit 1 makes a backspace delete, bit 2 makes the input run until a CR. Without bit 2 it ends
    // as soon as count characters are held: in "a\bbcd" the deleted "a" frees its place, so "bcd"
    // fills the three.
    uint32_t flags;
    int32_t count;
    const char* fed;
    const char* stored;
    // The number of characters stored, including the CR when there was room for it.
    int32_t value;
  } cases[] = {
      {3, 10, "ab\bc\rzz", "ac\r", 3},
      {2, 10, "ab\bc\r", "ab\bc\r", 5},
      {3, 2, "abcd\r", "ab", 2},
      {1, 3, "a\bbcd", "bcd", 3},
  };
  for (const Case& c : cases) {
    Harness h("TTY");
    EventWaitRecord r;
    r.event = 5;
    r.message = MSG_WAIT_INPUT;
    r.count = c.count;
    r.flags = c.flags;
    // The zeroed buffer is larger than any count used here, so the stored text always ends in a
    // zero byte when it is compared.
    char buf[16] = {};
    char* bufp = buf;
    r.answer = &bufp;
    r.answerSize = sizeof buf;
    h.session.watches.startEventWait(&r);
    h.feed(c.fed);
    EXPECT_EQ(h.link.events, std::vector<plat::HANDLE>{5}) << c.fed;
    EXPECT_EQ(std::string(buf), c.stored) << c.fed;
    EXPECT_EQ(r.value, c.value) << c.fed;
    h.session.watches.freeEventWait(&r);
  }
}

TEST(EventWait, ResetWakesEveryWait) {
  Harness h("TTY");
  EventWaitRecord a, b;
  a.event = 1;
  a.message = MSG_WAIT_DATA;
  b.event = 2;
  b.message = MSG_WAIT_QUIET;
  b.count = 5000;
  h.session.watches.startEventWait(&a);
  h.session.watches.startEventWait(&b);
  h.session.engineReset();
  // Both waits are signalled, in the order they were started, and the -8 in the record tells a
  // reset from a normal end.
  EXPECT_EQ(h.link.events, (std::vector<plat::HANDLE>{1, 2}));
  EXPECT_EQ(a.result, -8);
  EXPECT_EQ(b.result, -8);
  // A wait ended by the reset is still released by its owner.
  h.session.watches.freeEventWait(&a);
  h.session.watches.freeEventWait(&b);
  EXPECT_TRUE(h.link.timers.empty());
}

TEST(EventWait, InputTimesOut) {
  Harness h("TTY");
  EventWaitRecord r;
  r.event = 4;
  r.message = MSG_WAIT_INPUT;
  r.count = 5;
  r.firstTimeout = 1000;
  h.session.watches.startEventWait(&r);
  // Nothing is fed, so the 1000 ms first timeout ends the wait. The event is signalled on a
  // timeout too, and only the result shows the difference.
  h.link.advance(1500);
  EXPECT_EQ(r.result, -6);
  EXPECT_EQ(h.link.events, std::vector<plat::HANDLE>{4});
  h.session.watches.freeEventWait(&r);
}
