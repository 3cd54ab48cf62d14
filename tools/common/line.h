// --line for the harness programs: telnet:HOST:PORT or serial:DEVICE[,SPEED], opened on the
// engine's port through the connection layer and the real driver plug-ins (ZTCWWS, ZTCWSTD).
#pragma once
#include <cstdint>
#include <string>

#include "engine/client.h"
#include "ztutil/conn.h"

namespace tvtools {

// A --line argument taken apart.
struct Line {
  bool telnet = false;
  std::string host;    // Telnet: host name or address
  unsigned port = 0;   // Telnet: TCP port
  std::string device;  // serial: the device path
  uint32_t speed = 9600;
};

// The usage text of the option.
inline constexpr const char* kLineForms = "telnet:HOST:PORT or serial:DEVICE[,SPEED]";

// Parses TEXT; false with *why set when it is not a line this option takes.
bool parseLine(const std::string& text, Line* line, std::string* why);

// Opens the line on the port of the client's engine: the Telnet driver connecting to
// HOST PORT, or the serial port driver on DEVICE at SPEED, 8 data bits, no parity, one stop
// bit. lineOverride (portSetLineOverride) is set on the port before it opens. Answers 0, or a
// status; *cnct and *port (when not null) get the connection and port objects.
int openLine(engine::EngineClient& client, const Line& line, ztutil::ConnectionObject** cnct,
             PortObject** port = nullptr, uint32_t lineOverride = 0);

// A Telnet call goes on after openLine (the connection object placed it): waits (serving the
// client's messages) until it is up; false when the host refused, was never found, hung up at
// once or did not answer within MS. A serial line is open at once.
bool waitForHost(engine::EngineClient& client, PortObject* port, uint32_t ms = 60000);
// Why the connection object's last call did not come up (its error text).
std::string lineError(ztutil::ConnectionObject* cnct);

}  // namespace tvtools
