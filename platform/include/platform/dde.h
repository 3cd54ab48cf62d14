// DDE conversations: the parameter packing of the WM_DDE_* messages (types.h), the byte
// layout of the blocks they pass, and the transport that carries conversations between
// processes of the same user.
//
// Inside one process DDE is plain window messages: a client broadcasts WM_DDE_INITIATE with
// sendMessage(HWND_BROADCAST, WM_DDE_INITIATE, client, makeDDEInitLParam(app, topic)); each
// server that serves the pair answers sendMessage(client, WM_DDE_ACK, server,
// makeDDEInitLParam(app, topic)) with atoms of its own (the client deletes them); after that
// both sides post to each other. Ownership of item atoms passes with every message to its
// receiver; blocks follow the release rules below.
//
// With ddeTransportStart() running, a broadcast initiate also reaches the other processes
// that run the transport. Each far window is then represented by a local proxy window, so
// window-level DDE code runs unchanged on both sides. Blocks are copied across; the copy
// rules are:
//   - WM_DDE_POKE / WM_DDE_DATA with DDE_FRELEASE, WM_DDE_ADVISE: ownership passes to the
//     receiver, so the transport frees the sender's block once it is on its way; the far
//     copy belongs to the far receiver. When the far receiver answers a negative ACK for
//     that item, the transport frees the far copy for it (the sender's own free after a
//     negative ACK then finds a stale handle, which is harmless).
//   - WM_DDE_POKE / WM_DDE_DATA without DDE_FRELEASE: the sender keeps its block; the far
//     copy belongs to the transport, which frees it when the receiver's ACK for that item
//     passes back, or when the conversation ends.
//   - WM_DDE_EXECUTE: the sender keeps its command block; the far copy is freed when the
//     receiver's ACK returns it, and the ACK reaches the sender with its own original handle,
//     as in one process.
//   - A WM_DDE_DATA data word that is not a block of the sending process (0 for an advise
//     without data, or a plain value) travels as its number.
// A message posted to a proxy whose peer is gone, or with a block over ddeMaxBlockBytes, is
// refused as a receiver would refuse it: where the message expects an ACK a negative one
// goes back with its item atom (or command block) and the sender frees its block as after
// any negative ACK; a WM_DDE_DATA that asks for none is consumed (its block freed when it
// has DDE_FRELEASE, its atom deleted).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

// Clipboard formats.
enum : uint16_t { CF_TEXT = 1 };

// The DDEACK status word.
enum : uint16_t { DDE_FACK = 0x8000, DDE_FBUSY = 0x4000, DDE_APPSTATUS = 0x00FF };
// The first word of a DDEDATA, DDEPOKE or DDEADVISE block.
enum : uint16_t {
  DDE_FACKREQ = 0x8000,    // DDEDATA, DDEADVISE: the receiver must acknowledge
  DDE_FDEFERUPD = 0x4000,  // DDEADVISE: send WM_DDE_DATA without data (data word 0)
  DDE_FRELEASE = 0x2000,   // DDEDATA, DDEPOKE: the receiver frees the block
  DDE_FRESPONSE = 0x1000,  // DDEDATA: the data answers a WM_DDE_REQUEST
};
// Every DDEDATA, DDEPOKE and DDEADVISE block starts with the flags word and the format.
constexpr size_t kDDEHeaderSize = 4;

// ---- lParam packing ----
// WM_DDE_ACK, WM_DDE_ADVISE, WM_DDE_DATA and WM_DDE_POKE carry two 32-bit values: lo in the
// low half of the 64-bit LPARAM, hi in the high half (no allocation). WM_DDE_EXECUTE carries
// the command block as the whole LPARAM (unpack: lo 0, hi the block). The others
// (WM_DDE_INITIATE, WM_DDE_REQUEST, WM_DDE_UNADVISE, WM_DDE_TERMINATE) carry two 16-bit
// words: lo in bits 0-15, hi in bits 16-31.
LPARAM packDDElParam(uint32_t msg, uint32_t lo, uint32_t hi);
bool unpackDDElParam(uint32_t msg, LPARAM l, uint32_t* lo, uint32_t* hi);  // either pointer may be null
bool freeDDElParam(uint32_t msg, LPARAM l);  // nothing is allocated: always true
LPARAM reuseDDElParam(LPARAM l, uint32_t msgIn, uint32_t msgOut, uint32_t lo, uint32_t hi);

// WM_DDE_INITIATE and the WM_DDE_ACK that answers it: application atom in bits 0-15, topic
// atom in bits 16-31 (the same as packDDElParam(WM_DDE_INITIATE, app, topic)).
inline constexpr LPARAM makeDDEInitLParam(ATOM app, ATOM topic) {
  return static_cast<LPARAM>(static_cast<uint32_t>(app) | (static_cast<uint32_t>(topic) << 16));
}
inline constexpr ATOM ddeInitApp(LPARAM l) { return static_cast<ATOM>(static_cast<uintptr_t>(l) & 0xFFFF); }
inline constexpr ATOM ddeInitTopic(LPARAM l) { return static_cast<ATOM>((static_cast<uintptr_t>(l) >> 16) & 0xFFFF); }

// ---- the DDEACK status word ----
inline constexpr uint16_t makeDDEAck(bool ack, bool busy = false, uint8_t appReturn = 0) {
  return static_cast<uint16_t>((ack ? DDE_FACK : 0) | (busy ? DDE_FBUSY : 0) | appReturn);
}
inline constexpr bool ddeAckPositive(uint32_t status) { return (status & DDE_FACK) != 0; }
inline constexpr bool ddeAckBusy(uint32_t status) { return (status & DDE_FBUSY) != 0; }
inline constexpr uint8_t ddeAckAppReturn(uint32_t status) { return static_cast<uint8_t>(status & DDE_APPSTATUS); }

// ---- blocks ----
// A DDEDATA / DDEPOKE block: flags word, format word, then the value. Allocated moveable
// and shareable; 0 on failure.
HGLOBAL ddeAllocDataBlock(uint16_t flags, uint16_t format, const void* value, size_t size);
// The same with a text value and its terminating NUL (CF_TEXT).
HGLOBAL ddeAllocTextBlock(uint16_t flags, const std::string& text);
// A DDEADVISE block: flags word and format word only.
HGLOBAL ddeAllocAdviseBlock(uint16_t flags, uint16_t format);
// A WM_DDE_EXECUTE command block: the text and its terminating NUL.
HGLOBAL ddeAllocCommandBlock(const std::string& commands);

// Reading a block (through lock and unlock). A block shorter than the header, or a bad
// handle, answers false / 0 / empty.
struct DDEBlockView {
  uint16_t flags = 0;
  uint16_t format = 0;
  std::vector<uint8_t> value;  // the bytes after the header
};
bool ddeReadBlock(HGLOBAL h, DDEBlockView* out);
uint16_t ddeBlockFlags(HGLOBAL h);
uint16_t ddeBlockFormat(HGLOBAL h);
// The value as text: the bytes after the header up to the first NUL (or the block's end).
std::string ddeBlockText(HGLOBAL h);
// The whole block as text up to the first NUL (an execute's commands).
std::string ddeCommandText(HGLOBAL h);
// Replaces a block's flags word; false for a bad or short block.
bool ddeSetBlockFlags(HGLOBAL h, uint16_t flags);

// ---- the cross-process transport ----
// Starts listening on this process's socket in runtimeFolder() and the transport thread;
// true when it runs (also when it ran already).
bool ddeTransportStart();
// Ends every conversation through the transport (local partners get WM_DDE_TERMINATE),
// closes the connections, removes the socket and ends the thread.
void ddeTransportStop();
bool ddeTransportRunning();
std::string ddeTransportSocketPath();  // this process's socket; empty while stopped
// Live proxy windows (for tests and diagnostics).
size_t ddeProxyCount();
// Initiates for this application name are never forwarded to other processes (compared
// without regard to case). "ztengine.pgm" is local from the start: its topic is the text of
// a window handle, and handles are only unique inside one process.
void ddeSetLocalOnly(const std::string& application, bool localOnly);
// How long a forwarded initiate waits for the other processes' answers (default 10000).
void ddeSetInitiateTimeout(uint32_t ms);

// The largest block the transport carries.
constexpr size_t ddeMaxBlockBytes = size_t{1} << 20;

// Only a peer of this process's effective user may talk to the transport.
bool ddePeerUidAllowed(uint32_t peerUid);
// Checks a connected Unix-domain socket's peer with SO_PEERCRED.
bool ddeCheckPeer(int fd);

}  // namespace plat
