// A fixture for the protocol tests that run both ends of a transfer here: a send folder, a
// receive folder and a socket pair between the ends; put() writes files into the send folder,
// clearDst() empties the receive folder and runEnds() runs a receiver and a sender to their end.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "xfer_kermit_endpoint.h"

namespace xtest {

class TransferPair : public ::testing::Test {
 protected:
  // TAG names the scratch folders ("TAGsrc", "TAGdst").
  explicit TransferPair(std::string tag) : tag_(std::move(tag)) {}

  void SetUp() override {
    src = makeTempDir((tag_ + "src").c_str()) + "/";
    dst = makeTempDir((tag_ + "dst").c_str()) + "/";
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  }
  void TearDown() override {
    close(sv[0]);
    close(sv[1]);
    std::error_code ec;
    if (getenv("TVX_KEEP")) return;  // the folders stay for a look after a failure
    fs::remove_all(src, ec);
    fs::remove_all(dst, ec);
  }

  // Writes the files (name, content) into the send folder; their paths in that order.
  std::vector<std::string> put(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> paths;
    for (auto& f : files) {
      writeFile(src + f.first, f.second);
      paths.push_back(src + f.first);
    }
    return paths;
  }
  void clearDst() {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dst, ec)) fs::remove(e.path(), ec);
  }

  // The results of both ends (-1 for an end that did not finish in time).
  struct Ends {
    int rx = -1, tx = -1;
  };
  // Receives into the receive folder on rxFd (RXPROTO with protocol word RXWORD) while FILES go
  // out on txFd (TXPROTO, TXWORD), both with PARAMS; -1 takes the fixture's socket pair. DURING
  // acts while both run; each end gets SECONDS to finish.
  Ends runEnds(const Endpoint::Proto& rxProto, uint32_t rxWord, const Endpoint::Proto& txProto, uint32_t txWord,
               const uint32_t params[3], const std::vector<std::string>& files, int rxFd = -1, int txFd = -1,
               int seconds = 120, const std::function<void(Endpoint& rx, Endpoint& tx)>& during = {}) {
    Ends r;
    Endpoint rx, tx;
    rx.receive(rxFd < 0 ? sv[0] : rxFd, rxWord, params, dst, rxProto);
    tx.send(txFd < 0 ? sv[1] : txFd, txWord, params, files, txProto);
    if (during) during(rx, tx);
    bool txDone = tx.wait(seconds), rxDone = rx.wait(seconds);
    EXPECT_TRUE(txDone) << "the sender did not end";
    EXPECT_TRUE(rxDone) << "the receiver did not end";
    tx.join();
    rx.join();
    if (txDone) r.tx = tx.result();
    if (rxDone) r.rx = rx.result();
    return r;
  }

  std::string src, dst;
  int sv[2] = {-1, -1};

 private:
  std::string tag_;
};

// Two socket pairs joined by a LossyRelay: one end of a transfer on a[0], the other on b[0].
struct RelayedLine {
  int a[2] = {-1, -1}, b[2] = {-1, -1};
  RelayedLine() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, a) != 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, b) != 0)
      ADD_FAILURE() << "socketpair failed";
  }
  RelayedLine(const RelayedLine&) = delete;
  RelayedLine& operator=(const RelayedLine&) = delete;
  ~RelayedLine() {
    for (int fd : {a[0], a[1], b[0], b[1]})
      if (fd >= 0) close(fd);
  }
};

}  // namespace xtest
