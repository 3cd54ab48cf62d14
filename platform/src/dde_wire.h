// Frames of the DDE transport between processes. A frame is a 32-bit little-endian body
// length followed by the body; the body starts with a type byte. Every field is written and
// read explicitly; a decoder bounds every length and refuses trailing bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dde.h"

namespace plat::ddewire {

constexpr uint32_t kMagic = 0x44445654;  // "TVDD"
constexpr uint16_t kVersion = 1;
constexpr size_t kMaxName = 255;  // atom names
constexpr size_t kMaxBody = ddeMaxBlockBytes + 1024;

enum class Type : uint8_t {
  Hello = 1,     // magic, version, pid
  Initiate = 2,  // id, client window, application, topic
  InitAck = 3,   // id, server window, application, topic
  InitDone = 4,  // id
  Post = 5,      // a DDE message for a window of the receiving process
};

enum : uint16_t {
  kHasBlock = 1,  // block carries a copy of the sender's block
  kExecAck = 2,   // an ACK that returns an execute's commands: aux is the original handle
};

struct Frame {
  Type type = Type::Hello;
  uint32_t id = 0;      // Hello: pid; Initiate, InitAck, InitDone: the initiate's id
  uint32_t hwnd = 0;    // Initiate: client; InitAck: server; Post: target window
  uint32_t sender = 0;  // Post: the sending window
  uint16_t msg = 0;     // Post: WM_DDE_*
  uint16_t flags = 0;   // Post: kHasBlock, kExecAck
  uint32_t value = 0;   // Post: status word, format, or a data word that is no block
  uint32_t aux = 0;     // Post: an execute's original command handle
  std::string name1;    // application, or a Post's item
  std::string name2;    // topic
  std::vector<uint8_t> block;
};

// The whole frame, length prefix included. Names are cut to kMaxName.
std::vector<uint8_t> encode(const Frame& f);

// Takes one frame from the front of buf. Answers Incomplete while more bytes are needed,
// Bad for a frame that breaks a bound or does not parse (the connection is then dropped).
enum class Decode { Ok, Incomplete, Bad };
Decode decode(const std::vector<uint8_t>& buf, size_t* consumed, Frame* out);
Decode decodeBody(const uint8_t* p, size_t n, Frame* out);

}  // namespace plat::ddewire
