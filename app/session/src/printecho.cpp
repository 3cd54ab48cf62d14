/*
 * Keeps a session's printer echo options in step with its session file and passes printer commands
 * to the engine. prnLoad merges two stored 16-bit items into one option word and remembers each
 * value as it was stored; prnSave later splits that word by mask and writes only the halves that
 * differ. The engine calls go through request and done, which turn the engine's result into 1 for
 * success and 0 for failure.
 */
#include "session/printecho.h"

#include "platform/bytes.h"
#include "session/context.h"
#include "ztutil/sessfile.h"

namespace session {
namespace {

// Answers 2 for a value read, 1 for no file or item, and 0 for an item that is unreadable or not
// exactly two bytes long; v is set only with 2.
int readItem(SessionFileHandle h, uint32_t item, int16_t* v) {
  uint32_t size = 0;
  if (!h || ztutil::utilReadSessionItem(h, item, &size, nullptr) != 0) return 1;  // missing: fine
  uint8_t b[2] = {};
  uint32_t got = 2;
  if (size != 2 || ztutil::utilReadSessionItem(h, item, &got, b) != 0) return 0;
  *v = int16_t(plat::getU16(b));
  return 2;
}

// Sends request 20; answers the engine's result, or -1 when it never arrived.
int request(SessionContext& c, uint32_t sub, uint32_t value, uint32_t* out = nullptr) {
  uint8_t b[12];
  plat::putU32(b, 20);
  plat::putU32(b + 4, sub);
  plat::putU32(b + 8, value);
  uint8_t answer[12] = {};
  int rc = engSendRequest(c.channel, b, sizeof b, answer);
  if (out && rc >= 0) *out = plat::getU32(answer + 8);
  return rc;
}

// An undelivered request is a failure, never a success.
int done(int rc) { return rc == 0 ? 1 : 0; }

}  // namespace

int prnLoad(PrinterEcho& p, SessionFileHandle h) {
  int16_t v = 0;
  int a = readItem(h, ITEM_PRN_METHOD, &v);
  if (a == 2) {
    p.storedMethod = v;
    p.options |= uint16_t(v);
  }
  int b = readItem(h, ITEM_PRN_MODE, &v);
  if (b == 2) {
    p.storedMode = v;
    p.options |= uint16_t(v);
  }
  return (a == 0 || b == 0) ? 0 : 1;
}

int prnSave(PrinterEcho& p, SessionFileHandle h) {
  if (!p.makeDefault) return 0;
  uint8_t b[2];
  int16_t method = int16_t(p.options & PRN_METHOD_MASK), mode = int16_t(p.options & PRN_MODE_MASK);
  if (method != p.storedMethod) {
    plat::putU16(b, uint16_t(method));
    if (int rc = ztutil::utilWriteSessionItem(h, ITEM_PRN_METHOD, 2, b)) return rc;
    // Updated only after a successful write, so the next call tries a failed item again.
    p.storedMethod = method;
  }
  if (mode != p.storedMode) {
    plat::putU16(b, uint16_t(mode));
    if (int rc = ztutil::utilWriteSessionItem(h, ITEM_PRN_MODE, 2, b)) return rc;
    p.storedMode = mode;
  }
  return 0;
}

int engPrinterStart(SessionContext& c, uint32_t options) { return done(request(c, 0, options)); }

int engPrinterQuery(SessionContext& c, uint32_t* state) {
  uint32_t v = 0;
  int rc = request(c, 1, 0, &v);
  if (state) *state = rc >= 0 ? v : 0;
  return done(rc);
}

int engPrinterResume(SessionContext& c, const std::function<void()>& status) {
  int r = done(request(c, 2, 0));
  // The callback runs whether or not the request succeeded.
  if (status) status();
  return r;
}

int engPrinterPause(SessionContext& c, const std::function<void()>& status) {
  int r = done(request(c, 3, 0));
  if (status) status();
  return r;
}

int engPrinterStop(SessionContext& c, const std::function<void()>& status) {
  int r = done(request(c, 4, 0));
  if (status) status();
  return r;
}

}  // namespace session
