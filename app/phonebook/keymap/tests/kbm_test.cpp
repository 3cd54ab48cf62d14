// The ".KBM" archive: hand-made files read into the expected entries and write back byte
// for byte; broken files fail and leave no entries.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "keymap/kbm_archive.h"

using namespace keymap;

namespace {

// A missing file is reported with EXPECT, since the ASSERT macros need a void function; the test
// then goes on with empty bytes.
std::vector<uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(TV_TEST_DATA_DIR) + "/kbm/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Want {
  const char* cls;
  uint16_t key;
  int16_t action;
  std::string text;
  int32_t id;
};

struct GoodCase {
  const char* file;
  std::vector<Want> entries;  // empty: the null reference
};

// The cases pick values that are easily lost. The key -28000 is 0x92A0 when read as unsigned, the
// control text is given its length of 12 because a zero byte sits inside it, and the texts of 254,
// 255, 65534 and 65535 bytes lie at the largest values of one and two length bytes.
const std::vector<GoodCase>& goodCases() {
  static const std::vector<GoodCase> cases = {
      {"empty.kbm", {}},
      {"two_entries.kbm",
       {{"SessMappedKey", 0x8070, MKA_SEND_TEXT, "hello", -1}, {"SessMappedKey", 0x8171, MKA_RUN, "/home/u/a.sh", -1}}},
      {"mixed_classes.kbm",
       {{"SessMappedKey", 0x8070, MKA_MENU_COMMAND, "&File|&Open", 57601},
        {"ZTMappedKey", 0x8071, MKA_UNASSIGNED, "", -1},
        {"SessMappedKey", 0x8070, MKA_SEND_TEXT, "second", -1},
        {"ZTMappedKey", uint16_t(-28000), MKA_SEND_TEXT, "x", -1}}},
      {"control_text.kbm", {{"ZTMappedKey", 0x8472, MKA_SEND_TEXT, std::string("ATZ\r\x1b[0m\0end", 12), -1}}},
      {"len254.kbm", {{"SessMappedKey", 0x8070, MKA_SEND_TEXT, std::string(254, 'a'), -1}}},
      {"len255.kbm", {{"SessMappedKey", 0x8070, MKA_SEND_TEXT, std::string(255, 'b'), -1}}},
      {"len65534.kbm", {{"SessMappedKey", 0x8070, MKA_SEND_TEXT, std::string(65534, 'c'), -1}}},
      {"len65535.kbm", {{"SessMappedKey", 0x8070, MKA_SEND_TEXT, std::string(65535, 'd'), -1}}},
  };
  return cases;
}

}  // namespace

TEST(KbmArchive, HandMadeFilesReadAndWriteBackByteForByte) {
  for (const auto& c : goodCases()) {
    SCOPED_TRACE(c.file);
    auto bytes = fixture(c.file);
    std::unique_ptr<KeyList> keys;
    std::string err;
    ASSERT_TRUE(kbmReadArchive(bytes, keys, &err)) << err;
    if (c.entries.empty()) {
      // A map without entries reads as a null pointer, not as an empty list.
      EXPECT_EQ(keys, nullptr);
    } else {
      ASSERT_NE(keys, nullptr);
      // The sizes must agree before the loop, which indexes the read list by the expected one.
      ASSERT_EQ(keys->size(), c.entries.size());
      for (size_t i = 0; i < c.entries.size(); ++i) {
        const auto& e = *(*keys)[i];
        // One file can mix both entry classes, and each entry has to come back as its own class to
        // be written the same way again.
        EXPECT_STREQ(e.className(), c.entries[i].cls) << i;
        EXPECT_EQ(uint16_t(e.m_wKey), c.entries[i].key) << i;
        EXPECT_EQ(e.m_nAction, c.entries[i].action) << i;
        EXPECT_EQ(e.m_strText, c.entries[i].text) << i;
        EXPECT_EQ(e.m_nCommandId, c.entries[i].id) << i;
      }
    }
    std::vector<uint8_t> out;
    ASSERT_TRUE(kbmWriteArchive(keys.get(), out, &err)) << err;
    // Comparing bytes also covers what the fields do not show, such as the form of lengths and
    // class references.
    EXPECT_EQ(out, bytes);
  }
}

// The null reference is two zero bytes. It must come from a fresh map, and reading it back must
// leave the pointer null.
TEST(KbmArchive, MapWithoutEntriesIsTheNullReference) {
  ZTKBMapping map;
  std::vector<uint8_t> out;
  ASSERT_TRUE(map.store(out));
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0}));
  map.setKeys({});
  EXPECT_EQ(map.m_pKeys, nullptr);
  ASSERT_TRUE(map.load(out));
  EXPECT_EQ(map.m_pKeys, nullptr);
}

TEST(KbmArchive, LookupTakesTheFirstEntryOfAKeyCode) {
  auto bytes = fixture("mixed_classes.kbm");
  ZTKBMapping map;
  ASSERT_TRUE(map.load(bytes));
  struct {
    // 0x8070 stands twice in the file and the later text "second" must not be found. 0x8071 has an
    // entry with an empty text, which differs from 0x8072, where there is no entry at all.
    uint16_t key;
    const char* text;  // null: no entry
  } cases[] = {{0x8070, "&File|&Open"}, {0x8071, ""}, {uint16_t(-28000), "x"}, {0x8072, nullptr}};
  for (auto& c : cases) {
    const ZTMappedKey* e = kbmFindMappedKey(map.m_pKeys.get(), c.key);
    if (!c.text) {
      EXPECT_EQ(e, nullptr) << c.key;
    } else {
      ASSERT_NE(e, nullptr) << c.key;
      EXPECT_EQ(e->m_strText, c.text);
    }
  }
  EXPECT_EQ(kbmFindMappedKey(static_cast<const KeyList*>(nullptr), 0x8070), nullptr);
  // An empty list and a null list both answer with null.
  KeyList none;
  EXPECT_EQ(kbmFindMappedKey(&none, 0x8070), nullptr);
}

// Each file is cut at every length from 0 to one byte short of whole. The map holds an old entry
// beforehand, so a null list afterwards shows that a failed load also clears what was there.
TEST(KbmArchive, EveryCutFileFailsAndLeavesNoEntries) {
  for (const char* name : {"two_entries.kbm", "mixed_classes.kbm", "control_text.kbm", "len255.kbm"}) {
    auto bytes = fixture(name);
    for (size_t n = 0; n < bytes.size(); ++n) {
      ZTKBMapping map;
      map.m_pKeys = std::make_unique<KeyList>();
      map.m_pKeys->push_back(std::make_unique<SessMappedKey>(1, 0, "old", -1));
      std::string err;
      EXPECT_FALSE(map.load(std::span(bytes.data(), n), &err)) << name << " cut at " << n;
      EXPECT_EQ(map.m_pKeys, nullptr) << name << " cut at " << n;
      EXPECT_FALSE(err.empty());
    }
  }
}

namespace {
// Takes the left side by value, so that long chains of pieces can be joined in one expression.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Low byte first: 0x8070 becomes 70 80.
std::vector<uint8_t> w16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// The low half comes first, so 65536 becomes 00 00 01 00.
std::vector<uint8_t> w32(uint32_t v) { return w16(uint16_t(v)) + w16(uint16_t(v >> 16)); }
std::vector<uint8_t> str(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// A class seen for the first time is written as the tag 0xFFFF, its schema, the length of its name
// and the name. The schema is a parameter so that a case can give one the reader refuses.
std::vector<uint8_t> newClass(const std::string& name, uint16_t schema = 0) {
  return w16(0xFFFF) + w16(schema) + w16(uint16_t(name.size())) + str(name);
}
// The fields of one entry without its class tag: key, action, text and command id, here -1. The
// length takes a single byte, so the text must stay below 255 bytes, where 0xFF starts the longer
// form.
std::vector<uint8_t> entry(const std::string& text = "t") {
  return w16(0x8070) + w16(3) + std::vector<uint8_t>{uint8_t(text.size())} + str(text) + w32(0xFFFFFFFF);
}
}  // namespace

TEST(KbmArchive, BrokenFilesFailAndLeaveNoEntries) {
  // Classes and objects share one run of index numbers: CObList is 1, the list 2, SessMappedKey 3
  // and the first entry 4. So a bare 4 refers back to that entry, 0x8001 names CObList as a class,
  // and 0x8004 wrongly uses the entry as one. A count of 0xFFFF announces a 32-bit count behind
  // it.
  const auto list = newClass("CObList");
  const auto sess = newClass("SessMappedKey");
  struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nothing at all", {}},
      {"huge count", list + w16(0xFFFE) + sess + entry()},
      {"huge big count", list + w16(0xFFFF) + w32(0x10000000) + sess + entry()},
      {"big count past the entry limit", list + w16(0xFFFF) + w32(65536) + sess + entry()},
      {"count one past the elements", list + w16(2) + sess + entry()},
      {"unknown class", list + w16(1) + newClass("CString") + entry()},
      {"class name too long", list + w16(1) + newClass(std::string(64, 'Z')) + entry()},
      {"class name cut short", list + w16(1) + w16(0xFFFF) + w16(0) + w16(200) + str("SessMappedKey")},
      {"schema 1", list + w16(1) + newClass("SessMappedKey", 1) + entry()},
      {"root is an entry", sess + entry()},
      {"list of lists", list + w16(1) + w16(0x8001) + w16(0)},
      {"null element", list + w16(1) + w16(0)},
      {"back-reference to an entry", list + w16(2) + sess + entry() + w16(4)},
      {"big back-reference", list + w16(2) + sess + entry() + w16(0x7FFF) + w32(4)},
      {"reference to an unknown class", list + w16(1) + w16(0x8009) + entry()},
      {"reference to an object as a class", list + w16(2) + sess + entry() + w16(0x8004) + entry()},
      {"class index 0", list + w16(1) + w16(0x8000) + entry()},
      {"root back-reference", w16(1)},
      {"text length past the end", list + w16(1) + sess + w16(0x8070) + w16(3) + std::vector<uint8_t>{0xFF} + w16(0xFFFF) + w32(0xFFFFFFF0) + str("abc") + w32(0)},
      {"bytes after the list", list + w16(1) + sess + entry() + std::vector<uint8_t>{0}},
      {"bytes after the null reference", w16(0) + w16(0)},
  };
  for (auto& c : cases) {
    // Starts from a list that is not null, so the check below proves that the reader resets it on
    // failure.
    std::unique_ptr<KeyList> keys = std::make_unique<KeyList>();
    std::string err;
    EXPECT_FALSE(kbmReadArchive(c.bytes, keys, &err)) << c.what;
    EXPECT_EQ(keys, nullptr) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
  }
}

TEST(KbmArchive, ManyEntriesUseBigClassReferencesAndReadBack) {
  // Past 0x7FFF indices a class first seen late is referred to in the long form.
  KeyList list;
  for (int i = 0; i < 0x7FFF; ++i) list.push_back(std::make_unique<SessMappedKey>(int16_t(i), 3, "", -1));
  // The first entry of this class writes out the class name; it takes a second one to make the
  // writer refer back to it.
  list.push_back(std::make_unique<ZTMappedKey>(1, 3, "late", -1));
  list.push_back(std::make_unique<ZTMappedKey>(2, 3, "later", -1));
  std::vector<uint8_t> out;
  ASSERT_TRUE(kbmWriteArchive(&list, out));
  // The last entry's class reference: 0x7FFF, then 0x80000000 | the late class's index.
  // CObList 1, the list 2, SessMappedKey 3, its entries 4 to 0x8002.
  const uint32_t lateClass = 4 + 0x7FFF;
  const auto tail = w16(0x7FFF) + w32(0x80000000u | lateClass) + w16(2) + w16(3) + std::vector<uint8_t>{5} + str("later") + w32(0xFFFFFFFF);
  // Checked first, since the comparison below steps back from the end by the tail's length.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), out.end() - tail.size()));
  std::unique_ptr<KeyList> back;
  std::string err;
  ASSERT_TRUE(kbmReadArchive(out, back, &err)) << err;
  ASSERT_EQ(back->size(), list.size());
  EXPECT_STREQ(back->back()->className(), "ZTMappedKey");
  EXPECT_EQ(back->back()->m_strText, "later");
}

TEST(KbmArchive, WriterRefusesMoreEntriesThanAFileHolds) {
  KeyList list;
  // The loop runs up to and including the limit, which makes one entry too many. Their contents
  // play no part, so default ones will do.
  for (size_t i = 0; i <= kKbmMaxEntries; ++i) list.push_back(std::make_unique<SessMappedKey>());
  std::vector<uint8_t> out;
  std::string err;
  EXPECT_FALSE(kbmWriteArchive(&list, out, &err));
  EXPECT_FALSE(err.empty());
}
