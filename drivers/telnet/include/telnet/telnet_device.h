// The Telnet driver's device: a TCP connection made ("Connect", host names looked up without
// holding the caller) or accepted ("Answer"), its bytes moved between the socket and the port
// object's receive ring by an I/O thread, through the Telnet protocol of the connection
// (telnet_protocol.h), and a send queue that keeps every byte not yet sent, in order.
//
// Text commands (DeviceSpecial), the keyword compared without regard to case with the start
// of the text, the first match winning:
//   "Send Break"            IAC BRK, ahead of data still waiting for the socket       0
//   "Connect"               host[ port] in the answer buffer; IPv4, IPv6 or a name     0 / 16
//   "Answer"                listen on the TCP port (an optional numeric local address
//                           in the answer buffer limits where callers come in)       0 / 16
//   "Disconnect"            closes the call                                           0
//   "Termsize COLS ROWS"    the session's screen size for NAWS (blanks or a comma
//                           between; "Termsize 0 0" when unknown); a change goes to the
//                           host at once while NAWS is on                             0 / 21
//   "Ttype N"               the session's emulation id; its name answers TERMINAL-TYPE 0
//   "Get Ttype"             the emulation id as a 32-bit number (answer size >= 4)     0 / 19
//   "Enable DbFF"           Telnet on the data: commands out of what arrives, 0xFF
//                           escaped on the way out (the start)                        19
//   "Disable DbFF"          the data passes both ways unchanged (a raw TCP line)       19
//   "Cancel"                gives a running host-name lookup up                       0 / 21
#pragma once
#include <netdb.h>

#include <atomic>
#include <deque>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "drvcommon/page.h"
#include "drvcommon/read_ahead.h"
#include "telnet/host_lookup.h"
#include "telnet/telnet_codec.h"
#include "telnet/telnet_protocol.h"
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
  // What is left of the read-ahead run, up to n bytes, without a lock (RcvRun).
  size_t takeAhead(uint8_t* out, size_t n) { return ahead_.take(out, n); }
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
  uint16_t termsize(std::string_view args);
  void startConnectLocked(addrinfo* list, uint16_t port);
  bool tryNextAddressLocked();
  void pollLookupLocked();
  void connectedLocked();
  void ioMain();
  void wake();
  void onReadableLocked();
  void flushLocked();
  void peerClosedLocked();
  void failConnectionLocked(int err);
  void closeCurrentLocked();
  // Queues one unit of wire bytes (data, or a command the protocol made, never split by
  // a break) behind what waits, sending what the socket takes now.
  bool queueOrSendLocked(std::vector<uint8_t>&& unit, bool control, int* err);
  void queueControlLocked(std::vector<uint8_t>&& unit);
  void dropQueueLocked();
  void reportSocketError(int err);
  size_t pendingBytesLocked() const { return pendingBytes_; }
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
  uint16_t termCols_ = 0, termRows_ = 0;
  std::atomic<bool> doubling_{true};  // off: the line is raw TCP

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
  std::unique_ptr<TelnetProtocol> proto_;  // the protocol of the current call
  std::vector<uint8_t> rxData_;
  struct Unit {
    std::vector<uint8_t> bytes;
    bool control;  // made by the protocol: kept by SndBufrClear
  };
  std::deque<Unit> pending_;  // bytes not yet sent, whole and in order
  size_t pendingOff_ = 0;     // what of the first unit went out
  size_t pendingBytes_ = 0;
  std::atomic<bool> sendStarted_{false};
  std::atomic<bool> reportedEmpty_{true};
  std::atomic<bool> readPaused_{false};  // the I/O thread stopped reading: the ring had no room
  drv::ReadAhead ahead_;  // RcvRefill's run of received bytes

  std::thread io_;
  int wakeFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<HostLookup> lookup_;  // a running host-name lookup
};

class TelnetPage final : public drv::DevicePage {
 public:
  explicit TelnetPage(TelnetDevice& dev) : dev_(dev) {}
  const char* caption() const override { return "Port Setup"; }
  void load(std::map<uint32_t, std::string>& fields) override;
  std::string label(uint32_t id) const override;
  bool store(const std::map<uint32_t, std::string>& fields, uint32_t* focus, std::string* error) override;
  // The up-down control: the port moved by delta, or 23 when that leaves 0 to 10000.
  static uint32_t spin(uint32_t port, int delta);

 private:
  TelnetDevice& dev_;
};

}  // namespace telnet
