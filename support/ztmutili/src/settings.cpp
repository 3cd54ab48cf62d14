// Numbered settings over settings sources (see ztmutili/settings.h).
#include "ztmutili/settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>

#include "platform/handles.h"
#include "platform/system.h"
#include "ztsf/format.h"

namespace {

// Stores small blocks of bytes under a section and a key of 16 bits each, and turns numbers,
// texts, lists and raw data into such blocks and back. A call picks its source in a fixed order:
// the thread's selection, then the route bound to the section, then the program's own file. A
// source is either a settings file, reread when its tag changes and written whole on a change, or
// an open session file. Routes, handles and the program store are shared by the threads; the
// selection and the last error text belong to one thread.
thread_local std::string t_error;
// Zero means no selection, and each new thread starts that way; sourceFor then tries the route and
// the program store.
thread_local DUSOURCE t_selected = 0;

// Returns 0 so that a caller can record the text and fail in one statement; 0 serves both as a
// failed result and as a null source handle.
int failed(std::string text) {
  t_error = std::move(text);
  return 0;
}

// Section 2, key 5 gives 0x00020005. Out-of-range numbers would run into another setting, so
// rangeOk has to pass first.
uint32_t itemOf(uint32_t section, uint32_t key) { return (section << 16) | (key & 0xFFFF); }

using Bytes = std::vector<uint8_t>;

// What the setting calls need from a place of storage. A failed get leaves the error text empty
// when the item is merely missing, and getSetting relies on that to word its message.
class Source {
 public:
  virtual ~Source() = default;
  // true and the bytes when the item exists; false when missing or unreadable (*error set
  // for the latter).
  virtual bool get(uint32_t item, Bytes& out, std::string* error) = 0;
  virtual bool put(uint32_t item, const Bytes& bytes, std::string* error) = 0;
  // Removing an item that is not there counts as done in both implementations.
  virtual bool erase(uint32_t item, std::string* error) = 0;
  virtual std::vector<uint32_t> items() = 0;
};

// A file of settings in the session-file format, written through on every change.
class FileStore : public Source {
 public:
  explicit FileStore(std::string path) : path_(std::move(path)) {}

  bool get(uint32_t item, Bytes& out, std::string* error) override {
    // Reads need the lock too, because refresh may replace items_ and tag_.
    std::lock_guard<std::mutex> lock(mu_);
    if (!refresh(error)) return false;
    auto it = items_.find(item);
    // The error text stays untouched here, which marks the item as missing rather than unreadable.
    if (it == items_.end()) return false;
    out = it->second;
    return true;
  }

  bool put(uint32_t item, const Bytes& bytes, std::string* error) override {
    return change(error, [&](ztsf::ItemMap& m) {
      auto it = m.find(item);
      // The same bytes again cause no write. The test for presence matters for an empty value: a
      // missing item and a stored empty one are different.
      if (it != m.end() && it->second == bytes) return false;
      m[item] = bytes;
      return true;
    });
  }

  bool erase(uint32_t item, std::string* error) override {
    return change(error, [&](ztsf::ItemMap& m) { return m.erase(item) != 0; });
  }

  std::vector<uint32_t> items() override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<uint32_t> out;
    // An unreadable file gives an empty list, with no error text.
    if (!refresh(nullptr)) return out;
    for (auto& [item, bytes] : items_) out.push_back(item);
    return out;
  }

 private:
  // Brings the memory copy up to date with the file; false when it cannot be read.
  bool refresh(std::string* error) {
    ztsf::FileTag now = ztsf::peekFileTag(path_);
    // An equal tag means that items_ still matches the file, so the full read and parse are
    // skipped.
    if (loaded_ && now == tag_) return true;
    Bytes bytes;
    std::string err;
    switch (ztsf::readWholeFile(path_, bytes, &err)) {
      case ztsf::ReadStatus::Missing:
        // A missing file is an empty store and no error, which lets the first put create it.
        items_.clear();
        tag_ = ztsf::FileTag{};
        loaded_ = true;
        return true;
      case ztsf::ReadStatus::Failed:
        loaded_ = false;
        if (error) *error = err;
        return false;
      case ztsf::ReadStatus::Ok:
        break;
    }
    // Parsed into a map of its own, so a file that fails halfway leaves no partial contents in
    // items_.
    ztsf::ItemMap fresh;
    if (!ztsf::parseImage(bytes.data(), bytes.size(), fresh, &err)) {
      // Not loaded: every access tries again, so a repaired file is taken at once.
      loaded_ = false;
      items_.clear();
      if (error) *error = "\"" + path_ + "\": " + err;
      return false;
    }
    items_.swap(fresh);
    // Taken from the bytes just parsed and not from the earlier peek, since the file may have been
    // replaced between the two.
    tag_ = tagOf(bytes);
    loaded_ = true;
    return true;
  }

  // Rebuilds the tag from the header of an image in memory: body length at byte 16, stamp at 24,
  // checksum at 32, low byte first. The image must hold at least 36 bytes; the callers pass one
  // that has just been parsed or built.
  static ztsf::FileTag tagOf(const Bytes& image) {
    ztsf::FileTag t;
    t.exists = true;
    auto w32 = [&](size_t o) {
      return static_cast<uint32_t>(image[o]) | (static_cast<uint32_t>(image[o + 1]) << 8) |
             (static_cast<uint32_t>(image[o + 2]) << 16) | (static_cast<uint32_t>(image[o + 3]) << 24);
    };
    t.bodyLength = w32(16) | (static_cast<uint64_t>(w32(20)) << 32);
    t.stamp = w32(24) | (static_cast<uint64_t>(w32(28)) << 32);
    t.crc = w32(32);
    return t;
  }

  // Runs one change under the lock file, on the file's current contents, and writes it.
  template <class F>
  bool change(std::string* error, F&& apply) {
    // The mutex orders the threads that share this store; the lock file orders other processes and
    // other stores on the same path.
    std::lock_guard<std::mutex> lock(mu_);
    // The lock sits on a companion file that stays in place afterwards, so replacing the settings
    // file does not disturb it.
    std::string lockPath = path_ + ".lock";
    int lfd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lfd < 0) {
      if (error) *error = "cannot open \"" + lockPath + "\": " + std::strerror(errno);
      return false;
    }
    while (::flock(lfd, LOCK_EX) != 0 && errno == EINTR) {
    }
    bool ok = false;
    try {
      // Refreshed only after the lock is requested, so that a change another process has just
      // written is built upon and not overwritten.
      if (refresh(error)) {
        // The change is made on a copy. If the write fails, items_ and tag_ still describe the
        // file as it was.
        ztsf::ItemMap next = items_;
        if (!apply(next)) {
          ok = true;  // nothing to write
        } else {
          // The stamp is part of the tag that other stores compare to notice a change.
          Bytes image = ztsf::buildImage(next, ztsf::newStamp());
          if (ztsf::writeFileAtomically(path_, image, error)) {
            items_.swap(next);
            // With the tag of the written image kept, the next access does not reread this store's
            // own write.
            tag_ = tagOf(image);
            loaded_ = true;
            ok = true;
          }
        }
      }
    } catch (const std::bad_alloc&) {
      // Caught here so that the unlock and close below still run.
      if (error) *error = "not enough memory to write \"" + path_ + "\"";
      ok = false;
    }
    ::flock(lfd, LOCK_UN);
    ::close(lfd);
    return ok;
  }

  std::mutex mu_;
  std::string path_;
  ztsf::ItemMap items_;
  ztsf::FileTag tag_;
  bool loaded_ = false;
};

// The items of an open session file.
class SessionFileSource : public Source {
 public:
  explicit SessionFileSource(SFHANDLE h) : h_(h) {}

  bool get(uint32_t item, Bytes& out, std::string* error) override {
    uint32_t size = 0;
    // The first call, without a buffer, asks for the size; the second fetches the bytes.
    int rc = sfGetSessionItem(h_, item, &size, nullptr);
    if (rc != SF_OK) {
      if (rc != SF_ERR_NOT_FOUND && error) *error = sfLastError();
      return false;
    }
    out.assign(size, 0);
    uint32_t got = size;
    rc = sfGetSessionItem(h_, item, &got, out.data());
    if (rc != SF_OK) {
      if (rc != SF_ERR_NOT_FOUND && error) *error = sfLastError();
      return false;
    }
    // The item may have changed between the two calls. If 10 bytes were announced and 6 arrive,
    // the result is cut to 6; the minimum keeps it from growing past what was allocated.
    out.resize(std::min(got, size));
    return true;
  }

  bool put(uint32_t item, const Bytes& bytes, std::string* error) override {
    if (sfPutSessionItem(h_, item, static_cast<uint32_t>(bytes.size()), bytes.data()) == SF_OK) return true;
    if (error) *error = sfLastError();
    return false;
  }

  bool erase(uint32_t item, std::string* error) override {
    int rc = sfDeleteSessionItem(h_, item);
    if (rc == SF_OK || rc == SF_ERR_NOT_FOUND) return true;
    if (error) *error = sfLastError();
    return false;
  }

  std::vector<uint32_t> items() override { return sfListSessionItems(h_); }

 private:
  // Borrowed: nothing here closes it, so the session file has to stay open while the source is in
  // use.
  SFHANDLE h_;
};

// The state shared by all threads. The mutex covers program, programPath and routes; calls into
// sources are made without holding it.
struct Registry {
  std::mutex mu;
  std::shared_ptr<FileStore> program;
  std::string programPath;  // empty: the default under the config folder
  // Section to source handle. A section without an entry belongs to the program store.
  std::map<uint32_t, DUSOURCE> routes;
  plat::HandleTable<Source> sources{1};
};

// Built on first use, which also makes it usable from the constructors of other static objects.
Registry& reg() {
  static Registry r;
  return r;
}

std::string defaultProgramPath() { return plat::configFolder() + "/settings.dat"; }

// Creates the store on first need. The caller gets shared ownership, so a call in progress keeps
// its store even if duReleaseProfile or a new path drops the registry's reference.
std::shared_ptr<Source> programStore() {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  if (!r.program) {
    std::string path = r.programPath;
    // Only the default folder is created here; for a path set by the caller no folder is made.
    if (path.empty()) {
      plat::ensureFolder(plat::configFolder());
      path = defaultProgramPath();
    }
    r.program = std::make_shared<FileStore>(path);
  }
  return r.program;
}

// The source of a call on a section; null (with the error set) for a stale selection.
std::shared_ptr<Source> sourceFor(uint32_t section) {
  auto& r = reg();
  DUSOURCE id = t_selected;
  if (!id) {
    // The lock must end with this block: programStore below takes the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.routes.find(section);
    if (it != r.routes.end()) id = it->second;
  }
  if (!id) return programStore();
  auto s = r.sources.get(id);
  // A closed source is an error and does not fall back to the program store, so a write cannot
  // land in the wrong file.
  if (!s) failed("settings source " + std::to_string(id) + " is not open");
  return s;
}

// Without this check key 0x10005 would be masked to 5, and section 0x10002 would lose its top bit
// and become section 2.
bool rangeOk(uint32_t section, uint32_t key) {
  if (section <= 0xFFFF && key <= 0xFFFF) return true;
  failed("setting " + std::to_string(section) + "/" + std::to_string(key) + " is out of range");
  return false;
}

bool getSetting(uint32_t section, uint32_t key, Bytes& out) {
  if (!rangeOk(section, key)) return false;
  auto s = sourceFor(section);
  if (!s) return false;
  std::string err;
  if (s->get(itemOf(section, key), out, &err)) return true;
  // A text from the source means a real failure; an empty one means that the item was not found.
  if (!err.empty()) failed(err);
  else failed("setting " + std::to_string(section) + "/" + std::to_string(key) + " does not exist");
  return false;
}

int putSetting(uint32_t section, uint32_t key, const Bytes& bytes) {
  if (!rangeOk(section, key)) return 0;
  auto s = sourceFor(section);
  if (!s) return 0;
  std::string err;
  if (s->put(itemOf(section, key), bytes, &err)) return 1;
  return failed(err.empty() ? "the setting could not be written" : err);
}

// Accepts 1, 2, 4 or 8 stored bytes whatever width the caller wants, so a setting written as a
// word can be read as a dword.
std::optional<uint64_t> readNumber(uint32_t section, uint32_t key, bool signExtend) {
  Bytes b;
  if (!getSetting(section, key, b)) return std::nullopt;
  size_t n = b.size();
  if (n != 1 && n != 2 && n != 4 && n != 8) {
    failed("setting " + std::to_string(section) + "/" + std::to_string(key) + " is not a number");
    return std::nullopt;
  }
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
  // The stored bytes FE FF give 0xFFFE; bit 15 is set, so the upper 48 bits are filled and the
  // value is -2. The test on n also avoids a shift by 64 bits, which is undefined.
  if (signExtend && n < 8 && (b[n - 1] & 0x80)) v |= ~uint64_t{0} << (8 * n);
  return v;
}

// Cuts v to its n low bytes: 0x1234 with n = 2 gives 34 12, the order readNumber expects.
Bytes littleEndian(uint64_t v, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

// The texts of a packed block of at most size bytes: each ends at a zero; the block ends
// at an empty text or at size (an unended last text is taken as it stands).
std::vector<std::string> unpackList(const char* block, size_t size) {
  // The bytes of "ab", 0, "c", 0, 0 give the two texts "ab" and "c"; an empty block gives none.
  std::vector<std::string> texts;
  size_t pos = 0;
  while (pos < size && block[pos]) {
    size_t end = pos;
    while (end < size && block[end]) ++end;
    texts.emplace_back(block + pos, end - pos);
    pos = end + 1;
  }
  return texts;
}

// The reverse of unpackList: "ab", "" and "c" become "ab", 0, "c", 0, 0. An empty list is a single
// zero.
Bytes packList(const std::vector<std::string>& texts) {
  Bytes b;
  for (auto& t : texts) {
    // A text with a zero inside would split in two on reading: it ends at its first zero.
    size_t n = std::strlen(t.c_str());
    if (n == 0) continue;  // an empty text would end the list early
    b.insert(b.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
    b.push_back(0);
  }
  b.push_back(0);
  return b;
}

}  // namespace

// The file is not touched yet: a missing or damaged one shows on first access. The new source
// takes part only once it is selected or bound to a section.
DUSOURCE duOpenSettingsFile(const char* path) {
  if (!path || !*path) return failed("no settings file name");
  return reg().sources.add(std::make_shared<FileStore>(path));
}

DUSOURCE duSettingsOnSessionFile(SFHANDLE file) {
  uint32_t count = 0;
  // The count itself is not used; the call checks that the handle names an open session file.
  if (sfGetSessionItemCount(file, &count) != SF_OK) return failed(sfLastError());
  return reg().sources.add(std::make_shared<SessionFileSource>(file));
}

// Sections bound to the source go back to the program store. A thread's selection is not cleared,
// so a thread that still holds this handle has to select another source or 0.
int duCloseSettingsSource(DUSOURCE source) {
  auto& r = reg();
  if (!source || !r.sources.remove(source)) return failed("settings source " + std::to_string(source) + " is not open");
  std::lock_guard<std::mutex> lock(r.mu);
  for (auto it = r.routes.begin(); it != r.routes.end();)
    it = it->second == source ? r.routes.erase(it) : std::next(it);
  return 1;
}

// Returns the previous selection so that the caller can put it back. The handle is not checked
// here; a wrong one shows at the next setting call.
DUSOURCE duSelectSettingsSource(DUSOURCE source) {
  DUSOURCE prev = t_selected;
  t_selected = source;
  return prev;
}

DUSOURCE duSelectedSettingsSource() { return t_selected; }

// Source 0 removes the binding. A thread's own selection still goes before the route set here.
int duBindSection(uint32_t section, DUSOURCE source) {
  auto& r = reg();
  if (source && !r.sources.contains(source))
    return failed("settings source " + std::to_string(source) + " is not open");
  std::lock_guard<std::mutex> lock(r.mu);
  if (source) r.routes[section] = source;
  else r.routes.erase(section);
  return 1;
}

DUSOURCE duSourceForSection(uint32_t section) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.routes.find(section);
  return it == r.routes.end() ? 0 : it->second;
}

// The next call opens the program store anew and rereads the file. Opened sources, thread
// selections and the program path are kept.
void duReleaseProfile() {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  r.program.reset();
  r.routes.clear();
}

std::string duProgramSettingsPath() {
  auto& r = reg();
  {
    std::lock_guard<std::mutex> lock(r.mu);
    if (!r.programPath.empty()) return r.programPath;
  }
  return defaultProgramPath();
}

// An empty path brings back the default. The old store is dropped so that the next call opens the
// new file; no settings are carried over.
void duSetProgramSettingsPath(const std::string& path) {
  auto& r = reg();
  std::lock_guard<std::mutex> lock(r.mu);
  r.programPath = path;
  r.program.reset();
}

// A stored number into *value: the low bytes of what is stored (sign-extended first for a signed
// type); 1 done, 0 when the setting is missing or not a number.
template <class T>
int readNumberInto(T* value, uint32_t section, uint32_t key) {
  if (!value) return failed("no value");
  // A stored byte FF becomes -1 for a signed type and 255 for an unsigned one; a stored dword
  // 0x00012345 read as a word gives 0x2345.
  auto v = readNumber(section, key, std::is_signed_v<T>);
  if (!v) return 0;
  *value = static_cast<T>(static_cast<std::make_unsigned_t<T>>(*v));
  return 1;
}

// The unnamed second parameter of these typed calls is ignored.
int duReadWord(uint16_t* value, uint32_t, uint32_t section, uint32_t key) { return readNumberInto(value, section, key); }

int duWriteWord(uint16_t value, uint32_t, uint32_t section, uint32_t key) {
  return putSetting(section, key, littleEndian(value, 2));
}

int duReadDword(uint32_t* value, uint32_t, uint32_t section, uint32_t key) {
  return readNumberInto(value, section, key);
}

int duWriteDword(uint32_t value, uint32_t, uint32_t section, uint32_t key) {
  return putSetting(section, key, littleEndian(value, 4));
}

int duReadInt(int32_t* value, uint32_t, uint32_t section, uint32_t key) { return readNumberInto(value, section, key); }

int duWriteInt(int32_t value, uint32_t, uint32_t section, uint32_t key) {
  return putSetting(section, key, littleEndian(static_cast<uint32_t>(value), 4));
}

int duReadString(DString& value, uint32_t, uint32_t section, uint32_t key) {
  Bytes b;
  if (!getSetting(section, key, b)) return 0;
  value.Assign(reinterpret_cast<const char*>(b.data()), b.size());
  return 1;
}

// Stored without an ending zero. A null text is stored as an empty one, which still exists as a
// setting.
int duWriteString(uint32_t, uint32_t section, uint32_t key, const char* text) {
  const char* t = text ? text : "";
  return putSetting(section, key, Bytes(t, t + std::strlen(t)));
}

// Copies at most size bytes and returns 1 even when the stored value is longer or shorter; the
// rest of the buffer is left as it was. duGetBinaryLen gives the stored length.
int duReadBinary(void* buffer, uint32_t size, uint32_t section, uint32_t key) {
  if (!buffer && size) return failed("no buffer");
  Bytes b;
  if (!getSetting(section, key, b)) return 0;
  size_t n = std::min<size_t>(size, b.size());
  if (n) std::memcpy(buffer, b.data(), n);
  return 1;
}

int duWriteBinary(const void* data, uint32_t size, uint32_t section, uint32_t key) {
  if (!data && size) return failed("no data");
  auto* p = static_cast<const uint8_t*>(data);
  return putSetting(section, key, size ? Bytes(p, p + size) : Bytes());
}

// 0 stands for an empty value as well as for a failed read; duSettingExists tells them apart.
uint32_t duGetBinaryLen(uint32_t section, uint32_t key) {
  Bytes b;
  if (!getSetting(section, key, b)) return 0;
  return static_cast<uint32_t>(b.size());
}

int duReadStringList(char* buffer, uint32_t size, uint32_t section, uint32_t key) {
  // Even an empty list takes two zeros.
  if (!buffer || size < 2) return failed("a packed list needs a buffer of at least 2 bytes");
  Bytes b;
  if (!getSetting(section, key, b)) return 0;
  auto texts = unpackList(reinterpret_cast<const char*>(b.data()), b.size());
  size_t pos = 0;
  for (auto& t : texts) {
    // With size 6, "ab" takes 3 bytes; "cd" would need 6 of the 5 usable ones, so the list ends
    // after "ab". With size 7 both fit. The result is 1 even for a shortened list.
    if (pos + t.size() + 1 > size - 1) break;  // whole texts only, with room for the end mark
    std::memcpy(buffer + pos, t.data(), t.size());
    pos += t.size();
    buffer[pos++] = '\0';
  }
  buffer[pos] = '\0';
  if (pos == 0) buffer[1] = '\0';
  return 1;
}

int duWriteStringList(const char* block, uint32_t size, uint32_t section, uint32_t key) {
  if (!block && size) return failed("no list");
  // Unpacking and packing again drops whatever follows the first empty text and adds a missing end
  // mark.
  return putSetting(section, key, packList(block ? unpackList(block, size) : std::vector<std::string>{}));
}

int duReadStringList(std::vector<std::string>& texts, uint32_t section, uint32_t key) {
  Bytes b;
  if (!getSetting(section, key, b)) return 0;
  texts = unpackList(reinterpret_cast<const char*>(b.data()), b.size());
  return 1;
}

int duWriteStringList(const std::vector<std::string>& texts, uint32_t section, uint32_t key) {
  return putSetting(section, key, packList(texts));
}

// 0 also covers an unreadable source or a number out of range; duLastError has the reason.
int duSettingExists(uint32_t section, uint32_t key) {
  Bytes b;
  return getSetting(section, key, b) ? 1 : 0;
}

int duDeleteSetting(uint32_t section, uint32_t key) {
  if (!rangeOk(section, key)) return 0;
  auto s = sourceFor(section);
  if (!s) return 0;
  std::string err;
  if (s->erase(itemOf(section, key), &err)) return 1;
  return failed(err.empty() ? "the setting could not be removed" : err);
}

// Returns bare keys, in the order the source lists them. A bad section or a closed source gives an
// empty list.
std::vector<uint32_t> duListKeys(uint32_t section) {
  std::vector<uint32_t> keys;
  if (section > 0xFFFF) return keys;
  auto s = sourceFor(section);
  if (!s) return keys;
  for (uint32_t item : s->items())
    if ((item >> 16) == section) keys.push_back(item & 0xFFFF);
  return keys;
}

// Points into the thread's own text, so it holds only until the next failure on that thread. A
// call that succeeds does not clear it.
const char* duLastError() { return t_error.c_str(); }
