// Terminal settings: emulation list, load, compare, revert and save of the settings block.
#include "utility/termset.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include "ztutil/texts.h"

namespace utility {
namespace {

// A field of the block that one session item holds: word index, first bit, width in bits.
struct ItemField {
  uint32_t item;
  int word;
  int first;
  int width;
};

// The option items in the order the load (and the save) goes through them. The VT100 character
// set (word 1 byte 1) is kept as item 4439 beside the VT220 one, so a chosen set survives a reopen.
constexpr ItemField kOptionItems[] = {
    {4446, 0, 15, 1}, {4434, 0, 3, 2},  {4435, 0, 5, 1},  {4433, 0, 1, 2},  {4432, 0, 0, 1},
    {4436, 0, 6, 1},  {4441, 1, 0, 8},  {4439, 1, 8, 8},  {4444, 0, 13, 1}, {4442, 0, 12, 1}, {4443, 0, 11, 1},
    {4452, 0, 20, 1}, {4454, 0, 21, 1}, {4440, 0, 10, 1}, {4445, 0, 14, 1}, {4438, 0, 9, 1},
    {4437, 0, 7, 2},  {4451, 0, 23, 8}, {4450, 0, 19, 1}, {4448, 0, 17, 1}, {4449, 0, 18, 1},
    {4447, 0, 16, 1},
};

// Colour items: item and byte offset in the block, in load order.
struct ColourField {
  uint32_t item;
  size_t offset;
};
constexpr ColourField kColourLoad[] = {{4608, 14}, {4609, 13}, {4617, 10}, {4616, 11},
                                       {4618, 12}, {4619, 15}, {4620, 16}};
// Holds the same item and offset pairs as kColourLoad, with 4616 and 4617 in the other order. A
// new colour must go into both tables.
constexpr ColourField kColourSave[] = {{4608, 14}, {4609, 13}, {4616, 11}, {4617, 10},
                                       {4618, 12}, {4619, 15}, {4620, 16}};

constexpr size_t kIconOffset = 20;
constexpr size_t kIconSize = 260;

// Reads a small item (at most 4 bytes). 1 = read, 0 = missing (or too long), -1 = failure.
int readSmallItem(TermItemStore* store, uint32_t item, uint32_t* value) {
  // The store is asked twice: with a null buffer it tells the size, then it fills the buffer. Code
  // 401 counts as missing in either call, so an item that vanishes in between is no failure.
  uint32_t size = 0;
  int rc = store->getItem(item, &size, nullptr);
  if (rc == 401) return 0;
  if (rc != 0) return -1;
  if (size == 0 || size > 4) return 0;
  // Zeroed because an item may be shorter than 4 bytes, as those saved with width 2 are, while
  // getU32 reads all four.
  uint8_t buf[4] = {};
  rc = store->getItem(item, &size, buf);
  if (rc == 401) return 0;
  if (rc != 0) return -1;
  *value = getU32(buf);
  return 1;
}

// Reads a text item of at most max bytes (with its NUL). 1 = read, 0 = missing, -1 = failure.
int readTextItem(TermItemStore* store, uint32_t item, size_t max, std::string* out) {
  uint32_t size = 0;
  int rc = store->getItem(item, &size, nullptr);
  if (rc == 401) return 0;
  if (rc != 0) return -1;
  if (size == 0) return 0;
  // An item longer than the field is cut to the field.
  std::vector<uint8_t> buf(std::max<size_t>(size, 1));
  rc = store->getItem(item, &size, buf.data());
  if (rc == 401) return 0;
  if (rc != 0) return -1;
  // The second call may have changed size, so the buffer's own size bounds the read too. One byte
  // of max is kept for the NUL: a field of 80 gives at most 79 characters.
  size_t n = std::min<size_t>({size, buf.size(), max - 1});
  size_t len = 0;
  while (len < n && buf[len] != 0) ++len;
  out->assign(reinterpret_cast<const char*>(buf.data()), len);
  return 1;
}

uint32_t fieldValue(const TermSettingsBlock& b, const ItemField& f) { return b.bits(f.word, f.first, f.width); }

// Answers 1 on failure, unlike readSmallItem, so the save can chain it with &&. The width is the
// number of bytes handed over and must not exceed the 4 of buf.
int putValue(TermItemStore* store, uint32_t item, uint32_t value, uint32_t width) {
  uint8_t buf[4];
  putU32(buf, value);
  return store->putItem(item, width, buf) == 0 ? 0 : 1;
}

}  // namespace

std::string TermSettingsBlock::iconFolder() const {
  const char* p = reinterpret_cast<const char*>(&bytes[kIconOffset]);
  return std::string(p, strnlen(p, kIconSize));
}

void TermSettingsBlock::setIconFolder(const std::string& text) {
  // Clears from the icon text to the end of the block, so no tail of a longer old text remains. A
  // field added behind the icon text would be wiped here as well.
  std::fill(bytes.begin() + kIconOffset, bytes.end(), 0);
  size_t n = std::min(text.size(), kIconSize - 1);
  std::memcpy(&bytes[kIconOffset], text.data(), n);
}

void temuDefaultSettings(TermSettingsBlock* block) {
  block->bytes.fill(0);
  block->setWord(0, TS_CURSOR_BLINK | TS_LINE_WRAP);
  // Bits 12 and 14 are 4096 + 16384 = 80 * 256, which puts 80 into byte 9 beside the 24 in byte 8,
  // the same bytes the load sets.
  block->setWord(2, 24 | (1u << 12) | (1u << 14));  // 24 rows, 80 columns
}

// Each record is a name, its NUL and a two-byte id. An empty name ends the list, as do the end of
// the data and kMaxEmulationEntries.
void temuParseEmulationList(TerminalSettings* t, const uint8_t* data, size_t size) {
  t->emulations.clear();
  t->listCursor = 0;
  size_t pos = 0;
  while (pos < size && t->emulations.size() < kMaxEmulationEntries) {
    size_t len = 0;
    while (pos + len < size && data[pos + len] != 0) ++len;
    // For "VT100" at position 0, len is 5 and the record needs 5 + 3 = 8 bytes: the name, the NUL
    // and the id.
    if (len == 0) break;
    // A record cut off by the end of the resource (no NUL or no id) ends the run.
    if (pos + len + 3 > size) break;
    EmulationListEntry e;
    // Only the stored name is cut to the entry's field. The id and the next record are still found
    // from the full length.
    std::memcpy(e.name, data + pos, std::min<size_t>(len, sizeof e.name - 1));
    e.id = int16_t(getU16(data + pos + len + 1));
    t->emulations.push_back(e);
    pos += len + 1 + 2;
  }
}

// The old list is dropped first, so a failed load (answer 1) leaves it empty. The entries are
// copies, which lets the resource be freed right after parsing.
int temuLoadEmulationList(TerminalSettings* t) {
  t->emulations.clear();
  t->listCursor = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (ztutil::utilLoadResource(t->resModule, kEmulationListResource, &data, &size) != 0) return 1;
  temuParseEmulationList(t, data, size);
  ztutil::utilFreeResource(t->resModule, data);
  return 0;
}

// Copies at most 15 characters and always ends them with a NUL, unless size is 0, when nothing is
// written.
static void copyName(char* out, size_t size, const char* name) {
  if (size == 0) return;
  size_t n = std::min(strnlen(name, 15), size - 1);
  std::memcpy(out, name, n);
  out[n] = 0;
}

// Starts a walk that temuListNext continues until it answers 1. An empty list also answers 0 here,
// with an empty name, so callers must look at the name to notice it.
int temuListFirst(TerminalSettings* t, char* name, size_t size) {
  t->listCursor = 0;
  if (t->emulations.empty()) {
    if (size) name[0] = 0;
    return 0;
  }
  copyName(name, size, t->emulations[0].name);
  return 0;
}

int temuListNext(TerminalSettings* t, char* name, size_t size) {
  // Adding on the left avoids size() - 1, which would wrap round for an empty list. At the end the
  // cursor stays on the last entry and name is not touched.
  if (t->listCursor + 1 >= t->emulations.size()) return 1;
  ++t->listCursor;
  copyName(name, size, t->emulations[t->listCursor].name);
  return 0;
}

// The pointer leads into the emulations vector and is invalid once the list is parsed or loaded
// again.
const EmulationListEntry* temuFindById(const TerminalSettings* t, int32_t id) {
  for (auto& e : t->emulations)
    if (e.id == id) return &e;
  return nullptr;
}

int32_t temuFindByName(const TerminalSettings* t, const char* name) {
  for (auto& e : t->emulations)
    if (std::strcmp(e.name, name) == 0) return e.id;
  return -1;
}

// Builds the committed block from defaults overlaid with the stored items, then copies it to
// working. A missing item keeps its default; a store failure returns false at once, with committed
// partly filled and working as it was. The emulation list must be loaded before, since the stored
// emulation name is looked up in it.
bool temuLoadSettings(TerminalSettings* t) {
  TermSettingsBlock& b = t->committed;
  b.bytes.fill(0);
  // Word 0 bits 5 and 21 are the fields of items 4435 and 4454: these two options are on when the
  // store does not have them.
  b.setBits(0, 5, 1, 1);
  b.setBits(0, 21, 1, 1);
  b.setByte(8, 24);
  b.setByte(9, 80);
  TermItemStore* store = t->store;
  if (store) {
    for (const ItemField& f : kOptionItems) {
      uint32_t v = 0;
      int rc = readSmallItem(store, f.item, &v);
      if (rc < 0) return false;
      if (rc > 0) b.setBits(f.word, f.first, f.width, v);
    }
    std::string name;
    // Item 23 keeps the emulation by name, not by id. A name that is not in the list falls back to
    // id 110; a missing item leaves emulationId as it was.
    int rc = readTextItem(store, 23, 80, &name);
    if (rc < 0) return false;
    if (rc > 0) {
      int32_t id = temuFindByName(t, name.c_str());
      if (id < 0) id = 110;
      t->emulationId = id;
      b.setEmulationId(uint16_t(id));
    }
  }
  b.setByte(8, 24);
  b.setByte(9, 80);
  t->displayRows = 24;
  t->displayColumns = 80;
  // Colours whose items are missing keep the value 16.
  for (const ColourField& c : kColourLoad) b.setByte(c.offset, 16);
  if (store) {
    uint32_t v = 0;
    int rc = readSmallItem(store, 4455, &v);
    if (rc < 0) return false;
    if (rc > 0) b.setByte(8, uint8_t(v));
    rc = readSmallItem(store, 4456, &v);
    if (rc < 0) return false;
    if (rc > 0) b.setByte(9, uint8_t(v));
    for (const ColourField& c : kColourLoad) {
      rc = readSmallItem(store, c.item, &v);
      if (rc < 0) return false;
      if (rc > 0) b.setByte(c.offset, uint8_t(v));
    }
    std::string icon;
    rc = readTextItem(store, 4459, kIconSize, &icon);
    if (rc < 0) return false;
    if (rc > 0) b.setIconFolder(icon);
    for (int i = 0; i < 8; ++i) {
      // Items 4460 to 4467 hold one bit each, bits 8 to 15 of word 4: i = 3 is item 4463 and bit
      // 11.
      rc = readSmallItem(store, 4460 + i, &v);
      if (rc < 0) return false;
      if (rc > 0) b.setBits(4, 8 + i, 1, v);
    }
  }
  t->displayRows = b.rows();
  t->displayColumns = b.columns();
  // Both blocks must be equal after a load, or the fresh session would count as changed.
  t->working = t->committed;
  return true;
}

// Under emulation 123 a different number of rows or columns alone is no change. The sizes are
// evened out in a copy, so the working block keeps its own.
bool temuSettingsChanged(const TerminalSettings* t) {
  TermSettingsBlock copy = t->working;
  if (copy.emulationId() == 123) {
    copy.setByte(8, t->committed.byteAt(8));
    copy.setByte(9, t->committed.byteAt(9));
  }
  return copy != t->committed;
}

int temuRevertSettings(TerminalSettings* t) {
  t->saveAll = false;
  t->working = t->committed;
  return 0;
}

// Once the blocks are equal, a comparison finds nothing left to write. The saveAll flag makes the
// next temuSaveSettings write the items all the same.
void temuCommitSettings(TerminalSettings* t) {
  t->committed = t->working;
  t->saveAll = true;
}

// Writes the items whose working value differs from the committed one, or all of them under
// saveAll. The first failed write returns 1 and leaves committed alone, so the differences are
// still there for another try; items already written stay in the store. Without a store it answers
// 0 and changes nothing.
int temuSaveSettings(TerminalSettings* t) {
  TermItemStore* store = t->store;
  if (!store) return 0;
  const TermSettingsBlock& w = t->working;
  const TermSettingsBlock& c = t->committed;
  const bool all = t->saveAll;
  for (const ItemField& f : kOptionItems) {
    uint32_t v = fieldValue(w, f);
    if ((all || v != fieldValue(c, f)) && putValue(store, f.item, v, 4)) return 1;
  }
  if (all || w.emulationId() != c.emulationId()) {
    // The blocks' ids decide whether to write, but the name comes from t->emulationId, so code
    // that changes one must change the other. An id that is not in the list writes no name.
    if (const EmulationListEntry* e = temuFindById(t, t->emulationId)) {
      size_t len = strnlen(e->name, sizeof e->name);
      std::string name(e->name, len);
      if (store->putItem(23, uint32_t(len + 1), name.c_str()) != 0) return 1;
    }
  }
  if ((all || w.byteAt(8) != c.byteAt(8)) && putValue(store, 4455, w.byteAt(8), 2)) return 1;
  if ((all || w.byteAt(9) != c.byteAt(9)) && putValue(store, 4456, w.byteAt(9), 2)) return 1;
  for (const ColourField& cf : kColourSave)
    if ((all || w.byteAt(cf.offset) != c.byteAt(cf.offset)) && putValue(store, cf.item, w.byteAt(cf.offset), 2))
      return 1;
  std::string icon = w.iconFolder();
  // The size includes the NUL, so an emptied folder is stored as one byte. A size of 0 would read
  // back as missing.
  if ((all || icon != c.iconFolder()) && store->putItem(4459, uint32_t(icon.size() + 1), icon.c_str()) != 0)
    return 1;
  for (int i = 0; i < 8; ++i) {
    uint32_t v = w.bits(4, 8 + i, 1);
    if ((all || v != c.bits(4, 8 + i, 1)) && putValue(store, 4460 + i, v, 4)) return 1;
  }
  // What is saved is what the file now holds: without this the session would still count as
  // changed after Save, and a revert after Save As would put the old settings back.
  t->committed = t->working;
  return 0;
}

int temuSaveAllSettings(TerminalSettings* t) {
  t->saveAll = true;
  return temuSaveSettings(t);
}

// The data starts with a two-byte count, then come records of name, NUL and two-byte id. Unlike in
// the emulation list, an empty name does not end it. A count larger than the data holds is
// harmless: the records that are complete are returned.
std::vector<CharSetEntry> temuParseCharSetList(const uint8_t* data, size_t size) {
  std::vector<CharSetEntry> out;
  if (!data || size < 2) return out;
  const size_t count = getU16(data);
  size_t pos = 2;
  while (out.size() < count && pos < size) {
    size_t len = 0;
    while (pos + len < size && data[pos + len] != 0) ++len;
    if (pos + len + 3 > size) break;  // no NUL or no id before the end
    CharSetEntry e;
    e.name.assign(reinterpret_cast<const char*>(data + pos), std::min<size_t>(len, 19));
    e.id = int16_t(getU16(data + pos + len + 1));
    out.push_back(std::move(e));
    pos += len + 3;
  }
  return out;
}

// Registers built-in lists only for resources that cannot be loaded, so an existing one has
// precedence. The work is done once per process, whichever thread comes first.
void temuRegisterCharSetResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto build = [](std::initializer_list<std::pair<const char*, char>> sets) {
      // Builds the layout temuParseCharSetList reads: the count, then for each set the name with
      // its NUL, the id's low byte and a zero high byte. 'B' becomes 42 00 in hex.
      std::vector<uint8_t> b(2);
      putU16(b.data(), uint16_t(sets.size()));
      for (auto& [name, id] : sets) {
        b.insert(b.end(), name, name + std::strlen(name) + 1);
        b.push_back(uint8_t(id));
        b.push_back(0);
      }
      return b;
    };
    const uint8_t* probe = nullptr;
    size_t size = 0;
    ztutil::ResModule m = 0;
    ztutil::utilOpenResources(&m);
    if (ztutil::utilLoadResource(m, kVt100CharSetResource, &probe, &size) == 0)
      ztutil::utilFreeResource(m, probe);
    else
      ztutil::utilRegisterResource(kVt100CharSetResource,
                                   build({{"United States", 'B'}, {"United Kingdom", 'A'}, {"German", 'K'},
                                          {"French", 'R'}, {"French Canadian", 'Q'}}));
    if (ztutil::utilLoadResource(m, kVt220CharSetResource, &probe, &size) == 0)
      ztutil::utilFreeResource(m, probe);
    else
      ztutil::utilRegisterResource(kVt220CharSetResource,
                                   build({{"DEC Multinational", '<'}, {"United States", 'B'}, {"United Kingdom", 'A'},
                                          {"German", 'K'}, {"French", 'R'}, {"French Canadian", 'Q'}}));
    ztutil::utilReleaseResources(m);
  });
}

// Any resource other than the VT100 one selects the VT220 list. The reference points into t and
// must not be used after t is gone.
const std::vector<CharSetEntry>& temuCharSetList(TerminalSettings* t, uint32_t resource) {
  const bool vt100 = resource == kVt100CharSetResource;
  std::vector<CharSetEntry>& list = vt100 ? t->vt100Sets : t->vt220Sets;
  bool& loaded = vt100 ? t->vt100SetsLoaded : t->vt220SetsLoaded;
  if (!loaded) {
    // Set before the attempt, so a load that fails is not repeated on each call; the list then
    // stays as it is.
    loaded = true;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (ztutil::utilLoadResource(t->resModule, resource, &data, &size) == 0) {
      list = temuParseCharSetList(data, size);
      ztutil::utilFreeResource(t->resModule, data);
    }
  }
  return list;
}

// Replaces the grid at *rows. The old rows are freed first, so on failure (1) the old grid is gone
// and *rows is null.
template <class T>
static int allocRows(T*** rows, int count, int width, T fill) {
  if (*rows) {
    for (T** r = *rows; *r; ++r) delete[] *r;
    delete[] *rows;
    *rows = nullptr;
  }
  if (count < 0 || width < 0) return 1;
  // The extra pointer, zeroed by the (), marks the end for the loops that free the rows: 24 rows
  // take 25 pointers. A count of 0 still gives an array, holding just that end mark.
  T** arr = new (std::nothrow) T*[size_t(count) + 1]();
  if (!arr) return 1;
  for (int i = 0; i < count; ++i) {
    arr[i] = new (std::nothrow) T[size_t(width)];
    if (!arr[i]) {
      // Only rows 0 to i - 1 exist at this point; they and the pointer array are released, as
      // *rows does not hold them yet.
      for (int j = 0; j < i; ++j) delete[] arr[j];
      delete[] arr;
      return 1;
    }
    std::fill(arr[i], arr[i] + width, fill);
  }
  *rows = arr;
  return 0;
}

// Relies on the null end mark set by allocRows, so a grid built in another way must have one too.
// Resetting *rows makes a second call do nothing.
template <class T>
static void freeRows(T*** rows) {
  if (!*rows) return;
  for (T** r = *rows; *r; ++r) delete[] *r;
  delete[] *rows;
  *rows = nullptr;
}

// Character cells start as blanks and attribute cells as 0.
int temuAllocCharRows(char*** rows, int count, int width) { return allocRows<char>(rows, count, width, ' '); }
int temuAllocAttrRows(uint32_t*** rows, int count, int width) { return allocRows<uint32_t>(rows, count, width, 0u); }
void temuFreeCharRows(char*** rows) { freeRows(rows); }
void temuFreeAttrRows(uint32_t*** rows) { freeRows(rows); }

}  // namespace utility
