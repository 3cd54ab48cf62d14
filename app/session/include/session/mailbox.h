// The "CommObj" mailbox: a named shared-memory block through which an outside watcher process
// follows the file transfers of the open sessions (which session started sending or receiving,
// how far it is, when it ended) and asks for a session's transfer display to come to the front.
// The main program queues an event when a session starts a transfer and polls every 2500 ms on
// the user-interface thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace plat {
class SharedMemory;
}

namespace session {

// A named block of fields, each one busy byte followed by its data; the busy byte is 1 while a
// writer copies the field.
class SharedBlock {
 public:
  static constexpr int kMaxFields = 30;
  SharedBlock();
  ~SharedBlock();
  // Defines the next field (before open); its index, or -1 when the block has all its fields.
  int defineField(size_t dataSize);
  // Creates the named mapping, or opens it when the watcher made it first.
  bool open(const std::string& name);
  bool isOpen() const { return mem_ != nullptr; }
  size_t totalSize() const;  // the mapping's size: the fields and one byte more
  // False when LENGTH does not fit the field.
  bool write(int field, const void* source, size_t length);
  // False when LENGTH does not fit, or the field stays busy past the time-out.
  bool read(int field, void* destination, size_t length);
  bool writeU32(int field, uint32_t value);
  bool readU32(int field, uint32_t* value);
  void setTimeout(uint32_t ms) { timeoutMs_ = ms; }
  uint32_t timeout() const { return timeoutMs_; }
  uint8_t* data() const;
  bool created() const { return created_; }
  const std::string& name() const { return name_; }

 private:
  size_t offsetOf(int field) const;
  size_t sizes_[kMaxFields] = {};  // data size plus the busy byte
  int count_ = 0;
  uint32_t timeoutMs_ = 1230;
  std::string name_;
  std::unique_ptr<plat::SharedMemory> mem_;
  bool created_ = false;
};

// What the mailbox needs to know of the sessions; the session layer answers.
class MailboxSessions {
 public:
  virtual ~MailboxSessions() = default;
  virtual bool isOpen(uint32_t session) = 0;
  virtual bool transferRunning(uint32_t session) = 0;
  // Whether the running transfer knows its total (progress in percent), or only kilobytes.
  virtual bool knowsPercent(uint32_t session) = 0;
  virtual uint32_t percentDone(uint32_t session) = 0;
  virtual uint32_t kilobytesDone(uint32_t session) = 0;
  virtual std::string sessionName(uint32_t session) = 0;
  // Brings the session's transfer display to the front, when it has one.
  virtual void bringDisplayToFront(uint32_t session) = 0;
};

class CommObjMailbox {
 public:
  enum Field {
    kQuiet1 = 0, kEvent = 1, kQuiet2 = 2, kProgress = 3, kFront = 4, kEventSession = 5,
    kProgressSession = 6, kFrontSession = 7, kEventName = 8, kEnded = 9, kEndedSession = 10
  };
  enum Event : uint32_t {
    kSendPercent = 1, kReceivePercent = 3, kRecordEnded = 4, kSendKilobytes = 5, kReceiveKilobytes = 6,
    kTransferEnded = 7
  };
  static constexpr size_t kNameSize = 256;

  explicit CommObjMailbox(MailboxSessions& sessions) : sessions_(sessions) {}
  // A block this program made goes with it; one a watcher made stays the watcher's.
  ~CommObjMailbox();
  // Makes or opens the named block and clears it; false leaves a mailbox that only queues.
  bool create(const std::string& name = "CommObj");
  bool isOpen() const { return block_.isOpen(); }
  // A send (1) or receive (3) request went to the engine. Other types, and a session that has a
  // record already, change nothing.
  void queueTransferEvent(uint32_t type, uint32_t session);
  // One pass of the poll.
  void poll();
  size_t queued() const { return records_.size(); }
  SharedBlock& block() { return block_; }

 private:
  struct Record {
    uint32_t type = 0;  // 1 or 3 until published, then 0
    bool published = false;
    bool done = false;
    bool kilobytes = false;
    bool mark = false;
    uint32_t session = 0;
  };
  using Iter = std::list<Record>::iterator;
  void passMark(Iter from);
  bool progressWalk();
  void eventWalk();

  MailboxSessions& sessions_;
  SharedBlock block_;
  std::list<Record> records_;
};

// The program's mailbox, made at start-up and freed at exit.
bool cobjCreateMailbox(MailboxSessions& sessions);
void cobjFreeMailbox();
void cobjQueueTransferEvent(uint32_t type, uint32_t session);
// The 2500 ms callback: polls while MAIN_WINDOW_EXISTS.
void cobjPollTimerProc(bool mainWindowExists);
CommObjMailbox* cobjMailbox();

}  // namespace session

namespace session {
// The mailbox's view of the open sessions, over their contexts (the session handle names a
// session in the block). FRONT brings a session's transfer display forward (the transfer front end).
class ContextMailboxSessions : public MailboxSessions {
 public:
  bool isOpen(uint32_t session) override;
  bool transferRunning(uint32_t session) override;
  bool knowsPercent(uint32_t session) override;
  uint32_t percentDone(uint32_t session) override;
  uint32_t kilobytesDone(uint32_t session) override;
  std::string sessionName(uint32_t session) override;
  void bringDisplayToFront(uint32_t session) override;
  std::function<void(uint32_t session)> front;
};
}  // namespace session
