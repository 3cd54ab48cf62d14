// The transfer manager of one engine: turns the session's transfer requests (5, 6, 7, 8, 15)
// into one transfer request record, asks the port layer for transfer mode, and when the port
// layer calls the run step picks the protocol driver, runs it and reports the result. It also
// owns what every protocol needs of the engine: the cancel, skip and abort words, the option
// accessors, the status block setters with their 1187 posts, the yield step, and the port's
// byte services (reads wait in the engine thread's queue with a time-out, never spinning).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "platform/types.h"
#include "xfer_common.h"
#include "xfer_status.h"

extern "C" struct PortObject;

namespace xfer {

class LzwCoder;

// What the manager needs of the engine's link to its client.
struct XferCallbacks {
  std::function<void(uint32_t code, int32_t result, int32_t id)> notifyValue;
  std::function<void(uint32_t code, const std::vector<uint8_t>& block)> notifyBlock;
  std::function<void(plat::HANDLE event)> setEvent;
};
// Callbacks over any link object that has notifyValue, notifyBlock and setEvent.
template <class L>
XferCallbacks xferCallbacksFrom(L* link) {
  XferCallbacks c;
  c.notifyValue = [link](uint32_t code, int32_t r, int32_t id) { link->notifyValue(code, r, id); };
  c.notifyBlock = [link](uint32_t code, const std::vector<uint8_t>& b) { link->notifyBlock(code, b); };
  c.setEvent = [link](plat::HANDLE e) { link->setEvent(e); };
  return c;
}

// State words of the record.
enum : uint16_t {
  XFER_REQ_BATCH = 1,
  XFER_REQ_SEND = 2,
  XFER_REQ_RECEIVE = 4,
  XFER_REQ_RESERVE = 8,
  XFER_REQ_CANCEL1 = 512,
  XFER_REQ_CANCEL2 = 1024,
  XFER_REQ_ABORT = 2048,
};

struct BatchItem {
  uint32_t value = 0;
  std::string path;
};

// The transfer request record.
struct XferRequest {
  plat::HWND statusWindow = 0;
  uint16_t state = 0;
  uint32_t doneFlags = 0;
  plat::HANDLE event = 0;
  uint32_t cookie = 0;
  uint32_t protoWord = 0;
  uint32_t params[3] = {0, 0, 0};
  plat::HGLOBAL status = 0;
  bool hasBatch = false;
  std::deque<BatchItem> batch;  // send
  std::string folder;           // receive: the target folder, with its trailing separator
  std::string name;             // receive: the target file name (may be empty)
  uint32_t totalBytes = 0;      // send
  uint16_t fileCount = 0;       // send
  uint32_t recvOptions = 0;
  ~XferRequest();
};

// Results of the byte reader besides a byte.
enum : int { XR_TIMEOUT = -2, XR_INTERRUPT = -3, XR_LOST = -4 };

class TransferManager {
 public:
  TransferManager();
  ~TransferManager();
  TransferManager(const TransferManager&) = delete;
  TransferManager& operator=(const TransferManager&) = delete;

  void setCallbacks(XferCallbacks callbacks) { cb_ = std::move(callbacks); }
  void setPort(PortObject* port) { port_ = port; }
  PortObject* port() const { return port_; }

  // ---- Requests (engine thread) ----
  int request(engine::ByteView block);  // codes 5, 6, 7, 8, 15 -> 16-bit result
  int startReceive(engine::ByteView block);
  int addSendFile(engine::ByteView block);
  int startSend(engine::ByteView block);
  int cancel(uint32_t action);
  void abortOnReset();
  // The run step the port layer calls in transfer mode: the transfer status code.
  int run();
  bool hasRequest() const { return current_ != nullptr || attached(); }
  bool isRunning() const { return running_ != nullptr; }

  // ---- What the protocols use ----
  XferRequest* req() const { return attached() ? running_ : nullptr; }
  int pollCancel();
  bool isAborted() const;
  uint32_t getOptions() const;
  bool keepPartial() const { return (getOptions() & XFER_OPT_KEEP_PARTIAL) != 0; }
  uint32_t protoParams() const;
  const uint32_t* zezuvParams() const;
  int getCompression() const;
  int getErrorCheck() const;
  uint32_t recvOptions() const;
  bool setPortMode(bool wait, int* previous);
  bool restorePortMode(int previous);
  bool nextSendFile(std::string& path);

  // Status setters: store, set the change bit, post 1187, yield.
  void statusSet(StatusField field, uint32_t value);
  void statusSetCheck(uint32_t v) { statusSet(SF_CHECK, v); }
  void statusSetFileSize(uint32_t size);
  void statusSetFile(uint32_t number, const char* path, const char* name);
  void statusSetCounters(int64_t elapsed, int64_t remaining, int64_t throughput, int64_t fileDone, int64_t totalDone);
  void statusSetDirection(int direction);
  void statusSetMessage(const char* text);
  void statusFinish();
  void yield();

  // Byte services over the port. Waits are in tenths of a second.
  int getByteNow();
  int readByte(uint32_t tenths);  // a byte, XR_TIMEOUT, XR_INTERRUPT (cancel/skip/abort), XR_LOST
  bool inputWaiting();
  // The bytes read ahead and not yet taken, and taking some of them: a protocol's fast path
  // over plain data (getByteNow refills when they run out).
  const uint8_t* inputAhead(size_t* n) const {
    *n = inLen_ - inPos_;
    return in_ + inPos_;
  }
  void inputTake(size_t n) { inPos_ += n; }
  void purgeInput();
  void put(uint8_t b);
  void putBytes(const uint8_t* data, size_t n);
  bool flushOut();  // false when the line took nothing
  void waitDrained(uint32_t tenths);
  void pause(uint32_t ms);  // waits, serving the engine's messages
  uint32_t lineSpeed();
  bool lineLost() const { return lineLost_; }

  // Notifications to the client.
  void notifyValue(uint32_t code, int32_t result, int32_t id);
  void notifyBlock(uint32_t code, const std::vector<uint8_t>& block);

  // The LZW work area of this engine.
  LzwCoder& lzw();

  // Bytes to read before the port's (fuzzing and tests); without a port the line then ends.
  void feedInput(const uint8_t* data, size_t n);

  // Test hook: called once per run step before the protocol starts.
  std::function<void()> onRunStart;

 private:
  bool attached() const { return running_ != nullptr && attached_; }
  XferRequest* target() const { return attached() ? running_ : current_.get(); }
  void postStatus(XferRequest* r, uint32_t first);
  int runProtocol(XferRequest* r);
  void endNotify(XferRequest* r, int result);
  bool refill();

  XferCallbacks cb_;
  PortObject* port_ = nullptr;
  std::unique_ptr<XferRequest> current_;  // installed and not yet running
  XferRequest* running_ = nullptr;        // the record the run step holds
  bool attached_ = false;                 // false once the protocol finished its status block
  bool quit_ = false;
  bool lineLost_ = false;
  uint32_t lossesAtStart_ = 0;  // the port's line-lost count when the run began
  std::vector<uint8_t> out_;
  uint8_t in_[4096];
  size_t inPos_ = 0, inLen_ = 0;
  std::vector<uint8_t> fed_;
  size_t fedPos_ = 0;
  std::unique_ptr<LzwCoder> lzw_;
};

// Protocol drivers (each returns a transfer status code).
int xmdmSend(TransferManager& m, int variant, uint32_t files, uint32_t totalBytes);
int xmdmReceive(TransferManager& m, int variant, bool nameGiven);
int zmdmSend(TransferManager& m, bool start, uint32_t files, uint32_t totalBytes);
int zmdmReceive(TransferManager& m);

}  // namespace xfer
