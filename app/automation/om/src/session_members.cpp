// Session members a logon script needs: binding to a session (open or create), the connect,
// the hang-up and the state of the connection, the hold of remote input between waits, the
// waits the session's engine serves, typed text and the text on the screen.
#include <sodium.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <mutex>
#include <string>
#include <vector>

#include "om/lock.h"
#include "om/model.h"
#include "session_internal.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/msgwindow.h"
#include "session/record.h"
#include "session/scriptstate.h"
#include "session/usage.h"
#include "sessionui/sessdoc.h"
#include "shell/dialogs.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/startup.h"
#include "terminal/layout.h"
#include "terminal/textsvc.h"
#include "ztutil/conn.h"

namespace automation {
namespace {

using session::SessionContext;

void setHold(SessionContext& c, bool on);

// The bound session when it is still open; otherwise the object's error is -5.
SessionContext* openSession(SessionObject* s) {
  SessionContext* c = s->session;
  if (!c || !session::sessIsOpenSession(c->handle)) {
    s->error = TV_ERR_NO_SESSION;
    return nullptr;
  }
  if (s->holdWanted && c->link) {
    s->holdWanted = false;
    setHold(*c, true);
  }
  return c;
}

// The connection object's state word, or -1 when it cannot tell.
int stateWord(SessionContext& c) {
  if (!c.connection) return -1;
  uint16_t w = 0;
  return ztutil::cnctGetState(c.connection, &w) == 0 ? int(w) : -1;
}

void setHold(SessionContext& c, bool on) {
  ztutil::LinkObject* link = c.link;
  OmUnlocked left;
  ztutil::linkSetStatusBit(link, ztutil::LINK_REMOTE_HOLD, on);
}

void bind(SessionObject* s, SessionContext* c) {
  s->session = c;
  if (s->transfer) s->transfer->session = c;
  c->noAsk = 1;
  // Data that comes before the script's first wait stays for it.
  s->holdWanted = !c->programContext;
  openSession(s);
}

// The request list of the script host reads a node's pending request under its list lock.
void setPending(ScriptThreadNode* node, plat::HANDLE event, OmRequest* request) {
  if (!node) return;
  std::lock_guard<std::mutex> g(shell::appLocks().scriptHost1);
  node->requestEvent = event;
  node->pendingRequest = request;
}

// Runs one event wait: forwards the request to the session's engine, waits for its event for
// TIMEOUT (or without end when negative) and ends the wait. The answer is the error; the
// request's value stays in *VALUE.
int32_t runEventWait(SessionContext& c, OmRequest& q, int32_t timeout, ScriptThreadNode* node, int32_t* value) {
  q.session = &c;
  q.event = plat::createEvent({}, false, false);
  if (!q.event) return TV_ERR_OPERATION_FAILED;
  setPending(node, q.event, &q);
  int32_t error = 0;
  bool sent = false;
  if (node && node->stop.load()) {
    error = TV_ERR_OPERATION_FAILED;
  } else if (!omCallUiThread(shell::WM_OM_FORWARD, 0, reinterpret_cast<intptr_t>(&q), nullptr)) {
    error = TV_ERR_OPERATION_FAILED;
  } else {
    sent = true;
    const uint32_t ms = timeout < 0 ? plat::INFINITE : uint32_t(timeout);
    int w = omWaitHandle(q.event, ms, node);
    if (node) {
      error = w == 258 ? TV_ERR_TIMED_OUT : w == 1 ? q.result : TV_ERR_WAIT_FAILED;
    } else {
      error = w == int(plat::WAIT_TIMEOUT) ? TV_ERR_TIMED_OUT : w == 0 ? q.result : TV_ERR_WAIT_FAILED;
    }
    if (value) *value = q.value;
  }
  const bool stopping = node && node->stop.load();
  if (sent && !stopping) {
    q.message = engine::MSG_WAIT_FREE;
    omCallUiThread(shell::WM_OM_FORWARD, 0, reinterpret_cast<intptr_t>(&q), nullptr);
  }
  setPending(node, 0, nullptr);
  if (node && node->stop.load()) {
    // The stop ends the wait itself while it holds its stop lock: the request lives until then.
    OmUnlocked left;
    std::lock_guard<std::mutex> g(shell::appLocks().scriptHost2);
  }
  plat::closeHandle(q.event);
  q.event = 0;
  return error;
}

}  // namespace

session::SessionContext* sesBound(SessionObject* s) { return openSession(s); }
int sesStateWord(session::SessionContext& c) { return stateWord(c); }

void sesOpenSession(SessionObject* s, const char* file, bool create) {
  s->error = 0;
  if (s->session && session::sessIsOpenSession(s->session->handle)) {
    s->error = TV_ERR_NO_SESSION;
    return;
  }
  std::string name = file ? file : "";
  if (name.size() > 260) name.resize(260);
  SessionContext* c = nullptr;
  if (!create) {
    std::error_code ec;
    if (name.empty()) {
      s->error = TV_ERR_BAD_PARAM;
      return;
    }
    if (!std::filesystem::is_regular_file(name, ec)) {
      s->error = TV_ERR_CANNOT_ACCESS_FILE;
      return;
    }
    c = sessionui::sessFindOpen(name);
  }
  bool opened = false;
  if (!c) {
    // The open answers before the call starts: the hold is set first, then the call is asked
    // for, so the host's first prompt waits for the script's first wait.
    intptr_t answer = 0;
    const uintptr_t path = reinterpret_cast<uintptr_t>(name.c_str());
    if (!omCallUiThread(shell::WM_OM_CREATE_SESSION, path, intptr_t(path), &answer) || !answer) {
      s->error = TV_ERR_OPERATION_FAILED;
      return;
    }
    c = reinterpret_cast<SessionContext*>(answer);
    opened = !create;
  }
  bind(s, c);
  if (opened && c->msgWindow) plat::postMessage(c->msgWindow, session::MSG_CONNECT, 0, 0);
}

void sesCloseSession(SessionObject* s) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c) return;
  if (shell::uiModalDepth() != 0 ||
      (c->transfer && (c->transfer->uploadDialog || c->transfer->downloadDialog || c->transfer->state == 1))) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  if (!omCallUiThread(shell::WM_OM_CLOSE_SESSION, 0, reinterpret_cast<intptr_t>(c), nullptr))
    s->error = TV_ERR_OPERATION_FAILED;
  s->session = nullptr;
  s->holdWanted = false;
  if (s->transfer) s->transfer->session = nullptr;
}

void sesConnect(SessionObject* s, int32_t mode) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c || !c->msgWindow) return;
  // Modes 1 to 5 connect with their flag word; any other the ordinary way, the pre-connection
  // program first (what the Connect command does).
  if (uint32_t flags = autocore::connectFlags(mode))
    plat::postMessage(c->msgWindow, session::MSG_CONNECT_WITH, flags, 0);
  else
    plat::postMessage(c->msgWindow, session::MSG_CONNECT, 0, 0);
}

void sesDisconnect(SessionObject* s) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c || !c->connection) return;
  ztutil::ConnectionObject* cn = c->connection;
  OmUnlocked left;
  ztutil::cnctHangUp(cn);
}

int32_t sesConnectionStatus(SessionObject* s) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c) return 0;
  static constexpr int32_t kState[8] = {2, 3, 1, 4, 0, 5, 5, 6};
  const int w = stateWord(*c);
  if (w < 0) {
    s->error = TV_ERR_OPERATION_FAILED;
    return 0;
  }
  return w < 8 ? kState[w] : 0;
}

void sesHoldRemoteInput(SessionObject* s, bool on) {
  s->error = 0;
  s->holdWanted = false;
  SessionContext* c = openSession(s);
  if (!c) return;
  if (!c->link || c->programContext) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  setHold(*c, on);
}

void sesWaitEvent(SessionObject* s, uint32_t message, int32_t count, int32_t timeout, ScriptThreadNode* node) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c) return;
  if (stateWord(*c) <= 0) {  // no connection object is no connection either
    s->error = TV_ERR_CONNECTION_LOST;
    return;
  }
  OmRequest q;
  q.message = message;
  q.count = count;
  s->error = runEventWait(*c, q, timeout, node, nullptr);
}

int32_t sesWaitStrings(SessionObject* s, const char* list, uint32_t length, int32_t quiet, int32_t timeout,
                       ScriptThreadNode* node) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c) return 0;
  // The texts of the list, each up to its NUL (what follows the last NUL is not used).
  std::vector<std::string> texts;
  if (list) {
    uint32_t from = 0;
    for (uint32_t i = 0; i < length; ++i)
      if (list[i] == 0) {
        texts.emplace_back(list + from, i - from);
        from = i + 1;
      }
  }
  // A list of empty texts could never match: it is refused like one without a text.
  bool any = false;
  for (const std::string& t : texts) any = any || !t.empty();
  if (!any) {
    s->error = TV_ERR_BAD_PARAM;
    return 0;
  }
  if (stateWord(*c) <= 0) {
    s->error = TV_ERR_CONNECTION_LOST;
    return 0;
  }
  std::vector<char*> ptrs;
  for (std::string& t : texts) ptrs.push_back(t.data());
  OmRequest q;
  q.message = quiet < 0 ? engine::MSG_WAIT_STRINGS_ALT : engine::MSG_WAIT_STRINGS;
  q.count = quiet < 0 ? 0 : quiet;
  q.stringCount = int32_t(ptrs.size());
  q.strings = ptrs.data();
  q.value = -1;
  int32_t value = -1;
  // The texts are the member's: they go with it, after the engine ended the wait.
  s->error = runEventWait(*c, q, timeout, node, &value);
  return s->error == 0 && value >= 0 ? value : 0;
}

void sesWaitForConnection(SessionObject* s, int32_t state, int32_t timeout, ScriptThreadNode* node) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c) return;
  static constexpr int kWord[7] = {-1, 2, 0, 1, 3, 5, 7};
  if (state < 1 || state > 6) {
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  const int want = kWord[state];
  const uint64_t start = plat::nowMs();
  for (;;) {
    c = openSession(s);
    if (!c) return;
    if (stateWord(*c) == want) return;
    if (int64_t(plat::nowMs() - start) > timeout) break;
    if (omSleep(500, node) == 0) break;  // stopped
  }
  s->error = TV_ERR_TIMED_OUT;
}

std::string sesGetInput(SessionObject* s, int32_t options, int32_t maximum, int32_t first, int32_t next,
                        ScriptThreadNode* node) {
  s->error = 0;
  s->numberReceived = 0;
  SessionContext* c = openSession(s);
  if (!c) return {};
  if (maximum <= 0) {  // no buffer to read into
    s->error = TV_ERR_BAD_PARAM;
    return {};
  }
  if (stateWord(*c) <= 0) {
    s->error = TV_ERR_CONNECTION_LOST;
    return {};
  }
  std::string buffer(size_t(maximum) + 1, '\0');
  char* at = buffer.data();
  OmRequest q;
  q.message = engine::MSG_WAIT_INPUT;
  q.count = maximum;
  q.flags = uint32_t(options);
  q.firstTimeout = first;
  q.charTimeout = next;
  q.answer = &at;
  q.answerSize = buffer.size();
  int32_t value = 0;
  // The engine's time-outs end the input: no limit of its own.
  s->error = runEventWait(*c, q, -1, node, &value);
  s->numberReceived = value;
  buffer.resize(size_t(maximum));
  return buffer;
}

std::string sesGetRuntimeValue(SessionObject* s, int32_t kind, bool prompt) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c) return {};
  // A buffer of this call's own: two scripts asking at once never see each other's values.
  char buf[257];
  sodium_memzero(buf, sizeof buf);
  shell::OmLogonRequest q;
  q.session = c;
  q.kind = uint32_t(kind);
  q.prompt = prompt ? 1 : 0;
  q.size = 256;
  q.buffer = buf;
  std::string value;
  if (omCallUiThread(shell::WM_OM_GET_LOGON_VALUE, 0, reinterpret_cast<intptr_t>(&q), nullptr)) {
    buf[256] = 0;
    value = buf;
  } else {
    s->error = TV_ERR_OPERATION_FAILED;
  }
  sodium_memzero(buf, sizeof buf);
  value += '\r';
  return value;
}

void sesSkipConnection(SessionObject* s) {
  s->error = 0;
  if (SessionContext* c = openSession(s)) c->connectStep = 4;
}

int32_t sesConnectionTime(SessionObject* s) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c) return 0;
  const uint32_t now = session::g_usageClock ? session::g_usageClock() : 0;
  if (now == 0) {
    s->error = TV_ERR_OPERATION_FAILED;
    return 0;
  }
  return int32_t(now - c->usage.lastConnected);
}

void sesConnectAndDial(SessionObject* s, int32_t mode, const char* number) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c) return;
  std::string n = number ? number : "";
  if (n.empty()) {
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  if (!c->msgWindow) {
    s->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  if (n.size() > 127) n.resize(127);
  // The receiver frees the copy.
  char* heap = new (std::nothrow) char[n.size() + 1];
  if (!heap) {
    s->error = TV_ERR_NO_MEMORY;
    return;
  }
  std::memcpy(heap, n.c_str(), n.size() + 1);
  if (!plat::postMessage(c->msgWindow, session::MSG_CONNECT_WITH, autocore::connectFlags(mode),
                         reinterpret_cast<plat::LPARAM>(heap))) {
    delete[] heap;
    s->error = TV_ERR_OPERATION_FAILED;
  }
}

std::string sesGetDataString(SessionObject* s, int32_t n) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c) return {};
  if (n < 1 || n > 20) {
    s->error = TV_ERR_BAD_PARAM;
    return {};
  }
  const auto& t = c->dataStrings.get(n - 1);
  return t ? *t : std::string();
}

void sesSetDataString(SessionObject* s, int32_t n, const char* text) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c) return;
  if (n < 1 || n > 20) {
    s->error = TV_ERR_BAD_PARAM;
    return;
  }
  const std::string t = text ? text : "";
  c->dataStrings.set(n - 1, t.substr(0, session::kDataStringMax));  // an empty text unsets it
}

void sesSetLogonTask(SessionObject* s, const char* task) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c) return;
  if (!task || !*task || !c->record) {
    s->error = task && *task ? TV_ERR_OPERATION_FAILED : TV_ERR_BAD_PARAM;
    return;
  }
  session::srecGetLogonScript(*c->record).setText(task);
  session::srecMarkLogonScriptChanged(*c->record);
}

void sesSetAdlOverride(SessionObject* s, bool on) {
  s->error = 0;
  if (SessionContext* c = openSession(s)) session::sessSetAutoDownloadOverride(*c, on);
}

bool sesGetAdlOverride(SessionObject* s) {
  s->error = 0;
  SessionContext* c = openSession(s);
  return c && session::sessGetAutoDownloadOverride(*c);
}

void sesTypeText(SessionObject* s, const char* text) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c || !text || !*text || !c->link || c->programContext) return;
  ztutil::LinkObject* link = c->link;
  std::string t = text;
  OmUnlocked left;
  ztutil::linkSendText(link, reinterpret_cast<const uint8_t*>(t.data()), t.size(), ztutil::LINK_SRC_TEXT);
}

std::string sesGetTextFromScreen(SessionObject* s, int32_t row, int32_t column, int32_t length) {
  s->error = 0;
  SessionContext* c = openSession(s);
  if (!c) return {};
  std::string text;
  terminal::TermPos a{column, row}, b{column + length, row};
  if (!terminal::txtCopyRange(*c, a, b, false, &text) || text.empty()) {
    s->error = TV_ERR_OPERATION_FAILED;
    return {};
  }
  return text;
}

}  // namespace automation
