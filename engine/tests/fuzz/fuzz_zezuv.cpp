// Fuzz entry point: bytes of a ZezuvOraveviv line through both readers: the sender's printable
// packet reader, and the receiver's stream unescape with the 8-bit packet reader (both check
// modes) and the command parser over every packet that comes out.
#include <cstddef>
#include <cstdint>

#include "zezuv_packet.h"

using namespace xfer;

namespace {

void commands(const std::string& text) {
  for (const ZezuvCommand& c : zezuvParseCommands(text)) {
    for (size_t i = 0; i < 7; ++i)
      if (c.num(i) < -1) __builtin_trap();
    (void)c.tail();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool crc = data[0] & 1;
  ZezuvPrintableReader pr;
  for (size_t i = 1; i < size; ++i)
    if (pr.feed(data[i]) == ZezuvPrintableReader::PACKET) {
      if (pr.text.size() > 94) __builtin_trap();
      commands(pr.text);
    }
  ZezuvStream s;
  ZezuvBinaryReader bin;
  bool inPacket = false;
  for (size_t i = 1; i < size; ++i) {
    uint8_t v;
    auto k = s.feed(data[i], &v);
    if (k == ZezuvStream::PACKET_START) {
      bin.start(v);
      inPacket = true;
    } else if (k == ZezuvStream::DATA && inPacket) {
      auto r = bin.feed(v, crc);
      if (r == ZezuvBinaryReader::PACKET) {
        if (bin.text.size() > 255) __builtin_trap();
        commands(bin.text);
      }
      if (r != ZezuvBinaryReader::NEED_MORE) inPacket = false;
    }
  }
  return 0;
}
