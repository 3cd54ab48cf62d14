// Session-file handles: a file's items in memory, written back atomically on flush.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/handles.h"
#include "ztsf/format.h"
#include "ztsf/ztsf.h"

namespace {

// mu guards the other fields once the handle is handed out. A flush has work to do when dirty is
// set or onDisk is not.
struct SessionFile {
  std::mutex mu;
  std::string path;
  ztsf::ItemMap items;
  bool dirty = false;     // the memory copy differs from the file
  bool onDisk = false;    // the file exists as last read or written
  bool readOnly = false;
};

// Built at first use, so it does not depend on the order in which static objects are set up.
plat::HandleTable<SessionFile>& files() {
  static plat::HandleTable<SessionFile> table(1);
  return table;
}

// One pair per thread, so a failure on one thread does not replace the text another is about to
// read. Successful calls leave both as they are.
thread_local int t_status = SF_OK;
thread_local std::string t_error;

// Hands the status back, so a caller can record and return an error in one statement.
int fail(int status, std::string text) {
  t_status = status;
  t_error = std::move(text);
  return status;
}

// The shared pointer keeps the file alive for the running call even when another thread closes the
// handle meanwhile. On null the error is already recorded, so callers just return the code.
std::shared_ptr<SessionFile> lookup(SFHANDLE h) {
  auto f = h ? files().get(h) : nullptr;
  if (!f) fail(SF_ERR_BAD_HANDLE, "no open session file has handle " + std::to_string(h));
  return f;
}

// Writes the file when needed; the caller holds f.mu.
int flushLocked(SessionFile& f) {
  // Comes first, so flushing a read-only handle fails even when there is nothing to write.
  if (f.readOnly) return fail(SF_ERR_READ_ONLY, "\"" + f.path + "\" was opened read-only");
  // Both flags count: an unchanged file that is not on disk yet still gets written, which is how a
  // new empty file is made.
  if (!f.dirty && f.onDisk) return SF_OK;
  std::vector<uint8_t> image;
  try {
    image = ztsf::buildImage(f.items, ztsf::newStamp());
  } catch (const std::bad_alloc&) {
    return fail(SF_ERR_NO_MEMORY, "not enough memory to write \"" + f.path + "\"");
  }
  std::string err;
  if (!ztsf::writeFileAtomically(f.path, image, &err)) return fail(SF_ERR_WRITE, err);
  // Set after a successful write and not before, so a failed flush leaves the changes pending and
  // the next one tries again with everything.
  f.dirty = false;
  f.onDisk = true;
  return SF_OK;
}

}  // namespace

SFHANDLE sfOpenSessionFile(const char* path) { return sfOpenSessionFileEx(path, 0); }

SFHANDLE sfOpenSessionFileEx(const char* path, uint32_t flags) {
  if (!path || !*path) {
    fail(SF_ERR_BAD_ARG, "no session file name");
    return 0;
  }
  // Enters the handle table at the very end, so each failure return below simply frees it.
  auto f = std::make_shared<SessionFile>();
  f->path = path;
  f->readOnly = (flags & SF_OPEN_READONLY) != 0;
  std::vector<uint8_t> bytes;
  std::string err;
  switch (ztsf::readWholeFile(f->path, bytes, &err)) {
    case ztsf::ReadStatus::Missing:
      if (flags & SF_OPEN_EXISTING) {
        fail(SF_ERR_MISSING, "the session file \"" + f->path + "\" does not exist");
        return 0;
      }
      break;  // opens empty; the first flush creates it
    case ztsf::ReadStatus::Failed:
      fail(SF_ERR_READ, err);
      return 0;
    case ztsf::ReadStatus::Ok:
      try {
        if (!ztsf::parseImage(bytes.data(), bytes.size(), f->items, &err)) {
          fail(SF_ERR_DAMAGED, "\"" + f->path + "\": " + err);
          // A damaged file gets no handle, so no later flush through this library call can
          // overwrite it.
          return 0;
        }
      } catch (const std::bad_alloc&) {
        fail(SF_ERR_NO_MEMORY, "not enough memory to read \"" + f->path + "\"");
        return 0;
      }
      f->onDisk = true;
      break;
  }
  return files().add(std::move(f));
}

int sfGetSessionItem(SFHANDLE h, uint32_t item, uint32_t* size, void* buffer) {
  if (!size) return fail(SF_ERR_BAD_ARG, "no size word");
  auto f = lookup(h);
  if (!f) return SF_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> lock(f->mu);
  auto it = f->items.find(item);
  if (it == f->items.end()) return fail(SF_ERR_NOT_FOUND, "item " + std::to_string(item) + " does not exist");
  const auto& bytes = it->second;
  if (buffer) {
    // With *size 3 and a 6-byte item, 3 bytes are copied and *size becomes 6; a larger buffer
    // keeps its bytes behind the item.
    size_t n = std::min<size_t>(*size, bytes.size());
    if (n) std::memcpy(buffer, bytes.data(), n);
  }
  *size = static_cast<uint32_t>(bytes.size());
  return SF_OK;
}

int sfPutSessionItem(SFHANDLE h, uint32_t item, uint32_t size, const void* data) {
  if (size && !data) return fail(SF_ERR_BAD_ARG, "no data for item " + std::to_string(item));
  auto f = lookup(h);
  if (!f) return SF_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> lock(f->mu);
  if (f->readOnly) return fail(SF_ERR_READ_ONLY, "\"" + f->path + "\" was opened read-only");
  try {
    auto* p = static_cast<const uint8_t*>(data);
    auto it = f->items.find(item);
    // Storing an equal value leaves dirty alone, so it causes no rewrite at close. An empty item
    // that does not exist yet is still added.
    if (it != f->items.end() && it->second.size() == size && (size == 0 || std::memcmp(it->second.data(), p, size) == 0))
      return SF_OK;  // the same value: nothing changes
    // The copy is made before the map is touched, so running out of memory leaves the old value
    // and the dirty flag as they were.
    std::vector<uint8_t> fresh(p, p + size);
    f->items[item].swap(fresh);
    f->dirty = true;
  } catch (const std::bad_alloc&) {
    return fail(SF_ERR_NO_MEMORY, "not enough memory for item " + std::to_string(item));
  }
  return SF_OK;
}

int sfDeleteSessionItem(SFHANDLE h, uint32_t item) {
  auto f = lookup(h);
  if (!f) return SF_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> lock(f->mu);
  if (f->readOnly) return fail(SF_ERR_READ_ONLY, "\"" + f->path + "\" was opened read-only");
  if (f->items.erase(item) == 0) return fail(SF_ERR_NOT_FOUND, "item " + std::to_string(item) + " does not exist");
  f->dirty = true;
  return SF_OK;
}

int sfFlushSessionFile(SFHANDLE h) {
  auto f = lookup(h);
  if (!f) return SF_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> lock(f->mu);
  return flushLocked(*f);
}

int sfCloseSessionFile(SFHANDLE h) {
  // Leaves the table before the flush, so the handle is gone whatever the result. A caller that
  // must not lose changes when writing fails should flush first and close after that succeeded.
  auto f = h ? files().remove(h) : nullptr;
  if (!f) return fail(SF_ERR_BAD_HANDLE, "no open session file has handle " + std::to_string(h));
  // Waits for a call on another thread that found the file before it was removed.
  std::lock_guard<std::mutex> lock(f->mu);
  // Differs from a flush: a missing file that was opened and never changed is not created by
  // closing it.
  if (f->readOnly || !f->dirty) return SF_OK;
  return flushLocked(*f);
}

int sfSetSessionFileName(SFHANDLE h, const char* path) {
  if (!path || !*path) return fail(SF_ERR_BAD_ARG, "no session file name");
  auto f = lookup(h);
  if (!f) return SF_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> lock(f->mu);
  if (f->readOnly) return fail(SF_ERR_READ_ONLY, "\"" + f->path + "\" was opened read-only");
  // onDisk still speaks of the old path; setting dirty is what makes flushLocked write to the new
  // one.
  f->path = path;
  f->dirty = true;  // the new file gets everything at the next flush
  return SF_OK;
}

std::string sfGetSessionFileName(SFHANDLE h) {
  auto f = lookup(h);
  if (!f) return {};
  std::lock_guard<std::mutex> lock(f->mu);
  return f->path;
}

// A missing file that opened empty answers 0 here, although a flush would still create it.
int sfIsSessionFileChanged(SFHANDLE h) {
  auto f = lookup(h);
  if (!f) return SF_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> lock(f->mu);
  return f->dirty ? 1 : 0;
}

int sfGetSessionItemCount(SFHANDLE h, uint32_t* count) {
  if (!count) return fail(SF_ERR_BAD_ARG, "no count word");
  auto f = lookup(h);
  if (!f) return SF_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> lock(f->mu);
  *count = static_cast<uint32_t>(f->items.size());
  return SF_OK;
}

int sfEnumSessionItems(SFHANDLE h, uint32_t index, uint32_t* item, uint32_t* size) {
  if (!item) return fail(SF_ERR_BAD_ARG, "no item word");
  auto f = lookup(h);
  if (!f) return SF_ERR_BAD_HANDLE;
  std::lock_guard<std::mutex> lock(f->mu);
  if (index >= f->items.size()) return fail(SF_ERR_NOT_FOUND, "no item at index " + std::to_string(index));
  // Walks the map from its start, so the cost grows with index. The lock covers one call, so items
  // added or removed between calls shift the indexes; sfListSessionItems takes all numbers under
  // one lock.
  auto it = std::next(f->items.begin(), static_cast<std::ptrdiff_t>(index));
  *item = it->first;
  if (size) *size = static_cast<uint32_t>(it->second.size());
  return SF_OK;
}

std::vector<uint32_t> sfListSessionItems(SFHANDLE h) {
  std::vector<uint32_t> out;
  auto f = lookup(h);
  // A bad handle gives the same empty list as a file without items; sfLastStatus tells them apart.
  if (!f) return out;
  std::lock_guard<std::mutex> lock(f->mu);
  out.reserve(f->items.size());
  for (auto& [item, bytes] : f->items) out.push_back(item);
  return out;
}

int sfLastStatus() { return t_status; }
// The pointer belongs to the calling thread's string and may become invalid at that thread's next
// failed call.
const char* sfLastError() { return t_error.c_str(); }
