/*
 * Checks text lookup and binary resources, the trimming and number helpers, and the making and
 * converting of GUIDs. Both resource tests open a module handle, pass it to their lookups and
 * release it last. Binary data is registered without a handle, then loaded and freed through one,
 * and a count of taken resources shows that loads and frees balance. The GUID test carries one
 * value through text and bytes and back.
 */
#include "ztutil/texts.h"

#include <gtest/gtest.h>

#include "ztutil/guid.h"
#include "ztutil/strutil.h"

using namespace ztutil;

TEST(Texts, ModuleTextsAndFormats) {
  ResModule m = 0;
  ASSERT_EQ(utilOpenResources(&m), 0);
  EXPECT_STREQ(utilLoadText(m, 514), "TELVANE.PRF");
  EXPECT_STREQ(utilLoadText(m, 516), "*");
  EXPECT_STREQ(utilLoadText(m, 3076), "/");
  EXPECT_STREQ(utilLoadText(m, 1193),
               "OLE initialization failed. Make sure that the OLE libraries are the correct version.");
  EXPECT_STREQ(utilLoadText(m, 999999), "");   // unknown: empty, never null
  EXPECT_STREQ(utilLoadText(m + 1, 514), "");  // a bad module handle
  EXPECT_EQ(utilFormatText(3360, "DLG", ".\\utility\\DOMDLESS", 84).empty(), false);
  utilReleaseResources(m);
}

TEST(Texts, BinaryResourcesAreTakenAndGivenBack) {
  ResModule m = 0;
  ASSERT_EQ(utilOpenResources(&m), 0);
  utilRegisterResource(3329, {1, 2, 3});
  utilRegisterResource("crc32", {4});
  const uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(utilLoadResource(m, 3329, &data, &size), 0);
  EXPECT_EQ(size, 3u);
  utilRegisterResource(3329, {9});  // replaced while taken: the taken bytes stay valid
  EXPECT_EQ(data[2], 3);
  // The replaced bytes still count as one take until they are freed through the pointer that the
  // load returned.
  EXPECT_EQ(utilResourcesTaken(), 1u);
  utilFreeResource(m, data);
  EXPECT_EQ(utilResourcesTaken(), 0u);
  ASSERT_EQ(utilLoadResource(m, "crc32", &data, &size), 0);
  EXPECT_EQ(size, 1u);
  utilFreeResource(m, data);
  EXPECT_EQ(utilLoadResource(m, 4242, &data, &size), 1);
  EXPECT_TRUE(utilUnregisterResource(3329));
  // After unregistering, the id gives the same result 1 as 4242, which was never registered.
  EXPECT_EQ(utilLoadResource(m, 3329, &data, &size), 1);
  utilReleaseResources(m);
}

TEST(TextHelpers, TrimAndReadNumber) {
  char t[] = " \t name.txt  \r\n";
  EXPECT_STREQ(utilTrim(t), "name.txt");
  EXPECT_EQ(utilTrim(std::string("   ")), "");
  // used is how far the end pointer moved, counting leading blanks and the sign: "  -42 " gives 2
  // + 1 + 2 = 5 and leaves the trailing blank. Without a digit nothing is used, not even a lone
  // "-". A number out of range is clamped, but its digits are still all consumed.
  struct Case {
    const char* text;
    int32_t value;
    size_t used;
  } cases[] = {{"123abc", 123, 3},  {"  -42 ", -42, 5},        {"+7", 7, 2},       {"x12", 0, 0},
               {"-", 0, 0},         {"99999999999", INT32_MAX, 11}, {"-99999999999", INT32_MIN, 12}};
  for (const auto& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(utilReadNumber(c.text, &end), c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
  }
}

TEST(Guids, RandomVersion4AndTextRoundTrip) {
  Guid a, b;
  ASSERT_EQ(CreateGuid(&a), 0);
  ASSERT_EQ(CreateGuid(&b), 0);
  EXPECT_NE(a, b);
  // The version sits in the top four bits of data3, and the top two bits of data4[0] must be 10;
  // the remaining bits are random.
  EXPECT_EQ(a.data3 >> 12, 4);
  EXPECT_EQ(a.data4[0] & 0xC0, 0x80);
  std::string s = StrFromGuid(a);
  // 32 hex digits, 4 hyphens and 2 braces make 38.
  ASSERT_EQ(s.size(), 38u);
  Guid back;
  ASSERT_TRUE(GuidFromStr(s, &back));
  EXPECT_EQ(back, a);

  Guid g{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(StrFromGuid(g), "{12345678-9ABC-DEF0-0102-030405060708}");
  uint8_t bytes[16];
  guidToBytes(g, bytes);
  EXPECT_EQ(bytes[0], 0x78);  // stored little-endian
  EXPECT_EQ(guidFromBytes(bytes), g);
  // Refused in turn: empty text, a last group one digit short, a G that is not a hex digit, and an
  // underscore where a hyphen belongs. Missing braces are not the reason for the third, as the
  // lower-case text below parses without them.
  for (const char* bad : {"", "{12345678-9ABC-DEF0-0102-03040506070}", "12345678-9ABC-DEF0-0102-03040506070G",
                          "{12345678_9ABC-DEF0-0102-030405060708}"})
    EXPECT_FALSE(GuidFromStr(bad, &back)) << bad;
  EXPECT_TRUE(GuidFromStr("12345678-9abc-def0-0102-030405060708", &back));
  EXPECT_EQ(back, g);
  // Ten bytes cannot hold the 38 characters and their terminator, so the result is 0.
  char small[10];
  EXPECT_EQ(StrFromGuid(g, small, sizeof small), 0u);
  EXPECT_TRUE(Guid{}.isNull());
}
