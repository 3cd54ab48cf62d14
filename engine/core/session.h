// One session's engine state (the engine context): terminal, backscroll, capture, print
// echo, watches, and the dispatcher of request blocks. The platform side (port, link,
// notifications, timers, shared blocks) is reached through EngineLink, so the whole
// request level can be driven in-process.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backscroll.h"
#include "capture.h"
#include "engine/bytes.h"
#include "printecho.h"
#include "terminal.h"
#include "watches.h"

namespace engine {

class EngineLink {
 public:
  virtual ~EngineLink() = default;
  virtual void putByte(uint8_t b) = 0;
  virtual void flushPort() = 0;
  virtual void textCommand(const char* command) = 0;
  virtual void terminalChanged(uint32_t emulationId, int cols, int rows) {
    (void)emulationId, (void)cols, (void)rows;
  }
  virtual void notify(uint32_t code, uint16_t value) = 0;
  virtual void notifyValue(uint32_t code, int32_t result, int32_t requestId) = 0;
  virtual void notifyBlock(uint32_t code, const std::vector<uint8_t>& block) = 0;
  virtual void notifyData(uint32_t code, int32_t value, const std::vector<uint8_t>& data) = 0;
  virtual void setLinkStatus(uint32_t bit, bool on) = 0;
  virtual void setLineEndMode(bool addLineFeed) = 0;
  virtual uint32_t startTimer(uint32_t ms, WatchEnv::TimerFn fn, uintptr_t data) = 0;
  virtual void stopTimer(uint32_t id) = 0;
  virtual uint32_t addHook(WatchEnv::HookFn fn, uintptr_t data) = 0;
  virtual uint32_t addRunHook(WatchEnv::RunFn, uintptr_t) { return 0; }  // 0: none (byte hooks serve)
  virtual void removeHook(uint32_t id) = 0;
  virtual void setEvent(plat::HANDLE event) = 0;
  // A copy of engine data for the client to read after the request: answers its handle.
  // The copy stays as it is until the same slot is published again.
  enum Slot { SLOT_CHARS, SLOT_ATTRS, SLOT_BACKSCROLL };
  virtual uint32_t publish(Slot slot, const void* data, size_t size) = 0;
  // The port's line settings (speed, data bits, parity letter); false when it has none.
  virtual bool lineSettings(int32_t* speed, int* dataBits, char* parity) {
    (void)speed, (void)dataBits, (void)parity;
    return false;
  }
  // The automation command "Pause": text to the host queued after now waits ms
  // milliseconds; 1 when the pause is queued.
  virtual int pauseSending(uint32_t ms) {
    (void)ms;
    return 0;
  }
  // The utility library's opaque operations behind requests 2, 3 and 4 (87, 175, 109),
  // which the main program does not send: 1 (not served) unless a link serves them.
  virtual int libraryOp(uint32_t op, ByteView block) {
    (void)op;
    (void)block;
    return 1;
  }
};

enum : uint32_t {
  ENG_REQ_BACKSCROLL = 0, ENG_REQ_TERMINAL = 1, ENG_REQ_NOP = 9, ENG_REQ_PORTLIB_10 = 10,
  ENG_REQ_WATCH_CANCEL = 12, ENG_REQ_CAPTURE = 13, ENG_REQ_TIMED_REQUEST = 14, ENG_REQ_WATCH = 16,
  ENG_REQ_FEED_TERMINAL = 17, ENG_REQ_PORT_OP = 18, ENG_REQ_WATCH_LIST = 19, ENG_REQ_PRINT_ECHO = 20,
  ENG_REQ_SET_VALUE = 21,
};

class EngineSession : public TerminalHost, public WatchEnv {
 public:
  EngineSession(EngineLink* link, PrintSinkFactory printer);
  ~EngineSession() override;
  static std::unique_ptr<EngineSession> create(EngineLink* link, PrintSinkFactory printer);

  // Request block -> 16-bit result.
  int dispatch(ByteView block);
  int terminalRequest(ByteView block);
  int backscrollRequest(ByteView block);
  void receive(uint8_t byte) { terminal.receive(byte); }
  size_t receiveStep(const uint8_t* data, size_t n) { return terminal.receiveStep(data, n); }
  void engineReset();
  void onConnect();
  void endControllerJob() { controller.endJob(); }
  std::string screenText();  // every row and "\r\n"

  EngineLink* link;
  Terminal terminal;
  std::unique_ptr<BackscrollRing> backscroll;
  CaptureFile capture;
  PrintEcho echo;        // request 20
  PrintEcho controller;  // the emulations' print functions
  WatchManager watches;
  int32_t clientValue = -1;
  // The transfer manager's part: requests 5 to 8 and 15, and the abort of the engine reset.
  std::function<int(ByteView)> transferRequest;
  std::function<void()> transferAbort;
  // The script recorder's side of request 18 (sub-codes 1 start, 2 stop, 3, 6 response box,
  // 8 logon field, 9 end; the block as sent): filled in by the script recorder. Without it
  // the sub-codes do nothing.
  std::function<void(uint32_t subCode, ByteView block)> recorderCommand;
  // Notification 30005: a log line (i16 value, the text and its NUL); 1 when sent.
  int notifyLogLine(int16_t value, const std::string& text);

  // TerminalHost
  void putByte(uint8_t b) override { link->putByte(b); }
  void flushPort() override { link->flushPort(); }
  void textCommand(const char* c) override { link->textCommand(c); }
  void terminalChanged(uint32_t emulationId, int cols, int rows) override { link->terminalChanged(emulationId, cols, rows); }
  void notify(uint32_t code, uint32_t value) override { link->notify(code, uint16_t(value)); }
  void notifyValue(uint32_t code, int32_t result, int32_t id) override { link->notifyValue(code, result, id); }
  void setLinkStatus(uint32_t bit, bool on) override { link->setLinkStatus(bit, on); }
  void setLineEndMode(bool lf) override { link->setLineEndMode(lf); }
  bool captureWants(uint32_t cls) const override { return capture.wants(cls); }
  void captureChar(uint32_t cls, uint8_t c) override { capture.writeChar(cls, c); }
  void captureLine(uint32_t cls, const char* t, size_t n) override { capture.writeLine(cls, t, n); }
  bool echoWantsChars() const override { return echo.wantsChars(); }
  void echoChar(uint8_t c) override { echo.putChar(c); }
  void echoLine(const char* t, size_t n) override { echo.putLine(t, n); }
  void echoScrolledLine(const char* t, size_t n) override { echo.putScrolledLine(t, n); }
  void controllerLine(const char* t, size_t n) override;
  void controllerPassThrough(const uint8_t* d, size_t n) override { controller.passThrough(d, n); }
  void controllerEnd() override { controller.endJob(); }
  void backscrollLine(const char* t, size_t n) override {
    if (backscroll) backscroll->appendText(t, n, terminal.emulationId == EMU_TV925 || terminal.emulationId == EMU_TV950);
  }
  void emptyRowsHandedOn(size_t count) override {
    // Capture and print echo take them line by line; the backscroll in one go.
    if (capture.wants(CAP_SCROLLED) || echo.active()) {
      TerminalHost::emptyRowsHandedOn(count);
    } else if (backscroll) {
      backscroll->appendEmptyLines(count);
    }
  }
  int32_t backscrollCount() const override { return backscroll ? backscroll->lineCount() : 0; }
  const uint16_t* captureModeWord() const override { return capture.modeWord(); }
  bool lineSettings(int32_t* speed, int* dataBits, char* parity) override {
    return link->lineSettings(speed, dataBits, parity);
  }
  const uint32_t* echoFlagsWord() const override { return &echo.flags; }

  // WatchEnv
  uint32_t startTimer(uint32_t ms, TimerFn fn, uintptr_t d) override { return link->startTimer(ms, fn, d); }
  void stopTimer(uint32_t id) override { link->stopTimer(id); }
  uint32_t addHook(HookFn fn, uintptr_t d) override { return link->addHook(fn, d); }
  uint32_t addRunHook(RunFn fn, uintptr_t d) override { return link->addRunHook(fn, d); }
  void removeHook(uint32_t id) override { link->removeHook(id); }
  void notifyBlock(uint32_t code, const std::vector<uint8_t>& b) override { link->notifyBlock(code, b); }
  void notifyData(uint32_t code, int32_t v, const std::vector<uint8_t>& d) override { link->notifyData(code, v, d); }
  void setEvent(plat::HANDLE e) override { link->setEvent(e); }
};

}  // namespace engine
