// The automation rows: each passes its script arguments to the ZT32AUTO function of the
// same name. Texts are read from the data memory first; an out buffer is a host copy of the
// script's buffer (of the row's size, checked to lie inside the memory) that is written back
// after the call. Arguments the library takes as 16-bit values are cut by its prototypes.
#include <algorithm>

#include "rt.h"
#include "zt32auto/zt32auto.h"

namespace cint::rt {

namespace {

// ---- the shapes of the rows ----

template <auto F>
BuiltinResult handleOnly(BuiltinCall& c) {
  // F is a template parameter, so a table entry such as handleOnly<tvGetDisplay> is an ordinary
  // function with its library call built in. The script's argument goes in as 32 bits and the
  // result is brought back to 32 bits for the script.
  return ok(int32_t(F(c.arg(0))));
}
template <auto F>
BuiltinResult handleInt(BuiltinCall& c) {
  return ok(int32_t(F(c.arg(0), c.arg(1))));
}
template <auto F>
BuiltinResult handleIntInt(BuiltinCall& c) {
  return ok(int32_t(F(c.arg(0), c.arg(1), c.arg(2))));
}
template <auto F>
BuiltinResult handleText(BuiltinCall& c) {
  Args a(c);
  auto t = a.text(1);
  // A text that runs out of the memory has already raised 102 in textAt(), so F is skipped and the
  // row answers 0. Otherwise t lives until the return, which keeps the pointer from c_str() valid
  // for the whole call.
  return ok(t ? int32_t(F(c.arg(0), t->c_str())) : 0);
}
template <auto F>
BuiltinResult handleIntText(BuiltinCall& c) {
  Args a(c);
  auto t = a.text(2);
  // Here the number is argument 1 and the text argument 2, the reverse of handleTextInt; a row
  // given the wrong one of the two would read a number as an address.
  return ok(t ? int32_t(F(c.arg(0), c.arg(1), t->c_str())) : 0);
}
template <auto F>
BuiltinResult handleTextInt(BuiltinCall& c) {
  Args a(c);
  auto t = a.text(1);
  return ok(t ? int32_t(F(c.arg(0), t->c_str(), c.arg(2))) : 0);
}

// The script buffer at argument `at` with room for `size` bytes, as a host copy.
struct OutBuffer {
  Args& a;
  uint32_t addr;
  std::vector<char> host;
  // Stays false until the range check has passed. The rows test it before they use data() or
  // writeBack(), because host is empty until then and host.size() - 1 would wrap round.
  bool good = false;
  OutBuffer(Args& args, size_t at, int32_t size) : a(args), addr(args.u(at)) {
    // A negative size counts as 0 bytes, since turning -1 straight into uint32_t would ask for
    // 4294967295 of them. Zero bytes pass the range check at any address.
    uint32_t n = size > 0 ? uint32_t(size) : 0;
    // The copy starts with the script's own bytes, so whatever the library leaves untouched goes
    // back unchanged in writeBack(). A range outside the memory raises 102 here and good stays
    // false.
    auto b = a.bytes(addr, n);
    if (!b) return;
    host.assign(b->begin(), b->end());
    host.push_back(0);  // room the library never needs, so a size of 0 still has a pointer
    good = true;
  }
  char* data() { return host.data(); }
  // Leaves out the spare last byte: for a size of 10 host holds 11 bytes and 10 go back, which is
  // exactly the range checked by the constructor.
  void writeBack() { a.put(addr, host.data(), host.size() - 1); }
};

template <auto F>
BuiltinResult sizeBuffer(BuiltinCall& c) {  // (h, size, buffer)
  Args a(c);
  // Cut to 16 bits before the buffer is made, so the range checked and the size told to the
  // library come from one value: a script's 65546 is 10 in both places.
  int16_t size = int16_t(c.arg(1));
  OutBuffer b(a, 2, size);
  if (!b.good) return ok(0);
  int32_t r = F(c.arg(0), size, b.data());
  // Happens whatever r says. After a call that wrote nothing, this stores the same bytes that were
  // read before it.
  b.writeBack();
  return ok(r);
}
template <auto F>
BuiltinResult indexSizeBuffer(BuiltinCall& c) {  // (h, index, size, buffer)
  Args a(c);
  int16_t size = int16_t(c.arg(2));
  OutBuffer b(a, 3, size);
  if (!b.good) return ok(0);
  int32_t r = F(c.arg(0), c.arg(1), size, b.data());
  b.writeBack();
  return ok(r);
}
template <auto F>
BuiltinResult twoSizeBuffer(BuiltinCall& c) {  // (h, x, y, size, buffer)
  Args a(c);
  int16_t size = int16_t(c.arg(3));
  OutBuffer b(a, 4, size);
  if (!b.good) return ok(0);
  int32_t r = F(c.arg(0), c.arg(1), c.arg(2), size, b.data());
  b.writeBack();
  return ok(r);
}

BuiltinResult messageBoxRow(BuiltinCall& c) {  // (h, caption, text, size, buffer, style)
  Args a(c);
  // The second text is read only when the first one was good, so a bad caption raises one error
  // and an empty text stands for either failure.
  auto caption = a.text(1), text = caption ? a.text(2) : std::nullopt;
  if (!text) return ok(0);
  int16_t size = int16_t(c.arg(3));
  OutBuffer b(a, 4, size);
  if (!b.good) return ok(0);
  int32_t r = tvMessageBox(c.arg(0), caption->c_str(), text->c_str(), size, b.data(), int16_t(c.arg(5)));
  b.writeBack();
  return ok(r);
}

BuiltinResult getInputRow(BuiltinCall& c) {  // (h, a, b, c, d, buffer of 252)
  Args a(c);
  // The script passes no size for this buffer, so the row fixes it: 252 bytes from the address
  // must lie inside the memory, even if the library fills fewer.
  OutBuffer b(a, 5, 252);
  if (!b.good) return ok(0);
  int32_t r = tvGetInput(c.arg(0), int16_t(c.arg(1)), int16_t(c.arg(2)), c.arg(3), c.arg(4), b.data());
  b.writeBack();
  return ok(r);
}

BuiltinResult getPortPrefsRow(BuiltinCall& c) {  // (h, size, type, size, name, size, device)
  Args a(c);
  int16_t s1 = int16_t(c.arg(1)), s2 = int16_t(c.arg(3)), s3 = int16_t(c.arg(5));
  // The three buffers are checked one after another before the library is called. If one of them
  // is bad the row answers 0 and none of the script's buffers has been changed.
  OutBuffer t(a, 2, s1);
  if (!t.good) return ok(0);
  OutBuffer n(a, 4, s2);
  if (!n.good) return ok(0);
  OutBuffer d(a, 6, s3);
  if (!d.good) return ok(0);
  int32_t r = tvGetPortPrefs(c.arg(0), s1, t.data(), s2, n.data(), s3, d.data());
  // Written back in argument order, so where a script's buffers overlap the later one wins.
  t.writeBack();
  n.writeBack();
  d.writeBack();
  return ok(r);
}

BuiltinResult setPortPrefsRow(BuiltinCall& c) {  // (h, type, name, device)
  Args a(c);
  // A chain: n is read only if t was good and d only if n was, so testing d alone below covers the
  // three texts.
  auto t = a.text(1), n = t ? a.text(2) : std::nullopt, d = n ? a.text(3) : std::nullopt;
  return ok(d ? tvSetPortPrefs(c.arg(0), t->c_str(), n->c_str(), d->c_str()) : 0);
}

// (h, count, values): count 16-bit words, read from the script's array.
std::optional<std::vector<int16_t>> wordsOf(Args& a, int16_t count, std::optional<std::vector<uint8_t>>& raw) {
  // A count of zero or less reads no words, and the empty range then passes the check for any
  // address.
  uint32_t n = count > 0 ? uint32_t(count) : 0;
  // The bytes stay with the caller in raw, because getAsciiRow reuses them as the buffer for
  // writing back. The address is fixed as argument 2, which both callers share.
  raw = a.bytes(a.u(2), uint64_t(n) * 2);
  if (!raw) return std::nullopt;
  // One word more than asked for, so data() points at a real element even when the count is 0.
  // Loops over the result must leave that last word out.
  std::vector<int16_t> v(n + 1, 0);
  // Words are stored low byte first whatever the host's own order: the bytes 34 12 (hex) give
  // 0x1234, and FF FF gives -1.
  for (uint32_t k = 0; k < n; ++k) v[k] = int16_t((*raw)[k * 2] | ((*raw)[k * 2 + 1] << 8));
  return v;
}
BuiltinResult getAsciiRow(BuiltinCall& c) {
  Args a(c);
  int16_t count = int16_t(c.arg(1));
  std::optional<std::vector<uint8_t>> raw;
  auto v = wordsOf(a, count, raw);
  if (!v) return ok(0);
  int32_t r = tvGetAsciiSettings(c.arg(0), count, v->data());
  // Puts the words back low byte first, so -2 becomes FE FF (hex). The test k + 1 < size() stops
  // before the spare word, for which raw has no bytes.
  for (size_t k = 0; k + 1 < v->size(); ++k) {
    (*raw)[k * 2] = uint8_t((*v)[k]);
    (*raw)[k * 2 + 1] = uint8_t(uint16_t((*v)[k]) >> 8);
  }
  a.put(a.u(2), raw->data(), raw->size());
  return ok(r);
}
BuiltinResult setAsciiRow(BuiltinCall& c) {
  Args a(c);
  int16_t count = int16_t(c.arg(1));
  std::optional<std::vector<uint8_t>> raw;
  auto v = wordsOf(a, count, raw);
  // The library works on a copy and nothing is written back, so the script's array keeps its
  // contents.
  return ok(v ? tvSetAsciiSettings(c.arg(0), count, v->data()) : 0);
}

// count texts one after another, each ended by a zero, all inside the memory.
std::optional<std::string> textRun(Args& a, uint32_t addr, int16_t count) {
  std::string all;
  for (int k = 0; k < count; ++k) {
    // The bytes gathered so far, zeros included, are also the distance to the next text in script
    // memory. After "ab" and its zero, all holds 3 bytes and the second text is read at addr + 3.
    auto s = a.textAt(addr + uint32_t(all.size()));
    if (!s) return std::nullopt;
    all += *s;
    all += '\0';
  }
  // Nothing is read from the script in this case; the library gets a single zero, an empty text.
  if (count <= 0) all += '\0';
  return all;
}
BuiltinResult waitForStringRow(BuiltinCall& c) {  // (h, count, strings, ms)
  Args a(c);
  // The count is cut once and used for both gathering the texts and the call, so the library is
  // never told of more texts than the copy holds.
  int16_t count = int16_t(c.arg(1));
  auto s = textRun(a, a.u(2), count);
  return ok(s ? tvWaitForString(c.arg(0), count, s->data(), c.arg(3)) : 0);
}
BuiltinResult waitForPromptRow(BuiltinCall& c) {  // (h, count, strings, value, ms)
  Args a(c);
  int16_t count = int16_t(c.arg(1));
  auto s = textRun(a, a.u(2), count);
  return ok(s ? tvWaitForPrompt(c.arg(0), count, s->data(), c.arg(3), c.arg(4)) : 0);
}

// (h, list, wait): a script array of pointers to names, ended by a zero pointer; the first
// 100 are passed, in a list of our own ended by a zero.
BuiltinResult xferSendListRow(BuiltinCall& c) {
  Args a(c);
  std::vector<std::string> names;
  // Stops at the zero pointer or after 100 names, whichever comes first. With 100 names the
  // script's array needs no ending zero, as the slot after them is not read.
  for (uint32_t k = 0; k < 100; ++k) {
    uint32_t p = 0;
    // Script pointers take 4 bytes, so entry k lies at the array's address plus 4 * k. When a slot
    // can't be read the row raises 102 itself.
    if (!a.mem().read32(a.u(1) + k * 4, p)) {
      a.overflow();
      return ok(0);
    }
    if (!p) break;
    auto s = a.textAt(p);
    // One bad name gives up the whole list: the library is not called with the names read so far.
    if (!s) return ok(0);
    names.push_back(*s);
  }
  // The pointers are taken only now that names is complete. Taken inside the loop above, they
  // could dangle as soon as names grew and moved its strings.
  std::vector<const char*> list;
  for (const auto& n : names) list.push_back(n.c_str());
  list.push_back(nullptr);
  return ok(tvXferSendList(c.arg(0), list.data(), int16_t(c.arg(2))));
}

BuiltinResult initializeRow(BuiltinCall& c) {
  Runtime& st = state(c);
  // An instance of 0 is replaced by 1, so the library is not handed a zero there.
  int32_t h = tvInitialize(0, st.instance ? st.instance : 1, 0, st.commandLine.c_str());
  // Only a positive handle counts as a connection. Those still listed at the end of the run are
  // terminated by Runtime::finish().
  if (h > 0) st.connections.push_back(h);
  return ok(h);
}
BuiltinResult terminateRow(BuiltinCall& c) {
  Runtime& st = state(c);
  int32_t h = c.arg(0);
  // Taken off the list before the call and whatever its result, so finish() does not terminate the
  // handle a second time. A handle that isn't listed changes nothing here but is still passed on.
  st.connections.erase(std::remove(st.connections.begin(), st.connections.end(), h), st.connections.end());
  return ok(tvTerminate(h, int16_t(c.arg(1))));
}

}  // namespace

void addTvRows(std::vector<BuiltinRow>& rows) {
  // The letters give one argument each, and the shapes pick arguments by position counted from 0,
  // so the two must agree: "liip" has its buffer at 3, where indexSizeBuffer looks for it. A new
  // row needs a shape whose text or buffer stands where the "p" is.
  const BuiltinRow mine[] = {
      {"tvBlockRemoteInput", kInt, "l", handleOnly<tvBlockRemoteInput>},
      {"tvCaptureBegin", kInt, "lii", handleIntInt<tvCaptureBegin>},
      {"tvCaptureControl", kInt, "li", handleInt<tvCaptureControl>},
      {"tvCaptureToPrinterBegin", kInt, "lii", handleIntInt<tvCaptureToPrinterBegin>},
      {"tvCaptureToPrinterControl", kInt, "li", handleInt<tvCaptureToPrinterControl>},
      {"tvClearOutputBuffer", kInt, "l", handleOnly<tvClearOutputBuffer>},
      {"tvClearXferDropList", kInt, "l", handleOnly<tvClearXferDropList>},
      {"tvClearXferSendList", kInt, "l", handleOnly<tvClearXferSendList>},
      {"tvCloseSession", kInt, "l", handleOnly<tvCloseSession>},
      {"tvComDriverSpecial", kInt, "lp", handleText<tvComDriverSpecial>},
      {"tvConnectAndDial", kInt, "lip", handleIntText<tvConnectAndDial>},
      {"tvConnectSession", kInt, "li", handleInt<tvConnectSession>},
      {"tvDisconnectSession", kInt, "l", handleOnly<tvDisconnectSession>},
      {"tvGetAsciiSettings", kInt, "lip", getAsciiRow},
      {"tvGetBaudRate", kLong, "l", handleOnly<tvGetBaudRate>},
      {"tvGetCaptureFileName", kInt, "lip", sizeBuffer<tvGetCaptureFileName>},
      {"tvGetConnectionStatus", kInt, "l", handleOnly<tvGetConnectionStatus>},
      {"tvGetDisplay", kInt, "l", handleOnly<tvGetDisplay>},
      {"tvGetEmulator", kInt, "lip", sizeBuffer<tvGetEmulator>},
      {"tvGetHWND", kInt, "l", handleOnly<tvGetHWND>},
      {"tvGetInput", kInt, "liillp", getInputRow},
      {"tvGetLogFileName", kInt, "lip", sizeBuffer<tvGetLogFileName>},
      {"tvGetOpenSession", kLong, "li", handleInt<tvGetOpenSession>},
      {"tvGetPhonebookEntry", kInt, "liip", indexSizeBuffer<tvGetPhonebookEntry>},
      {"tvGetPortMode", kInt, "l", handleOnly<tvGetPortMode>},
      {"tvGetPortName", kInt, "lip", sizeBuffer<tvGetPortName>},
      {"tvGetPortPrefs", kInt, "lipipip", getPortPrefsRow},
      {"tvGetPortType", kInt, "lip", sizeBuffer<tvGetPortType>},
      {"tvGetRingsForAnswer", kInt, "l", handleOnly<tvGetRingsForAnswer>},
      {"tvGetRuntimeValue", kInt, "liiip", twoSizeBuffer<tvGetRuntimeValue>},
      {"tvGetSelectedPhonebookEntry", kInt, "liip", indexSizeBuffer<tvGetSelectedPhonebookEntry>},
      {"tvGetSession", kLong, "l", handleOnly<tvGetSession>},
      {"tvGetSessionDataString", kInt, "liip", indexSizeBuffer<tvGetSessionDataString>},
      {"tvGetTextFromScreen", kInt, "liiip", twoSizeBuffer<tvGetTextFromScreen>},
      {"tvGetVersion", kInt, "lip", sizeBuffer<tvGetVersion>},
      {"tvGetWindowStateBits", kInt, "l", handleOnly<tvGetWindowStateBits>},
      {"tvGetXferDirectory", kInt, "liip", indexSizeBuffer<tvGetXferDirectory>},
      {"tvGetXferDropList", kInt, "liip", indexSizeBuffer<tvGetXferDropList>},
      {"tvGetXferFinalStatus", kInt, "l", handleOnly<tvGetXferFinalStatus>},
      {"tvGetXferParameters", kLong, "l", handleOnly<tvGetXferParameters>},
      {"tvGetXferProtocol", kInt, "li", handleInt<tvGetXferProtocol>},
      {"tvGetXferSendList", kInt, "liip", indexSizeBuffer<tvGetXferSendList>},
      {"tvGetXferStatus", kInt, "l", handleOnly<tvGetXferStatus>},
      {"tvHideInput", kInt, "li", handleInt<tvHideInput>},
      {"tvInitialize", kLong, "", initializeRow},
      {"tvMenuString", kInt, "lp", handleText<tvMenuString>},
      {"tvMessageBox", kInt, "lppipi", messageBoxRow},
      {"tvOpenSession", kLong, "lp", handleText<tvOpenSession>},
      {"tvPause", kInt, "ll", handleInt<tvPause>},
      {"tvReleaseRemoteInput", kInt, "l", handleOnly<tvReleaseRemoteInput>},
      {"tvReloadPhonebook", kInt, "l", handleOnly<tvReloadPhonebook>},
      {"tvSavePhonebook", kInt, "l", handleOnly<tvSavePhonebook>},
      {"tvSetAdlOverride", kInt, "li", handleInt<tvSetAdlOverride>},
      {"tvSetAsciiSettings", kInt, "lip", setAsciiRow},
      {"tvSetBaudRate", kInt, "ll", handleInt<tvSetBaudRate>},
      {"tvSetCaptureFileName", kInt, "lp", handleText<tvSetCaptureFileName>},
      {"tvSetDisplay", kInt, "li", handleInt<tvSetDisplay>},
      {"tvSetEcho", kInt, "li", handleInt<tvSetEcho>},
      {"tvSetEmulator", kInt, "lp", handleText<tvSetEmulator>},
      {"tvSetLocalDisplay", kInt, "li", handleInt<tvSetLocalDisplay>},
      {"tvSetLocalEcho", kInt, "li", handleInt<tvSetLocalEcho>},
      {"tvSetLogFileName", kInt, "lp", handleText<tvSetLogFileName>},
      {"tvSetLogonTask", kInt, "lp", handleText<tvSetLogonTask>},
      {"tvSetMessageTimer", kInt, "li", handleInt<tvSetMessageTimer>},
      {"tvSetPortMode", kInt, "li", handleInt<tvSetPortMode>},
      {"tvSetPortName", kInt, "lp", handleText<tvSetPortName>},
      {"tvSetPortPrefs", kInt, "lppp", setPortPrefsRow},
      {"tvSetPortType", kInt, "lp", handleText<tvSetPortType>},
      {"tvSetPulseTone", kInt, "li", handleInt<tvSetPulseTone>},
      {"tvSetRingsForAnswer", kInt, "li", handleInt<tvSetRingsForAnswer>},
      {"tvSetSession", kInt, "ll", handleInt<tvSetSession>},
      {"tvSetSessionDataString", kInt, "lip", handleIntText<tvSetSessionDataString>},
      {"tvSetStripTo7Bits", kInt, "li", handleInt<tvSetStripTo7Bits>},
      {"tvSetXferDirectory", kInt, "lip", handleIntText<tvSetXferDirectory>},
      {"tvSetXferParameters", kInt, "ll", handleInt<tvSetXferParameters>},
      {"tvSetXferProtocol", kInt, "lii", handleIntInt<tvSetXferProtocol>},
      {"tvSizePhonebook", kInt, "li", handleInt<tvSizePhonebook>},
      {"tvSizeSession", kInt, "li", handleInt<tvSizeSession>},
      {"tvSizeTelvane", kInt, "li", handleInt<tvSizeTelvane>},
      {"tvSkipConnection", kInt, "l", handleOnly<tvSkipConnection>},
      {"tvSleep", kInt, "ll", handleInt<tvSleep>},
      {"tvTerminate", kInt, "li", terminateRow},
      {"tvTextSend", kInt, "lp", handleText<tvTextSend>},
      {"tvTypeLocalText", kInt, "lip", handleIntText<tvTypeLocalText>},
      {"tvTypeText", kInt, "lip", handleIntText<tvTypeText>},
      {"tvWaitForActivity", kInt, "ll", handleInt<tvWaitForActivity>},
      {"tvWaitForConnection", kInt, "lil", handleIntInt<tvWaitForConnection>},
      {"tvWaitForLines", kInt, "lil", handleIntInt<tvWaitForLines>},
      {"tvWaitForLull", kInt, "lll", handleIntInt<tvWaitForLull>},
      {"tvWaitForOutputDone", kInt, "ll", handleInt<tvWaitForOutputDone>},
      {"tvWaitForPrompt", kInt, "lipll", waitForPromptRow},
      {"tvWaitForString", kInt, "lipl", waitForStringRow},
      {"tvWaitForXfer", kInt, "ll", handleInt<tvWaitForXfer>},
      {"tvWriteLogEntry", kInt, "lp", handleText<tvWriteLogEntry>},
      {"tvXferAbort", kInt, "li", handleInt<tvXferAbort>},
      {"tvXferAddToSendList", kInt, "lp", handleText<tvXferAddToSendList>},
      {"tvXferDropSend", kInt, "li", handleInt<tvXferDropSend>},
      {"tvXferReceive", kInt, "lpi", handleTextInt<tvXferReceive>},
      {"tvXferSend", kInt, "lpi", handleTextInt<tvXferSend>},
      {"tvXferSendBatch", kInt, "lpi", handleTextInt<tvXferSendBatch>},
      {"tvXferSendFromList", kInt, "li", handleInt<tvXferSendFromList>},
      {"tvXferSendList", kInt, "lpi", xferSendListRow},
  };
  // Appends only, leaving rows added by other families in place. The order here is free, because
  // runtimeTable() sorts the joined list by name.
  rows.insert(rows.end(), std::begin(mine), std::end(mine));
}

}  // namespace cint::rt
