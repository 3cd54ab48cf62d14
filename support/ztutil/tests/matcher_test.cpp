#include "ztutil/matcher.h"

#include <gtest/gtest.h>

#include <random>

using namespace ztutil;

namespace {
// Feeds the text and lists "position:value" of every report.
std::vector<std::string> run(StringMatcher& m, const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i)
    for (uint32_t v : m.feed(static_cast<uint8_t>(text[i]))) out.push_back(std::to_string(i) + ":" + std::to_string(v));
  return out;
}
}  // namespace

TEST(StringMatcher, OverlapsAndSuffixes) {
  struct Case {
    std::vector<std::pair<std::string, uint32_t>> strings;
    std::string text;
    std::vector<std::string> reports;
  } cases[] = {
      // a string inside another, both ending on the same byte: reported in the order added
      {{{"login:", 0}, {"in:", 1}}, "xlogin:", {"6:0", "6:1"}},
      // a partial match that fails must not hide a match starting inside it
      {{{"aab", 7}}, "aaab", {"3:7"}},
      {{{"abcd", 1}, {"bce", 2}}, "abce", {"3:2"}},
      // repeated and self-overlapping strings
      {{{"aa", 5}}, "aaaa", {"1:5", "2:5", "3:5"}},
      {{{"ssword:", 3}, {"password:", 4}}, "Password: password:", {"8:3", "18:3", "18:4"}},
      // high bytes and zero bytes are ordinary bytes
      {{{std::string("\xff\x00\x01", 3), 9}}, std::string("\xff\xff\x00\x01", 4), {"3:9"}},
  };
  for (const auto& c : cases) {
    auto m = StringMatcher::create(c.strings);
    ASSERT_TRUE(m);
    EXPECT_EQ(run(*m, c.text), c.reports) << c.text;
  }
}

TEST(StringMatcher, ManyStringsAgreeWithNaiveSearch) {
  std::mt19937 rng(42);
  std::vector<std::pair<std::string, uint32_t>> strings;
  for (uint32_t i = 0; i < 500; ++i) {
    std::string s;
    size_t len = 1 + rng() % 6;
    for (size_t k = 0; k < len; ++k) s.push_back(static_cast<char>('a' + rng() % 3));
    strings.emplace_back(s, (500u << 16) + i);
  }
  auto m = StringMatcher::create(strings);
  ASSERT_TRUE(m);
  std::string text;
  for (int i = 0; i < 3000; ++i) text.push_back(static_cast<char>('a' + rng() % 3));
  std::vector<std::string> naive;
  for (size_t i = 0; i < text.size(); ++i)
    for (const auto& [s, v] : strings)
      if (i + 1 >= s.size() && text.compare(i + 1 - s.size(), s.size(), s) == 0)
        naive.push_back(std::to_string(i) + ":" + std::to_string(v));
  EXPECT_EQ(run(*m, text), naive);
}

TEST(StringMatcher, BoundsResetAndCallbackThatFreesTheMatcher) {
  StringMatcher m;
  EXPECT_FALSE(m.add("", 1));
  EXPECT_FALSE(m.add(std::string(StringMatcher::kMaxStringLength + 1, 'x'), 1));
  EXPECT_TRUE(m.add("abc", 1));
  m.feed('a');
  m.feed('b');
  m.reset();
  EXPECT_TRUE(m.feed('c').empty());  // the partial match was forgotten

  // the watch frees its matcher from the callback of the first match
  auto* owned = new StringMatcher;
  owned->add("ok", 10);
  owned->add("k", 11);
  struct Ctx {
    StringMatcher* m;
    std::vector<uint32_t> seen;
  } ctx{owned, {}};
  owned->feed('o', nullptr, 0);
  size_t n = owned->feed('k', [](uintptr_t d, uint32_t v) {
    auto* c = reinterpret_cast<Ctx*>(d);
    c->seen.push_back(v);
    delete c->m;
    return false;  // stop: the matcher is gone
  }, reinterpret_cast<uintptr_t>(&ctx));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(ctx.seen, std::vector<uint32_t>{10});
}

// Runs fed whole: each completion is seen at the offset of the byte that ends it (counted over
// all runs), with the values of the strings that end there, whether the runs split a string or
// an earlier partial match runs into the string.
TEST(StringMatcher, RunsReportWhereTheStringsEnd) {
  struct Case {
    std::vector<std::string> strings;
    std::vector<std::string> runs;
    std::vector<std::pair<size_t, std::vector<uint32_t>>> seen;  // (offset past the byte, values)
  };
  const std::vector<Case> cases = {
      {{"ab"}, {"xxaab"}, {{5, {0}}}},
      {{"login:"}, {"the log", "in: "}, {{10, {0}}}},
      {{"aab"}, {"aaab"}, {{4, {0}}}},
      {{"ab"}, {"abxab", "zab"}, {{2, {0}}, {5, {0}}, {8, {0}}}},
      {{"zz"}, {"hello world z", "z"}, {{14, {0}}}},
      {{"zz"}, {"hello world"}, {}},
      {{"k"}, {"kok"}, {{1, {0}}, {3, {0}}}},
      {{"ab", "b"}, {"xab"}, {{3, {0, 1}}}},
      {{"Password:", "login: "}, {"Welcome\r\nlogin: "}, {{16, {1}}}},
  };
  for (const Case& c : cases) {
    StringMatcher m;
    for (size_t i = 0; i < c.strings.size(); ++i) ASSERT_TRUE(m.add(c.strings[i], uint32_t(i)));
    std::vector<std::pair<size_t, std::vector<uint32_t>>> seen;
    size_t offset = 0;
    for (const std::string& run : c.runs) {
      const auto* p = reinterpret_cast<const uint8_t*>(run.data());
      for (size_t k = 0; k < run.size();) {
        std::vector<uint32_t> values;
        k += m.feedRun(p + k, run.size() - k, [](uintptr_t d, uint32_t v) {
          reinterpret_cast<std::vector<uint32_t>*>(d)->push_back(v);
          return true;
        }, reinterpret_cast<uintptr_t>(&values));
        if (!values.empty()) seen.emplace_back(offset + k, values);
      }
      offset += run.size();
    }
    EXPECT_EQ(seen, c.seen) << c.strings[0] << " in " << c.runs[0];
  }
}
