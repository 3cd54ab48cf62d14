/*
 * Turns an open session file into a PhoneEntry and gives its slots back as raw bytes, display text
 * or sort keys. entryFromSessionFile fills the slots through setText and setNumber, which record a
 * kind with each value; the later functions choose their treatment by that kind. The link type is
 * settled early because it decides whether phone and port slots show stored items or a fixed text.
 * A missing item leaves an empty or zero value and does not make the entry fail.
 */
#include "phonebook/entry.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "shell/icons.h"
#include "shell/intl.h"
#include "ztutil/conn.h"
#include "ztutil/texts.h"

namespace phonebook {

// Follows symbolic links and leaves out untouched on failure. The time is whole nanoseconds: 2 s
// and 5 ns give 2000000005. The values must agree with those listFiles takes from the scan, or
// cached entries would never match.
bool fileStamp(const std::string& path, FileStamp* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  out->device = uint64_t(st.st_dev);
  out->inode = uint64_t(st.st_ino);
  out->size = uint64_t(st.st_size);
  out->mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool pbLinkKindText(int kind, std::string* out) {
  if (kind != 1 && kind != 2) return false;
  if (out) *out = ztutil::utilText(kind == 1 ? 5346 : 5347);
  return true;
}

namespace {

// A text item, read into a bounded buffer: at most kEntryTextMax characters, up to its NUL.
bool readText(SFHANDLE h, uint32_t item, std::string* out) {
  // The buffer has one byte more than the size offered, so a NUL follows even a text of full
  // length. When the item is missing, out keeps its old value.
  char buf[kEntryTextMax + 1] = {};
  uint32_t size = kEntryTextMax;
  if (sfGetSessionItem(h, item, &size, buf) != SF_OK) return false;
  size_t n = size < kEntryTextMax ? size : kEntryTextMax;
  *out = std::string(buf, strnlen(buf, n));
  return true;
}

// A little-endian number of up to 4 bytes; a shorter item fills the low bytes.
bool readNumber(SFHANDLE h, uint32_t item, uint32_t width, uint32_t* out) {
  // Starting from zero lets a short item fill the low bytes: the bytes 34 12 (hex) read as 0x1234.
  uint8_t b[4] = {};
  uint32_t size = width;
  if (sfGetSessionItem(h, item, &size, b) != SF_OK) return false;
  *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

void setText(PhoneEntry& e, int slot, std::string text) {
  if (text.size() > kEntryTextMax) text.resize(kEntryTextMax);
  auto& f = e.fields[size_t(slot)];
  f.present = true;
  f.kind = FK_TEXT;
  f.text = std::move(text);
}
void setNumber(PhoneEntry& e, int slot, uint8_t kind, int32_t value) {
  auto& f = e.fields[size_t(slot)];
  f.present = true;
  f.kind = kind;
  f.number = value;
}

std::string basicSettings(SFHANDLE h) {
  // Flow control, data bits, parity and stop bits sit at positions 0, 2, 4 and 6, with blanks
  // where an item is missing or out of range. Flow 'y', 8 bits, parity 0 and stop bits 0 give "H 8
  // N 1". The zeros at the end leave room for "1.5" and its NUL.
  char s[10] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0};
  uint32_t v;
  if (readNumber(h, ITEM_FLOW, 1, &v)) s[0] = v == 'y' ? 'H' : v == 'z' ? 'F' : ' ';
  if (readNumber(h, ITEM_DATA_BITS, 2, &v) && v >= 5 && v <= 8) s[2] = char('0' + v);
  if (readNumber(h, ITEM_PARITY, 2, &v) && v <= 4) s[4] = "NOEMS"[v];
  if (readNumber(h, ITEM_STOP_BITS, 2, &v)) {
    if (v == 0) s[6] = '1';
    if (v == 1) std::memcpy(s + 6, "1.5", 3);
    if (v == 2) s[6] = '2';
  }
  return s;
}

}  // namespace

// The caller opens the handle and closes it afterwards. readAhead runs this on several threads at
// once, so it must not write to shared data without protection.
PhoneEntry entryFromSessionFile(SFHANDLE h, const std::string& path) {
  PhoneEntry e;
  // The path stays as found: on a case-sensitive file system an upper-cased path would miss
  // the file or name its twin.
  setText(e, PE_PATH, path);

  int32_t icon = 0;
  uint32_t iconSize = 0;
  // A null buffer asks for the size first. Two bytes are an icon number, a longer item up to
  // kIconFileMax is picture data, and any other size leaves icon 0.
  if (sfGetSessionItem(h, ITEM_ICON, &iconSize, nullptr) == SF_OK) {
    if (iconSize == 2) {
      uint32_t id = 0;
      if (readNumber(h, ITEM_ICON, 2, &id)) icon = int32_t(id);
    } else if (iconSize > 2 && iconSize <= shell::kIconFileMax) {
      e.iconData.resize(iconSize);
      uint32_t got = iconSize;
      if (sfGetSessionItem(h, ITEM_ICON, &got, e.iconData.data()) == SF_OK && got == iconSize)
        icon = 1;  // the entry's own picture
      else
        e.iconData.clear();
    }
  }
  setNumber(e, PE_ICON, FK_RAW, icon);

  std::string name;
  readText(h, ITEM_SESSION_NAME, &name);
  setText(e, PE_NAME, name);

  uint32_t linkType = 0;
  if (!readNumber(h, ITEM_LINK_TYPE, 4, &linkType)) {
    // No link type stored: the entry shows what a call will use. A session naming no device
    // calls through Telnet; one naming a device uses that device's kind, a modem line when the
    // name is not known.
    std::string device;
    readText(h, ITEM_PORT_TYPE, &device);
    if (device.empty())
      linkType = ztutil::LINK_TYPE_TELNET;
    else if (uint32_t id = ztutil::cnctQueryLinkId(device))
      linkType = id;
    else
      linkType = ztutil::LINK_TYPE_MODEM;
  }
  setNumber(e, PE_LINK_TYPE, FK_NUMBER, int32_t(linkType));
  // Bits 0-1 of the mask give the phone kind and bits 8-9 the port kind: 0x0201 means phone kind 1
  // and port kind 2. Kinds 0 and 3 have no fixed text, so the stored items are read instead.
  uint32_t mask = ztutil::ComGetDataMask(linkType);
  std::string phoneKind, portKind;
  bool hasPhoneKind = pbLinkKindText(int(mask & 3), &phoneKind);
  bool hasPortKind = pbLinkKindText(int((mask >> 8) & 3), &portKind);

  std::string area, phone;
  if (hasPhoneKind) {
    area = phone = phoneKind;
  } else {
    readText(h, ITEM_AREA_CODE, &area);
    readText(h, ITEM_PHONE, &phone);
    if (size_t ff = phone.find('\xFF'); ff != std::string::npos) phone.resize(ff);
  }
  setText(e, PE_AREA_CODE, area);
  setText(e, PE_PHONE, phone);
  // Area "212" and phone "5551234" are shown as "(212) 5551234"; without an area code the phone
  // stands alone.
  if (hasPhoneKind)
    setText(e, PE_PHONE_DISPLAY, phoneKind);
  else
    setText(e, PE_PHONE_DISPLAY, area.empty() ? phone : "(" + area + ") " + phone);

  if (hasPortKind) {
    setText(e, PE_SPEED, portKind);
    setText(e, PE_SETTINGS, portKind);
  } else {
    uint32_t speed = 0;
    readNumber(h, ITEM_SPEED, 4, &speed);
    setNumber(e, PE_SPEED, FK_NUMBER, int32_t(speed));
    setText(e, PE_SETTINGS, basicSettings(h));
  }
  std::string s;
  readText(h, ITEM_PORT_TYPE, &s);
  setText(e, PE_PORT_TYPE, s);
  // s is cleared before each reuse because readText leaves it alone when the item is missing, and
  // the previous item's text would show up here.
  s.clear();
  if (hasPortKind)
    s = portKind;
  else
    readText(h, ITEM_PORT_NAME, &s);
  setText(e, PE_PORT_NAME, s);
  s.clear();
  readText(h, ITEM_EMULATOR, &s);
  setText(e, PE_EMULATOR, s);

  struct {
    int slot;
    uint32_t item;
    uint8_t kind;
  } numbers[] = {{PE_LAST_CALL, ITEM_LAST_CALL, FK_DATE},          {PE_LAST_DURATION, ITEM_LAST_DURATION, FK_DURATION},
                 {PE_TOTAL_TIME, ITEM_TOTAL_TIME, FK_DURATION},    {PE_TIMES_CALLED, ITEM_TIMES_CALLED, FK_COUNT},
                 {PE_CREATED, ITEM_CREATED, FK_DATE},              {PE_CHANGED, ITEM_CHANGED, FK_DATE}};
  for (auto& n : numbers) {
    uint32_t v = 0;
    readNumber(h, n.item, 4, &v);
    setNumber(e, n.slot, n.kind, int32_t(v));
  }
  // These keep the stored items even where the slots above show a link kind's text. The old phone
  // item is used when the newer one cannot be read, not when it is merely empty.
  auto& fi = e.filterItems;
  readText(h, ITEM_PORT_TYPE, &fi.portType);
  readText(h, ITEM_PORT_NAME, &fi.portName);
  readText(h, ITEM_27, &fi.item27);
  readText(h, ITEM_28, &fi.item28);
  if (readText(h, ITEM_PHONE, &fi.phone)) {
    if (size_t ff = fi.phone.find('\xFF'); ff != std::string::npos) fi.phone.resize(ff);
  } else {
    readText(h, ITEM_OLD_PHONE, &fi.phone);
  }

  uint32_t order = 0;
  // The two bytes are a signed number, so a stored 0xFFFF becomes -1, the same as a missing item.
  int32_t position = readNumber(h, ITEM_CUSTOM_ORDER, 2, &order) ? int32_t(int16_t(uint16_t(order))) : -1;
  setNumber(e, PE_CUSTOM_ORDER, FK_NUMBER, position);
  return e;
}

// Returns the number of bytes copied, cut to size. No NUL is added to a text, so the caller must
// go by the returned length.
size_t GetEntryField(const PhoneEntry* e, int slot, void* buffer, size_t size) {
  if (!e || slot < 0 || slot >= PE_SLOT_COUNT || !buffer) return 0;
  const EntryField& f = e->fields[size_t(slot)];
  // The whole value is copied: a length kept in 8 bits would cut 256 to 259 characters to 0 to 3.
  size_t n = f.length() < size ? f.length() : size;
  if (n == 0) return 0;
  if (f.kind == FK_TEXT)
    std::memcpy(buffer, f.text.data(), n);
  else
    std::memcpy(buffer, &f.number, n);
  return n;
}

std::string FormatEntryField(const PhoneEntry& e, int slot) {
  if (slot < 0 || slot >= PE_SLOT_COUNT) return {};
  const EntryField& f = e.fields[size_t(slot)];
  if (!f.present) return {};
  switch (f.kind) {
    case FK_TEXT:
      return f.text;
    case FK_NUMBER:
    case FK_COUNT:
      return std::to_string(f.number);
    case FK_DATE: {
      if (f.number == 0) return {};
      // The number is kept signed but means an unsigned time, so the cast keeps values from
      // 0x80000000 up from turning into dates before 1970.
      std::time_t t = std::time_t(uint32_t(f.number));
      std::tm tm{};
      if (!localtime_r(&t, &tm)) return {};
      std::string date, time;
      shell::intlFormatShortDate(date, tm);
      shell::intlFormatTime(time, tm);
      return date + " " + time;
    }
    case FK_DURATION: {
      if (f.number == 0) return {};
      std::string d;
      shell::intlFormatDuration(d, static_cast<unsigned long>(uint32_t(f.number)));
      // Drops a single leading zero, so a text like "01:05" would become "1:05".
      if (!d.empty() && d[0] == '0') d.erase(0, 1);
      return d;
    }
    default:
      return {};
  }
}

// The buffer must hold kFieldBufferSize bytes; a longer text is cut to leave room for the NUL. A
// null entry gives an empty string.
void FormatEntryField(char* buffer, const PhoneEntry* e, int slot) {
  if (!buffer) return;
  buffer[0] = 0;
  if (!e) return;
  std::string s = FormatEntryField(*e, slot);
  if (s.size() >= kFieldBufferSize) s.resize(kFieldBufferSize - 1);
  std::memcpy(buffer, s.c_str(), s.size() + 1);
}

// Makes ascending order show the newest dates, longest durations and highest counts first. Dates
// 100, 300 and 0 get the keys -100, -300 and INT64_MAX, so the order is 300, 100, 0, with unset
// values last. The 64-bit type lets the lowest 32-bit number be negated without overflow.
EntrySortKey EntrySortKeyOf(const PhoneEntry& e, int slot) {
  EntrySortKey k;
  if (slot < 0 || slot >= PE_SLOT_COUNT) return k;
  const EntryField& f = e.fields[size_t(slot)];
  const int64_t x = f.number;
  switch (f.kind) {
    case FK_TEXT:
      k.text.resize(f.text.size());
      std::transform(f.text.begin(), f.text.end(), k.text.begin(),
                     [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
      break;
    case FK_DATE:
    case FK_DURATION:
      k.number = x == 0 ? INT64_MAX : -x;
      break;
    case FK_COUNT:
      k.number = -x;
      break;
    default:
      k.number = x;
      break;
  }
  return k;
}

// Returns -1, 0 or 1, and 0 also for a null entry or a bad slot. Both keys are built anew on each
// call, including a lower-cased copy of a text, so "Home" and "home" compare equal.
int CompareEntries(const PhoneEntry* a, const PhoneEntry* b, int slot) {
  if (!a || !b || slot < 0 || slot >= PE_SLOT_COUNT) return 0;
  const EntrySortKey x = EntrySortKeyOf(*a, slot), y = EntrySortKeyOf(*b, slot);
  return x < y ? -1 : y < x ? 1 : 0;
}

}  // namespace phonebook
