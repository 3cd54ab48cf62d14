// Saved states in the temporary folder: text window, clipboard image, mouse fields, screens.
// Every count and length read back is bounded by the bytes left.
#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "ripcore/ripcore.h"

namespace rip {
namespace {

// Negative values pass through uint32_t and are turned back by getI, so -1 survives the round
// trip.
void putI(std::vector<uint8_t>& v, int32_t x) {
  size_t at = v.size();
  v.resize(at + 4);
  plat::putU32(&v[at], static_cast<uint32_t>(x));
}

// The min keeps the subtraction from wrapping if at lies beyond the end. On failure at and x are
// unchanged.
bool getI(const std::vector<uint8_t>& v, size_t& at, int32_t& x) {
  if (v.size() - std::min(at, v.size()) < 4) return false;
  x = static_cast<int32_t>(plat::getU32(&v[at]));
  at += 4;
  return true;
}

// A null pointer is stored as length -1, which keeps a missing text apart from an empty one. "abc"
// takes 8 bytes: length 4, text 3, NUL 1.
void putText(std::vector<uint8_t>& v, const std::string* s) {
  if (!s) {
    putI(v, -1);
    return;
  }
  putI(v, static_cast<int32_t>(s->size()));
  v.insert(v.end(), s->begin(), s->end());
  v.push_back(0);
}

// A missing text is a success with present false and s empty; false is returned only when the
// bytes run out.
bool getText(const std::vector<uint8_t>& v, size_t& at, std::string& s, bool& present) {
  int32_t n;
  if (!getI(v, at, n)) return false;
  present = n >= 0;
  s.clear();
  if (n < 0) return true;
  // The extra 1 is the closing NUL, so even an empty text needs one more byte here.
  if (static_cast<size_t>(n) + 1 > v.size() - at) return false;
  s.assign(reinterpret_cast<const char*>(&v[at]), static_cast<size_t>(n));
  at += static_cast<size_t>(n) + 1;
  return true;
}

// A negative slot gives screen.sav, slot 3 gives screen.sa3.
std::string screenName(int slot) { return slot < 0 ? "screen.sav" : "screen.sa" + std::to_string(slot); }

constexpr size_t kHeader = 40;

}  // namespace

// The order of these twelve values is the file format, and RestoreTextWindow picks them out by
// position. A hidden window is recorded with all four corners 0.
void RipCore::SaveTextWindow() {
  if (!tw_.shown) tw_.x0 = tw_.y0 = tw_.x1 = tw_.y1 = 0;
  std::vector<uint8_t> v;
  for (int x : {tw_.x0, tw_.x1, tw_.y0, tw_.y1, tw_.size, autoWrap_, curCol_, curRow_, cursorSuppressed_ ? 1 : 0,
                static_cast<int>(curAttr_), regionTop_, regionBottom_})
    putI(v, x);
  folders_.temp->write("text.sav", v);
}

void RipCore::RestoreTextWindow() {
  auto f = folders_.temp->read("text.sav");
  if (!f) return;
  int32_t x[12];
  size_t at = 0;
  // All twelve values are read before any is applied, so a short file changes nothing.
  for (int32_t& e : x)
    if (!getI(*f, at, e)) return;
  // The file holds x0, x1, y0, y1, size, wrap, while the call takes x0, y0, x1, y1, wrap, size,
  // hence the crossed indices. MoveCursor and SetScrollRegion clamp to the rows and columns in
  // force, so they come after it.
  SetTextWindow(x[0], x[2], x[1], x[3], x[5], x[4]);
  MoveCursor(x[6], x[7]);
  cursorSuppressed_ = x[8] != 0;
  curAttr_ = static_cast<uint32_t>(x[9]);
  SetScrollRegion(x[10], x[11]);
}

// With no clipboard the old file is removed; otherwise RestoreClipboard would bring back an
// earlier image.
void RipCore::SaveClipboard() {
  if (!clip_) {
    folders_.temp->remove("clipbrd.sav");
    return;
  }
  std::vector<uint8_t> v;
  for (int x : {clipX_, clipY_, clip_->width, clip_->height}) putI(v, x);
  v.insert(v.end(), clip_->pixels.begin(), clip_->pixels.end());
  folders_.temp->write("clipbrd.sav", v);
}

void RipCore::RestoreClipboard() {
  // Cleared first, so every early return below leaves the clipboard empty.
  clip_.reset();
  auto f = folders_.temp->read("clipbrd.sav");
  if (!f) return;
  int32_t x, y, w, h;
  size_t at = 0;
  if (!getI(*f, at, x) || !getI(*f, at, y) || !getI(*f, at, w) || !getI(*f, at, h)) return;
  // A clipboard image is at most the picture's size.
  if (w < 1 || h < 1 || w > kRipWidth || h > kRipHeight) return;
  RipImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(static_cast<size_t>(w) * h, 0);
  // A short file leaves the remaining pixels 0, and surplus bytes are ignored.
  size_t n = std::min(img.pixels.size(), f->size() - at);
  std::memcpy(img.pixels.data(), f->data() + at, n);
  // Keeps every pixel within the 16 colours.
  for (uint8_t& p : img.pixels) p &= 15;
  clip_ = std::move(img);
  clipX_ = x;
  clipY_ = y;
}

// The order must match readField value for value, since nothing in the record names its parts.
// Icon pictures are not stored, only the name of the hot icon.
void RipCore::appendField(std::vector<uint8_t>& v, const RipMouseField& f) const {
  for (int x : {f.rect.x0, f.rect.y0, f.rect.x1, f.rect.y1, f.inset}) putI(v, x);
  putText(v, &f.command);
  for (int x : {int(f.invertable), int(f.clear), int(f.reset), int(f.explode), f.hotKey, int(f.isDefault), f.groupKind,
                f.group})
    putI(v, x);
  putText(v, f.hasHotIcon ? &f.hotIcon : nullptr);
  for (int x : {f.labelX, f.labelY, f.labelColour, f.shadowColour, f.underlineColour, int(f.shadow), f.hotKeyMode})
    putI(v, x);
  putText(v, f.hasLabel ? &f.label : nullptr);
}

// Returns false as soon as a value is missing, possibly with f partly filled, so the caller must
// drop f then.
bool RipCore::readField(const std::vector<uint8_t>& v, size_t& at, RipMouseField& f) {
  int32_t a[8];
  bool present;
  for (int i = 0; i < 5; ++i)
    if (!getI(v, at, a[i])) return false;
  f.rect = RipRect{a[0], a[1], a[2], a[3]};
  // Inset and colours are brought into range here, because the file may hold any number.
  f.inset = std::clamp<int32_t>(a[4], 0, kRipWidth);
  if (!getText(v, at, f.command, present)) return false;
  for (int i = 0; i < 8; ++i)
    if (!getI(v, at, a[i])) return false;
  f.invertable = a[0];
  f.clear = a[1];
  f.reset = a[2];
  f.explode = a[3];
  f.hotKey = a[4];
  f.isDefault = a[5];
  f.groupKind = a[6];
  f.group = a[7];
  if (!getText(v, at, f.hotIcon, f.hasHotIcon)) return false;
  for (int i = 0; i < 7; ++i)
    if (!getI(v, at, a[i])) return false;
  f.labelX = a[0];
  f.labelY = a[1];
  f.labelColour = a[2] & 15;
  f.shadowColour = a[3] & 15;
  f.underlineColour = a[4] & 15;
  f.shadow = a[5];
  f.hotKeyMode = a[6];
  if (!getText(v, at, f.label, f.hasLabel)) return false;
  // The pictures are loaded again from the stored name, and only for invertable fields with a hot
  // icon.
  if (f.hasHotIcon && f.invertable) {
    f.icon = LoadIconFile(f.hotIcon, ".icn");
    f.highlight = LoadIconFile(f.hotIcon, ".hic");
  }
  return true;
}

void RipCore::SaveMouseFields() {
  std::vector<uint8_t> v;
  putI(v, static_cast<int32_t>(fields_.size()));
  // Written back to front because RestoreMouseFields pushes each one to the front: a list C, B, A
  // is stored as A, B, C and comes back as C, B, A. The order decides which of two overlapping
  // fields gets a click.
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) appendField(v, *it);
  folders_.temp->write("fields.sav", v);
}

void RipCore::RestoreMouseFields() {
  // The current fields go even if there is no file to replace them.
  KillMouseFields();
  auto f = folders_.temp->read("fields.sav");
  if (!f) return;
  int32_t count;
  size_t at = 0;
  if (!getI(*f, at, count) || count < 0) return;
  // The count from the file is only an upper limit: reading also stops at kFieldLimit or at the
  // first incomplete record, keeping the fields read so far.
  for (int32_t i = 0; i < count && fields_.size() < kFieldLimit; ++i) {
    RipMouseField field;
    if (!readField(*f, at, field)) break;
    fields_.push_front(std::move(field));
  }
}

void RipCore::SaveScreen(int slot) {
  chargeScene();
  // Switched-off graphics are recorded as an all-zero viewport.
  if (graphicsOff_) viewport_ = RipRect{0, 0, 0, 0};
  std::vector<uint8_t> v;
  for (int x : {viewport_.x0, viewport_.x1, viewport_.y0, viewport_.y1}) putI(v, x);
  // The image header: 40 bytes, then the 16 palette entries its colour count lists.
  size_t h = v.size();
  // The resize zeroes the header, so only nonzero values are set below.
  v.resize(h + kHeader, 0);
  plat::putU32(&v[h], 40);
  plat::putU32(&v[h + 4], kRipWidth);
  plat::putU32(&v[h + 8], kRipHeight);
  plat::putU16(&v[h + 12], 1);
  plat::putU16(&v[h + 14], 8);
  plat::putU32(&v[h + 20], kRipWidth * kRipHeight);
  plat::putU32(&v[h + 32], 16);
  plat::putU32(&v[h + 36], 16);
  // Each entry is a 16-bit palette index, low byte first, with entry i naming colour i. The image
  // therefore starts at 16 + 40 + 32 = 88 bytes.
  for (int i = 0; i < 16; ++i) {
    v.push_back(static_cast<uint8_t>(i));
    v.push_back(0);
  }
  std::vector<uint8_t> img = canvas_.GetImage(0, 0, kRipWidth, kRipHeight);
  v.insert(v.end(), img.begin(), img.end());
  folders_.temp->write(screenName(slot), v);
}

void RipCore::RestoreScreen(int slot) {
  chargeScene();
  auto f = folders_.temp->read(screenName(slot));
  if (!f) return;
  // Stored as left, right, top, bottom, but SetViewport below takes left, top, right, bottom.
  int32_t l, r, t, b;
  size_t at = 0;
  if (!getI(*f, at, l) || !getI(*f, at, r) || !getI(*f, at, t) || !getI(*f, at, b)) return;
  if (f->size() - at < kHeader) return;
  uint32_t colours = plat::getU32(&(*f)[at + 32]);
  uint32_t imageSize = plat::getU32(&(*f)[at + 20]);
  at += kHeader;
  // At most 256 colour entries follow the header, and only as many as the file holds.
  if (colours > 256 || 2 * static_cast<size_t>(colours) > f->size() - at) return;
  at += 2 * static_cast<size_t>(colours);
  std::vector<uint8_t> img(static_cast<size_t>(kRipWidth) * kRipHeight, 0);
  // The stored size, the buffer and the bytes left each limit the copy; pixels not covered stay 0.
  size_t n = std::min({static_cast<size_t>(imageSize), img.size(), f->size() - at});
  std::memcpy(img.data(), f->data() + at, n);
  canvas_.PutImage(0, 0, kRipWidth, kRipHeight, img.data());
  // A numbered slot can be restored once, while screen.sav stays for further use.
  if (slot >= 0) folders_.temp->remove(screenName(slot));
  SetViewport(l, t, r, b);
  AddUpdateRect(0, 0, kRipWidth - 1, kRipHeight - 1);
}

}  // namespace rip
