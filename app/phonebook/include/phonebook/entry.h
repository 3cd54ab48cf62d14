// The phonebook's record of one session file: 24 typed fields (texts, numbers, dates,
// durations) read from the session file once when it is listed, so that painting, sorting
// and filtering never open the file again. Also the field formatting and the sort
// comparison by slot kind, and the text that stands in for phone or port data of a link
// kind.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ztsf/ztsf.h"

namespace phonebook {

// Kinds of a slot's value.
enum FieldKind : uint8_t {
  FK_RAW = 0,       // a raw 4-byte value (the icon), shown as nothing
  FK_TEXT = 1,
  FK_NUMBER = 2,    // signed, ascending
  FK_DATE = 4,      // seconds since 1970, newest first, 0 last
  FK_DURATION = 5,  // seconds, longest first, 0 last
  FK_COUNT = 6,     // signed, descending
};

// Slots.
enum : int {
  PE_PATH = 0,
  PE_ICON = 1,
  PE_NAME = 2,
  PE_LINK_TYPE = 3,
  PE_AREA_CODE = 4,
  PE_PHONE = 5,
  PE_PHONE_DISPLAY = 6,
  PE_SPEED = 7,
  PE_SETTINGS = 8,
  PE_PORT_TYPE = 9,
  PE_PORT_NAME = 10,
  PE_EMULATOR = 11,
  PE_LAST_CALL = 12,
  PE_LAST_DURATION = 13,
  PE_TOTAL_TIME = 14,
  PE_TIMES_CALLED = 15,
  PE_CREATED = 16,
  PE_CHANGED = 17,
  PE_CUSTOM_ORDER = 18,
  PE_SLOT_COUNT = 24,
};

// Session-file items the entry is read from.
enum : uint32_t {
  ITEM_LINK_TYPE = 16,
  ITEM_DATA_BITS = 18,
  ITEM_PARITY = 19,
  ITEM_STOP_BITS = 20,
  ITEM_FLOW = 21,
  ITEM_SPEED = 22,
  ITEM_EMULATOR = 23,
  ITEM_PORT_TYPE = 25,
  ITEM_PORT_NAME = 26,
  ITEM_27 = 27,
  ITEM_28 = 28,
  ITEM_OLD_PHONE = 29,
  ITEM_SESSION_NAME = 49,
  ITEM_ICON = 50,
  ITEM_CREATED = 81,
  ITEM_CHANGED = 82,
  ITEM_LAST_CALL = 83,
  ITEM_LAST_DURATION = 84,
  ITEM_TOTAL_TIME = 85,
  ITEM_TIMES_CALLED = 87,
  ITEM_CUSTOM_ORDER = 88,
  ITEM_BACKSCROLL_FILE = 408,
  ITEM_PHONE = 784,
  ITEM_AREA_CODE = 794,
};

constexpr size_t kEntryTextMax = 259;    // characters of a text value
constexpr size_t kFieldBufferSize = 260; // what FormatEntryField needs

// The mark the multiple-call queue puts on an entry waiting for its call. It counts as a
// link but is never followed.
void* const kQueuedMarker = reinterpret_cast<void*>(uintptr_t(1));

struct EntryField {
  bool present = false;  // false: the slot holds nothing
  uint8_t kind = FK_RAW;
  std::string text;      // kind 1
  int32_t number = 0;    // the other kinds
  size_t length() const { return !present ? 0 : kind == FK_TEXT ? text.size() : 4; }
};

// What identifies one version of a session file: the library writes by rename, so a changed
// file has a new inode or time.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
bool fileStamp(const std::string& path, FileStamp* out);

class PhoneEntry {
 public:
  std::array<EntryField, PE_SLOT_COUNT> fields;
  void* link = nullptr;            // the open session, kQueuedMarker, or null
  std::vector<uint8_t> iconData;   // item 50 when it is icon or bitmap data (bounded)
  FileStamp stamp;
  // What the filter compares that the slots do not show as stored: items 25, 26, 27 and
  // 28, and the phone number as shown (item 784 up to a 0xFF byte; item 29 without 784).
  struct {
    std::string portType, portName, item27, item28, phone;
  } filterItems;

  const std::string& path() const { return fields[PE_PATH].text; }
  const std::string& text(int slot) const { return fields[size_t(slot)].text; }
  int32_t number(int slot) const { return fields[size_t(slot)].number; }
  bool linkedToSession() const { return link && link != kQueuedMarker; }
};

// The text of a link kind (1 and 2); false and nothing written for any other kind.
bool pbLinkKindText(int kind, std::string* out);

// Reads an entry from an open session file; path is kept as given.
PhoneEntry entryFromSessionFile(SFHANDLE h, const std::string& path);

// Copies a slot's value (a text without terminator, a number as its 4 bytes), at most size
// bytes; answers the bytes copied. 0 for no entry or a slot out of range.
size_t GetEntryField(const PhoneEntry* e, int slot, void* buffer, size_t size);
// The slot as shown (a text by its kind); buffer holds at least kFieldBufferSize bytes.
void FormatEntryField(char* buffer, const PhoneEntry* e, int slot);
std::string FormatEntryField(const PhoneEntry& e, int slot);
// Sort comparison by the kind of a's slot: negative when a comes first.
int CompareEntries(const PhoneEntry* a, const PhoneEntry* b, int slot);
// The place of an entry in the order of a slot as one key, made once per entry for a sort: the
// text without case (compared byte by byte), else a number (dates and durations newest first
// with the unset ones last, counts highest first, the rest lowest first).
struct EntrySortKey {
  std::string text;
  int64_t number = 0;
  bool operator<(const EntrySortKey& o) const { return text != o.text ? text < o.text : number < o.number; }
};
EntrySortKey EntrySortKeyOf(const PhoneEntry& e, int slot);

}  // namespace phonebook
