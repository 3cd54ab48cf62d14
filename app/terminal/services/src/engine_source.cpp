/*
 * Serves text requests from the terminal engine, the link and an in-memory scratch pad. Screen and
 * backscroll text is fetched from the engine through small byte buffers that carry both request
 * and reply, with the operation code at offset 4. Scratch pad methods work on one string and two
 * selection offsets, which they keep within the text.
 */
#include "termsvc/engine_source.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "session/initserv.h"
#include "session/terminal_standin.h"
#include "ztutil/conn.h"

namespace termsvc {

namespace {
// Lies in the first 32-bit word of the terminal's working settings.
constexpr uint32_t kLineWrapBit = 1u << 21;
}

bool EngineTextSource::screenSize(int* rows, int* columns) { return session::termScreenSize(c_, rows, columns); }

std::string EngineTextSource::screenRow(int row) {
  // With 24 rows and origin 20, screen row 6 is ring row (20 + 6 - 1) % 24 = 1.
  int origin = 0;
  std::vector<std::string> rows = session::termScreenRows(c_, &origin);
  if (row < 1 || row > int(rows.size())) return {};
  // Screen row r is the engine's row (origin + r - 1) of its ring.
  return rows[size_t((origin + row - 1) % int(rows.size()))];
}

// Returns 0 both for an empty buffer and for a failed request.
int EngineTextSource::backscrollCount() {
  uint8_t req[12] = {};
  plat::putU32(req + 4, 2);
  if (session::engSendRequest(c_.channel, req, sizeof req, req) != 0) return 0;
  return int32_t(plat::getU32(req + 8));
}

// Lines before the screen have negative numbers. One reply may hold fewer than asked, so the loop
// goes on: from -5 with count 3, a reply of 2 lines leaves -3 and 1.
std::vector<std::string> EngineTextSource::backscrollLines(int first, int count) {
  std::vector<std::string> out;
  while (count > 0 && first < 0) {
    uint8_t req[28] = {};
    plat::putU32(req + 4, 0);
    plat::putU32(req + 8, uint32_t(first));
    plat::putU32(req + 12, uint32_t(count));
    if (session::engSendRequest(c_.channel, req, sizeof req, req) != 0) break;
    int found = int32_t(plat::getU32(req + 16));
    plat::HGLOBAL h = plat::getU32(req + 20);
    size_t off = plat::getU32(req + 24);
    if (found <= 0 || !h) break;
    const uint8_t* p = plat::globalLock(h);
    size_t size = plat::globalSize(h);
    int got = 0;
    while (p && got < found && off < size) {
      const void* lf = std::memchr(p + off, '\n', size - off);
      // A last line without a line feed runs to the end of the block.
      size_t end = lf ? size_t(static_cast<const uint8_t*>(lf) - p) : size;
      out.emplace_back(reinterpret_cast<const char*>(p + off), end - off);
      off = end + 1;
      ++got;
    }
    plat::globalUnlock(h);
    // Without progress the same request would repeat forever.
    if (got == 0) break;
    first += got;
    count -= got;
  }
  return out;
}

int EngineTextSource::addBackscrollLine(const std::string& line) {
  // 8 bytes of header and 256 of text: longer lines are cut, shorter ones padded with zeros.
  uint8_t req[264] = {};
  plat::putU32(req + 4, 3);
  std::memcpy(req + 8, line.data(), std::min<size_t>(line.size(), 256));
  return session::engSendRequest(c_.channel, req, sizeof req, req);
}

int EngineTextSource::sendToHost(const std::string& text, uint32_t sourceFlags) {
  return ztutil::linkSendText(c_.link, reinterpret_cast<const uint8_t*>(text.data()), text.size(), sourceFlags);
}

// Returns at least one line: an empty pad gives one empty line, and "a\n" gives "a" and an empty
// one.
std::vector<std::string> EngineTextSource::scratchPadLines() {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = pad_.find('\n', start);
    lines.push_back(pad_.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Replaces the selection, whichever way round it was made, and leaves an empty one after the
// inserted text.
void EngineTextSource::pasteToScratchPad(const std::string& text) {
  int a = std::clamp(std::min(padSelStart_, padSelEnd_), 0, int(pad_.size()));
  int b = std::clamp(std::max(padSelStart_, padSelEnd_), 0, int(pad_.size()));
  pad_.replace(size_t(a), size_t(b - a), text);
  padSelStart_ = padSelEnd_ = a + int(text.size());
}

void EngineTextSource::selectInScratchPad(int start, int end) {
  padSelStart_ = std::clamp(start, 0, int(pad_.size()));
  padSelEnd_ = std::clamp(end, 0, int(pad_.size()));
}

bool EngineTextSource::lineWrap() {
  auto* t = static_cast<session::TerminalStandIn*>(c_.terminal);
  return t && (plat::getU32(t->settings.working.bytes.data()) & kLineWrapBit) != 0;
}

int EngineTextSource::setLineWrap(bool on) {
  auto* t = static_cast<session::TerminalStandIn*>(c_.terminal);
  if (!t) return 0;
  uint8_t* w0 = t->settings.working.bytes.data();
  uint32_t v = plat::getU32(w0);
  // Changes this one bit and keeps the others; termApplySettings then puts the word into effect.
  plat::putU32(w0, on ? v | kLineWrapBit : v & ~kLineWrapBit);
  return session::termApplySettings(c_);
}

}  // namespace termsvc
