/*
 * Tells a watcher about running file transfers through a named block of shared memory. SharedBlock
 * lays out the fields and guards each with a busy byte; CommObjMailbox keeps one record per
 * session and, on each poll, answers requests and publishes events and progress into those fields.
 * ContextMailboxSessions supplies the session facts from the live contexts. Fields must be defined
 * before the block is opened, and a zero in the event or progress field means that it is free for
 * the next value.
 */
#include "session/mailbox.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/bytes.h"
#include "platform/system.h"
#include "session/context.h"

namespace session {

SharedBlock::SharedBlock() = default;
SharedBlock::~SharedBlock() = default;

// Returns the new field's number, or -1 when the table is full or the block is open: offsets are
// summed from the sizes, so the layout must not change once memory is in use. The extra byte is
// the busy mark in front of the data.
int SharedBlock::defineField(size_t dataSize) {
  if (count_ >= kMaxFields || mem_) return -1;
  sizes_[count_] = dataSize + 1;
  return count_++;
}

// A 4-byte field takes 5 bytes, so after three of them field 3 has its busy mark at offset 15 and
// its data from 16.
size_t SharedBlock::offsetOf(int field) const {
  size_t off = 0;
  for (int i = 0; i < field; ++i) off += sizes_[i];
  return off;
}

size_t SharedBlock::totalSize() const { return offsetOf(count_) + 1; }

uint8_t* SharedBlock::data() const { return mem_ ? mem_->data() : nullptr; }

// The name is cut to 99 characters, and the cut form is kept because the mailbox's destructor
// unlinks by it. created_ records whether this call made the memory or joined an existing block.
bool SharedBlock::open(const std::string& name) {
  if (count_ == 0 || mem_) return false;
  name_ = name.substr(0, 99);
  mem_ = plat::SharedMemory::createOrOpen(name_, totalSize(), &created_);
  return mem_ != nullptr;
}

// A source shorter than the field is accepted and leaves the field's remaining bytes as they were.
bool SharedBlock::write(int field, const void* source, size_t length) {
  if (!mem_ || field < 0 || field >= count_ || sizes_[field] - 1 < length) return false;
  uint8_t* f = mem_->data() + offsetOf(field);
  std::atomic_ref<uint8_t> busy(f[0]);
  busy.store(1, std::memory_order_relaxed);
  // The busy mark is seen before any byte of the new data.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::memcpy(f + 1, source, length);
  // The release order makes the new data visible to a reader that sees the mark cleared.
  busy.store(0, std::memory_order_release);
  return true;
}

// The time limit is checked after an attempt, so a timeout of 0 still gives one try. On false the
// destination may hold part of a copy and must not be used.
bool SharedBlock::read(int field, void* destination, size_t length) {
  if (!mem_ || field < 0 || field >= count_ || sizes_[field] - 1 < length) return false;
  uint8_t* f = mem_->data() + offsetOf(field);
  std::atomic_ref<uint8_t> busy(f[0]);
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (busy.load(std::memory_order_acquire) == 0) {
      std::memcpy(destination, f + 1, length);
      std::atomic_thread_fence(std::memory_order_acquire);
      // A writer that began during the copy makes the copy count as not taken.
      if (busy.load(std::memory_order_relaxed) == 0) return true;
    }
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs_)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool SharedBlock::writeU32(int field, uint32_t value) {
  uint8_t b[4];
  plat::putU32(b, value);
  return write(field, b, 4);
}

bool SharedBlock::readU32(int field, uint32_t* value) {
  uint8_t b[4];
  if (!read(field, b, 4)) return false;
  *value = plat::getU32(b);
  return true;
}

// ---------------------------------------------------------------------------------------------

CommObjMailbox::~CommObjMailbox() {
  // Only the side that made the block removes its name; one that joined it leaves it in place.
  if (block_.isOpen() && block_.created()) plat::SharedMemory::unlink(block_.name());
}

// The order of these definitions fixes the field numbers that the k constants stand for, so both
// must change together. The fields are reset even if the block already existed.
bool CommObjMailbox::create(const std::string& name) {
  for (int i = 0; i < 8; ++i) block_.defineField(4);
  block_.defineField(kNameSize);
  block_.defineField(4);
  block_.defineField(4);
  if (!block_.open(name)) return false;
  // The poll runs on the user-interface thread: a field the watcher holds busy ends the pass at
  // once instead of stalling the program.
  block_.setTimeout(0);
  for (int f = 0; f <= kEndedSession; ++f) {
    if (f == kEventName) {
      uint8_t empty[1] = {0};
      block_.write(f, empty, 1);
    } else {
      block_.writeU32(f, 0);
    }
  }
  return true;
}

// A session has at most one record, so a second transfer is ignored until progressWalk has erased
// the first one's record. The first record in an empty list gets the mark, which progressWalk
// needs to find a place to start.
void CommObjMailbox::queueTransferEvent(uint32_t type, uint32_t session) {
  if (type != kSendPercent && type != kReceivePercent) return;
  for (auto& r : records_)
    if (r.session == session) return;
  Record rec;
  rec.type = type;
  rec.session = session;
  rec.mark = records_.empty();
  records_.push_back(rec);
}

// The mark is cleared before it is set, so a sole record, being its own successor, keeps it.
void CommObjMailbox::passMark(Iter from) {
  from->mark = false;
  Iter next = std::next(from);
  if (next == records_.end()) next = records_.begin();
  next->mark = true;
}

// The progress walk; false when a read failed (the pass ends).
bool CommObjMailbox::progressWalk() {
  // The mark shows whose turn it is. Since it moves to the following record, the same pass goes on
  // to that one. With A and B running and the progress field at 0, A writes 40 and passes the
  // mark; B finds 40 still there and keeps the mark, so B goes first in the next pass.
  for (Iter it = records_.begin(); it != records_.end(); ++it) {
    if (!it->mark) continue;
    if (!sessions_.isOpen(it->session) || it->done) {
      uint32_t untaken = 0;
      if (!block_.readU32(kEvent, &untaken)) return false;
      // An event the watcher has not taken yet is not overwritten: the end waits for the next pass.
      if (untaken != 0) return true;
      block_.writeU32(kEventSession, it->session);
      block_.writeU32(kEvent, kRecordEnded);
      // The successor is fetched before the erase makes the iterator invalid; it inherits the
      // mark, or the first record does when the last one was erased.
      Iter next = std::next(it);
      records_.erase(it);
      if (!records_.empty()) (next == records_.end() ? records_.begin() : next)->mark = true;
      return true;
    }
    passMark(it);
    if (!it->published) continue;
    if (!sessions_.transferRunning(it->session)) {
      // The end is told in two steps: the transfer's end now, and the record's end in a later
      // pass, when the done flag leads to the branch above.
      it->done = true;
      it->published = false;
      block_.writeU32(kEndedSession, it->session);
      block_.writeU32(kEnded, kTransferEnded);
      return true;
    }
    uint32_t progress = 0;
    if (!block_.readU32(kProgress, &progress)) return false;
    if (progress == 0) {
      uint32_t value = it->kilobytes ? sessions_.kilobytesDone(it->session) : sessions_.percentDone(it->session);
      block_.writeU32(kProgressSession, it->session);
      block_.writeU32(kProgress, value);
    } else {
      for (auto& r : records_) r.mark = false;
      it->mark = true;
    }
  }
  return true;
}

// Announces at most one new transfer per pass, because there is a single event field. If that is
// still occupied or can't be read, the record keeps its type and is tried again in the next pass.
void CommObjMailbox::eventWalk() {
  for (auto& r : records_) {
    if (r.type != kSendPercent && r.type != kReceivePercent) continue;
    uint32_t untaken = 0;
    if (!block_.readU32(kEvent, &untaken) || untaken != 0) return;
    uint32_t event = r.type;
    if (!sessions_.knowsPercent(r.session)) {
      event = r.type == kSendPercent ? kSendKilobytes : kReceiveKilobytes;
      // progressWalk reads this flag to report kilobytes instead of a percentage from here on.
      r.kilobytes = true;
    }
    uint8_t name[kNameSize] = {};
    std::string n = sessions_.sessionName(r.session);
    // A long name is cut so that the last byte stays zero and ends the text.
    std::memcpy(name, n.data(), std::min(n.size(), kNameSize - 1));
    // The event's session and name are in place before the watcher can see the event.
    block_.writeU32(kEventSession, r.session);
    block_.write(kEventName, name, kNameSize);
    block_.writeU32(kEvent, event);
    // A type of 0 keeps the record from being announced again, while published lets progressWalk
    // report on it.
    r.type = 0;
    r.published = true;
    return;
  }
}

void CommObjMailbox::poll() {
  if (!block_.isOpen()) return;
  uint32_t v = 0;
  if (!block_.readU32(kQuiet1, &v)) return;
  // A nonzero value here, or in kQuiet2 below, is reset and costs the rest of this pass.
  if (v != 0) {
    block_.writeU32(kQuiet1, 0);
    return;
  }
  uint32_t front = 0, frontSession = 0;
  if (!block_.readU32(kFront, &front) || !block_.readU32(kFrontSession, &frontSession)) return;
  if (front != 0 && frontSession != 0) {
    bool known = false;
    for (auto& r : records_) known |= r.session == frontSession;
    if (!known) return;  // the request stays until the session has a record
    sessions_.bringDisplayToFront(frontSession);
    block_.writeU32(kFront, 0);
    block_.writeU32(kFrontSession, 0);
    return;
  }
  if (!block_.readU32(kQuiet2, &v)) return;
  if (v != 0) {
    block_.writeU32(kQuiet2, 0);
    return;
  }
  if (!progressWalk()) return;
  eventWalk();
}

// ---------------------------------------------------------------------------------------------

namespace {
std::unique_ptr<CommObjMailbox> g_mailbox;
}

// An earlier mailbox is destroyed by the assignment, before create() opens the block, so its name
// is already released if it owned it. After a failed create the object stays, but poll() does
// nothing with a closed block.
bool cobjCreateMailbox(MailboxSessions& sessions) {
  g_mailbox = std::make_unique<CommObjMailbox>(sessions);
  return g_mailbox->create();
}

void cobjFreeMailbox() { g_mailbox.reset(); }

void cobjQueueTransferEvent(uint32_t type, uint32_t session) {
  if (g_mailbox) g_mailbox->queueTransferEvent(type, session);
}

void cobjPollTimerProc(bool mainWindowExists) {
  if (g_mailbox && mainWindowExists) g_mailbox->poll();
}

CommObjMailbox* cobjMailbox() { return g_mailbox.get(); }

}  // namespace session

// ---------------------------------------------------------------------------------------------

namespace session {

bool ContextMailboxSessions::isOpen(uint32_t s) { return sessIsOpenSession(s) != 0; }

bool ContextMailboxSessions::transferRunning(uint32_t s) {
  SessionContext* c = sessFromHandle(s);
  return c && c->transfer && c->transfer->state == 1;
}

// False makes eventWalk announce the transfer in kilobytes instead.
bool ContextMailboxSessions::knowsPercent(uint32_t s) {
  SessionContext* c = sessFromHandle(s);
  uint32_t p = 0;
  return c && c->transfer && c->transfer->getPercent(&p);
}

uint32_t ContextMailboxSessions::percentDone(uint32_t s) {
  SessionContext* c = sessFromHandle(s);
  uint32_t p = 0;
  if (c && c->transfer) c->transfer->getPercent(&p);
  return p;
}

// Whole kilobytes, rounded down (5000 bytes give 4) and capped at the largest value that the
// 32-bit field holds.
uint32_t ContextMailboxSessions::kilobytesDone(uint32_t s) {
  SessionContext* c = sessFromHandle(s);
  if (!c || !c->transfer) return 0;
  uint64_t kb = c->transfer->bytesDone / 1024;
  return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(kb);
}

std::string ContextMailboxSessions::sessionName(uint32_t s) {
  SessionContext* c = sessFromHandle(s);
  return c && c->record ? c->record->sessionName : std::string();
}

// Does nothing without a transfer display or a front callback; poll() clears the request in either
// case.
void ContextMailboxSessions::bringDisplayToFront(uint32_t s) {
  SessionContext* c = sessFromHandle(s);
  if (c && c->transfer && c->transfer->displayWindow && front) front(s);
}

}  // namespace session
