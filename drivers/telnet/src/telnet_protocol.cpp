// The Telnet protocol of a connection, on libtelnet.
#include "telnet/telnet_protocol.h"

#include <cstddef>
// libtelnet's header uses size_t without including its definition.
#include <libtelnet.h>

#include <cctype>
#include <cstring>
#include <new>

namespace telnet {

namespace {

static_assert(sizeof(telnet_telopt_t) == 4 && offsetof(telnet_telopt_t, us) == 2 && offsetof(telnet_telopt_t, him) == 3);

constexpr uint8_t CR = 0x0D, LF = 0x0A, NUL = 0x00;
constexpr uint8_t kTeloptCompress2 = 86;  // MCCP2: what follows its subnegotiation is compressed

}  // namespace

std::string terminalTypeName(uint32_t id) {
  static const struct {
    uint32_t id;
    const char* name;
  } names[] = {
      // The names hosts know (terminfo); TTY is a dumb terminal, the PC-style ones speak ANSI.
      {110, "dumb"},     {101, "ansi"},     {115, "vt52"},    {111, "vt100"},      {112, "vt102"},
      {113, "vt220"},    {114, "vt320"},    {107, "tvi925"},  {108, "tvi950"},     {102, "ansi"},
      {116, "wang"},     {106, "ibm-3278-2"}, {105, "ibm-3278-2"}, {104, "ibm3101"}, {118, "adm3a"},
      {123, "ansi"},
  };
  for (const auto& n : names)
    if (n.id == id) return n.name;
  return {};
}

TelnetProtocol::TelnetProtocol(Role role) : role_(role) {
  static_assert(sizeof(Option) == sizeof(telnet_telopt_t));
  const Option client[] = {
      {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
      {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DONT},
      {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DONT}, {-1, 0, 0},
      {-1, 0, 0},
  };
  // Answering, this end is the host: it echoes, and the caller's echo is refused.
  const Option answering[] = {
      {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
      {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DONT},
      {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DONT}, {-1, 0, 0},
      {-1, 0, 0},
  };
  const Option* table = role == Role::Answer ? answering : client;
  for (size_t i = 0; i < sizeof client / sizeof client[0]; ++i) table_[i] = table[i];
  tn_ = telnet_init(reinterpret_cast<const telnet_telopt_t*>(table_), &TelnetProtocol::onEvent, 0, this);
  if (!tn_) throw std::bad_alloc();
}

TelnetProtocol::~TelnetProtocol() { telnet_free(tn_); }

void TelnetProtocol::offer(Bytes& wire) {
  if (role_ != Role::Answer) return;
  data_ = nullptr;
  wire_ = &wire;
  telnet_negotiate(tn_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(tn_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(tn_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(tn_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(tn_, TELNET_DO, TELNET_TELOPT_BINARY);
  wire_ = nullptr;
}

void TelnetProtocol::setSupport(int option, bool us) {
  for (Option& o : table_)
    if (o.telopt == option) o.us = us ? TELNET_WILL : TELNET_WONT;
}

void TelnetProtocol::onEvent(telnet_t*, telnet_event_t* ev, void* self) { static_cast<TelnetProtocol*>(self)->handle(ev); }

void TelnetProtocol::handle(telnet_event_t* ev) {
  switch (ev->type) {
    case TELNET_EV_SEND:
      if (wire_) wire_->insert(wire_->end(), ev->data.buffer, ev->data.buffer + ev->data.size);
      break;
    case TELNET_EV_DATA:
      deliver(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
      break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT: {
      const bool on = ev->type == TELNET_EV_WILL;
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) binaryIn_ = on;
      if (ev->neg.telopt == TELNET_TELOPT_ECHO) echoByHost_ = on;
      break;
    }
    case TELNET_EV_DO:
    case TELNET_EV_DONT: {
      const bool on = ev->type == TELNET_EV_DO;
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) binaryOut_ = on;
      if (ev->neg.telopt == TELNET_TELOPT_TTYPE) ttypeOn_ = on;
      if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
        nawsOn_ = on;
        if (on) sendWindowSize();
      }
      break;
    }
    case TELNET_EV_TTYPE:
      // A terminal-type request only counts while the option is on; every SEND gets the one name.
      if (ev->ttype.cmd == TELNET_TTYPE_SEND && ttypeOn_ && !ttype_.empty()) telnet_ttype_is(tn_, ttype_.c_str());
      break;
    default:
      break;  // other commands (NOP, GA, DM ...) and subnegotiations carry nothing for the screen
  }
}

void TelnetProtocol::deliver(const uint8_t* p, size_t n) {
  if (!data_ || n == 0) return;
  if (binaryIn_) {
    lastWasCr_ = false;
    data_->insert(data_->end(), p, p + n);
    return;
  }
  size_t i = lastWasCr_ && p[0] == NUL ? 1 : 0;
  lastWasCr_ = false;
  while (i < n) {
    const auto* cr = static_cast<const uint8_t*>(std::memchr(p + i, CR, n - i));
    const size_t end = cr ? size_t(cr - p) + 1 : n;
    data_->insert(data_->end(), p + i, p + end);
    if (!cr) break;
    if (end == n) lastWasCr_ = true;  // the NUL that may follow comes with the next read
    i = end < n && p[end] == NUL ? end + 1 : end;
  }
}

// libtelnet hands the tail of a subnegotiation longer than its buffer on as data; the guard
// keeps the first kMaxSubnegotiation bytes of a body and drops the rest, so nothing of a
// subnegotiation ever reaches the screen. It also notes the requests that the session could
// not take yet (TERMINAL-TYPE and NAWS before a name or size is known).
void TelnetProtocol::limitSubnegotiations(const uint8_t* in, size_t n, Bytes& out) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    switch (scan_) {
      case Scan::Data: {
        // Plain data up to the next IAC goes in one piece.
        const auto* iac = static_cast<const uint8_t*>(std::memchr(in + i, TELNET_IAC, n - i));
        const size_t end = iac ? size_t(iac - in) + 1 : n;
        out.insert(out.end(), in + i, in + end);
        if (iac) scan_ = Scan::Iac;
        i = end - 1;
        break;
      }
      case Scan::Iac:
        if (b == TELNET_SB) scan_ = Scan::SbOption;
        else if (b >= TELNET_WILL && b <= TELNET_DONT) scan_ = Scan::Option, command_ = b;
        else scan_ = Scan::Data;
        out.push_back(b);
        break;
      case Scan::Option:
        if (command_ == TELNET_DO && b == TELNET_TELOPT_TTYPE) ttypeAsked_ = true;
        if (command_ == TELNET_DO && b == TELNET_TELOPT_NAWS) nawsAsked_ = true;
        scan_ = Scan::Data;
        out.push_back(b);
        break;
      case Scan::SbOption:
        scan_ = Scan::Sb;
        sbLength_ = 0;
        if (b == kTeloptCompress2) compressStarted_ = true;
        out.push_back(b);
        break;
      case Scan::Sb:
        // An IAC inside the body waits for the byte after it.
        if (b == TELNET_IAC) {
          scan_ = Scan::SbIac;
        } else {
          if (sbLength_ < kMaxSubnegotiation) out.push_back(b);
          ++sbLength_;
        }
        break;
      case Scan::SbIac:
        if (b == TELNET_IAC) {
          if (sbLength_ < kMaxSubnegotiation) out.insert(out.end(), {TELNET_IAC, TELNET_IAC});
          ++sbLength_;
          scan_ = Scan::Sb;
        } else if (b == TELNET_SE) {
          out.insert(out.end(), {TELNET_IAC, TELNET_SE});
          scan_ = Scan::Data;
        } else {
          // IAC and a command inside a subnegotiation end it, as libtelnet reads them.
          out.push_back(TELNET_IAC);
          scan_ = Scan::Iac;
          --i;
        }
        break;
    }
  }
}

void TelnetProtocol::receive(const uint8_t* in, size_t n, Bytes& data, Bytes& wire) {
  data_ = &data;
  wire_ = &wire;
  if (scan_ == Scan::Data && !compressStarted_ && !std::memchr(in, TELNET_IAC, n)) {
    // Plain data with no command pending and none in it: libtelnet would hand it on as it is.
    deliver(in, n);
  } else {
    scratch_.clear();
    limitSubnegotiations(in, n, scratch_);
    if (!scratch_.empty()) telnet_recv(tn_, reinterpret_cast<const char*>(scratch_.data()), scratch_.size());
  }
  data_ = nullptr;
  wire_ = nullptr;
}

void TelnetProtocol::encode(const uint8_t* in, size_t n, Bytes& wire) {
  wire_ = &wire;
  if (binaryOut_) {
    telnet_send(tn_, reinterpret_cast<const char*>(in), n);
  } else {
    // Outside BINARY a CR alone is CR NUL: the host's side turns it back into the one byte.
    static const char crNul[2] = {CR, NUL};
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
      if (in[i] != CR) continue;
      if (i > start) telnet_send(tn_, reinterpret_cast<const char*>(in + start), i - start);
      telnet_send(tn_, crNul, 2);
      start = i + 1;
    }
    if (n > start) telnet_send(tn_, reinterpret_cast<const char*>(in + start), n - start);
  }
  wire_ = nullptr;
}

void TelnetProtocol::encodeBreak(Bytes& wire) {
  wire_ = &wire;
  telnet_iac(tn_, TELNET_BREAK);
  wire_ = nullptr;
}

void TelnetProtocol::sendWindowSize() {
  if (!nawsOn_ || cols_ == 0 || rows_ == 0) return;
  const char size[4] = {char(cols_ >> 8), char(cols_ & 0xFF), char(rows_ >> 8), char(rows_ & 0xFF)};
  telnet_subnegotiation(tn_, TELNET_TELOPT_NAWS, size, sizeof size);
}

void TelnetProtocol::setTerminalName(const std::string& name, Bytes& wire) {
  wire_ = &wire;
  ttype_ = name;
  setSupport(TELNET_TELOPT_TTYPE, !name.empty());
  if (!name.empty() && ttypeAsked_ && !ttypeOn_) telnet_negotiate(tn_, TELNET_WILL, TELNET_TELOPT_TTYPE);
  if (name.empty() && ttypeOn_) telnet_negotiate(tn_, TELNET_WONT, TELNET_TELOPT_TTYPE);
  wire_ = nullptr;
}

void TelnetProtocol::setWindowSize(uint16_t cols, uint16_t rows, Bytes& wire) {
  wire_ = &wire;
  const bool known = cols != 0 && rows != 0;
  const bool changed = cols != cols_ || rows != rows_;
  cols_ = cols;
  rows_ = rows;
  setSupport(TELNET_TELOPT_NAWS, known);
  if (known && nawsAsked_ && !nawsOn_) telnet_negotiate(tn_, TELNET_WILL, TELNET_TELOPT_NAWS);
  else if (known && nawsOn_ && changed) sendWindowSize();
  else if (!known && nawsOn_) telnet_negotiate(tn_, TELNET_WONT, TELNET_TELOPT_NAWS);
  wire_ = nullptr;
}

}  // namespace telnet
