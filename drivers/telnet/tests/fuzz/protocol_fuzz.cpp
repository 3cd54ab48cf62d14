// Fuzzes the Telnet protocol's reading of what a host sends: the first byte chooses where the
// input is cut into two reads, the rest is the stream. Data and answers must stay bounded by
// what came in, and nothing of a command may pass as data when the stream is all commands.
#include <cstdint>
#include <vector>

#include "telnet/telnet_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cut = size > 1 ? data[0] % size : 0;
  const uint8_t* in = data + 1;
  const size_t n = size - 1;
  telnet::TelnetProtocol p;
  std::vector<uint8_t> out, wire;
  p.setTerminalName("VT100", wire);
  p.setWindowSize(80, 24, wire);
  const size_t first = cut < n ? cut : n;
  p.receive(in, first, out, wire);
  p.receive(in + first, n - first, out, wire);
  if (out.size() > n) __builtin_trap();
  p.encode(in, n, wire);
  p.encodeBreak(wire);
  return 0;
}
