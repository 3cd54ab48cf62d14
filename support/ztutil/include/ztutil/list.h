// Lists of the utility library: ordered sequences of byte blobs (most often NUL-terminated
// texts), with a read cursor for "first / next" walks and removal of the item last read.
// A list is safe to use from several threads; its cursor is shared by all users.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ztutil {

struct UtilList;

// Ordering arguments of listInsertOrdered.
enum : int {
  LIST_ORDER_NONE = 0,         // append
  LIST_ORDER_TEXT = 1,         // ascending, as texts, ignoring the case of ASCII letters
  LIST_ORDER_BYTES = 2,        // ascending, byte by byte (a shorter prefix first)
  LIST_ORDER_TEXT_DESC = -1,   // descending forms of the two
  LIST_ORDER_BYTES_DESC = -2,
};

UtilList* listCreate();                  // 23: null on failure
void listFree(UtilList* list);           // 24: null is allowed
// 26: appends a copy of the bytes; 0 = done, -1 on failure (null list, no memory).
int listAppend(UtilList* list, const void* data, size_t size);
int listAppendText(UtilList* list, const char* text);  // the text with its terminator
int listCount(const UtilList* list);     // 27: 0 for null
// 28: copies the first item (first = true) or the one after the last copied out. Answers 0
// while one came, 1 at the end (or for a null list). At most outSize bytes are copied; a cut
// item has its last copied byte set to 0 so a cut text stays terminated. *itemSize (when
// given) receives the item's full size.
int listCopyNext(UtilList* list, void* out, size_t outSize, bool first, size_t* itemSize = nullptr);
// 32: removes the item that the last listCopyNext gave; the next copy gives the one after
// it. 0 = done, -1 when there is no current item.
int listRemoveCurrent(UtilList* list);
// Inserts a copy at its place by the ordering (among equal items, after them). 0 = done.
int listInsertOrdered(UtilList* list, const void* data, size_t size, int ordering);
void listClear(UtilList* list);

// Direct access for C++ callers.
bool listItem(const UtilList* list, size_t index, std::vector<uint8_t>* out);
std::string listItemText(const UtilList* list, size_t index);  // up to the first NUL
std::vector<std::string> listTexts(const UtilList* list);
int listRemoveAt(UtilList* list, size_t index);  // 0 = done

}  // namespace ztutil
