// DString and the byte-text helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "ztmutili/dstring.h"
#include "ztmutili/textutil.h"

namespace {

TEST(DString, BuildsAndReadsByteTexts) {
  DString s;
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_STREQ(s.c_str(), "");
  s = "AT&F";
  s += " E0";
  s += '\r';
  // 4 + 3 + 1 characters; the carriage return counts like any other byte.
  EXPECT_EQ(s.GetLength(), 8u);
  EXPECT_EQ(s, "AT&F E0\r");
  EXPECT_EQ(s[2], '&');
  EXPECT_EQ(s[100], '\0');  // past the end reads as the terminator
  s.SetAt(0, 'a');
  s.SetAt(100, 'z');  // ignored
  EXPECT_STREQ(static_cast<const char*>(s), "aT&F E0\r");

  // Bytes above 127 stay single bytes (CP437 box drawing here).
  DString box("\xC9\xCD\xBB");
  EXPECT_EQ(box.GetLength(), 3u);
  // Plain char may be signed, in which case 0xCD would compare as -51 without the cast.
  EXPECT_EQ(static_cast<unsigned char>(box[1]), 0xCD);

  // Null texts are empty; zero bytes may be held but end the C text.
  DString n(static_cast<const char*>(nullptr));
  EXPECT_TRUE(n.IsEmpty());
  n += static_cast<const char*>(nullptr);
  EXPECT_TRUE(n.IsEmpty());
  DString z("a\0b", 3);
  EXPECT_EQ(z.GetLength(), 3u);
  EXPECT_STREQ(z.c_str(), "a");

  char* buf = s.GetBuffer(32);
  std::strcpy(buf, "short");
  // Without a count the new length runs up to the first zero, so the text written into the buffer
  // must be terminated.
  s.ReleaseBuffer();
  EXPECT_EQ(s, "short");
  // Asking for less room than the text already takes does not cut it. The old bytes stay, and the
  // count of 3 then keeps sho out of short.
  s.GetBuffer(2);
  s.ReleaseBuffer(3);
  EXPECT_EQ(s, "sho");
  EXPECT_EQ(DString("a") + "b" + 'c', "abc");
  s.Empty();
  EXPECT_TRUE(s.IsEmpty());
}

TEST(TextHelpers, BoundedCopyAndAppend) {
  // The size is that of the whole destination, with the zero included, for copy and append alike.
  // Appending cdef to ab with size 5 leaves room for 4 characters, giving abcd. With size 1 the
  // start text has no zero inside the size, so the append changes nothing.
  struct {
    const char* start;
    const char* src;
    size_t size;
    const char* copy;    // duStrCopy(dst, src, size) from an empty buffer
    const char* append;  // duStrAppend of src to start
  } cases[] = {
      {"ab", "cdef", 10, "cdef", "abcdef"},
      {"ab", "cdef", 5, "cdef", "abcd"},
      {"ab", "cdef", 3, "cd", "ab"},
      {"ab", "cdef", 1, "", "ab"},  // only the zero fits
      {"", nullptr, 4, "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "+" + (c.src ? c.src : "(null)") + "/" + std::to_string(c.size));
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    duStrCopy(buf, c.src, c.size);
    EXPECT_STREQ(buf, c.copy);
    // The byte just behind the given size must keep its filler.
    EXPECT_EQ(buf[c.size], '#');
    std::memset(buf, '#', sizeof buf);
    std::strcpy(buf, c.start);
    duStrAppend(buf, c.src, c.size);
    EXPECT_STREQ(buf, c.append);
  }
  char full[4] = {'a', 'b', 'c', 'd'};  // no zero inside its size: left alone
  duStrAppend(full, "x", sizeof full);
  EXPECT_EQ(std::string(full, 4), "abcd");
  char none[1] = {'q'};
  // With size 0 there is no room even for the zero, so nothing is written.
  duStrCopy(none, "abc", 0);
  EXPECT_EQ(none[0], 'q');
}

TEST(TextHelpers, FindAndCompare) {
  const char* t = "C:\\TELVANE\\PHONE\\bbs.zts";
  EXPECT_EQ(duStrChr(t, '\\'), t + 2);
  EXPECT_EQ(duStrRChr(t, '\\'), t + 16);
  EXPECT_EQ(duStrChr(t, '#'), nullptr);
  EXPECT_EQ(duStrRChr(t, '#'), nullptr);
  // The terminator counts as part of the text, so searching for a zero finds the end and not null.
  EXPECT_EQ(duStrChr(t, '\0'), t + std::strlen(t));
  EXPECT_EQ(duStrChr(static_cast<const char*>(nullptr), 'a'), nullptr);
  EXPECT_EQ(duStrStr(t, "PHONE"), t + 11);
  EXPECT_EQ(duStrStr(t, "phone"), nullptr);
  EXPECT_EQ(duStrStr(t, ""), t);
  // In the first two rows the texts agree for 8 characters and differ in the ninth, 9 against 2,
  // so a limit of 7 gives equal and 9 gives greater. A null text compares like an empty one.
  struct {
    const char* a;
    const char* b;
    size_t n;
    int sign;
    int isign;
  } cmp[] = {
      {"CONNECT 9600", "CONNECT 2400", 7, 0, 0},
      {"CONNECT 9600", "CONNECT 2400", 9, 1, 1},
      {"abc", "ABC", 3, 1, 0},
      {"ab", "abc", 3, -1, -1},
      {"\xC9", "a", 1, 1, 1},  // bytes compare unsigned
      {nullptr, "", 5, 0, 0},
  };
  // Only the sign of a comparison is promised, so the results are reduced to -1, 0 or 1 before
  // checking.
  auto sgn = [](int v) { return (v > 0) - (v < 0); };
  for (auto& c : cmp) {
    EXPECT_EQ(sgn(duStrNCmp(c.a, c.b, c.n)), c.sign) << (c.a ? c.a : "(null)") << " " << c.b;
    EXPECT_EQ(sgn(duStrNICmp(c.a, c.b, c.n)), c.isign) << (c.a ? c.a : "(null)") << " " << c.b;
  }
}

TEST(TextHelpers, TokensPerThread) {
  char line[] = "  ATZ;ATDT 555,,1234 ;";
  std::vector<std::string> got;
  // The first call passes the text and later ones pass null to go on from the remembered position.
  // Runs of delimiters count as one, and the commas stay because they are not in the set.
  for (char* t = duStrTok(line, " ;"); t; t = duStrTok(nullptr, " ;")) got.push_back(t);
  EXPECT_EQ(got, (std::vector<std::string>{"ATZ", "ATDT", "555,,1234"}));
  EXPECT_EQ(duStrTok(nullptr, " "), nullptr);

  // Each thread has its own position.
  char a[] = "a b c";
  EXPECT_STREQ(duStrTok(a, " "), "a");
  // The thread runs completely between the first and second token of a. If the position were
  // shared, the next call here could not return b.
  std::thread([] {
    char b[] = "x y";
    EXPECT_STREQ(duStrTok(b, " "), "x");
    EXPECT_STREQ(duStrTok(nullptr, " "), "y");
  }).join();
  EXPECT_STREQ(duStrTok(nullptr, " "), "b");
  EXPECT_STREQ(duStrTok(nullptr, " "), "c");
  EXPECT_EQ(duStrTok(nullptr, " "), nullptr);
}

}  // namespace
