// A DDE server in a process of its own, for the cross-process conversation tests.
// Usage: dde_peer APPLICATION TOPIC. Prints "ready" once it serves; ends when its standard
// input closes (exit code 0, or 4 when blocks were left over), or at once with code 3 when
// a client executes "die".
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "dde_test_support.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dde_peer APPLICATION TOPIC\n");
    return 2;
  }
  if (!plat::ddeTransportStart()) {
    std::fprintf(stderr, "dde_peer: the transport does not start\n");
    return 2;
  }
  ddetest::ServerState state;
  state.app = argv[1];
  state.topic = argv[2];
  state.allowDie = true;
  plat::HWND server = ddetest::createServer(&state);
  ddetest::serveUntilInputCloses();
  plat::destroyWindow(server);
  plat::ddeTransportStop();
  size_t left = plat::globalBlockCount();
  if (left) std::fprintf(stderr, "dde_peer: %zu blocks left\n", left);
  return left ? 4 : 0;
}
