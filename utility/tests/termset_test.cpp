// Terminal settings module: list, load defaults and items, compare, save, revert.
#include "utility/termset.h"

#include <gtest/gtest.h>

#include <map>

#include "ztutil/texts.h"

using namespace utility;

namespace {

// Keeps the items in memory in place of a real session store and logs each write, so tests can set
// up stored values and see exactly what a save sends.
class MapStore : public TermItemStore {
 public:
  std::map<uint32_t, std::vector<uint8_t>> items;
  std::vector<uint32_t> writes;
  // Makes one stored item fail when it is read. The check for a missing item comes first, so the
  // item must also be in the map.
  uint32_t failRead = 0;
  int getItem(uint32_t item, uint32_t* size, void* dest) override {
    auto it = items.find(item);
    // 401 means the item is not there, and the load then goes on with a default; another code,
    // such as the 5 below, ends the load.
    if (it == items.end()) return 401;
    if (item == failRead) return 5;
    // A null dest asks for the size only, so a caller can learn the length before it fetches the
    // data.
    if (!dest) {
      *size = uint32_t(it->second.size());
      return 0;
    }
    // Copies no more than the caller has room for, then reports how much was copied.
    size_t n = std::min<size_t>(*size, it->second.size());
    std::memcpy(dest, it->second.data(), n);
    *size = uint32_t(n);
    return 0;
  }
  int putItem(uint32_t item, uint32_t size, const void* src) override {
    const uint8_t* p = static_cast<const uint8_t*>(src);
    // Replaces the old value together with its length, so a shorter value leaves no bytes of a
    // longer one behind.
    items[item].assign(p, p + size);
    writes.push_back(item);
    return 0;
  }
  void put32(uint32_t item, uint32_t v) {
    uint8_t b[4];
    putU32(b, v);
    items[item].assign(b, b + 4);
  }
};

// Each record is a name, a NUL and a 16-bit id, low byte first. A single zero byte, an empty name,
// closes the list.
std::vector<uint8_t> listResource(const std::vector<std::pair<std::string, int16_t>>& recs) {
  std::vector<uint8_t> out;
  for (auto& [name, id] : recs) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    out.push_back(uint8_t(id));
    // Goes through uint16_t before the shift so that a negative id does not bring copies of its
    // sign bit along.
    out.push_back(uint8_t(uint16_t(id) >> 8));
  }
  out.push_back(0);
  return out;
}

// res is gone once this returns, so the settings must hold their own copies of the names.
TerminalSettings withList() {
  TerminalSettings t;
  auto res = listResource({{"TTY", 110}, {"ANSI", 101}, {"VT100", 111}});
  temuParseEmulationList(&t, res.data(), res.size());
  return t;
}

}  // namespace

TEST(TermSettings, EmptySessionLoadsDefaults) {
  TerminalSettings t = withList();
  MapStore store;
  t.store = &store;
  // Every item is missing here, and that is no failure: the load returns true with defaults.
  ASSERT_TRUE(temuLoadSettings(&t));
  const TermSettingsBlock& b = t.committed;
  EXPECT_EQ(b.word(0), TS_CURSOR_BLINK | TS_LINE_WRAP);
  EXPECT_EQ(b.rows(), 24);
  EXPECT_EQ(b.columns(), 80);
  for (size_t off : {10u, 11u, 12u, 13u, 14u, 15u, 16u}) EXPECT_EQ(b.byteAt(off), 16) << off;
  EXPECT_EQ(b.iconFolder(), "");
  EXPECT_EQ(t.emulationId, 0);
  // Loading fills the working and the committed block alike, so a fresh load shows no change.
  EXPECT_FALSE(temuSettingsChanged(&t));
}

TEST(TermSettings, ItemsFillTheirFields) {
  TerminalSettings t = withList();
  MapStore store;
  store.put32(4433, 2);          // key mode, bits 1-2
  store.put32(4451, 0x1FF);      // 8-bit field takes the low 8 bits
  store.put32(4452, 3);          // 1-bit field takes bit 0
  store.put32(4441, 0x41);       // word 1 byte 0
  store.items[4455] = {43, 0};
  store.items[4617] = {4, 0};
  store.items[23] = {'V', 'T', '1', '0', '0', 0};
  store.items[4459] = {'/', 'i', 0};
  store.put32(4461, 1);
  store.items[4446] = {1, 0, 0, 0, 0, 0};  // longer than 4 bytes: missing
  t.store = &store;
  ASSERT_TRUE(temuLoadSettings(&t));
  const TermSettingsBlock& b = t.committed;
  // The arguments are word, first bit and number of bits. The value is cut to the field: 0x1FF in
  // 8 bits reads back as 0xFF, and 3 in one bit as 1.
  EXPECT_EQ(b.bits(0, 1, 2), 2u);
  EXPECT_EQ(b.bits(0, 23, 8), 0xFFu);
  EXPECT_EQ(b.bits(0, 20, 1), 1u);
  EXPECT_EQ(b.bits(0, 15, 1), 0u);
  EXPECT_EQ(b.byteAt(4), 0x41);
  EXPECT_EQ(b.rows(), 43);
  EXPECT_EQ(b.byteAt(10), 4);
  // The session stores the emulation by name; the id comes from looking "VT100" up in the list.
  EXPECT_EQ(b.emulationId(), 111);
  EXPECT_EQ(t.emulationId, 111);
  EXPECT_EQ(b.iconFolder(), "/i");
  EXPECT_EQ(b.bits(4, 9, 1), 1u);
}

TEST(TermSettings, UnknownEmulationNameGivesTty) {
  TerminalSettings t;  // empty list
  MapStore store;
  store.items[23] = {'V', 'T', '1', '0', '0', 0};
  t.store = &store;
  ASSERT_TRUE(temuLoadSettings(&t));
  // The fallback is the fixed id 110 and does not depend on the list, which is empty here. With no
  // name stored at all the id would stay 0.
  EXPECT_EQ(t.emulationId, 110);
}

TEST(TermSettings, FailedReadEndsLoad) {
  TerminalSettings t = withList();
  MapStore store;
  store.put32(4434, 1);
  // The item is there but cannot be read, which unlike a missing item must not be covered up by a
  // default.
  store.failRead = 4434;
  t.store = &store;
  EXPECT_FALSE(temuLoadSettings(&t));
}

TEST(TermSettings, RipscripSizeChangeIsNoChange) {
  TerminalSettings t = withList();
  temuLoadSettings(&t);
  // Both blocks get the same id, so byte 8 is the only difference. It is ignored for 123, but the
  // very same difference counts once the id is 101.
  t.working.setEmulationId(123);
  t.committed.setEmulationId(123);
  t.working.setByte(8, 30);
  EXPECT_FALSE(temuSettingsChanged(&t));
  t.working.setEmulationId(101);
  t.committed.setEmulationId(101);
  EXPECT_TRUE(temuSettingsChanged(&t));
  // Copies the committed block over the working one, which drops the edit.
  temuRevertSettings(&t);
  EXPECT_FALSE(temuSettingsChanged(&t));
}

TEST(TermSettings, SaveWritesChangesAndAllAfterApply) {
  TerminalSettings t = withList();
  MapStore store;
  t.store = &store;
  temuLoadSettings(&t);
  t.working.setBits(0, 20, 1, 1);
  t.working.setByte(5, 'A');  // VT100 character set: item 4439
  ASSERT_TRUE(temuSettingsChanged(&t));
  ASSERT_EQ(temuSaveSettings(&t), 0);
  // The writes follow the module's own order and not that of the edits: the bit for 4452 was set
  // first, yet 4439 is written before it.
  EXPECT_EQ(store.writes, (std::vector<uint32_t>{4439, 4452}));
  // Even a one-bit setting is stored as four bytes, low byte first.
  EXPECT_EQ(store.items[4452], (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(store.items[4439], (std::vector<uint8_t>{'A', 0, 0, 0}));
  store.writes.clear();
  t.emulationId = 101;
  t.working.setEmulationId(101);
  // Committing makes the blocks equal but sets saveAll, so the next save writes all 41 items and
  // not none.
  temuCommitSettings(&t);
  ASSERT_EQ(temuSaveSettings(&t), 0);
  EXPECT_EQ(store.writes.size(), 22u + 1 + 2 + 7 + 1 + 8);
  // The id goes back to the store as the list's name for it, with its NUL, the form in which a
  // load looks it up.
  EXPECT_EQ(store.items[23], (std::vector<uint8_t>{'A', 'N', 'S', 'I', 0}));
  EXPECT_EQ(store.items[4455], (std::vector<uint8_t>{24, 0}));
  EXPECT_TRUE(t.saveAll);  // saving keeps the flag
}

// After a save the saved settings are the committed ones: nothing is left to ask about, a
// revert keeps them, a second save writes nothing more, and the next open reads them back
// (the VT100 set among them).
TEST(TermSettings, SaveCommitsWhatItWrote) {
  TerminalSettings t = withList();
  MapStore store;
  t.store = &store;
  temuLoadSettings(&t);
  t.working.setByte(5, 'K');
  t.working.setByte(4, 'R');
  t.working.setBits(0, 1, 2, 1);
  ASSERT_EQ(temuSaveSettings(&t), 0);
  EXPECT_FALSE(temuSettingsChanged(&t));
  temuRevertSettings(&t);
  EXPECT_EQ(t.working.byteAt(5), 'K');
  store.writes.clear();
  ASSERT_EQ(temuSaveSettings(&t), 0);
  EXPECT_TRUE(store.writes.empty());

  // A second settings object on the same store plays the part of the next session.
  TerminalSettings again = withList();
  again.store = &store;
  ASSERT_TRUE(temuLoadSettings(&again));
  EXPECT_EQ(again.working.byteAt(5), 'K');
  EXPECT_EQ(again.working.byteAt(4), 'R');
  EXPECT_EQ(again.working.bits(0, 1, 2), 1u);

  // A failed write commits nothing: the session still has changes to save.
  struct FailStore : MapStore {
    int putItem(uint32_t, uint32_t, const void*) override { return 5; }
  } failing;
  again.store = &failing;
  again.working.setByte(5, 'A');
  // The save reports 1 for a failed write and does not pass on the store's own code 5.
  EXPECT_EQ(temuSaveSettings(&again), 1);
  EXPECT_TRUE(temuSettingsChanged(&again));
}

TEST(TermSettings, EmulationListBounds) {
  std::vector<std::pair<std::string, int16_t>> recs;
  // Five records more than the list takes; the rest are dropped without an error.
  for (int i = 0; i < 30; ++i) recs.push_back({"EMULATION-NAME-LONG" + std::to_string(i), int16_t(100 + i)});
  auto res = listResource(recs);
  TerminalSettings t;
  temuParseEmulationList(&t, res.data(), res.size());
  ASSERT_EQ(t.emulations.size(), 25u);
  char name[16];
  temuListFirst(&t, name, sizeof name);
  EXPECT_EQ(std::string(name), "EMULATION-NAME-");  // 15 characters kept
  // The first call gave entry 1, so 24 more reach entry 25. The next one returns 1 and leaves the
  // name as it was.
  for (int i = 1; i < 25; ++i) ASSERT_EQ(temuListNext(&t, name, sizeof name), 0);
  std::string last = name;
  EXPECT_EQ(temuListNext(&t, name, sizeof name), 1);
  EXPECT_EQ(std::string(name), last);
  // A record cut off by the end of the data is not taken.
  std::vector<uint8_t> cut = {'T', 'T', 'Y', 0, 110};
  // The id needs two bytes and only one is left. Parsing also replaces the 25 entries from before,
  // so the list ends up empty.
  temuParseEmulationList(&t, cut.data(), cut.size());
  EXPECT_TRUE(t.emulations.empty());
}

TEST(TermSettings, RowArrays) {
  char** rows = nullptr;
  ASSERT_EQ(temuAllocCharRows(&rows, 3, 5), 0);
  EXPECT_EQ(rows[2][4], ' ');
  // One pointer more than the rows asked for is kept as a null end mark, so the rows can be walked
  // without their count.
  EXPECT_EQ(rows[3], nullptr);
  ASSERT_EQ(temuAllocCharRows(&rows, 2, 4), 0);  // frees the old array first
  temuFreeCharRows(&rows);
  // Freeing also clears the caller's pointer, so it does not go on pointing at freed rows.
  EXPECT_EQ(rows, nullptr);
  uint32_t** attrs = nullptr;
  ASSERT_EQ(temuAllocAttrRows(&attrs, 2, 3), 0);
  EXPECT_EQ(attrs[1][2], 0u);
  temuFreeAttrRows(&attrs);
}

// Character-set lists: a count, then NUL-terminated names with 16-bit ids; names held at 19
// characters, the count and the end of the data both bound the walk.
TEST(TermSettings, CharSetListParse) {
  // Unlike the emulation list, this form starts with a 16-bit count, low byte first, and has no
  // end mark.
  auto res = [](uint16_t count, const std::vector<std::pair<std::string, int16_t>>& recs) {
    std::vector<uint8_t> b = {uint8_t(count), uint8_t(count >> 8)};
    for (auto& [name, id] : recs) {
      b.insert(b.end(), name.begin(), name.end());
      b.push_back(0);
      b.push_back(uint8_t(id));
      b.push_back(uint8_t(uint16_t(id) >> 8));
    }
    return b;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<std::string> names;
  } cases[] = {
      {res(2, {{"United States", 'B'}, {"German", 'K'}}), {"United States", "German"}},
      {res(1, {{"United States", 'B'}, {"German", 'K'}}), {"United States"}},
      {res(500, {{"French", 'R'}}), {"French"}},
      {res(1, {{"A-name-much-longer-than-nineteen", 'Q'}}), {"A-name-much-longer-"}},
      {{1, 0, 'A', 'B', 0, 'K'}, {}},  // the id is cut off
      {{1, 0, 'A', 'B'}, {}},
      {{1}, {}},
      {{}, {}},
  };
  // The smaller bound wins: a count of 1 hides a second record, and a count of 500 stops after the
  // one record present. A record without its full id is dropped, and data too short for the count
  // gives an empty list.
  for (const Case& c : cases) {
    auto list = temuParseCharSetList(c.bytes.data(), c.bytes.size());
    std::vector<std::string> names;
    for (auto& e : list) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
  }
  // 11 bytes: 2 for the count, 6 for "German", 1 for the NUL and 2 for the id.
  EXPECT_EQ(temuParseCharSetList(res(1, {{"German", 'K'}}).data(), 11)[0].id, 'K');

  // The shipped lists carry the designators the engine's map knows.
  temuRegisterCharSetResources();
  TerminalSettings t;
  // The lists are looked up through this handle, so it stays open until both are read and is
  // released at the end.
  ztutil::utilOpenResources(&t.resModule);
  std::string ids100, ids220;
  for (auto& e : temuCharSetList(&t, kVt100CharSetResource)) ids100 += char(e.id);
  for (auto& e : temuCharSetList(&t, kVt220CharSetResource)) ids220 += char(e.id);
  // The ids are character codes; joined in list order they check content and order at once. The
  // second list is the first with '<' put in front.
  EXPECT_EQ(ids100, "BAKRQ");
  EXPECT_EQ(ids220, "<BAKRQ");
  ztutil::utilReleaseResources(t.resModule);
}
