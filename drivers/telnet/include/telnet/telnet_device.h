// The Telnet driver's device: a TCP connection made ("Connect", host names resolved on a
// thread of their own) or accepted ("Answer"), its bytes moved between the socket and the
// port object's receive ring by an I/O thread, with IAC doubling, IAC BRK and a send queue
// that keeps every byte not yet sent, in order.
#pragma once
#include <netdb.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drvcommon/page.h"
#include "drvcommon/read_ahead.h"
#include "telnet/telnet_codec.h"
#include "ztutil/driver_interface.h"

namespace ztutil {
class CircBuffSync;
}

namespace telnet {

constexpr uint32_t kImageSize = 200;
constexpr uint32_t kDefaultChunk = 0x8000;

class TelnetDevice {
 public:
  explicit TelnetDevice(PortObject* port);
  ~TelnetDevice();
  TelnetDevice(const TelnetDevice&) = delete;
  TelnetDevice& operator=(const TelnetDevice&) = delete;

  uint16_t portActivate();
  uint16_t portDeactivate();
  uint16_t deviceSpecial(const char* text, char* answer, uint32_t answerSize);
  uint16_t sndBufrSend(const uint8_t* data, uint16_t length);
  uint16_t sndBufrIsBusy();
  uint16_t sndBufrClear();
  int16_t rcvRefill(uint32_t flag);
  uint16_t rcvClear();
  uint16_t getPrivate(uint32_t flags, uint32_t* size, void* dest) const;
  uint16_t setPrivate(uint32_t flags, uint32_t size, const void* src);
  uint16_t readSysFile(uint32_t sessionFile);
  uint16_t updateSysFile(uint32_t sessionFile) const;
  bool changed() const { return tcpPort_ != savedPort_; }
  void markSaved() { savedPort_ = tcpPort_; }
  uint16_t dialog(uint32_t parentWindow);

  PortObject* port() const { return port_; }
  uint16_t tcpPort() const { return tcpPort_; }
  void setTcpPort(uint16_t p) { tcpPort_ = p; }
  bool connected() const { return connected_; }
  bool active() const { return active_; }
  // The local port of the listening socket (0 when not listening).
  uint16_t listeningPort() const;

 private:
  uint16_t connect(const char* hostText, uint32_t size);
  uint16_t answer(const char* localAddress, uint32_t size);
  uint16_t disconnect();
  uint16_t sendBreak();
  void startConnectLocked(addrinfo* list, uint16_t port);
  bool tryNextAddressLocked();
  void lookupMain(std::string host, uint16_t port, uint64_t generation);
  void ioMain();
  void wake();
  void onReadableLocked();
  void flushLocked();
  void peerClosedLocked();
  void failConnectionLocked(int err);
  void closeCurrentLocked();
  bool queueOrSendLocked(const uint8_t* data, size_t n, int* err);
  void reportSocketError(int err);
  size_t pendingBytesLocked() const { return pending_.size() - pendingOff_; }
  void finishSendLocked();
  // Events, link states and errors found under the lock are told after it is released.
  enum { kEvent, kLink, kError };
  struct Note {
    int kind, value;
  };
  void note(int kind, int value);
  void emit(bool withLinkStates = false);
  std::vector<Note> notes_;
  std::vector<uint16_t> linkNotes_;

  PortObject* port_;
  uint16_t savedPort_ = 23;
  uint16_t tcpPort_ = 23;
  uint32_t chunk_ = kDefaultChunk;
  uint32_t ttype_ = 0;
  std::atomic<bool> doubling_{true};

  mutable std::mutex mu_;
  bool active_ = false;
  int sock_ = -1;          // the current socket (connecting, connected, or -1)
  int listenSock_ = -1;    // kept while answering
  bool connecting_ = false;
  std::atomic<bool> connected_{false};
  bool answerMode_ = false;
  addrinfo* addrs_ = nullptr;  // the addresses of a connect still being tried
  addrinfo* nextAddr_ = nullptr;
  uint16_t connectPort_ = 23;
  std::vector<uint8_t> staging_;
  ztutil::CircBuffSync* ring_ = nullptr;
  Undoubler undoubler_;
  std::vector<uint8_t> pending_;  // bytes not yet sent, whole and in order
  size_t pendingOff_ = 0;
  std::atomic<bool> sendStarted_{false};
  std::atomic<bool> reportedEmpty_{true};
  drv::ReadAhead ahead_;  // RcvRefill's run of received bytes

  std::thread io_;
  int wakeFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread lookup_;
  uint64_t lookupGeneration_ = 0;
  bool lookupRunning_ = false;
};

class TelnetPage final : public drv::DevicePage {
 public:
  explicit TelnetPage(TelnetDevice& dev) : dev_(dev) {}
  const char* caption() const override { return "Port Setup"; }
  void load(std::map<uint32_t, std::string>& fields) override;
  bool store(const std::map<uint32_t, std::string>& fields, uint32_t* focus, std::string* error) override;
  // The up-down control: the port moved by delta, or 23 when that leaves 0 to 10000.
  static uint32_t spin(uint32_t port, int delta);

 private:
  TelnetDevice& dev_;
};

}  // namespace telnet
