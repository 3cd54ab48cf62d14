// Fuzz entry point of the transfer readers: the first byte picks the reader, the rest is the
// received line. 0: ZMODEM headers and data subpackets; 1: the ZMODEM receiver with its
// ZFILE information; 2: the XMODEM/YMODEM block reader (a YMODEM receive).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "xfer_manager.h"
#include "zm_frame.h"

namespace {

std::string scratchDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/fuzz-xfer.XXXXXX";
    char* d = mkdtemp(tmpl);
    return d ? std::string(d) + "/" : std::string("/tmp/");
  }();
  return dir;
}

void receiveRequest(xfer::TransferManager& m, uint32_t proto) {
  uint8_t b[300] = {};
  engine::ByteView v(b, sizeof b);
  v.put32(0, 5);
  v.put32(20, proto | 0x2000 | 0x200);
  v.put32(24, 1 | (1u << 6) | (2u << 12) | (1u << 20));
  std::string dir = scratchDir();
  v.copyIn(36, dir.data(), dir.size());
  m.request(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  xfer::TransferManager m;
  m.feedInput(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      xfer::ZmFrame f(m);
      f.timeout = 1;
      uint8_t buf[1024];
      for (int i = 0; i < 1000; ++i) {
        int t = f.recvHeader();
        if (t == xfer::ZO_LOST) break;
        size_t n = 0;
        if (f.recvData(buf, sizeof buf, &n) == xfer::ZO_LOST) break;
      }
      break;
    }
    case 1:
      receiveRequest(m, 8);
      m.run();
      break;
    default:
      receiveRequest(m, 6);
      m.run();
      break;
  }
  return 0;
}
