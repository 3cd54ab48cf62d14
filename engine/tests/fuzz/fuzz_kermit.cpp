// Fuzz entry point: bytes from a Kermit peer through the packet reader (every block check),
// and every packet that comes out through the Send-Init parser, the data decoder (all prefix
// settings) and the attribute parser. The decoded data must re-encode to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kermit_packet.h"

using namespace xfer;

namespace {

struct VecSource : KermSource {
  const std::vector<uint8_t>* d = nullptr;
  size_t i = 0;
  int next() override { return i < d->size() ? (*d)[i++] : -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  KermReader reader;
  reader.setCheck(1 + data[0] % 3);
  KermSettings own;
  own.maxLen = 9024;
  own.window = 31;
  for (size_t i = 1; i < size; ++i) {
    if (reader.feed(data[i]) != KermReader::PACKET) continue;
    const std::vector<uint8_t>& d = reader.data;
    if (d.size() > kKermMaxBody) __builtin_trap();
    KermPeer peer = KermPeer::startValues(false, own);
    kermParseInit(false, own, peer, d.data(), d.size());
    if (peer.window < 1 || peer.window > kKermMaxWindow || peer.maxl > int(kKermMaxPacket)) __builtin_trap();
    uint8_t init[16];
    if (kermBuildInit(false, own, peer, init) > sizeof init) __builtin_trap();
    kermParseAttributes(d.data(), d.size());
    kermPlainName(d.data(), d.size());
    for (int variant = 0; variant < 4; ++variant) {
      KermPeer p;
      p.rept = (variant & 1) ? '~' : 0;
      p.qbin = (variant & 2) ? '&' : 0;
      std::vector<uint8_t> plain;
      kermDecodeData(d.data(), d.size(), p, [&](const uint8_t* b, size_t n) {
        plain.insert(plain.end(), b, b + n);
        return plain.size() < (1u << 20);
      });
      // Whatever was decoded encodes and decodes back to itself.
      VecSource src;
      src.d = &plain;
      KermEncoder enc;
      std::vector<uint8_t> field(64), again;
      for (;;) {
        int n = enc.encode(src, p, field.data(), 60);
        if (n < 0 || n > 60) __builtin_trap();
        if (n == 0) break;
        kermDecodeData(field.data(), size_t(n), p, [&](const uint8_t* b, size_t k) {
          again.insert(again.end(), b, b + k);
          return true;
        });
      }
      if (again != plain) __builtin_trap();
    }
  }
  return 0;
}
