/*
 * Loads, saves and compares the session window's settings, and holds its pause and selection
 * state. Settings live twice: working is what the user changes and saved is what the session file
 * last held, so a save can write just the differences. Loading fills a fresh LayoutSettings and
 * copies it to both at the end. The scratch pad text travels in the same file but is tracked by
 * its own modified flag.
 */
#include "terminal/layout.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/msgwindow.h"
#include "ztutil/conn.h"
#include "ztutil/sessfile.h"

namespace terminal {

// The record is 60 bytes: five 32-bit numbers at 0, eight single bytes at 20 and the 32-byte face
// name at 28. fromBytes reads the same places, so the two must change together.
std::array<uint8_t, 60> LogFont::bytes() const {
  std::array<uint8_t, 60> b{};
  int32_t v[5] = {height, width, escapement, orientation, weight};
  for (int i = 0; i < 5; ++i) plat::putU32(b.data() + i * 4, uint32_t(v[i]));
  uint8_t s[8] = {italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily};
  std::memcpy(b.data() + 20, s, 8);
  std::memcpy(b.data() + 28, faceName, 32);
  return b;
}

LogFont LogFont::fromBytes(const uint8_t* b) {
  LogFont f;
  int32_t* v[5] = {&f.height, &f.width, &f.escapement, &f.orientation, &f.weight};
  for (int i = 0; i < 5; ++i) *v[i] = int32_t(plat::getU32(b + i * 4));
  uint8_t* s[8] = {&f.italic, &f.underline, &f.strikeOut, &f.charSet, &f.outPrecision, &f.clipPrecision, &f.quality,
                   &f.pitchAndFamily};
  for (int i = 0; i < 8; ++i) *s[i] = b[20 + i];
  std::memcpy(f.faceName, b + 28, 32);
  // A stored name may fill all 32 bytes, so the last one is forced to zero to end the string.
  f.faceName[31] = 0;
  return f;
}

// The older record holds the same fields in 50 bytes, with 16-bit numbers, the single bytes at 10
// and the name at 18. Going through int16_t keeps the sign: 0xFFF0 becomes -16, not 65520.
LogFont LogFont::fromOldRecord(const uint8_t* b) {
  LogFont f;
  int32_t* v[5] = {&f.height, &f.width, &f.escapement, &f.orientation, &f.weight};
  for (int i = 0; i < 5; ++i) *v[i] = int16_t(plat::getU16(b + i * 2));
  uint8_t* s[8] = {&f.italic, &f.underline, &f.strikeOut, &f.charSet, &f.outPrecision, &f.clipPrecision, &f.quality,
                   &f.pitchAndFamily};
  for (int i = 0; i < 8; ++i) *s[i] = b[10 + i];
  std::memcpy(f.faceName, b + 18, 32);
  f.faceName[31] = 0;
  return f;
}

bool LayoutSettings::operator==(const LayoutSettings& o) const {
  return font == o.font && statusBarShown == o.statusBarShown && trackCursor == o.trackCursor &&
         dblClickAction == o.dblClickAction && rightClickAction == o.rightClickAction && frameShown == o.frameShown &&
         autoFont == o.autoFont && autoSize == o.autoSize && statusBarValue == o.statusBarValue &&
         toolbarMode == o.toolbarMode && buttonText == o.buttonText && scrollBarsShown == o.scrollBarsShown;
}

SessionWindowLayout* swCreate(session::SessionContext* c) {
  auto* l = new SessionWindowLayout;
  l->session = c;
  return l;
}

void swFree(SessionWindowLayout* l) { delete l; }

namespace {

ztutil::SessionFileHandle fileOf(const SessionWindowLayout* l) { return l && l->session ? l->session->sessionFile : 0; }

struct ShortItem {
  uint32_t item;
  int32_t LayoutSettings::*field;
};
const ShortItem kFirst[] = {{513, &LayoutSettings::statusBarShown}, {514, &LayoutSettings::trackCursor},
                            {515, &LayoutSettings::dblClickAction}, {516, &LayoutSettings::rightClickAction}};
const ShortItem kSecond[] = {{518, &LayoutSettings::frameShown}, {519, &LayoutSettings::autoFont},
                             {520, &LayoutSettings::autoSize}};
const ShortItem kThird[] = {{523, &LayoutSettings::statusBarValue}, {524, &LayoutSettings::toolbarMode},
                            {525, &LayoutSettings::buttonText}, {526, &LayoutSettings::scrollBarsShown}};

void readShort(ztutil::SessionFileHandle h, const ShortItem& s, LayoutSettings& into) {
  uint8_t b[2];
  // The buffer starts with the field's present value, so an item that the read does not fill keeps
  // its default.
  plat::putU16(b, uint16_t(into.*s.field));
  uint32_t size = 2;
  ztutil::utilReadSessionItem(h, s.item, &size, b);
  into.*s.field = int16_t(plat::getU16(b));
}

}  // namespace

int swLoadSettings(SessionWindowLayout* l) {
  ztutil::SessionFileHandle h = fileOf(l);
  if (!h) return 0;
  LayoutSettings s;
  uint8_t font[60] = {};
  uint32_t size = 60;
  // The 60-byte font item is tried first; if it is absent or short, the older item 512 is used,
  // and failing that the default font stays.
  if (ztutil::utilReadSessionItem(h, 527, &size, font) == 0 && size >= 60) {
    s.font = LogFont::fromBytes(font);
  } else {
    uint8_t old[50] = {};
    size = 50;
    if (ztutil::utilReadSessionItem(h, 512, &size, old) == 0 && size >= 50) s.font = LogFont::fromOldRecord(old);
  }
  for (const ShortItem& i : kFirst) readShort(h, i, s);
  uint32_t textSize = 0;
  // The first call passes no buffer and just learns the size; the second fetches the text.
  if (ztutil::utilReadSessionItem(h, 517, &textSize, nullptr) == 0 && textSize > 0) {
    std::string text(textSize, '\0');
    // Leaving here keeps working and saved as they were, since both are assigned only at the end.
    if (ztutil::utilReadSessionItem(h, 517, &textSize, text.data()) != 0) return 1;
    text.resize(std::min<size_t>(text.size(), textSize));
    // The stored text includes its ending zero, so it is cut at the first zero byte.
    text = text.substr(0, text.find('\0'));
    l->scratchText = l->scratchSavedText = text;
    l->scratchModified = false;
  }
  for (const ShortItem& i : kSecond) readShort(h, i, s);
  for (const ShortItem& i : kThird) readShort(h, i, s);
  l->saved = l->working = s;
  return 0;
}

int swSaveSettings(SessionWindowLayout* l) {
  ztutil::SessionFileHandle h = fileOf(l);
  if (!h) return 0;
  const LayoutSettings& w = l->working;
  const LayoutSettings& s = l->saved;
  auto writeShorts = [&](const ShortItem* items, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      // Unchanged fields are skipped unless saveAll asks for a full write.
      if (!l->saveAll && w.*items[i].field == s.*items[i].field) continue;
      uint8_t b[2];
      plat::putU16(b, uint16_t(w.*items[i].field));
      if (ztutil::utilWriteSessionItem(h, items[i].item, 2, b) != 0) return false;
    }
    return true;
  };
  if (l->saveAll || !(w.font == s.font)) {
    auto b = w.font.bytes();
    if (ztutil::utilWriteSessionItem(h, 527, 60, b.data()) != 0) return 1;
  }
  if (!writeShorts(kFirst, 4)) return 1;
  if (l->scratchModified || (l->saveAll && !l->scratchText.empty())) {
    // The extra byte stores the ending zero.
    if (ztutil::utilWriteSessionItem(h, 517, uint32_t(l->scratchText.size() + 1), l->scratchText.c_str()) != 0)
      return 1;
    l->scratchSavedText = l->scratchText;
    l->scratchModified = false;
  }
  if (!writeShorts(kSecond, 3)) return 1;
  if (!writeShorts(kThird, 4)) return 1;
  // Reached only when every write succeeded. After a failure saveAll and the old saved copy
  // remain, so the next save tries the same settings again.
  l->saveAll = false;
  l->saved = l->working;
  return 0;
}

int swSaveAllSettings(SessionWindowLayout* l) {
  if (!l) return 0;
  l->saveAll = true;
  return swSaveSettings(l);
}

int swRevertSettings(SessionWindowLayout* l) {
  if (!l) return 0;
  // Only the settings go back; the scratch text and its modified flag are not touched.
  l->working = l->saved;
  return 0;
}

bool swIsModified(const SessionWindowLayout* l) { return l && l->scratchModified; }

int swCalcFrameBorder(SessionWindowLayout* l, int emulationId) {
  if (!l) return 0;
  if (!l->working.frameShown) return l->frameBorder = 0;
  if (emulationId == 123 || emulationId == 124) return l->frameBorder = 4;
  int m = std::min(l->cellWidth, l->cellHeight);
  // The border follows the smaller cell side: 3 or less gives 1, 4 to 7 gives 4, and larger gives
  // 8. A cell of 8 by 16 gets 8.
  return l->frameBorder = m <= 3 ? 1 : m <= 7 ? 4 : 8;
}

void swSetSelectionHold(SessionWindowLayout* l, bool on) {
  // Repeated calls with the same state stop here, so each hold is matched by one release.
  if (!l || l->selectionHold == on || !l->session) return;
  l->selectionHold = on;
  if (on)
    session::sessHoldScreenUpdates(*l->session);
  else
    session::sessReleaseScreenUpdates(*l->session);
}

void swSetScrollPaused(SessionWindowLayout* l, bool on) {
  if (!l) return;
  l->scrollPaused = on;
  if (l->session && l->session->link) ztutil::linkSetStatusBit(l->session->link, ztutil::LINK_HOLD_OUTPUT, on);
  // A screen update put off during the pause is requested now by posting the notification to the
  // message window.
  if (!on && l->session && l->session->screenDeferred && l->session->msgWindow)
    plat::postMessage(l->session->msgWindow, session::MSG_NOTIFY, ztutil::ENG_NOTIFY_SCREEN_UPDATE, 0);
}

}  // namespace terminal
