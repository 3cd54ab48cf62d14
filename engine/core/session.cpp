/*
 * Carries out the requests a client sends to the engine as memory blocks. The server locks a block
 * and hands it to dispatch, which picks the work by the 32-bit code at byte 0; the terminal and
 * backscroll requests then pick again by a sub-code at byte 4. Results are written back into the
 * same block, while the return value tells how the request went. Screen and backscroll data are
 * too large for the block, so the link publishes copies and the block carries their handles. The
 * recorder and transfer handlers are set from outside after construction, so each is tested before
 * it is called.
 */
#include "session.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {
// The server gives the same value when it has no session or cannot lock the block; an unknown code
// or sub-code gives 1 instead.
constexpr int kMissing = 65535;
}

EngineSession::EngineSession(EngineLink* l, PrintSinkFactory printer)
    : link(l), terminal(this), echo(printer), controller(printer), watches(this) {
  // The ring can come back null and a constructor cannot return that, so create() tests it and
  // gives up the whole session.
  backscroll = BackscrollRing::create(8192);
  terminal.tabInterval = 5;
  terminal.rows = 24;
  controller.flags |= PrintEcho::ON;
  // The result is cut to 16 bits for the notification: -1 goes out as 65535.
  auto report = [this](int r) { link->notify(ENG_NOTIFY_PRINT_ERROR, uint16_t(int16_t(r))); };
  echo.onError = report;
  controller.onError = report;
  terminal.bindHostWords();
}

EngineSession::~EngineSession() {
  // Both handlers hold this session's pointer, so they are dropped before the members start to be
  // destroyed.
  echo.onError = nullptr;
  controller.onError = nullptr;
}

std::unique_ptr<EngineSession> EngineSession::create(EngineLink* l, PrintSinkFactory printer) {
  auto s = std::make_unique<EngineSession>(l, std::move(printer));
  if (!s->backscroll) return nullptr;
  return s;
}

void EngineSession::controllerLine(const char* t, size_t n) {
  std::string line(t, n);
  line += "\r\n";
  controller.writeText(line.data(), line.size());
}

std::string EngineSession::screenText() {
  std::string out;
  if (!terminal.hasArrays()) return out;
  // Blank rows down to lastRow still give a line end, and the second test stops the loop if
  // lastRow lies beyond the row count.
  for (int r = 0; r <= terminal.lastRow && r < terminal.rows; ++r) {
    out.append(reinterpret_cast<const char*>(terminal.rowText(r)), terminal.rowLength(r));
    out += "\r\n";
  }
  return out;
}

// Ends the waits, the echo's print job and a running transfer; the controller's job is left open,
// and endControllerJob() ends that one.
void EngineSession::engineReset() {
  watches.engineReset();
  echo.endJob();
  if (transferAbort) transferAbort();
}

int EngineSession::notifyLogLine(int16_t value, const std::string& text) {
  if (text.empty()) return 0;
  // Two bytes for the value and one for a closing zero: "abc" makes a 6-byte block with the text
  // at bytes 2 to 4.
  std::vector<uint8_t> b(text.size() + 3, 0);
  ByteView v(b.data(), b.size());
  v.put16(0, uint16_t(value));
  v.copyIn(2, text.data(), text.size());
  link->notifyBlock(ENG_NOTIFY_XFER_LOG, b);
  return 1;
}

void EngineSession::onConnect() { terminal.resetOnConnect(); }

int EngineSession::dispatch(ByteView b) {
  if (!b.has(0, 4)) return 1;
  switch (b.u32(0)) {
    case ENG_REQ_BACKSCROLL: return backscrollRequest(b);
    case ENG_REQ_TERMINAL: return terminalRequest(b);
    case 2: return link->libraryOp(87, b);
    case 3: return link->libraryOp(175, b);
    case 4: return link->libraryOp(109, b);
    case ENG_REQ_NOP: return 0;
    case ENG_REQ_PORTLIB_10: {
      int32_t ms = b.i32(4);
      // Only a positive time is passed on, since a negative one would turn into a huge unsigned
      // pause.
      if (ms > 0) link->pauseSending(uint32_t(ms));
      return 1;
    }
    case ENG_REQ_WATCH_CANCEL: return watches.cancel(b.u32(4));
    case ENG_REQ_CAPTURE: {
      // The file name ends at its NUL or at the end of the block.
      size_t len = b.textLength(6, 260);
      // The min keeps the start pointer within a block shorter than 6 bytes.
      std::string name(reinterpret_cast<const char*>(b.data() + std::min<size_t>(6, b.size())), len);
      return capture.control(b.u16(4), name, [this] { return screenText(); });
    }
    case ENG_REQ_TIMED_REQUEST: return watches.createTimed(b);
    case ENG_REQ_WATCH: return uint16_t(watches.createWatch(b));
    case ENG_REQ_FEED_TERMINAL: {
      int32_t n = b.i32(4);
      // The count never reaches past the block.
      size_t avail = b.size() > 8 ? b.size() - 8 : 0;
      // A 20-byte block that claims 100 bytes feeds 12; a zero or negative count feeds none.
      size_t count = n > 0 ? std::min<size_t>(size_t(n), avail) : 0;
      for (size_t i = 0; i < count; ++i) terminal.receive(b.data()[8 + i]);
      return 0;
    }
    case ENG_REQ_PORT_OP: {
      uint32_t sub = b.u32(4);
      bool recorder = sub == 1 || sub == 2 || sub == 3 || sub == 6 || sub == 8 || sub == 9;
      if (recorder && recorderCommand) recorderCommand(sub, b);
      return 0;
    }
    case ENG_REQ_WATCH_LIST: return uint16_t(watches.lineWatch(b));
    case ENG_REQ_PRINT_ECHO: {
      int32_t v = b.i32(8);
      int rc = echo.command(b.u32(4), &v);
      // Only sub-code 1 hands a value back, and only on success; otherwise the block keeps what
      // the client sent.
      if (rc == 0 && b.u32(4) == 1) b.putI32(8, v);
      return rc;
    }
    case ENG_REQ_SET_VALUE:
      clientValue = b.i32(4);
      return 1;
    case 5: case 6: case 7: case 8: case 15:
      return transferRequest ? transferRequest(b) : 1;
    default: return 1;
  }
}

int EngineSession::backscrollRequest(ByteView b) {
  if (!backscroll) return kMissing;
  switch (b.u32(4)) {
    case 0: {
      auto r = backscroll->read(b.i32(8), b.i32(12));
      b.putI32(16, r.found);
      // The handle stays 0 when nothing was found or the copy could not be allocated, so the
      // client must test it.
      uint32_t h = 0;
      // The client reads a copy of the block, never the block the engine goes on writing.
      if (r.found > 0) h = link->publish(EngineLink::SLOT_BACKSCROLL, backscroll->blockData(size_t(r.block)), BackscrollRing::kBlockSize);
      b.put32(20, h);
      b.putI32(24, r.offset);
      return 0;
    }
    case 1: return backscroll->resize(b.u32(8));
    case 2: b.putI32(8, backscroll->lineCount()); return 0;
    case 3: {
      size_t len = b.textLength(8);
      if (len) backscroll->appendLine(reinterpret_cast<const char*>(b.data() + 8), len);
      else backscroll->appendLine("", 0);
      return 0;
    }
    default: return 1;
  }
}

int EngineSession::terminalRequest(ByteView b) {
  Terminal& t = terminal;
  uint32_t sub = b.u32(4);
  switch (sub) {
    case 0: {
      char name[33] = {};
      // At most 31 bytes go into the 33-byte zeroed buffer, so the name always ends in a zero.
      size_t n = b.textLength(12, 31);
      b.copyOut(12, name, n);
      return t.selectEmulation(b.i32(8), name) ? 0 : 1;
    }
    case 1:
      b.putI32(8, t.rows);
      b.putI32(12, t.columns);
      return 0;
    case 2: {
      if (!b.has(20, UpdateTracker::kSize)) return kMissing;
      // Channel 0 reads the screen without taking its changes: they stay for the window.
      // Channel 4 takes the screen's changes at +20 and the graphics text's at
      // +20 + kSize + 4 at once: a RIPscrip window that wants both asks once.
      constexpr size_t kSecond = 20 + UpdateTracker::kSize + 4;
      // Byte 20 chooses the channel but is also the first byte of the answer, so it has to be read
      // before a record is written there.
      if (b.u8(20) == 0) {
        t.peekUpdate(b.data() + 20);
      } else if (b.u8(20) == 4) {
        // Tested before the first fetch, because fetching takes the changes and a later failure
        // would lose them.
        if (!b.has(kSecond, UpdateTracker::kSize)) return kMissing;
        t.fetchUpdate(2, b.data() + 20);
        t.fetchUpdate(3, b.data() + kSecond);
      } else {
        t.fetchUpdate(b.u8(20) == 3 ? 3 : 2, b.data() + 20);
      }
      // The client gets copies of the arrays made now, on the engine thread: it never reads
      // what the engine writes, and a resize never frees what it reads.
      uint32_t hc = 0, ha = 0;
      if (t.hasArrays()) {
        hc = link->publish(EngineLink::SLOT_CHARS, t.chars.data(), t.chars.size());
        ha = link->publish(EngineLink::SLOT_ATTRS, t.attrs.data(), t.attrs.size() * sizeof(uint32_t));
      }
      b.put32(12, hc);
      b.put32(16, ha);
      return 0;
    }
    case 3: t.stop(); return 0;
    case 4:
      t.setColourEntry(7);
      t.setColours(b.u32(8), b.u32(12), b.u32(16));
      return 0;
    case 5: t.recolourScreen(); return 0;
    case 8: b.put32(8, t.bgAttr); return 0;
    case 10: t.jumpScroll = b.i32(8); return 0;
    case 11: b.putI32(8, t.jumpScroll); return 0;
    case 12: t.clearScreen(b.i32(8)); return 0;
    case 13: t.reset(); return 0;
    case 14:
      // applySettings gets a bare pointer with no length, so the size has to be proved here.
      if (!b.has(8, utility::kTermSettingsSize)) return 1;
      t.applySettings(b.data() + 8);
      return 0;
    case 15:
      b.putI32(12, 0);
      // True makes this a query that sends nothing; typed keys go through the same method with
      // false.
      if (t.key(b.u16(8), true) != -1) b.putI32(12, 1);
      return 0;
    case 16:
      // "Restore Default Tab Settings": the emulation's own stops come back (an emptied table
      // would leave no tab stop at all).
      defaultTabStops(t, t.lastCol + 1);
      return 0;
    case 17:
      if (b.i32(16))
        t.moveCursorByKeys(b.i32(8), b.i32(12));
      else if (t.hasArrays())
        t.slots.setCursor(t, b.i32(12), b.i32(8));
      if (t.ripPendingFlush) {
        ripRelease(t, 128);
        // Cleared here so that the next cursor move does not flush again.
        t.ripPendingFlush = false;
        ripFlush(t);
      }
      return 0;
    case 18:
      b.copyIn(8, t.settings.bytes.data(), utility::kTermSettingsSize);
      return 0;
    case 20: return t.resize(b.i32(8), b.i32(12));
    case 21:
      if (b.i32(8)) {
        t.chatMode = true;
        t.typed.clear();
        t.typed.reserve(512);
        // Chat starts at the middle row: a lastRow of 23 gives row 12.
        t.chatRow = (t.lastRow + 1) / 2;
        t.chatCol = 0;
      } else {
        t.chatMode = false;
        // Swapping with an empty vector gives the memory back, which clear() would keep.
        std::vector<uint8_t>().swap(t.typed);
      }
      return 0;
    case 22:
      ripFlush(t);
      return 0;
    default: return 1;
  }
}

}  // namespace engine
