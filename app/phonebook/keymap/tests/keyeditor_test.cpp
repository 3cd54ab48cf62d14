// The Keyboard Editor's behaviour as scripts of clicks and edits on a map made here, and the
// key caps on both pictures.
#include <gtest/gtest.h>

#include "keymap/keyeditor.h"
#include "ztutil/texts.h"

using namespace keymap;

namespace {

// Drives a KeyboardEditor as its dialog would and checks the map it leaves behind. Driver plays
// the controls: a click stores them into the old selection, then refills them from the new one;
// saving stores once more and writes the map if the editor reports changes. Default key texts come
// from byte tables built by keyTable, through a reader callback or registered resources. The
// editor must be laid out before clicks, which aim at the rectangles the layout sets. The last two
// tests use the key caps and the table reader directly.
constexpr uint16_t F1 = 0x8070, F2 = 0x8071, F3 = 0x8072, kShiftKey = 0x8010, kNumLock = 0x8890, kAltGr = 0x8B00;

// The virtual keys of the function and editing keys, as the key filter reports them.
uint16_t vkOf(uint32_t sym, bool* ext) {
  *ext = false;
  // Consecutive keysyms map onto consecutive codes, so the offset carries over: 0xFFC0 is 2 past
  // the start and gives 0x72.
  if (sym >= 0xFFBE && sym <= 0xFFC9) return uint16_t(0x70 + (sym - 0xFFBE));  // F1 to F12
  switch (sym) {
    case 0xFF1B: return 27;   // Escape
    case 0xFF09: return 9;    // Tab
    case 0xFF08: return 8;    // BackSpace
    case 0xFF14: return 145;  // Scroll_Lock
    case 0xFF0D: return 13;   // Return
    case 0x20: return 32;
    default: return 0;
  }
}

struct Key {
  uint16_t key;
  int16_t action;
  std::string text;
};

// The dialog around the editor: its controls hold the shown entry.
struct Driver {
  KeyboardEditor ed;
  int action = 0;
  std::string content = {};
  int32_t commandId = -1;

  void store() { ed.storeSelection(action, content, commandId); }
  void show() { ed.shownEntry(action, content, commandId); }
  // Aims at the middle of the first cap with this code that is visible in the current Num Lock
  // view. The store callback has to run while the old key is still selected; show() then
  // overwrites the controls with the new key's entry, and an edit not stored by then would be
  // lost.
  void click(uint16_t code) {
    for (CKeyCap* c : ed.picture().shown) {
      if (c->m_wKey != code || !c->visible(ed.keyboardType(), ed.numLockView())) continue;
      ed.click(c->m_rcKey.left + c->m_rcKey.width() / 2, c->m_rcKey.top + c->m_rcKey.height() / 2, [this] { store(); });
      show();
      return;
    }
    ADD_FAILURE() << "no shown key " << std::hex << code;
  }
  // The controls may hold an edit the editor has not seen, so they are stored before changed() is
  // asked. Without a change the map keeps its old entries.
  void save() {
    store();
    if (ed.changed()) ed.storeMap();
  }
};

// Builds the form forEachKeyRecord reads: a count in two bytes, low byte first, then for each
// record the key code, low byte first, the text and a closing 0xFF. One record {0x8070, "a"}
// becomes 01 00 70 80 61 FF. A 0xFF inside a text would end it early.
std::vector<uint8_t> keyTable(std::vector<std::pair<uint16_t, std::string>> records) {
  std::vector<uint8_t> out = {uint8_t(records.size()), uint8_t(records.size() >> 8)};
  for (auto& [k, t] : records) {
    out.push_back(uint8_t(k));
    out.push_back(uint8_t(k >> 8));
    out.insert(out.end(), t.begin(), t.end());
    out.push_back(0xFF);
  }
  return out;
}

// Copies the entries in list order, so they can be compared by index; a map without a key list
// gives an empty result.
std::vector<Key> keysOf(const ZTKBMapping& map) {
  std::vector<Key> out;
  if (map.m_pKeys)
    for (auto& e : *map.m_pKeys) out.push_back({uint16_t(e->m_wKey), e->m_nAction, e->m_strText});
  return out;
}

enum Op { Click, Set, Default, Save };
// Set touches just Driver's controls; the editor learns of it at the next Click, Default or Save.
// Fields are filled by position, so a Set step needs a 0 in the place of key.
struct Step {
  Op op;
  uint16_t key = 0;      // Click
  int action = 0;        // Set
  std::string text = {}; // Set
  bool yes = false;      // Default: the answer to "save changes?"
};

}  // namespace

// `after` is the whole list expected in the map, order included. F1 has a default text in every
// case, yet it is listed just where a script edits it: loading a default does not make it a map
// entry.
TEST(KeyboardEditor, ScriptsOfClicksAndEdits) {
  struct {
    const char* what;
    std::vector<Key> before;
    std::vector<Step> steps;
    std::vector<Key> after;
  } cases[] = {
      {"typed ^M^J is stored as the bytes CR LF",
       {},
       {{Click, F1}, {Set, 0, MKA_SEND_TEXT, "\r\n"}, {Save}},
       {{F1, MKA_SEND_TEXT, "\r\n"}}},
      {"clicking a second key stores the first key's content",
       {},
       {{Click, F1}, {Set, 0, MKA_SEND_TEXT, "one"}, {Click, F2}, {Save}},
       {{F1, MKA_SEND_TEXT, "one"}}},
      {"a default key never changed is not stored; the map's and the edited keys are",
       {{F2, MKA_RUN, "/bin/x"}},
       {{Click, F3}, {Set, 0, MKA_SEND_TEXT, "three"}, {Save}},
       {{F2, MKA_RUN, "/bin/x"}, {F3, MKA_SEND_TEXT, "three"}}},
      {"a defaulted key set to Unassigned is stored with action 0",
       {},
       {{Click, F1}, {Set, 0, MKA_UNASSIGNED, ""}, {Save}},
       {{F1, MKA_UNASSIGNED, ""}}},
      {"Shift from the picture gives the shifted entry",
       {},
       {{Click, kShiftKey}, {Click, F2}, {Set, 0, MKA_SEND_TEXT, "s"}, {Save}},
       {{uint16_t(F2 | 0x400), MKA_SEND_TEXT, "s"}}},
      {"a map entry of a key the picture lacks is kept and stored again",
       {{0x80FE, MKA_SEND_TEXT, "kept"}},
       {{Click, F2}, {Set, 0, MKA_SEND_TEXT, "new"}, {Save}},
       {{F2, MKA_SEND_TEXT, "new"}, {0x80FE, MKA_SEND_TEXT, "kept"}}},
      {"Default answered No, then Save with no edit: the map stays",
       {{F2, MKA_RUN, "/bin/x"}},
       {{Click, F3}, {Set, 0, MKA_SEND_TEXT, "gone"}, {Default, 0, 0, "", false}, {Save}},
       {{F2, MKA_RUN, "/bin/x"}}},
      {"Default answered No, then an edit: Save keeps only what was edited since",
       {{F2, MKA_RUN, "/bin/x"}},
       {{Default, 0, 0, "", false}, {Click, F3}, {Set, 0, MKA_SEND_TEXT, "later"}, {Save}},
       {{F3, MKA_SEND_TEXT, "later"}}},
      {"Default answered Yes stores first; a Save with no edit keeps that",
       {{F2, MKA_RUN, "/bin/x"}},
       {{Click, F3}, {Set, 0, MKA_SEND_TEXT, "kept"}, {Default, 0, 0, "", true}, {Save}},
       {{F2, MKA_RUN, "/bin/x"}, {F3, MKA_SEND_TEXT, "kept"}}},
      {"edits without Save (Cancel) leave the map as it was",
       {{F2, MKA_RUN, "/bin/x"}},
       {{Click, F2}, {Set, 0, MKA_SEND_TEXT, "no"}},
       {{F2, MKA_RUN, "/bin/x"}}},
  };
  auto layout = KbdLayout::fromNames("us");
  ASSERT_NE(layout, nullptr);
  const auto table = keyTable({{F1, "\x1bOP"}, {0x80FD, "no cap"}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZTKBMapping map;
    KeyList before;
    for (auto& k : c.before) before.push_back(std::make_unique<SessMappedKey>(int16_t(k.key), k.action, k.text, -1));
    map.setKeys(std::move(before));
    EmulationKeys vt100{111};
    Driver d{KeyboardEditor(&map, false, kbdCreateKeyCaps(*layout, vkOf), false, vt100,
                            [&](uint32_t n, std::vector<uint8_t>& out) {
                              if (n != 3389) return false;
                              out = table;
                              return true;
                            })};
    d.ed.layOut(600, 220);
    ASSERT_TRUE(d.ed.loadMap(false));
    for (auto& s : c.steps) {
      switch (s.op) {
        case Click: d.click(s.key); break;
        case Set: d.action = s.action, d.content = s.text; break;
        case Default:
          // Stored first, so that an edit still in the controls counts for changed().
          d.store();
          // With true the edits go into the map before the defaults return; with false they are
          // dropped. A later edit then starts from the defaults, which is why saving F3 after a No
          // leaves the map without its F2 entry.
          d.ed.toDefaults(d.ed.changed() && s.yes);
          d.show();
          break;
        case Save: d.save(); break;
      }
    }
    auto got = keysOf(map);
    ASSERT_EQ(got.size(), c.after.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, c.after[i].key) << i;
      EXPECT_EQ(got[i].action, c.after[i].action) << i;
      EXPECT_EQ(got[i].text, c.after[i].text) << i;
    }
  }
}

TEST(KeyboardEditor, DefaultKeysShowForTheSessionAndTheNameFollowsTheModifiers) {
  auto layout = KbdLayout::fromNames("us");
  ZTKBMapping map;
  Driver d{KeyboardEditor(&map, false, kbdCreateKeyCaps(*layout, vkOf), false, EmulationKeys{111},
                          [](uint32_t n, std::vector<uint8_t>& out) {
                            out = keyTable({{F1, "\x1bOP"}});
                            return n == 3389;
                          })};
  d.ed.layOut(600, 220);
  ASSERT_TRUE(d.ed.loadMap(false));
  d.click(F1);
  EXPECT_EQ(d.action, MKA_SEND_TEXT);
  EXPECT_EQ(d.content, "\x1bOP");
  EXPECT_EQ(d.ed.selectionName(), "F1");
  // F1 stays selected and Shift stays on across the later clicks, so the entry shown moves from
  // 0x8070 to 0x8470, which has no default text.
  d.click(kShiftKey);
  EXPECT_EQ(d.ed.selectionName(), "Shift-F1");
  EXPECT_EQ(d.action, 0) << "no Shift-F1 default";
  d.click(0x8000 | 'Q');
  EXPECT_EQ(d.ed.selectionName(), "Shift-Q");
  d.click(0x8000 | 32);
  EXPECT_EQ(d.ed.selectionName(), "Shift-Spacebar");
  // The keypad click below depends on this one: Driver::click skips caps that are invisible in the
  // current view and would report code 103 as not shown.
  d.click(kNumLock);
  EXPECT_EQ(d.ed.numLockView(), 201);
  d.click(0x8000 | 103);  // the keypad 7 shows once Num Lock is on
  EXPECT_EQ(d.ed.selectionName(), "Shift-7");
}

TEST(KeyboardEditor, DefaultKeysComeFromTheRegisteredTables) {
  // Option tables first, the base table last, so the base wins for a key both name.
  ztutil::utilRegisterResource(3386, keyTable({{F1, "option"}, {F2, "pf2"}}));
  ztutil::utilRegisterResource(3389, keyTable({{F1, "base"}}));
  auto layout = KbdLayout::fromNames("us");
  ZTKBMapping map;
  EmulationKeys vt100{111};
  // This option adds table 3386 ahead of the base table 3389. F1 is in both and shows "base"; F2
  // is in 3386 alone and shows "pf2".
  vt100.pfKeysOnTop = true;
  Driver d{KeyboardEditor(&map, false, kbdCreateKeyCaps(*layout, vkOf), false, vt100)};
  d.ed.layOut(600, 220);
  ASSERT_TRUE(d.ed.loadMap(false));
  d.click(F1);
  EXPECT_EQ(d.content, "base");
  d.click(F2);
  EXPECT_EQ(d.content, "pf2");
  // Registrations are shared by the whole process, so they are taken back before other tests make
  // their editors.
  ztutil::utilUnregisterResource(3386);
  ztutil::utilUnregisterResource(3389);
  EXPECT_EQ(defaultKeyResources({101, 2}), std::vector<uint32_t>{3401});
  EXPECT_EQ(defaultKeyResources({101, 3}), std::vector<uint32_t>{});
  EXPECT_EQ(defaultKeyResources({113, 0, true, true, true}), (std::vector<uint32_t>{3395, 3393, 3394, 3392}));
  EXPECT_EQ(defaultKeyResources({115, 0, true, true, true}), (std::vector<uint32_t>{5386, 3388, 3387}));
}

TEST(KeyboardEditor, GlobalMapHasNoDefaultKeysAndAltGrSetsCtrlAndAlt) {
  auto layout = KbdLayout::fromNames("fr");
  ZTKBMapping map;
  bool asked = false;
  Driver d{KeyboardEditor(&map, true, kbdCreateKeyCaps(*layout, vkOf), true, EmulationKeys{111},
                          [&](uint32_t, std::vector<uint8_t>&) { return asked = true; })};
  d.ed.layOut(600, 220);
  ASSERT_TRUE(d.ed.loadMap(false));
  // The tables would be read while the map loads, so the flag is checked after loadMap.
  EXPECT_FALSE(asked);
  d.click(kAltGr);
  EXPECT_TRUE(d.ed.ctrl() && d.ed.alt());
  d.click(kAltGr);
  EXPECT_FALSE(d.ed.ctrl() || d.ed.alt());
  KeyboardEditor none(nullptr, true, {}, false, std::nullopt);
  EXPECT_FALSE(none.loadMap(false)) << "no map: the editor closes";
}

TEST(KeyCaps, ListAndPictures) {
  auto us = KbdLayout::fromNames("us");
  auto caps = kbdCreateKeyCaps(*us, vkOf);
  ASSERT_EQ(caps.size(), 118u);
  EXPECT_EQ(caps[0]->m_wKey, 0x8000 | 27) << "Esc from scan 1";
  EXPECT_EQ(kbdFindKeyCap(caps, 0x0070)->m_strUpper, "F1");
  struct {
    bool laptop, intl;
    int view;
    uint16_t key;
    bool shown;
  } cases[] = {
      {false, false, 200, 0x8000 | 36, true},   // keypad Home with Num Lock off
      {false, false, 201, 0x8000 | 36, false},
      {false, false, 201, 0x8000 | 103, true},  // keypad 7 with Num Lock on
      {false, false, 200, 0x8000 | 'U', true},  // letters always on the desktop picture
      {true, false, 200, 0x8000 | 'U', true},
      {true, false, 201, 0x8000 | 'U', false},  // the laptop's embedded keypad takes U's place
      {true, false, 201, 0x8000 | 101, true},
      {false, true, 200, 0x8B00, true},         // Alt Gr on an international layout
      {false, false, 200, 0x8B00, false},
  };
  // Being in `shown` is not enough: the layout is not told the view, so the picture holds caps of
  // both Num Lock views and visible() picks among them.
  for (auto& c : cases) {
    Picture p = c.laptop ? kbdLayoutLaptop(caps, c.intl, 600, 220, nullptr) : kbdLayout101(caps, c.intl, 600, 220, nullptr);
    bool shown = false;
    for (CKeyCap* k : p.shown)
      if (k->m_wKey == c.key && k->visible(c.laptop ? 1 : 0, c.view)) shown = true;
    EXPECT_EQ(shown, c.shown) << std::hex << c.key << " laptop " << c.laptop << " view " << std::dec << c.view;
  }
  // The selected key sits 4 pixels lower; a click on its old top edge misses it.
  CKeyCap* f1 = kbdFindKeyCap(caps, 0x70);
  // The layout writes rectangles into the caps themselves, so f1, taken from `caps`, can be read
  // right after it. With its top at 4, a click at y 2 falls above the key and one at y 10 inside.
  Picture p = kbdLayout101(caps, false, 569, 211, f1);
  EXPECT_EQ(f1->m_rcKey.top, 4);
  EXPECT_EQ(kbdHitTest(p, 0, 200, f1->m_rcKey.left + 5, 2), nullptr);
  EXPECT_EQ(kbdHitTest(p, 0, 200, f1->m_rcKey.left + 5, 10), f1);
  // US English: backslash above a one-row Enter, no key beside left Shift.
  auto has = [&](const Picture& pic, uint16_t bitmap) {
    for (CKeyCap* k : pic.shown)
      if (k->bitmap(0) == bitmap) return true;
    return false;
  };
  Picture usPic = kbdLayout101(caps, false, 569, 211, nullptr);
  Picture intlPic = kbdLayout101(caps, true, 569, 211, nullptr);
  EXPECT_TRUE(has(usPic, 1009));
  EXPECT_FALSE(has(usPic, 2073));
  EXPECT_TRUE(has(intlPic, 2073));
  EXPECT_FALSE(has(intlPic, 1009));
}

// The return value tells whether the announced records were all complete, while complete records
// ahead of a break are still delivered. A count of 5 followed by one record calls back once and
// returns false; a single byte cannot hold the count, so nothing is delivered.
TEST(KeyCaps, KeyTableResourceStopsAtItsEnd) {
  struct {
    std::vector<uint8_t> data;
    bool whole;
    size_t records;
  } cases[] = {
      {keyTable({{F1, "a"}, {F2, "b"}}), true, 2},
      {{5, 0, 0x70, 0x80, 'a', 0xFF}, false, 1},  // a count past the records
      {{1, 0, 0x70, 0x80, 'a', 'b'}, false, 0},   // a text without its end
      {{1}, false, 0},
      {keyTable({{F1, std::string(100, 'x')}}), true, 1},
  };
  for (auto& c : cases) {
    size_t n = 0;
    EXPECT_EQ(forEachKeyRecord(c.data, [&](uint16_t, std::string t) {
                ++n;
                // The 100-character text is cut to at most 79, yet its record still counts as
                // whole.
                EXPECT_LE(t.size(), 79u);
              }),
              c.whole);
    EXPECT_EQ(n, c.records);
  }
}
