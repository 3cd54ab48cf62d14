/*
 * Stores settings by a section and a key behind one interface, kept in memory, in an INI file or
 * in the profile. The base class builds text and numbers on readBytes and writeBytes, so each kind
 * of store supplies just the raw access. programSettings() creates the INI store on first use
 * unless setProgramSettings() has already put another in place.
 */
#include "shell/settings.h"

#include <QByteArray>
#include <QSettings>
#include <charconv>

#include "platform/system.h"
#include "ztsf/ztsf.h"

namespace shell {

std::optional<std::string> SettingsStore::readText(uint32_t section, uint32_t key) {
  std::vector<uint8_t> b;
  // A missing setting gives nullopt, while a stored empty one gives an empty text. Text ends at
  // the first zero byte.
  if (!readBytes(section, key, &b)) return std::nullopt;
  std::string s(b.begin(), b.end());
  if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
  return s;
}

bool SettingsStore::writeText(uint32_t section, uint32_t key, const std::string& text) {
  return writeBytes(section, key, std::vector<uint8_t>(text.begin(), text.end()));
}

std::optional<int64_t> SettingsStore::readInt(uint32_t section, uint32_t key) {
  auto t = readText(section, key);
  if (!t) return std::nullopt;
  int64_t v = 0;
  const char* b = t->data();
  while (*b == ' ') ++b;
  // Reading stops at the first character that is no digit: " 42abc" gives 42. Text without a
  // number, or one too large for 64 bits, gives 0; nullopt is kept for a missing setting.
  auto [p, ec] = std::from_chars(b, t->data() + t->size(), v);
  if (ec != std::errc()) return 0;  // a value that is not a number reads as 0
  (void)p;
  return v;
}

bool SettingsStore::writeInt(uint32_t section, uint32_t key, int64_t value) {
  return writeText(section, key, std::to_string(value));
}

// ---- memory

bool MemorySettings::readBytes(uint32_t s, uint32_t k, std::vector<uint8_t>* out) {
  auto it = values.find({s, k});
  if (it == values.end()) return false;
  // A null out asks only whether the setting exists.
  if (out) *out = it->second;
  return true;
}
bool MemorySettings::writeBytes(uint32_t s, uint32_t k, const std::vector<uint8_t>& b) {
  ++writes;
  // Writes count from 1 and 0 switches this off. With failWriteAt at 3 the third write fails and
  // stores nothing, and the fourth works again.
  if (failWriteAt && writes == failWriteAt) return false;
  values[{s, k}] = b;
  return true;
}
bool MemorySettings::remove(uint32_t s, uint32_t k) { return values.erase({s, k}) != 0; }

// ---- ini

struct IniSettings::Impl {
  explicit Impl(const std::string& p) : q(QString::fromStdString(p), QSettings::IniFormat) {}
  QSettings q;
};

// impl_ is built from path_, not from the moved-from argument, so path_ has to be declared before
// it.
IniSettings::IniSettings(std::string path) : path_(std::move(path)), impl_(std::make_unique<Impl>(path_)) {}
IniSettings::~IniSettings() = default;

namespace {
QString keyOf(uint32_t s, uint32_t k) { return QString("%1/%2").arg(s).arg(k); }
bool printable(const std::vector<uint8_t>& b) {
  for (uint8_t c : b)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}
}  // namespace

bool IniSettings::readBytes(uint32_t s, uint32_t k, std::vector<uint8_t>* out) {
  QVariant v = impl_->q.value(keyOf(s, k));
  if (!v.isValid()) return false;
  QByteArray raw = v.toString().toUtf8();
  if (raw.startsWith("b64:")) raw = QByteArray::fromBase64(raw.mid(4));
  if (out) out->assign(raw.begin(), raw.end());
  return true;
}

bool IniSettings::writeBytes(uint32_t s, uint32_t k, const std::vector<uint8_t>& b) {
  QByteArray raw(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
  // Control bytes would not survive as plain text, so 01 00 is stored as "b64:AQA=". Text that
  // itself begins with "b64:" is encoded too, or readBytes would decode it by mistake.
  QString v = printable(b) && !raw.startsWith("b64:") ? QString::fromUtf8(raw) : "b64:" + QString(raw.toBase64());
  impl_->q.setValue(keyOf(s, k), v);
  // QSettings may hold the value back, so write errors show up in flush() and not here.
  return true;
}

bool IniSettings::remove(uint32_t s, uint32_t k) {
  bool had = impl_->q.contains(keyOf(s, k));
  impl_->q.remove(keyOf(s, k));
  return had;
}

int IniSettings::flush() {
  impl_->q.sync();
  return impl_->q.status() == QSettings::NoError ? 0 : 1;
}

// ---- profile

bool ProfileSettings::readBytes(uint32_t s, uint32_t k, std::vector<uint8_t>* out) {
  uint32_t size = 0;
  // The first call passes no buffer and only fetches the size; the second fills a buffer of that
  // size. An empty item needs no second call.
  if (sfGetSessionItem(handle_, itemOf(s, k), &size, nullptr) != SF_OK) return false;
  std::vector<uint8_t> b(size);
  uint32_t got = size;
  if (size && sfGetSessionItem(handle_, itemOf(s, k), &got, b.data()) != SF_OK) return false;
  b.resize(std::min(got, size));
  if (out) *out = std::move(b);
  return true;
}
bool ProfileSettings::writeBytes(uint32_t s, uint32_t k, const std::vector<uint8_t>& b) {
  return sfPutSessionItem(handle_, itemOf(s, k), uint32_t(b.size()), b.data()) == SF_OK;
}
bool ProfileSettings::remove(uint32_t s, uint32_t k) { return sfDeleteSessionItem(handle_, itemOf(s, k)) == SF_OK; }
int ProfileSettings::flush() { return sfFlushSessionFile(handle_); }

// ---- the program's store

namespace {
std::unique_ptr<SettingsStore>& programStore() {
  static std::unique_ptr<SettingsStore> s;
  return s;
}
}  // namespace

SettingsStore& programSettings() {
  auto& s = programStore();
  if (!s) {
    // The folder is made first, so the INI file has somewhere to be written.
    plat::ensureFolder(plat::configFolder());
    s = std::make_unique<IniSettings>(plat::configFolder() + "/settings.ini");
  }
  return *s;
}

// The previous store is destroyed here, so references from an earlier programSettings() call must
// not be used afterwards. Passing null makes the next call create the INI store again.
void setProgramSettings(std::unique_ptr<SettingsStore> store) { programStore() = std::move(store); }

}  // namespace shell
