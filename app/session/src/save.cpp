/*
 * Decides whether a session has unsaved changes, asks the user about them, and writes the
 * session's parts to its file in a fixed order. A part can be taken over by hooks in
 * sessionParts(); where a hook is empty, the core's own routine runs or the part counts as
 * unchanged. sessSave picks the changed-only or the full pass, flushes the file if the pass
 * succeeded, and reports a nonzero code. Within a pass the first nonzero code stops the later
 * steps.
 */
#include "session/save.h"

#include "session/connsettings.h"

#include "platform/msgbox.h"
#include "ztutil/conn.h"
#include "ztutil/errorreport.h"
#include "ztutil/sessfile.h"
#include "ztutil/texts.h"

namespace session {
namespace {

bool modified(const SessionPart& p, SessionContext& c) { return p.modified && p.modified(c); }

// The line settings belong to the session core unless another module takes them over.
bool connectionModified(SessionContext& c) {
  const SessionPart& p = sessionParts().connection;
  return p.modified ? p.modified(c) : sessConnectionModified(c);
}
int saveConnection(SessionContext& c, bool all) {
  const SessionPart& p = sessionParts().connection;
  // If a module registered just one of the two hooks, the other pass still goes to the session
  // core.
  const auto& f = all ? p.saveAll : p.saveChanged;
  return f ? f(c) : sessSaveConnectionSettings(c, all);
}
// An empty hook gives 0, which the save chain reads as success, so the next step still runs.
int save(const std::function<int(SessionContext&)>& f, SessionContext& c) { return f ? f(c) : 0; }

// The device's own settings (a Telnet session's TCP port, a serial port's line) belong to the
// session core unless another module takes them over: the driver writes them into the file.
PortObject* devicePort(const SessionContext& c) { return c.link ? ztutil::linkPort(c.link) : nullptr; }
bool deviceModified(SessionContext& c) {
  const SessionPart& p = sessionParts().deviceLink;
  if (p.modified) return p.modified(c);
  PortObject* port = devicePort(c);
  return port && ztutil::portHasDevice(port) && ztutil::portCheckSysFile(port);
}
int saveDevice(SessionContext& c, bool all) {
  const SessionPart& p = sessionParts().deviceLink;
  // One registered hook is enough to take the device over in both passes: with just saveAll set, a
  // changed-only save returns 0 and leaves the port alone.
  if (p.saveChanged || p.saveAll) return save(all ? p.saveAll : p.saveChanged, c);
  PortObject* port = devicePort(c);
  // Nothing to write is a success. The full pass skips the portCheckSysFile test and writes the
  // device settings even when they are unchanged.
  if (!port || !c.sessionFile || !ztutil::portHasDevice(port) || (!all && !ztutil::portCheckSysFile(port))) return 0;
  int rc = ztutil::portUpdateSysFile(port, c.sessionFile);
  if (rc == 0) ztutil::portClearSysFile(port);
  return rc;
}

// The key map and the printer echo are not dropped here: sessAskToSave handles the first after a
// No, sessSaveAll the second after a full save.
void forgetAll(SessionContext& c) {
  SessionParts& parts = sessionParts();
  for (SessionPart* p : {&parts.deviceLink, &parts.link, &parts.layout, &parts.terminal})
    if (p->forget) p->forget(c);
  if (parts.connection.forget)
    parts.connection.forget(c);
  else
    sessForgetConnectionSettings(c);
  if (c.record) srecForgetChanges(*c.record);
}

void saveDataStrings(SessionContext& c) {
  SessionParts& p = sessionParts();
  if (p.dataStrings.saveChanged)
    p.dataStrings.saveChanged(c);
  else if (c.sessionFile)
    ddeSaveDataStrings(c.dataStrings, c.sessionFile);
}

int printerEchoSave(SessionContext& c) {
  SessionParts& p = sessionParts();
  if (p.printerEcho.saveChanged) return p.printerEcho.saveChanged(c);
  return c.printerEcho ? prnSave(*c.printerEcho, c.sessionFile) : 0;
}

}  // namespace

// One set of hooks serves all sessions, which is why each hook is handed the session it works on.
SessionParts& sessionParts() {
  static SessionParts parts;
  return parts;
}

int sessAskToSave(SessionContext& c, int reason) {
  SessionParts& parts = sessionParts();
  if ((parts.alwaysSave && parts.alwaysSave()) || c.noAsk) return plat::IDYES;
  // The test stops at the first changed part. Layout, usage and printer echo are not consulted, so
  // changes in those alone bring up no question.
  bool changed = deviceModified(c) || modified(parts.link, c) || connectionModified(c) ||
                 (c.record && srecIsModified(*c.record)) || modified(parts.keyMap, c) || modified(parts.terminal, c);
  if (!changed) return plat::IDYES;
  std::string name = c.record ? c.record->sessionName : std::string();
  std::string text = ztutil::utilFormatText(3125, name.c_str());
  uint32_t buttons = reason == SAVE_REASON_CLOSE ? plat::MB_YESNOCANCEL : plat::MB_YESNO;
  int answer = plat::messageBox(c.ownerWindow, text, ztutil::utilErrorCaption(), buttons | plat::MB_ICONEXCLAMATION);
  if (answer == plat::IDNO) {
    forgetAll(c);
    // The key map goes back to its file too, so the close does not write what No declined.
    if (parts.keyMap.forget) parts.keyMap.forget(c);
  }
  return answer;
}

int sessSaveChanged(SessionContext& c) {
  SessionParts& p = sessionParts();
  // The answer can be ignored: a No has already run the forget hooks, and Cancel is not offered
  // for this reason.
  if (!c.noAsk) sessAskToSave(c, SAVE_REASON_SAVE);
  const SessionFileHandle h = c.sessionFile;
  int rc = guidSaveChanged(c.id, h);
  if (rc == 0) rc = saveDevice(c, false);
  if (rc == 0) rc = save(p.link.saveChanged, c);
  if (rc == 0) rc = save(p.keyMap.saveChanged, c);
  // Has to come before usageSaveChanged: the callback stamps the change time and sets its bit, and
  // the usage step then writes it in the same pass.
  if (rc == 0 && c.record) rc = srecSaveChanged(*c.record, h, [&] { usageTouch(c.usage); });
  if (rc == 0) rc = saveConnection(c, false);
  if (rc == 0) rc = save(p.layout.saveChanged, c);
  if (rc == 0) rc = usageSaveChanged(c.usage, h);
  if (rc == 0) rc = save(p.terminal.saveChanged, c);
  if (rc == 0) saveDataStrings(c);  // its result does not stop the save
  if (rc == 0) rc = printerEchoSave(c);
  // What was written is no longer a change (the silent bits were written too).
  if (rc == 0 && c.record) c.record->changeBits = c.record->changeBits2 = 0;
  return rc;
}

int sessSaveAll(SessionContext& c) {
  SessionParts& p = sessionParts();
  const SessionFileHandle h = c.sessionFile;
  int rc = guidSaveAll(c.id, h);
  if (rc == 0) rc = usageSaveAll(c.usage, h);
  if (rc == 0) rc = saveDevice(c, true);
  if (rc == 0) rc = save(p.link.saveAll, c);
  if (rc == 0) rc = save(p.keyMap.saveChanged, c);
  if (rc == 0 && c.record) rc = srecSaveAll(*c.record, h);
  if (rc == 0) rc = saveConnection(c, true);
  if (rc == 0) rc = save(p.layout.saveAll, c);
  if (rc == 0) rc = save(p.terminal.saveAll, c);
  if (rc == 0) saveDataStrings(c);
  if (rc == 0) rc = printerEchoSave(c);
  if (rc == 0) {
    forgetAll(c);
    if (c.record) c.record->changeBits = c.record->changeBits2 = 0;
    if (p.printerEcho.forget) p.printerEcho.forget(c);
  }
  return rc;
}

int sessSave(SessionContext& c, uint32_t flags) {
  SessionParts& p = sessionParts();
  // The mark stays on the context, so later saves of this session do not ask either.
  if ((flags & SAVE_NO_ASK) || (p.alwaysSave && p.alwaysSave())) c.noAsk = 1;
  int rc = (flags & SAVE_EVERYTHING) ? sessSaveAll(c) : sessSaveChanged(c);
  if (rc == 0 && c.sessionFile) rc = ztutil::utilFlushSessionFile(c.sessionFile);
  if (rc != 0) sessReportSaveError(c);
  return rc;
}

int sessCommitFile(SessionContext& c) {
  SessionParts& p = sessionParts();
  // A failure here does not skip the flush, and the first nonzero code wins: 5 from the
  // preferences and 7 from the flush give 5.
  int rc = p.savePreferences ? p.savePreferences() : 0;
  if (c.sessionFile) {
    int f = ztutil::utilFlushSessionFile(c.sessionFile);
    if (rc == 0) rc = f;
  }
  return rc;
}

void sessReportSaveError(SessionContext& c) {
  std::string where;
  // The root folder is turned into an empty string so that the slash is not doubled: "/" and "a"
  // give "/a", while "/x" and "a" give "/x/a".
  if (c.record && !c.record->folder.empty() && !c.record->fileName.empty())
    where = (c.record->folder == "/" ? "" : c.record->folder) + "/" + c.record->fileName;
  else
    where = ztutil::utilText(3357);
  ztutil::utilErrorReport(c.ownerWindow, plat::MB_ICONQUESTION, 598, where.c_str());
}

}  // namespace session
