// Transfer members: the protocols, protocol parameters and folders of the object's session, the
// send list and the list of files dropped on the session window, sends and receives with or
// without waiting for their end, and the outcome of the last transfer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "autocore/protocol.h"
#include "om/lock.h"
#include "om/model.h"
#include "platform/bytes.h"
#include "platform/qt_bridge.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "session/context.h"
#include "session/record.h"
#include "sessionui/receive.h"
#include "sessionui/upload.h"
#include "shell/mainframe.h"
#include "termsvc/services.h"
#include "ztutil/conn.h"

namespace automation {
namespace {

using session::SessionContext;
using session::SessionRecord;

// The object's session while it is open: the program's own context or one of the open
// sessions (a closed session's record is gone, so it is looked for, never read); otherwise -5.
SessionContext* sessionOf(TransferObject* t) {
  SessionContext* c = t->session;
  const auto& open = session::sessOpenSessions();
  if (c && (c == session::sessProgramContext() || std::find(open.begin(), open.end(), c) != open.end()))
    return c;
  t->error = TV_ERR_NO_SESSION;
  return nullptr;
}

// The session's record; without one the member fails with -14.
SessionRecord* recordOf(TransferObject* t) {
  SessionContext* c = sessionOf(t);
  if (!c) return nullptr;
  if (!c->record) t->error = TV_ERR_OPERATION_FAILED;
  return c->record.get();
}

// Runs F on the user-interface thread with the lock left (windows made there belong to it);
// false when it could not run.
bool onUiThread(const std::function<void()>& f) {
  OmUnlocked left;
  return plat::qt::callOnUiThread(f);
}

// Waits without a time-out for the event the engine sets when the transfer of the session of
// HANDLE ends. A stop (or a failed wait) answers -11 and leaves the transfer running: the
// engine will still set the event, so it is handed to the session, which closes it when it
// sees the end.
void waitForEnd(TransferObject* t, uint32_t handle, plat::HANDLE event, ScriptThreadNode* node) {
  const int w = omWaitHandle(event, plat::INFINITE, node);
  const bool ended = node ? w == 1 : w == 0;
  SessionContext* c = session::sessFromHandle(handle);
  if (!ended) {
    t->error = TV_ERR_WAIT_FAILED;
    if (c && c->transfer && !plat::isEventSet(event))
      c->transfer->doneEvents.push_back(event);
    else
      plat::closeHandle(event);  // the session went with its engine, or the end came already
    return;
  }
  plat::closeHandle(event);
  // The engine tells the session of the end just before it sets the event: the outcome the
  // script reads next is the session's once it has taken that notification.
  const uint64_t since = plat::nowMs();
  while (c && c->transfer && c->transfer->state == 1 && plat::nowMs() - since < 10000) {
    if (omSleep(20, node) == 0) return;  // stopped
    c = session::sessFromHandle(handle);
  }
}

// How a transfer tells its end: a waiting member asks for flags 129 and an auto-reset event
// of its own (-14 when none can be made), any other for flags 1 alone.
bool endSignal(TransferObject* t, bool wait, uint32_t* flags, plat::HANDLE* event) {
  *flags = wait ? (sessionui::XFER_DONE_NOTIFY | sessionui::XFER_DONE_EVENT) : sessionui::XFER_DONE_NOTIFY;
  *event = wait ? plat::createEvent({}, false, false) : 0;
  if (wait && !*event) t->error = TV_ERR_OPERATION_FAILED;
  return !wait || *event;
}

// Sends every file of LIST, which is emptied whatever happens: files that are missing or empty
// are passed over, the walk stops at a file the engine refuses, and what it took is sent.
void sendList(TransferObject* t, std::vector<std::string>& list, bool wait, ScriptThreadNode* node) {
  std::vector<std::string> files;
  files.swap(list);
  SessionContext* c = sessionOf(t);
  if (!c) return;
  if (files.empty()) {
    t->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  const uint32_t handle = c->handle;
  const sessionui::SendBatchAdded added = sessionui::xferAddSendFiles(handle, files);
  c = session::sessFromHandle(handle);
  if (!c) {
    t->error = TV_ERR_NO_SESSION;
    return;
  }
  if (added.files == 0) {
    t->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  uint32_t flags = 0;
  plat::HANDLE event = 0;
  if (!endSignal(t, wait, &flags, &event)) return;
  OmStartSendRequest q;
  q.session = c;
  q.fileCount = added.files;
  q.totalBytes = added.bytes;
  q.flags = flags;
  q.waiter = event;
  intptr_t answer = 0;
  // Only a batch the engine started ends with the event set.
  if (!omCallUiThread(shell::WM_OM_START_SEND, 0, reinterpret_cast<intptr_t>(&q), &answer) || answer != 1) {
    if (event) plat::closeHandle(event);
    t->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  if (wait) waitForEnd(t, handle, event, node);
}

}  // namespace

int32_t trnFinalStatus(TransferObject* t) {
  t->error = 0;
  SessionContext* c = sessionOf(t);
  return c ? session::xferGetFinalStatus(*c) : 0;
}

int32_t trnGetParameters(TransferObject* t) {
  t->error = 0;
  SessionRecord* r = recordOf(t);
  if (!r) return 0;
  // Always the receive protocol's block, whichever way the script transfers.
  uint8_t block[12] = {};
  session::srecGetProtocolParams(*r, session::srecGetReceiveProtocol(*r), block);
  return int32_t(plat::getU32(block));
}

void trnSetParameters(TransferObject* t, int32_t value) {
  t->error = 0;
  SessionRecord* r = recordOf(t);
  if (!r) return;
  const uint32_t protocol = session::srecGetReceiveProtocol(*r);
  if (protocol == autocore::protoEngineCode(2)) return;  // CompuServe B keeps no parameters
  uint8_t block[12] = {};
  session::srecGetProtocolParams(*r, protocol, block);
  plat::putU32(block, uint32_t(value));
  session::srecSetProtocolParams(*r, protocol, block);
}

int32_t trnPercentComplete(TransferObject* t) {
  t->error = 0;
  SessionContext* c = sessionOf(t);
  if (!c) return 0;
  if (!c->transfer || session::xferGetState(*c) == 0) {
    t->error = TV_ERR_OPERATION_FAILED;
    return 0;
  }
  uint32_t p = 0;
  c->transfer->getPercent(&p);
  return int32_t(std::min<uint32_t>(p, 100));
}

std::string trnGetFolder(TransferObject* t, bool receiving) {
  t->error = 0;
  SessionRecord* r = recordOf(t);
  if (!r) return {};
  std::string f =
      receiving ? session::srecGetReceiveFolder(*r).text() : session::srecGetSendFolder(*r).text();
  if (f.empty()) t->error = TV_ERR_OPERATION_FAILED;
  return f;
}

void trnSetFolder(TransferObject* t, bool receiving, const char* folder) {
  t->error = 0;
  if (!sessionOf(t)) return;
  if (!folder || !*folder) {
    t->error = TV_ERR_BAD_PARAM;
    return;
  }
  SessionRecord* r = recordOf(t);
  if (!r) return;
  if (receiving) {
    session::srecGetReceiveFolder(*r).setText(folder);
    session::srecMarkReceiveFolderChanged(*r);
  } else {
    session::srecGetSendFolder(*r).setText(folder);
    session::srecMarkSendFolderChanged(*r);
  }
}

int32_t trnGetProtocol(TransferObject* t, bool receiving) {
  t->error = 0;
  SessionRecord* r = recordOf(t);
  if (!r) return 0;
  const int code = autocore::protoAutomationCode(receiving ? session::srecGetReceiveProtocol(*r)
                                                           : session::srecGetSendProtocol(*r));
  if (code < 0) {
    t->error = TV_ERR_BAD_PARAM;
    return 0;
  }
  return code;
}

void trnSetProtocol(TransferObject* t, bool receiving, int32_t code) {
  t->error = 0;
  SessionRecord* r = recordOf(t);
  if (!r) return;
  const uint32_t engineCode = autocore::protoEngineCode(int(code));
  if (!engineCode) {
    t->error = TV_ERR_BAD_PARAM;
    return;
  }
  if (receiving)
    session::srecSetReceiveProtocol(*r, engineCode);
  else
    session::srecSetSendProtocol(*r, engineCode);
}

void trnAddToSendList(TransferObject* t, const char* entry) {
  t->error = 0;
  if (!sessionOf(t)) return;
  if (!entry || !*entry) {
    t->error = TV_ERR_BAD_PARAM;
    return;
  }
  if (SessionRecord* r = recordOf(t)) sessionui::xferApplyListEntry(r->sendList, entry);
}

void trnReceive(TransferObject* t, const char* path, bool wait, ScriptThreadNode* node) {
  t->error = 0;
  SessionContext* c = sessionOf(t);
  if (!c) return;
  const std::string typed = path ? path : "";
  if (typed.size() > sessionui::kTransferPathMax) {
    t->error = TV_ERR_BAD_PARAM;
    return;
  }
  // No path: the download folder. A path is made whole from it (a folder gets its "/").
  std::string target;
  if (typed.empty())
    target = sessionui::xferReceiveFolder(*c);
  else
    sessionui::xferResolveReceivePath(*c, typed, &target);
  if (target.empty()) {  // no folder to receive into
    t->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  uint32_t flags = 0;
  plat::HANDLE event = 0;
  if (!endSignal(t, wait, &flags, &event)) return;
  const uint32_t handle = c->handle;
  // The request makes the session's transfer display: on the user-interface thread.
  int accepted = 0;
  onUiThread([&] {
    if (SessionContext* s = session::sessFromHandle(handle))
      accepted = sessionui::engStartReceive(*s, target, flags, sessionui::RECV_REQUEST, event);
  });
  if (accepted != 1) {
    if (event) plat::closeHandle(event);
    t->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  if (wait) waitForEnd(t, handle, event, node);
}

void trnSend(TransferObject* t, const char* entry, bool wait, ScriptThreadNode* node) {
  t->error = 0;
  SessionRecord* r = recordOf(t);
  if (!r) return;
  sessionui::xferApplyListEntry(r->sendList, entry ? entry : "");
  sendList(t, r->sendList, wait, node);
}

void trnTextSend(TransferObject* t, const char* file) {
  t->error = 0;
  SessionContext* c = sessionOf(t);
  if (!c || !file || !*file) return;
  if (!c->link || c->programContext) {
    t->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  // The file as Paste from File finds and reads it; an empty one sends nothing.
  std::string text;
  if (!termsvc::textSendFileRead(*c, file, &text)) {
    t->error = TV_ERR_CANNOT_ACCESS_FILE;
    return;
  }
  if (text.empty()) return;
  ztutil::LinkObject* link = c->link;
  int rc;
  {
    OmUnlocked left;
    rc = ztutil::linkSendText(link, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                              ztutil::LINK_SRC_TEXT);
  }
  if (rc != 0) t->error = TV_ERR_OPERATION_FAILED;
}

void trnSendBatch(TransferObject* t, const char* listFile, bool wait, ScriptThreadNode* node) {
  t->error = 0;
  SessionRecord* r = recordOf(t);
  if (!r) return;
  FILE* f = listFile && *listFile ? std::fopen(listFile, "rb") : nullptr;
  if (!f) {
    t->error = TV_ERR_BAD_PARAM;
    return;
  }
  // A line at a time, at most 255 characters: quotes go, the line ends at its CR or LF, and
  // empty lines are passed over.
  char line[256];
  std::vector<std::string> entries;
  while (std::fgets(line, sizeof line, f)) {
    std::string e;
    for (const char* p = line; *p && *p != '\r' && *p != '\n'; ++p)
      if (*p != '"') e += *p;
    if (!e.empty()) entries.push_back(e);
  }
  std::fclose(f);
  for (const std::string& e : entries) sessionui::xferApplyListEntry(r->sendList, e);
  sendList(t, r->sendList, wait, node);
}

void trnSendFromList(TransferObject* t, bool drop, bool wait, ScriptThreadNode* node) {
  t->error = 0;
  SessionRecord* r = recordOf(t);
  if (!r) return;
  sendList(t, drop ? r->dropList : r->sendList, wait, node);
}

void trnWaitForTransfer(TransferObject* t, int32_t timeout, ScriptThreadNode* node) {
  t->error = 0;
  SessionContext* c = sessionOf(t);
  if (!c) return;
  const uint32_t handle = c->handle;
  const uint64_t start = plat::nowMs();
  for (;;) {
    c = session::sessFromHandle(handle);
    if (!c) {
      t->error = TV_ERR_NO_SESSION;
      return;
    }
    const int state = session::xferGetState(*c);
    if (state == 3) {
      t->error = TV_ERR_CONNECTION_LOST;  // the last transfer failed
      return;
    }
    if (state != 1) return;
    uint16_t word = 0;
    if (!c->connection || ztutil::cnctGetState(c->connection, &word) != 0 || word == 0) {
      t->error = TV_ERR_CONNECTION_LOST;
      return;
    }
    if (int64_t(plat::nowMs() - start) > int64_t(timeout)) {
      t->error = TV_ERR_TIMED_OUT;
      return;
    }
    if (omSleep(500, node) == 0) {
      t->error = TV_ERR_WAIT_FAILED;  // the script is being stopped
      return;
    }
  }
}

void trnClearList(TransferObject* t, bool drop) {
  t->error = 0;
  SessionRecord* r = recordOf(t);
  if (!r) return;
  auto& list = drop ? r->dropList : r->sendList;
  if (list.empty()) {
    t->error = TV_ERR_OPERATION_FAILED;
    return;
  }
  list.clear();
}

std::string trnGetDropList(TransferObject* t, int32_t n) {
  t->error = 0;
  SessionRecord* r = recordOf(t);
  if (!r) return {};
  if (r->dropList.empty()) {
    t->error = TV_ERR_OPERATION_FAILED;
    return {};
  }
  if (n < 0 || size_t(n) >= r->dropList.size()) return {};
  return r->dropList[size_t(n)].substr(0, sessionui::kTransferPathMax);
}

}  // namespace automation
