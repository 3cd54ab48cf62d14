/*
 * Carries out a session frame's transfer and playback commands and answers whether they may start;
 * each function first checks that the frame has a session context, so a frame without one does
 * nothing or yields false or -1.
 */
#include "sessionui/xfercommands.h"

#include <cstdlib>
#include <string>

#include "sessionui/download.h"
#include "sessionui/protocols.h"
#include "sessionui/sessframe.h"
#include "sessionui/upload.h"
#include "platform/msgbox.h"
#include "shell/filedlg.h"
#include "ztutil/conn.h"
#include "ztutil/errorreport.h"
#include "ztutil/playback.h"
#include "ztutil/texts.h"

namespace sessionui {

void cmdUpload(CSessFrame& f) {
  if (f.context()) sessOpenUploadDialog(*f.context(), &f);
}

void cmdDownload(CSessFrame& f) {
  if (f.context()) sessOpenDownloadDialog(*f.context(), &f);
}

bool canStartTransfer(CSessFrame& f) {
  session::SessionContext* c = f.context();
  if (!c || sessConnectionState(*c) != 2) return false;
  const session::TransferState* t = c->transfer.get();
  // No TransferState counts as idle. An open upload or download dialog blocks a start just as
  // state 1 does, so a second transfer cannot begin beside it.
  return !(t && (t->uploadDialog || t->downloadDialog || t->state == 1));
}

int cmdProtocolSettings(CSessFrame& f, int protocol, bool second) {
  return f.context() ? xferShowProtocolSettings(&f, *f.context(), second, protocol) : -1;
}

bool canPlayback(CSessFrame& f) {
  session::SessionContext* c = f.context();
  return c && c->link && sessConnectionState(*c) == 2 && !ztutil::linkIsPlayback(c->link);
}

void cmdPlayback(CSessFrame& f) {
  session::SessionContext* c = f.context();
  if (!c || !c->link) return;
  const std::string start = c->record ? c->record->folder : std::string();
  char* chosen = shell::fdlgChooseFileEx(&f, ztutil::utilText(560), start.c_str(), ztutil::utilText(561),
                                         shell::OFN_FILEMUSTEXIST);
  if (!chosen) return;
  // A file the link cannot play says so; nothing else happens to the session.
  if (ztutil::linkPlayback(c->link, chosen) != 0)
    plat::messageBox(c->ownerWindow, std::string("The file cannot be played back: ") + chosen,
                     ztutil::utilErrorCaption(), plat::MB_OK | plat::MB_ICONEXCLAMATION);
  // The chosen path is owned here and comes from malloc, so it is freed with free, after the
  // message that still quotes it.
  std::free(chosen);
}

}  // namespace sessionui
