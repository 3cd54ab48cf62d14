// The module of numbered texts and the registry of numbered binary resources.
#include "ztutil/texts.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "text_table.h"

namespace ztutil {
namespace {

// Looks up fixed texts by number and lends out registered byte blocks by number or name. The text
// index is built once and then read without a lock, while the registry's state is guarded by its
// mutex. A load finds the block and records the loan in a table keyed by data pointer; the
// matching free uses that pointer to end the loan.
constexpr ResModule kModuleHandle = 0x5254;  // the one module; any other value is refused

struct TextIndex {
  std::unordered_map<uint32_t, const char*> byNumber;
  TextIndex() {
    // emplace keeps the first entry when a number occurs twice in the table.
    for (size_t i = 0; i < kTextTableSize; ++i) byNumber.emplace(kTextTable[i].number, kTextTable[i].text);
  }
};

const TextIndex& textIndex() {
  static const TextIndex index;
  return index;
}

struct Registry {
  std::mutex mu;
  // shared_ptr so a resource that is replaced while taken stays valid until given back
  std::map<uint32_t, std::shared_ptr<const std::vector<uint8_t>>> byNumber;
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> byName;
  // Maps a lent data pointer to the reference that keeps its bytes alive and the number of loans
  // not yet given back.
  std::unordered_map<const uint8_t*, std::pair<std::shared_ptr<const std::vector<uint8_t>>, size_t>> taken;
  int opens = 0;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Runs with the registry mutex already held, as both load functions do; it must not lock again.
int take(std::shared_ptr<const std::vector<uint8_t>> res, const uint8_t** data, size_t* size) {
  static const uint8_t kEmpty = 0;
  Registry& r = registry();
  // An empty vector may have a null data(), so empty resources all share the address of one static
  // byte and one loan count.
  const uint8_t* p = res->empty() ? &kEmpty : res->data();
  *data = p;
  if (size) *size = res->size();
  auto& slot = r.taken[p];
  slot.first = std::move(res);
  ++slot.second;
  return 0;
}

}  // namespace

int utilOpenResources(ResModule* module) {
  if (!module) return 1;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  ++r.opens;
  *module = kModuleHandle;
  (void)textIndex();
  return 0;
}

void utilReleaseResources(ResModule module) {
  if (module != kModuleHandle) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  // The count stops at zero, and reaching it frees nothing: texts and resources stay usable.
  if (r.opens > 0) --r.opens;
}

const char* utilText(uint32_t number) {
  const auto& idx = textIndex().byNumber;
  auto it = idx.find(number);
  return it == idx.end() ? "" : it->second;
}

const char* utilLoadText(ResModule module, uint32_t number) {
  if (module != kModuleHandle) return "";
  return utilText(number);
}

bool utilHasText(uint32_t number) { return textIndex().byNumber.count(number) != 0; }

// The arguments must match the conversions in the stored text, which the compiler cannot check
// here.
std::string utilFormatText(uint32_t number, ...) {
  const char* fmt = utilText(number);
  va_list ap;
  va_start(ap, number);
  va_list ap2;
  // The measuring pass uses up ap, so the writing pass needs its own copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    // vsnprintf also writes a terminator, so a 5-character result needs 6 bytes before the string
    // is cut back to 5.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

void utilRegisterResource(uint32_t number, std::vector<uint8_t> bytes) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  // Replacing drops only the registry's reference; a pointer already lent still reads the old
  // bytes.
  r.byNumber[number] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

void utilRegisterResource(const std::string& name, std::vector<uint8_t> bytes) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.byName[name] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

bool utilUnregisterResource(uint32_t number) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.byNumber.erase(number) != 0;
}

int utilLoadResource(ResModule module, uint32_t number, const uint8_t** data, size_t* size) {
  if (module != kModuleHandle || !data) return 1;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.byNumber.find(number);
  if (it == r.byNumber.end()) return 1;
  return take(it->second, data, size);
}

int utilLoadResource(ResModule module, const std::string& name, const uint8_t** data, size_t* size) {
  if (module != kModuleHandle || !data) return 1;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.byName.find(name);
  if (it == r.byName.end()) return 1;
  return take(it->second, data, size);
}

void utilFreeResource(ResModule, const uint8_t* data) {
  if (!data) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.taken.find(data);
  // A pointer that is not on loan is ignored, so one free too many does nothing once the count has
  // run out.
  if (it == r.taken.end()) return;
  if (--it->second.second == 0) r.taken.erase(it);
}

size_t utilResourcesTaken() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  size_t n = 0;
  // Counts loans, not distinct resources: one block loaded twice adds 2.
  for (auto& [p, slot] : r.taken) n += slot.second;
  return n;
}

}  // namespace ztutil
