/*
 * Reads and writes the terminal's options, which live as packed bit fields in the working settings
 * block reached through the emulation object. Plain options go straight through getField and
 * setField, while those the graphics object also keeps are pulled from its record on a read and
 * pushed back to it on a change. The emulation id is held both in the object and in the working
 * block, and a switch by name writes both. The key functions at the end ask the emulation whether
 * it takes a key, which needs a focused session with its connection in state 2.
 */
#include "terminal/options.h"

#include <cstring>

#include "session/context.h"
#include "shell/globals.h"
#include "terminal/graphics.h"
#include "terminal/layout.h"
#include "terminal/session_terminal.h"
#include "terminal/temu.h"
#include "terminal/view.h"
#include "ztutil/conn.h"

namespace terminal {

namespace {

// A place in the settings block: the word's index, the first bit and the width in bits.
struct Field {
  int word, first, count;
};

// Without settings the answer is 0, which a caller cannot tell from a stored 0.
int getField(const TerminalEmulation* t, Field f) {
  if (!t || !t->settings) return 0;
  return int(t->settings->working.bits(f.word, f.first, f.count));
}

int setField(TerminalEmulation* t, Field f, int value) {
  if (!t || !t->settings) return 0;
  utility::TermSettingsBlock& w = t->settings->working;
  // Bits beyond the field's width are dropped, so they cannot spill into the neighbouring option:
  // 5 put into a 2-bit field gives 5 & 3 = 1. The width must stay below 32 for the shift to be
  // defined.
  const uint32_t v = uint32_t(value) & ((1u << f.count) - 1);
  if (w.bits(f.word, f.first, f.count) != v) w.setBits(f.word, f.first, f.count, v);
  return 0;
}

}  // namespace

#define TV_TERM_FLAG(get, set, word, first, count)                                        \
  int get(const TerminalEmulation* t) { return getField(t, Field{word, first, count}); } \
  int set(TerminalEmulation* t, int value) { return setField(t, Field{word, first, count}, value); }
// The ranges must not overlap: a field at bit 23 with width 8 takes bits 23 to 30. Bits 6 and 22
// of word 0 and bits 9, 10 and 14 of word 4 are missing from this table because functions further
// down handle them.
TV_TERM_FLAG(temuIsReverseDelBs, temuSetReverseDelBs, 0, 0, 1)
TV_TERM_FLAG(temuGetKeyMode, temuSetKeyMode, 0, 1, 2)
TV_TERM_FLAG(temuGetCursorShape, temuSetCursorShape, 0, 3, 2)
TV_TERM_FLAG(temuIsCursorBlink, temuSetCursorBlink, 0, 5, 1)
TV_TERM_FLAG(temuGetEditMode, temuSetEditMode, 0, 7, 2)
TV_TERM_FLAG(temuIsOvertype, temuSetOvertype, 0, 9, 1)
TV_TERM_FLAG(temuIs8BitControls, temuSet8BitControls, 0, 10, 1)
TV_TERM_FLAG(temuIsCursorKeypadMode, temuSetCursorKeypadMode, 0, 11, 1)
TV_TERM_FLAG(temuIsKeypadAppMode, temuSetKeypadAppMode, 0, 12, 1)
TV_TERM_FLAG(temuIsPfKeysOnTopRow, temuSetPfKeysOnTopRow, 0, 13, 1)
TV_TERM_FLAG(temuIsUserKeysAllowed, temuSetUserKeysAllowed, 0, 14, 1)
TV_TERM_FLAG(temuIsRemoteClear, temuSetRemoteClear, 0, 15, 1)
TV_TERM_FLAG(temuIsUppercaseOnly, temuSetUppercaseOnly, 0, 16, 1)
TV_TERM_FLAG(temuIsNullSuppression, temuSetNullSuppression, 0, 17, 1)
TV_TERM_FLAG(temuIsScrolling, temuSetScrolling, 0, 18, 1)
TV_TERM_FLAG(temuIsBlockTransmission, temuSetBlockTransmission, 0, 19, 1)
TV_TERM_FLAG(temuIs132Columns, temuSet132Columns, 0, 20, 1)
TV_TERM_FLAG(temuIsLineWrap, temuSetLineWrap, 0, 21, 1)
TV_TERM_FLAG(temuGetTurnaroundChar, temuSetTurnaroundChar, 0, 23, 8)
TV_TERM_FLAG(temuGetVt220CharSet, temuSetVt220CharSet, 1, 0, 8)
TV_TERM_FLAG(temuGetVt100CharSet, temuSetVt100CharSet, 1, 8, 8)
TV_TERM_FLAG(temuIsVt100Wrap, temuSetVt100Wrap, 4, 11, 1)
TV_TERM_FLAG(temuIsColumnWrap, temuSetColumnWrap, 4, 12, 1)
TV_TERM_FLAG(temuGetGfxFlag13, temuSetGfxFlag13, 4, 13, 1)
TV_TERM_FLAG(temuGetGfxFlag15, temuSetGfxFlag15, 4, 15, 1)
#undef TV_TERM_FLAG

// The graphics options the graphics object also keeps: read from its record first (stored back
// into the working block), and handed to it when they change.
namespace {
using GraphicsField = int32_t GraphicsOptions::*;
// A read can write: the const covers the emulation object but not the settings it points to, so
// the graphics object's value is copied into the block before the bit is read from there.
int getGraphicsFlag(const TerminalEmulation* t, GraphicsField field, int first) {
  if (t && t->graphics && t->settings) {
    GraphicsOptions o = t->graphics->options();
    t->settings->working.setBits(4, first, 1, o.*field ? 1u : 0u);
  }
  return getField(t, Field{4, first, 1});
}
int setGraphicsFlag(TerminalEmulation* t, GraphicsField field, int first, int value) {
  if (!t || !t->settings) return 0;
  const uint32_t v = uint32_t(value) & 1u;
  // The comparison is with the block's bit, so an equal value returns before the graphics object
  // is touched.
  if (t->settings->working.bits(4, first, 1) == v) return 0;
  t->settings->working.setBits(4, first, 1, v);
  if (t->graphics) {
    // The whole record is fetched, one member changed and the record handed back, which leaves the
    // other graphics options as they were.
    GraphicsOptions o = t->graphics->options();
    o.*field = int32_t(v);
    t->graphics->setOptions(o);
  }
  return 0;
}
}  // namespace

int temuIsFieldTabbing(const TerminalEmulation* t) { return getGraphicsFlag(t, &GraphicsOptions::fieldTabbing, 9); }
int temuSetFieldTabbing(TerminalEmulation* t, int v) { return setGraphicsFlag(t, &GraphicsOptions::fieldTabbing, 9, v); }
int temuIsButtonHotKeys(const TerminalEmulation* t) { return getGraphicsFlag(t, &GraphicsOptions::buttonHotKeys, 10); }
int temuSetButtonHotKeys(TerminalEmulation* t, int v) {
  return setGraphicsFlag(t, &GraphicsOptions::buttonHotKeys, 10, v);
}
int temuIsProtectedMode(const TerminalEmulation* t) { return getGraphicsFlag(t, &GraphicsOptions::protectedMode, 14); }
int temuSetProtectedMode(TerminalEmulation* t, int v) {
  return setGraphicsFlag(t, &GraphicsOptions::protectedMode, 14, v);
}

// The stored bit counts for emulation 110 alone and reads as 0 for others, though the setter
// stores it under whichever emulation is set.
int temuIsDestructiveBs(const TerminalEmulation* t) {
  return t && t->settings && t->settings->working.emulationId() == 110 ? getField(t, Field{0, 6, 1}) : 0;
}
int temuSetDestructiveBs(TerminalEmulation* t, int value) { return setField(t, Field{0, 6, 1}, value); }
int temuIsChatMode(const TerminalEmulation* t) { return getField(t, Field{0, 22, 1}); }

std::string temuGetIconFolder(const TerminalEmulation* t) {
  if (!t || !t->settings) return {};
  if (t->graphics) t->settings->working.setIconFolder(t->graphics->options().iconFolder);
  const auto& b = t->settings->working.bytes;
  const char* p = reinterpret_cast<const char*>(b.data() + 20);
  // The folder text starts at byte 20, and the length is bounded by the end of the block in case
  // no terminator is found.
  return std::string(p, strnlen(p, b.size() - 20));
}

int temuSetIconFolder(TerminalEmulation* t, const std::string& folder) {
  // The getter first copies the graphics object's folder into the block, so the new name is
  // compared with what the graphics object really uses.
  if (!t || !t->settings || temuGetIconFolder(t) == folder) return 0;
  t->settings->working.setIconFolder(folder);
  if (t->graphics) {
    GraphicsOptions o = t->graphics->options();
    o.iconFolder = folder;
    t->graphics->setOptions(o);
  }
  return 0;
}

int temuGetEmulation(const TerminalEmulation* t) { return t ? t->emulationId : 0; }

int temuGetEmulationName(const TerminalEmulation* t, char* buffer, size_t size) {
  if (!t || !t->settings || !buffer || size == 0) return 1;
  const utility::EmulationListEntry* e = utility::temuFindById(t->settings, t->emulationId);
  if (!e) return 1;
  // The stored name may fill its array without a terminator, and one byte of the buffer is kept
  // for the zero: a buffer of 4 takes 3 characters.
  size_t n = std::min(strnlen(e->name, sizeof e->name), size - 1);
  std::memcpy(buffer, e->name, n);
  buffer[n] = 0;
  return 0;
}

int temuSetEmulationByName(TerminalEmulation* t, const char* name) {
  if (!t || !t->settings || !name) return 1;
  for (const utility::EmulationListEntry& e : t->settings->emulations) {
    if (std::strncmp(e.name, name, sizeof e.name) != 0) continue;
    const bool leavesGraphics = t->graphics && e.id != 123;
    t->emulationId = e.id;
    t->settings->working.setEmulationId(uint16_t(e.id));
    // The text panes measure their cells from the terminal font again.
    if (leavesGraphics && t->session) {
      SessionTerminal* st = sessionTerminal(*t->session);
      if (auto* w = st ? dynamic_cast<TerminalWindow*>(st->view) : nullptr; w && st->layout) {
        // Both ids must be set before this point, because a pane takes the graphics cell size
        // while the id is 123 and the font's size otherwise.
        w->topView()->fontChanged();
        w->applyFont(fontFromLogFont(st->layout->working.font));
        w->relayout();
      }
    }
    return 0;
  }
  return 1;
}

// In every key mode: the keys the program binds (menu shortcuts, F1, the key map's keys) are
// taken before this is asked.
bool temuClaimsKey(TerminalEmulation* t, uint16_t keyCode) {
  // The answer is the result of temuSendKey itself, so asking may already act on the key: ask once
  // for a key press. While scrolling is paused nothing is claimed.
  if (!t || !t->channel) return false;
  if (t->layout && t->layout->scrollPaused) return false;
  return temuSendKey(t, keyCode) == 1;
}

bool temuIsEmulationKey(uint16_t keyCode) {
  auto* c = static_cast<session::SessionContext*>(shell::g_activeContext);
  if (!c || !c->connection || ztutil::cnctState(c->connection) != 2) return false;
  return temuClaimsKey(temuOf(*c), keyCode);
}

}  // namespace terminal
