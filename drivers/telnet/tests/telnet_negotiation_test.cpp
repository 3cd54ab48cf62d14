// Telnet option negotiation and command removal: a scripted host over TCP speaks to the
// driver (session: VT100, 80 x 24), and the same streams go through the protocol cut at
// every place. The answers are what RFC 854/855, 1143, 1091 and 1073 ask of a client.
#include <netinet/tcp.h>

#include <string>

#include "telnet/telnet_protocol.h"
#include "telnet_fixture.h"

using namespace telnettest;

namespace {

enum : uint8_t {
  SE = 240, NOP = 241, DM = 242, GA = 249, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255,
  BINARY = 0, ECHO_ = 1, SGA = 3, TM = 6, TTYPE = 24, NAWS = 31, LINEMODE = 34, NEW_ENVIRON = 39,
};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
const Bytes kNaws8024 = {IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE};
const Bytes kTtypeIsVt100 = cat({{IAC, SB, TTYPE, 0}, text("vt100"), {IAC, SE}});

struct Case {
  std::string name;
  Bytes host;     // what the host sends
  Bytes data;     // what reaches the receive ring
  Bytes answers;  // what the driver sends back
};

// The host asks for every option both ways: the client takes BINARY, SGA, TTYPE and NAWS
// (with its size at once) for itself, BINARY, ECHO and SGA of the host, and refuses the rest.
Case everyOption() {
  Case c{"every_option", {}, text("ok"), {}};
  for (int o = 0; o < 255; ++o) {
    const uint8_t opt = uint8_t(o);
    c.host.insert(c.host.end(), {IAC, DO, opt});
    const bool mine = opt == BINARY || opt == SGA || opt == TTYPE || opt == NAWS;
    c.answers.insert(c.answers.end(), {IAC, mine ? WILL : WONT, opt});
    if (opt == NAWS) c.answers.insert(c.answers.end(), kNaws8024.begin(), kNaws8024.end());
  }
  for (int o = 0; o < 255; ++o) {
    const uint8_t opt = uint8_t(o);
    c.host.insert(c.host.end(), {IAC, WILL, opt});
    const bool his = opt == BINARY || opt == ECHO_ || opt == SGA;
    c.answers.insert(c.answers.end(), {IAC, his ? DO : DONT, opt});
  }
  c.host.insert(c.host.end(), {'o', 'k'});
  return c;
}

Case longSubnegotiation() {
  Bytes body(20000, 'v');
  for (size_t i = 0; i < body.size(); i += 97) body[i] = IAC;  // escaped inside: IAC IAC
  Bytes host = {IAC, SB, NEW_ENVIRON};
  for (uint8_t b : body) {
    host.push_back(b);
    if (b == IAC) host.push_back(IAC);
  }
  host.insert(host.end(), {IAC, SE, 'a', 'f', 't', 'e', 'r'});
  return {"long_subnegotiation", host, text("after"), {}};
}

std::vector<Case> cases() {
  return {
      everyOption(),
      {"asks_twice", {IAC, DO, SGA, IAC, DO, SGA, IAC, WILL, ECHO_, IAC, WILL, ECHO_, 'x'}, text("x"),
       {IAC, WILL, SGA, IAC, DO, ECHO_}},
      {"refuses_what_it_asked",
       {IAC, WILL, ECHO_, IAC, WONT, ECHO_, IAC, DO, BINARY, IAC, DONT, BINARY, IAC, WILL, LINEMODE, IAC, WONT,
        LINEMODE, 'y'},
       text("y"),
       {IAC, DO, ECHO_, IAC, DONT, ECHO_, IAC, WILL, BINARY, IAC, WONT, BINARY, IAC, DONT, LINEMODE}},
      {"ttype_send", cat({{IAC, DO, TTYPE, IAC, SB, TTYPE, 1, IAC, SE, IAC, SB, TTYPE, 1, IAC, SE}, text("t")}),
       text("t"), cat({{IAC, WILL, TTYPE}, kTtypeIsVt100, kTtypeIsVt100})},
      {"ttype_send_before_agreement", {IAC, SB, TTYPE, 1, IAC, SE, 'u'}, text("u"), {}},
      {"naws", {IAC, DO, NAWS, 'n'}, text("n"), cat({{IAC, WILL, NAWS}, kNaws8024})},
      // Requests that come after data in one read are answered too (a lost answer leaves a host
      // such as telnetd waiting for the terminal type before it starts the login).
      {"requests_after_data",
       cat({text("hi\r\n"), {IAC, DO, TTYPE, IAC, SB, TTYPE, 1, IAC, SE, IAC, DO, NAWS}, text("!")}),
       text("hi\r\n!"), cat({{IAC, WILL, TTYPE}, kTtypeIsVt100, {IAC, WILL, NAWS}, kNaws8024})},
      longSubnegotiation(),
      {"commands_are_not_data", {'a', IAC, IAC, 'b', IAC, NOP, IAC, GA, IAC, DM, 'c', IAC, SB, 99, 1, 2, IAC, SE, 'd'},
       {'a', 0xFF, 'b', 'c', 'd'}, {}},
      // The old undoubler wrote ahead of its reading here and gave FF FB FB FB FB.
      {"will_echo_then_data", {0xFF, 0xFB, 0x01, 0x58, 0x59}, {0x58, 0x59}, {IAC, DO, ECHO_}},
      {"cr_nul_outside_binary", {'x', '\r', 0, 'y', '\r', '\n', '\r', 0}, {'x', '\r', 'y', '\r', '\n', '\r'}, {}},
      {"cr_nul_kept_in_binary", {IAC, WILL, BINARY, 'x', '\r', 0, 'y'}, {'x', '\r', 0, 'y'}, {IAC, DO, BINARY}},
  };
}

// Every cut of the stream into two reads gives the same data and answers.
TEST(TelnetProtocol, EveryCutGivesTheSameResult) {
  for (const Case& c : cases()) {
    const size_t n = c.host.size();
    const size_t step = n > 600 ? n / 300 : 1;
    for (size_t cut = 0; cut <= n; cut += (cut < 40 || cut + 40 > n) ? 1 : step) {
      telnet::TelnetProtocol p;
      Bytes data, wire;
      p.setTerminalName("vt100", wire);
      p.setWindowSize(80, 24, wire);
      ASSERT_TRUE(wire.empty()) << c.name << ": nothing is offered unasked";
      p.receive(c.host.data(), cut, data, wire);
      p.receive(c.host.data() + cut, n - cut, data, wire);
      ASSERT_EQ(data, c.data) << c.name << " cut at " << cut;
      ASSERT_EQ(wire, c.answers) << c.name << " cut at " << cut;
    }
  }
}

// What goes out: 0xFF escaped, CR as CR NUL outside BINARY and as itself inside.
TEST(TelnetProtocol, EncodingOfData) {
  telnet::TelnetProtocol p;
  Bytes wire, data;
  const Bytes sent = {'a', 0xFF, 'b', '\r', '\n', '\r'};
  p.encode(sent.data(), sent.size(), wire);
  EXPECT_EQ(wire, (Bytes{'a', 0xFF, 0xFF, 'b', '\r', 0, '\n', '\r', 0}));
  const Bytes doBinary = {IAC, DO, BINARY};
  wire.clear();
  p.receive(doBinary.data(), doBinary.size(), data, wire);
  EXPECT_EQ(wire, (Bytes{IAC, WILL, BINARY}));
  wire.clear();
  p.encode(sent.data(), sent.size(), wire);
  EXPECT_EQ(wire, (Bytes{'a', 0xFF, 0xFF, 'b', '\r', '\n', '\r'}));
  wire.clear();
  p.encodeBreak(wire);
  EXPECT_EQ(wire, (Bytes{IAC, 0xF3}));
}

// A host that asked for TERMINAL-TYPE or NAWS before the session had a name or a size is
// refused, then offered the option once the session has it; a new size goes out while on.
TEST(TelnetProtocol, OptionsOfferedWhenTheSessionHasThem) {
  telnet::TelnetProtocol p;
  Bytes data, wire;
  const Bytes ask = {IAC, DO, TTYPE, IAC, DO, NAWS};
  p.receive(ask.data(), ask.size(), data, wire);
  EXPECT_EQ(wire, (Bytes{IAC, WONT, TTYPE, IAC, WONT, NAWS}));
  wire.clear();
  p.setTerminalName("VT220", wire);
  EXPECT_EQ(wire, (Bytes{IAC, WILL, TTYPE}));
  wire.clear();
  p.setWindowSize(132, 43, wire);
  EXPECT_EQ(wire, (Bytes{IAC, WILL, NAWS}));
  const Bytes agree = {IAC, DO, TTYPE, IAC, DO, NAWS, IAC, SB, TTYPE, 1, IAC, SE};
  wire.clear();
  p.receive(agree.data(), agree.size(), data, wire);
  EXPECT_EQ(wire, cat({{IAC, SB, NAWS, 0, 132, 0, 43, IAC, SE, IAC, SB, TTYPE, 0}, text("VT220"), {IAC, SE}}));
  wire.clear();
  p.setWindowSize(100, 300, wire);
  EXPECT_EQ(wire, (Bytes{IAC, SB, NAWS, 0, 100, 1, 44, IAC, SE}));
  wire.clear();
  p.setWindowSize(100, 300, wire);  // no change, nothing sent
  EXPECT_TRUE(wire.empty());
  p.setWindowSize(0, 0, wire);  // the size is gone: the option is withdrawn
  EXPECT_EQ(wire, (Bytes{IAC, WONT, NAWS}));
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(telnet::terminalTypeName(111), "vt100");
  EXPECT_EQ(telnet::terminalTypeName(110), "dumb");
  EXPECT_EQ(telnet::terminalTypeName(101), "ansi");
  EXPECT_EQ(telnet::terminalTypeName(0), "");
}

// The same table over TCP: the scripted host writes each stream in three pieces and ends
// with IAC DO TIMING-MARK, whose refusal shows that everything before it was taken.
class TelnetNegotiation : public Telnet {};

TEST_F(TelnetNegotiation, ScriptedHost) {
  ASSERT_EQ(cmd("Ttype 111"), 0);
  ASSERT_EQ(cmd("Termsize 80 24"), 0);
  ASSERT_EQ(PortActivate(dev, "Telnet"), 0);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Server server;
    ASSERT_EQ(connectHost("127.0.0.1 " + std::to_string(server.port)), 0);
    peer = server.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(pumpUntil([&] { return device()->connected(); }));
    int one = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const size_t n = c.host.size();
    for (size_t from = 0, piece = 0; piece < 3; ++piece) {
      const size_t to = piece == 2 ? n : n * (piece + 1) / 3 + 1;
      if (to > from && to <= n) writeAll(peer, Bytes(c.host.begin() + long(from), c.host.begin() + long(to)));
      from = std::min(to, n);
    }
    writeAll(peer, {IAC, DO, TM});
    const Bytes expected = cat({c.answers, {IAC, WONT, TM}});
    EXPECT_EQ(readN(peer, expected.size()), expected);
    EXPECT_EQ(drain(c.data.size()), c.data);
    EXPECT_EQ(RcvRefill(dev, 0), -1);
    close(peer);
    peer = -1;
    ASSERT_TRUE(port.waitCount(DEV_EVENT_CARRIER_LOST, 1));
    port.clear();
  }
}

}  // namespace

namespace {

// The session's size and terminal type reach the host through the text commands while the
// call is up, and a break goes out as IAC BRK at once when nothing waits.
TEST_F(TelnetNegotiation, SessionChangesDuringTheCall) {
  Server server;
  connectTo(server);
  writeAll(peer, {IAC, DO, NAWS, IAC, DO, TTYPE, IAC, DO, TM});
  EXPECT_EQ(readN(peer, 9), (Bytes{IAC, WONT, NAWS, IAC, WONT, TTYPE, IAC, WONT, TM}));
  ASSERT_EQ(cmd("Termsize 132,43"), 0);
  EXPECT_EQ(readN(peer, 3), (Bytes{IAC, WILL, NAWS}));
  writeAll(peer, {IAC, DO, NAWS});
  EXPECT_EQ(readN(peer, 9), (Bytes{IAC, SB, NAWS, 0, 132, 0, 43, IAC, SE}));
  ASSERT_EQ(cmd("Termsize 80 25"), 0);
  EXPECT_EQ(readN(peer, 9), (Bytes{IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE}));
  ASSERT_EQ(cmd("Ttype 101"), 0);
  EXPECT_EQ(readN(peer, 3), (Bytes{IAC, WILL, TTYPE}));
  writeAll(peer, {IAC, DO, TTYPE, IAC, SB, TTYPE, 1, IAC, SE});
  EXPECT_EQ(readN(peer, 10), cat({{IAC, SB, TTYPE, 0}, text("ansi"), {IAC, SE}}));
  EXPECT_EQ(cmd("Send Break"), 0);
  EXPECT_EQ(readN(peer, 2), (Bytes{IAC, 0xF3}));
}

}  // namespace
