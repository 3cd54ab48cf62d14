// Fuzz entry point: a host's bytes through the CompuServe B reader in both check modes and with
// small and large packet sizes; every packet that comes out is framed again and must read back
// to itself.
#include <cstddef>
#include <cstdint>

#include "bplus_packet.h"

using namespace xfer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  BReader r;
  bool crc = data[0] & 1;
  size_t max = (data[0] & 2) ? 64 : kBMaxPacket;
  r.setCrc(crc);
  r.setMax(max);
  for (size_t i = 1; i < size; ++i) {
    if (r.feed(data[i]) != BReader::PACKET) continue;
    if (r.data.size() > max) __builtin_trap();
    BQuoteSet q = BQuoteSet::defaults();
    q.eightBit = data[0] & 4;
    std::vector<uint8_t> w;
    bFramePacket(w, r.seq, r.data.data(), r.data.size(), crc, q);
    BReader again;
    again.setCrc(crc);
    again.setMax(max);
    int packets = 0;
    for (uint8_t b : w)
      if (again.feed(b) == BReader::PACKET) ++packets;
    if (packets != 1 || again.data != r.data || again.seq != r.seq) __builtin_trap();
  }
  return 0;
}
