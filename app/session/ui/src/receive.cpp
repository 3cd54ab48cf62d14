/*
 * Starts file receives, whether asked for by the user's side or by an automatic download. A path
 * is resolved against the session's folders, packed with the protocol settings into a 300-byte
 * request and sent to the engine; the shared TransferState is marked as running once the engine
 * has taken it. The protocol is always read from the record, so xferAutoReceive swaps it there for
 * the length of the call and then puts it back.
 */
#include "sessionui/receive.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/bytes.h"
#include "platform/msgbox.h"
#include "session/initserv.h"
#include "session/mailbox.h"
#include "sessionui/xferdisplay.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace sessionui {
namespace {

// A path that is empty or can't be examined counts as no folder; a symbolic link to a folder
// counts as one.
bool isFolder(const std::string& p) {
  struct stat st {};
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty string becomes "/", so callers that need to tell "no folder" apart must test for it
// first.
std::string withSlash(std::string p) {
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

}  // namespace

// The active receive folder comes first, then the record's own folder. The result ends in a slash,
// or is empty if neither is set.
std::string xferReceiveFolder(const session::SessionContext& c) {
  std::string f = c.record ? session::srecGetActiveReceiveFolder(*c.record) : std::string();
  if (f.empty() && c.record) f = c.record->folder;
  return f.empty() ? std::string() : withSlash(f);
}

// Returns 1 if the result names a file and 0 for a folder, which then ends in a slash. With
// receive folder /data/in, "a.txt" gives /data/in/a.txt and 1, while "sub" gives /data/in/sub/ and
// 0.
int xferResolveReceivePath(const session::SessionContext& c, const std::string& text, std::string* out) {
  // No name is the receive folder itself: the sender names the files.
  std::string full = text;
  if (full.empty() || full.front() != '/') {
    std::string base = xferReceiveFolder(c);
    if (base.empty() || base.front() != '/') {
      std::string sessionFolder = c.record ? withSlash(c.record->folder) : std::string();
      base = sessionFolder + base;
    }
    full = base + full;
  }
  // Here *out keeps what the caller put in it.
  if (full.empty()) return 0;  // no folder to receive into
  int isFile = 0;
  // Looks for a dot in the last path component only, so /data/v1.2/sub is a folder. A dotted name
  // that already exists as a folder, such as /data/v1.2, is one too.
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == '/') break;
    if (text[i] == '.') {
      isFile = isFolder(full) ? 0 : 1;
      break;
    }
  }
  *out = isFile ? full : withSlash(full);
  return isFile;
}

// The offsets form the layout the engine reads, so they must not shift. The context must have a
// record; engStartReceive checks that before calling.
std::vector<uint8_t> xferReceiveRequest(const session::SessionContext& c, const std::string& path, uint32_t flags,
                                        uint32_t code, uint32_t cookie, plat::HWND display) {
  std::vector<uint8_t> b(300, 0);
  const session::SessionRecord& r = *c.record;
  const uint32_t protocol = session::srecGetReceiveProtocol(r) & 0xF;
  // The low four bits of the transfer options carry the protocol number; the other options pass
  // through.
  uint32_t word = (session::srecGetTransferOptions(r) & ~0xFu) | protocol;
  if (protocol == 1 || protocol == 5) word &= ~uint32_t(PROTO_USE_SENDER_NAMES);  // XMODEM sends no names
  plat::putU32(b.data(), code);
  // The cookie goes into one of two slots, here or at offset 16, depending on XFER_DONE_EVENT; the
  // other slot is 0.
  plat::putU32(b.data() + 4, (flags & XFER_DONE_EVENT) ? 0 : cookie);
  plat::putU32(b.data() + 8, display);
  plat::putU32(b.data() + 12, flags);
  plat::putU32(b.data() + 16, (flags & XFER_DONE_EVENT) ? cookie : 0);
  plat::putU32(b.data() + 20, word);
  uint8_t params[12] = {};
  session::srecGetProtocolParams(r, protocol, params);
  std::memcpy(b.data() + 24, params, sizeof params);
  // The path has bytes 36 to 295. The rest of its space stays zero from the vector's initial fill.
  std::memcpy(b.data() + 36, path.data(), std::min(path.size(), kTransferPathMax));
  plat::putU32(b.data() + 296, r.downloadFlags);
  return b;
}

int engStartReceive(session::SessionContext& c, const std::string& path, uint32_t flags, uint32_t code,
                    uint32_t cookie) {
  if (!c.record || !c.terminal || !c.channel || !c.transfer) return 0;
  if (path.size() > kTransferPathMax) {
    // A longer path would be cut in the request and the file stored somewhere else: refused.
    std::string text = "The path is longer than " + std::to_string(kTransferPathMax) + " characters:\n" + path;
    plat::messageBox(c.ownerWindow, text, ztutil::utilErrorCaption(), plat::MB_ICONEXCLAMATION);
    return 0;
  }
  // Code 5 shows the transfer in a status display; the autostart's reserve (15) has none.
  const plat::HWND display = code == RECV_REQUEST ? xferCreateReceiveDisplayWindow(c) : 0;
  std::vector<uint8_t> b = xferReceiveRequest(c, path, flags, code, cookie, display);
  // The display had to be created first because its handle is part of the request.
  int rc = session::engSendRequest(c.channel, b.data(), b.size());
  // Only a request the engine took starts a transfer, keeps a display and tells the mailbox;
  // anything else leaves the session idle without an empty display.
  if (rc != 1) {
    if (display) xferDestroyDisplayWindow(c);
    return rc < 0 ? 0 : rc;
  }
  session::cobjQueueTransferEvent(3, c.handle);
  session::TransferState& t = *c.transfer;
  t.state = 1;
  t.direction = 1;
  // Read from the record again, so it matches the protocol in the request just sent.
  t.protocol = session::srecGetReceiveProtocol(*c.record) & 0xF;
  t.bytesDone = t.totalSize = 0;
  t.closeOnDone = flags & XFER_DONE_NOTIFY;
  return rc;
}

void xferAutoReceive(session::SessionContext& c, uint32_t protocol, uint16_t requestCode) {
  // A transfer already running is left alone, since starting another would overwrite its state.
  if (!c.record || !c.transfer || c.transfer->state == 1) return;
  session::SessionRecord& r = *c.record;
  if (r.status & session::SSTAT_NO_AUTODOWNLOAD) return;
  // Bit 0 is the autostart option of the Zmodem settings. An open download dialog also blocks the
  // automatic start; protocol 2 passes without either test.
  const bool zmodemAllowed = protocol == 8 && (session::srecGetZmodemParams(&r) & 0x1) && !c.transfer->downloadDialog;
  if (protocol != 2 && !zmodemAllowed) return;
  const uint32_t remembered = session::srecGetReceiveProtocol(r);
  // Must precede engStartReceive, which takes the protocol from the record for the request and its
  // parameters. The user's own choice returns at the end, whether or not the start succeeded.
  session::srecSetReceiveProtocolQuiet(r, protocol);
  const uint32_t flags = requestCode == RECV_RESERVE ? 0u : uint32_t(XFER_DONE_NOTIFY);
  engStartReceive(c, xferReceiveFolder(c), flags, requestCode, 0);
  if (requestCode == RECV_RESERVE) c.transfer->state = 0;  // the engine ends that request without a transfer
  session::srecSetReceiveProtocolQuiet(r, remembered);
}

}  // namespace sessionui
