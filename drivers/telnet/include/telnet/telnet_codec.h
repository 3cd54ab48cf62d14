// The Telnet driver's command bytes of a raw line (IAC BRK) and the texts of socket errors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace telnet {

constexpr uint8_t IAC = 0xFF;
constexpr uint8_t BRK = 0xF3;

// A socket error (errno) as the driver reports it: the words of its Winsock-style code, or
// "Unknown socket error %d (0x%x)".
std::string socketErrorText(int err);
// The Winsock-style code of an errno value (0 when there is none).
int winsockCode(int err);

}  // namespace telnet
