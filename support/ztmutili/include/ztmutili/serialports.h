// The serial devices of this machine, found under /sys/class/tty.
#pragma once
#include <string>
#include <vector>

// The device paths in COM order: ttyS with a UART behind it, then ttyUSB, then ttyACM,
// each by number. COMn is the n-th of them. sysClassTty and devDir let a test pass its own
// folders; a missing folder gives an empty list.
std::vector<std::string> scanSerialPorts(const std::string& sysClassTty = "/sys/class/tty",
                                         const std::string& devDir = "/dev");
