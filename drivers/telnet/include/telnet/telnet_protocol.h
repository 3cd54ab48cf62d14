// The Telnet protocol of one connection, on libtelnet: every command is taken out of what
// arrives (an escaped 0xFF stays one data byte, also split across reads); option requests are
// answered with the loop-free option state of libtelnet: BINARY both ways, SUPPRESS-GO-AHEAD
// both ways and the host's ECHO are taken, TERMINAL-TYPE and NAWS when the session has a
// terminal name and a window size, everything else is refused. Nothing is asked for.
// Outside BINARY a received CR NUL is CR and every CR sent goes out as CR NUL, so the bytes of
// a transfer arrive as they were sent.
// An accepted call (answer mode) takes the other side: this end echoes and says so (WILL ECHO,
// a caller's offer to echo refused), and offers WILL/DO SUPPRESS-GO-AHEAD and WILL/DO BINARY
// itself; TERMINAL-TYPE and NAWS of the caller are refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace telnet {

// The Telnet name of an emulation id ("vt100" for 111, "dumb" for TTY ...), "" for an unknown id.
std::string terminalTypeName(uint32_t emulationId);

class TelnetProtocol {
 public:
  using Bytes = std::vector<uint8_t>;
  // The longest subnegotiation body kept; the rest of a longer one is dropped.
  static constexpr size_t kMaxSubnegotiation = 4096;

  enum class Role { Client, Answer };
  explicit TelnetProtocol(Role role = Role::Client);
  ~TelnetProtocol();
  // The options an answering end offers when the call comes in (nothing for a client).
  void offer(Bytes& wire);
  TelnetProtocol(const TelnetProtocol&) = delete;
  TelnetProtocol& operator=(const TelnetProtocol&) = delete;

  // Received bytes in: their data is appended to `data`, the answers they call for to `wire`.
  void receive(const uint8_t* in, size_t n, Bytes& data, Bytes& wire);
  // Data to send, escaped (and CR made CR NUL outside BINARY), appended to `wire`.
  void encode(const uint8_t* in, size_t n, Bytes& wire);
  // IAC BRK.
  void encodeBreak(Bytes& wire);
  // The session's terminal name ("" none) and window size (0 when unknown). A host that asked
  // for the option before the session had it is offered it now; a new size goes out at once
  // when the option is on.
  void setTerminalName(const std::string& name, Bytes& wire);
  void setWindowSize(uint16_t cols, uint16_t rows, Bytes& wire);

  bool binaryIn() const { return binaryIn_; }
  bool binaryOut() const { return binaryOut_; }
  bool echoByHost() const { return echoByHost_; }

 private:
  static void onEvent(telnet_t* t, telnet_event_t* ev, void* self);
  void handle(telnet_event_t* ev);
  void sendWindowSize();
  void deliver(const uint8_t* p, size_t n);
  void limitSubnegotiations(const uint8_t* in, size_t n, Bytes& out);
  void setSupport(int option, bool us);

  Role role_ = Role::Client;
  telnet_t* tn_ = nullptr;
  Bytes* data_ = nullptr;  // where the current call's data and wire bytes go
  Bytes* wire_ = nullptr;
  struct Option {
    short telopt;
    unsigned char us, him;
  };
  Option table_[7];  // libtelnet reads this table at every request
  std::string ttype_;
  uint16_t cols_ = 0, rows_ = 0;
  bool binaryIn_ = false, binaryOut_ = false, echoByHost_ = false;
  bool ttypeOn_ = false, nawsOn_ = false;
  bool ttypeAsked_ = false, nawsAsked_ = false;  // refused for want of a name or size
  bool lastWasCr_ = false;
  // Where the subnegotiation guard stands in the stream.
  enum class Scan { Data, Iac, Option, SbOption, Sb, SbIac } scan_ = Scan::Data;
  bool compressStarted_ = false;  // the host began a compressed stream: libtelnet reads every byte
  size_t sbLength_ = 0;
  uint8_t command_ = 0;
  Bytes scratch_;
};

}  // namespace telnet
