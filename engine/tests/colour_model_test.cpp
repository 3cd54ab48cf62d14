// The colour model's save slots and queries: selecting an entry with the selection saved,
// setting a rendition with the flags saved, restoring both, and reading an entry or an
// attribute without changing the model.
#include <gtest/gtest.h>

#include "harness.h"

using namespace enginetest;

namespace {
struct ModelState {
  int selected;
  uint8_t rend;
  uint32_t attr;
  bool operator==(const ModelState&) const = default;
};
ModelState state(const Terminal& t) { return {t.selected, t.curRend, t.selAttr}; }
}  // namespace

TEST(ColourModel, EntryValuesAndAttributes) {
  Harness h("TTY");
  Terminal& t = h.term();
  t.setEntryValues(3, 4, 12, 1, REND_UNDERLINE);
  EXPECT_EQ(t.dispGetEntryValues(3), (std::array<uint8_t, 4>{4, 12, 1, REND_UNDERLINE}));
  EXPECT_EQ(t.dispGetEntryValues(1), (std::array<uint8_t, 4>{7, 15, 0, REND_BOLD}));
  EXPECT_EQ(t.dispGetEntryValues(16), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(t.dispGetEntryValues(-1), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  t.setColourEntry(5);
  t.setRendition(REND_BLINK);
  const ModelState before = state(t);
  // Foreground in bits 0-3, background in 4-7; base flags exclusive-or the given flags.
  EXPECT_EQ(t.dispGetAttr(3, 0), 0x14u | ATTR_UNDERLINE);
  EXPECT_EQ(t.dispGetAttr(3, REND_UNDERLINE | REND_BOLD), 0x14u | ATTR_BOLD);
  EXPECT_EQ(t.dispGetAttr(-1, REND_REVERSE), 0x07u | ATTR_REVERSE);
  EXPECT_EQ(state(t), before) << "a query changes nothing";
  // Also with a save pending: the query neither uses nor empties it.
  t.dispSetRenditionSaved(REND_HIDDEN);
  const ModelState pending = state(t);
  EXPECT_EQ(t.dispGetAttr(2, 0), 0x07u | ATTR_REVERSE);
  EXPECT_EQ(state(t), pending);
  t.dispRestoreRendition();
  EXPECT_EQ(state(t), before);
}

TEST(ColourModel, SaveSlots) {
  Harness h("TTY");
  Terminal& t = h.term();
  t.setEntryValues(4, 2, 10, 0, 0);
  t.setColourEntry(7);
  t.setRendition(REND_BOLD);
  const ModelState start = state(t);

  // Select saved, then restore: back to entry 7 with its flags and attribute.
  t.dispSelectSaved(4);
  EXPECT_EQ(t.selected, 4);
  EXPECT_EQ(t.selAttr, 0x02u);
  t.dispSelectSaved(1);  // the slot is full: the first save stays
  EXPECT_EQ(t.selected, 1);
  t.dispRestoreSaved();
  EXPECT_EQ(state(t), start);
  t.dispRestoreSaved();  // an empty slot: nothing
  EXPECT_EQ(state(t), start);

  // Rendition saved, then restored; a second save keeps the first.
  t.dispSetRenditionSaved(REND_UNDERLINE);
  EXPECT_EQ(t.curRend, REND_UNDERLINE);
  EXPECT_EQ(t.selAttr, 0x07u | ATTR_UNDERLINE);
  t.dispSetRenditionSaved(REND_REVERSE);
  t.dispRestoreRendition();
  EXPECT_EQ(state(t), start);
  EXPECT_EQ(t.colours[7].cur, REND_BOLD);

  // Selecting another entry first restores a pending rendition save; selecting the entry
  // already selected saves nothing.
  t.dispSetRenditionSaved(REND_BLINK);
  t.dispSelectSaved(4);
  EXPECT_EQ(t.colours[7].cur, REND_BOLD);
  t.dispRestoreSaved();
  EXPECT_EQ(state(t), start);
  t.dispSelectSaved(7);
  EXPECT_FALSE(t.savedEntry.full);
  // Restoring the entry restores a pending rendition save first.
  t.dispSelectSaved(4);
  t.dispSetRenditionSaved(REND_HIDDEN);
  t.dispRestoreSaved();
  EXPECT_EQ(state(t), start);
  EXPECT_EQ(t.colours[4].cur, 0);
}
