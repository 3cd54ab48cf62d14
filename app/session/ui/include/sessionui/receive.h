// The receive path of a session: where a typed download target points (a file or a folder,
// made whole with the session's receive folder and its file's folder), and the receive request
// that hands it to the engine. The transfer state says a transfer runs only once the engine
// took the request.
#pragma once
#include <cstdint>
#include <string>

#include "session/context.h"

namespace sessionui {

// A target path fills a 260-byte field with its terminating zero.
constexpr size_t kTransferPathMax = 259;
enum : uint32_t { RECV_REQUEST = 5, RECV_RESERVE = 15 };
enum : uint32_t { XFER_DONE_NOTIFY = 0x1, XFER_DONE_COOKIE = 0x2, XFER_DONE_EVENT = 0x80 };
enum : uint32_t { PROTO_USE_SENDER_NAMES = 0x2000 };

// 1 when TEXT names a file, 0 for a folder (OUT then ends in "/"); OUT gets the full path. An
// empty TEXT is the receive folder.
int xferResolveReceivePath(const session::SessionContext& c, const std::string& text, std::string* out);
// The receive folder of the session (its first receive folder, else its file's folder), with
// a trailing "/".
std::string xferReceiveFolder(const session::SessionContext& c);
// The 300-byte receive request for PATH.
std::vector<uint8_t> xferReceiveRequest(const session::SessionContext& c, const std::string& path, uint32_t flags,
                                        uint32_t code, uint32_t cookie, plat::HWND display = 0);
// Sends the receive request: the engine's result (1: set up), 0 when nothing was sent. A path
// longer than the request's field is refused with a message (it would be cut, and the file land
// elsewhere).
int engStartReceive(session::SessionContext& c, const std::string& path, uint32_t flags, uint32_t code,
                    uint32_t cookie);

// The engine saw a transfer start in the received data (REQUEST_CODE 5 for 30013, 15 for
// 30014): the download starts into the receive folder unless a transfer runs, the session
// refuses automatic downloads, or (for ZMODEM) the Download dialog is open or the session does
// not respond to ZMODEM autostarts.
void xferAutoReceive(session::SessionContext& c, uint32_t protocol, uint16_t requestCode);

}  // namespace sessionui
