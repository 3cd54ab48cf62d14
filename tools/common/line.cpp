/*
 * Turns a line option into a running connection. parseLine checks the text and fills a Line,
 * openLine finds the port and connection objects behind the client's window and starts the call or
 * opens the serial device, and waitForHost then waits for the outcome. lineError gives the text to
 * show when that fails. Starting and waiting are separate, so a zero from openLine does not yet
 * mean connected.
 */
#include "common/line.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tvtools {

namespace {

// Accepts only a whole decimal number within lo to hi: "23x" fails because end stops at the x, and
// empty text is caught by the first test. A value too big for long comes back from strtol as its
// limit, which the range test refuses. out is written only on success.
bool number(const char* s, long lo, long hi, long* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

// On false, why holds the reason and line must not be used: the serial branch stores the device
// before it checks the speed.
bool parseLine(const std::string& text, Line* line, std::string* why) {
  if (text.rfind("telnet:", 0) == 0) {
    std::string rest = text.substr(7);
    // The last colon separates the port, so an IPv6 host can contain colons: "[::1]:2323" splits
    // into "[::1]" and 2323, and the brackets are then removed.
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return *why = "--line telnet: needs HOST:PORT", false;
    std::string host = rest.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    long port = 0;
    if (!number(rest.c_str() + colon + 1, 1, 65535, &port))
      return *why = "--line telnet: needs a port from 1 to 65535", false;
    // The host goes to the driver as one word of its "Connect" command.
    if (host.empty() || host.size() > 200 || host.find_first_of(" \t") != std::string::npos)
      return *why = "--line telnet: bad host " + host, false;
    line->telnet = true;
    line->host = host;
    line->port = unsigned(port);
    return true;
  }
  if (text.rfind("serial:", 0) == 0) {
    std::string rest = text.substr(7);
    // "/dev/ttyS0,9600" gives the device and speed 9600. Without a comma substr takes the whole
    // text, and line->speed keeps the value it came in with.
    size_t comma = rest.find(',');
    line->device = rest.substr(0, comma);
    if (line->device.empty()) return *why = "--line serial: needs a device", false;
    if (comma != std::string::npos) {
      long speed = 0;
      if (!number(rest.c_str() + comma + 1, 50, 4000000, &speed)) return *why = "--line serial: bad speed", false;
      line->speed = uint32_t(speed);
    }
    return true;
  }
  *why = std::string("--line needs ") + kLineForms;
  return false;
}

// Returns 0, the first failing step's status, or -1 when the window has no link, port or
// connection; in that last case out and portOut are left unwritten. Otherwise both are set before
// the steps that can fail, so the caller can still ask lineError for the reason.
int openLine(engine::EngineClient& client, const Line& line, ztutil::ConnectionObject** out, PortObject** portOut,
             uint32_t lineOverride) {
  ztutil::LinkObject* link = ztutil::linkFindByClient(client.window);
  PortObject* port = link ? ztutil::linkPort(link) : nullptr;
  ztutil::ConnectionObject* cnct = link ? ztutil::cnctFromLink(link) : nullptr;
  if (!port || !cnct) return -1;
  *out = cnct;
  if (portOut) *portOut = port;
  ztutil::portSetLineOverride(port, lineOverride);
  if (line.telnet) {
    // The connection object places the call itself: the destination is the host and its port
    // ("::1 2323" for IPv6), and the call comes up when the driver tells it is connected.
    int st = ztutil::cnctSetDevice(cnct, "ZTCWWS.DLL", "Telnet");
    if (st == 0) st = ztutil::cnctSetDestination(cnct, line.host + " " + std::to_string(line.port));
    if (st == 0) st = ztutil::cnctConnect(cnct);
    return st;
  }
  // Unlike the telnet branch, this one attaches the driver to the port itself, because the speed
  // and framing are set on the port before the connection is started.
  int st = ztutil::portAttachDriver(port, "ZTCWSTD.DLL");
  if (st != 0) return st;
  DeviceCommonSettings s{};
  s.validMask = 1 | 2 | 4 | 8;
  s.speed = line.speed;
  s.dataBits = 8;
  s.stopBits = 0;
  s.parity = 0;
  st = ztutil::portSetCommon(port, &s);
  if (st == 0) st = ztutil::cnctSetDevice(cnct, "ZTCWSTD.DLL", line.device);
  if (st == 0) st = ztutil::cnctConnect(cnct);
  return st;
}

// The state is read again after the wait, so a timeout that leaves it at CNCT_BUSY returns false,
// just as a failed call does.
bool waitForHost(engine::EngineClient& client, PortObject* port, uint32_t ms) {
  ztutil::ConnectionObject* cnct = ztutil::cnctFromLink(ztutil::portLink(port));
  if (!cnct) return false;
  client.waitFor([&] { return ztutil::cnctState(cnct) != ztutil::CNCT_BUSY; }, ms);
  return ztutil::cnctState(cnct) == ztutil::CNCT_CONNECTED;
}

// A null connection and an empty error text both give "no answer", so the caller always has
// something to print.
std::string lineError(ztutil::ConnectionObject* cnct) {
  std::string why = cnct ? ztutil::cnctLastErrorText(cnct) : std::string();
  return why.empty() ? "no answer" : why;
}

}  // namespace tvtools
