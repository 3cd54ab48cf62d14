// Lists of byte blobs with a read cursor.
#include "ztutil/list.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace ztutil {

// Keeps an ordered list of byte blobs behind one mutex, with a cursor that lets a caller walk it
// and delete the item just read. Items enter at the end or at a sorted position, and leave as
// copies, so no reference outlives the lock. While current is set, next equals current + 1;
// insertion and removal adjust both to preserve that. The mutex is not recursive, so code holding
// it works on the items directly and doesn't call another locking function.
struct UtilList {
  mutable std::mutex mu;
  std::vector<std::vector<uint8_t>> items;
  size_t next = 0;            // index the next "next" copy gives
  size_t current = SIZE_MAX;  // index the last copy gave; SIZE_MAX: none
};

namespace {

int asciiLower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Compares as texts: up to the first NUL or the end of either item.
int compareText(const std::vector<uint8_t>& a, const uint8_t* b, size_t bn) {
  // An item stored with its terminator equals the same text without one, and ASCII case is
  // ignored: "Ab" plus NUL matches "aB".
  size_t an = std::find(a.begin(), a.end(), 0) - a.begin();
  bn = std::find(b, b + bn, 0) - b;
  size_t n = std::min(an, bn);
  for (size_t i = 0; i < n; ++i) {
    int d = asciiLower(a[i]) - asciiLower(b[i]);
    if (d) return d;
  }
  return an < bn ? -1 : (an > bn ? 1 : 0);
}

int compareBytes(const std::vector<uint8_t>& a, const uint8_t* b, size_t bn) {
  size_t n = std::min(a.size(), bn);
  int d = n ? std::memcmp(a.data(), b, n) : 0;
  if (d) return d;
  // With a common prefix the shorter item sorts first; unlike the text comparison, NUL bytes and
  // case count here.
  return a.size() < bn ? -1 : (a.size() > bn ? 1 : 0);
}

}  // namespace

UtilList* listCreate() { return new (std::nothrow) UtilList; }

// Takes no lock, so no other thread may still be using the list; null is accepted.
void listFree(UtilList* list) { delete list; }

int listAppend(UtilList* list, const void* data, size_t size) {
  if (!list || (!data && size)) return -1;
  try {
    const auto* p = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> lock(list->mu);
    list->items.emplace_back(p, p + size);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

int listAppendText(UtilList* list, const char* text) {
  if (!text) return -1;
  // The terminator is stored too, so the item's size is the text length plus one.
  return listAppend(list, text, std::strlen(text) + 1);
}

int listCount(const UtilList* list) {
  if (!list) return 0;
  std::lock_guard<std::mutex> lock(list->mu);
  return static_cast<int>(list->items.size());
}

int listCopyNext(UtilList* list, void* out, size_t outSize, bool first, size_t* itemSize) {
  if (!list) return 1;
  std::lock_guard<std::mutex> lock(list->mu);
  if (first) list->next = 0;
  // At the end next stays put, so an item appended later is returned by the following call, but
  // there is no longer a current item to remove.
  if (list->next >= list->items.size()) {
    list->current = SIZE_MAX;
    return 1;
  }
  const auto& item = list->items[list->next];
  size_t n = std::min(outSize, item.size());
  // A null or zero-sized buffer still consumes the item. With outSize 4, "hello" plus NUL yields
  // "hel" plus NUL, and itemSize reports 6.
  if (n && out) {
    std::memcpy(out, item.data(), n);
    // a cut item keeps a terminator, so a cut text never runs past the buffer
    if (n < item.size()) static_cast<uint8_t*>(out)[n - 1] = 0;
  }
  if (itemSize) *itemSize = item.size();
  list->current = list->next++;
  return 0;
}

int listRemoveCurrent(UtilList* list) {
  if (!list) return -1;
  std::lock_guard<std::mutex> lock(list->mu);
  if (list->current >= list->items.size()) return -1;
  list->items.erase(list->items.begin() + static_cast<ptrdiff_t>(list->current));
  // Erasing moves the following item into this index, so the walk resumes there without skipping
  // it.
  list->next = list->current;
  list->current = SIZE_MAX;
  return 0;
}

int listInsertOrdered(UtilList* list, const void* data, size_t size, int ordering) {
  if (ordering == LIST_ORDER_NONE) return listAppend(list, data, size);
  if (!list || (!data && size)) return -1;
  const auto* p = static_cast<const uint8_t*>(data);
  bool text = ordering == LIST_ORDER_TEXT || ordering == LIST_ORDER_TEXT_DESC;
  bool desc = ordering < 0;
  try {
    std::lock_guard<std::mutex> lock(list->mu);
    // first item that the new one goes before (equal items keep their order of insertion)
    auto it = std::find_if(list->items.begin(), list->items.end(), [&](const std::vector<uint8_t>& item) {
      // Stopping only at a strictly later item puts a duplicate after its equals, in either
      // direction.
      int c = text ? compareText(item, p, size) : compareBytes(item, p, size);
      return desc ? c < 0 : c > 0;
    });
    size_t pos = static_cast<size_t>(it - list->items.begin());
    list->items.emplace(it, p, p + size);
    // the cursor keeps pointing at the same items
    if (list->next > pos) ++list->next;
    if (list->current != SIZE_MAX && list->current >= pos) ++list->current;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

void listClear(UtilList* list) {
  if (!list) return;
  std::lock_guard<std::mutex> lock(list->mu);
  list->items.clear();
  list->next = 0;
  list->current = SIZE_MAX;
}

bool listItem(const UtilList* list, size_t index, std::vector<uint8_t>* out) {
  if (!list) return false;
  std::lock_guard<std::mutex> lock(list->mu);
  if (index >= list->items.size()) return false;
  if (out) *out = list->items[index];
  return true;
}

std::string listItemText(const UtilList* list, size_t index) {
  std::vector<uint8_t> item;
  // A bad index and an empty text both give an empty string.
  if (!listItem(list, index, &item)) return {};
  auto end = std::find(item.begin(), item.end(), 0);
  return std::string(item.begin(), end);
}

std::vector<std::string> listTexts(const UtilList* list) {
  std::vector<std::string> out;
  if (!list) return out;
  std::lock_guard<std::mutex> lock(list->mu);
  for (const auto& item : list->items) out.emplace_back(item.begin(), std::find(item.begin(), item.end(), 0));
  return out;
}

int listRemoveAt(UtilList* list, size_t index) {
  if (!list) return -1;
  std::lock_guard<std::mutex> lock(list->mu);
  if (index >= list->items.size()) return -1;
  list->items.erase(list->items.begin() + static_cast<ptrdiff_t>(index));
  // Removing an item before the cursor shifts the unread ones down; removing the one at next needs
  // no change, as its successor takes its place.
  if (list->next > index) --list->next;
  if (list->current != SIZE_MAX) {
    if (list->current == index) list->current = SIZE_MAX;
    else if (list->current > index) --list->current;
  }
  return 0;
}

}  // namespace ztutil
