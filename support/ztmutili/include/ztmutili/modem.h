// The modem store: the modems the user set up (serial ports with their modems, TAPI
// modems, other devices), kept in the numbered settings of section DU_MODEM_SECTION, one
// binary setting per modem with the modem's number as its key.
#pragma once
#include <cstdint>

#include "ztmutili/dstring.h"

constexpr uint32_t DU_MODEM_SECTION = 5600;

// A modem record.
class CModemData {
 public:
  DString name;          // shown in device lists
  uint32_t number = 0;   // the modem's number in the store (1..65535)
  DString portName;      // a serial port name, or a driver's display name
  DString type;          // "TAPI" or empty for TAPI modems, else the device type text
  uint32_t lineId = 0;   // the permanent line id of a TAPI modem, else a port number or 0
  int tapi = 0;          // 1 for a TAPI modem (kind 2)
  int created = 0;       // the second flag: 1 for records a device list made itself
  uint16_t kind = 0;     // 1 serial port or modem, 2 TAPI modem, 3 Telnet
  // Stored from record version 2 on (a version 1 record loads them empty / 0).
  DString device;        // the serial device the modem is on ("/dev/ttyUSB0")
  DString initCommand;   // sent first ("ATZ")
  DString setupCommand;  // then this ("ATE0V1")
  DString dialCommand;   // followed by the number ("ATDT")
  uint32_t speed = 0;    // the port speed; 0 keeps the port's
};

// The longest modem command the store keeps.
constexpr size_t kModemCommandMax = 60;
// True when a modem command may be stored: one line of printable characters (no control
// character that would end the command early or send a second one), at most kModemCommandMax.
bool duIsModemCommand(const char* text);

// The number of modems in the store.
int duGetModemCount();
// A number no modem of the store uses (one above the highest; 1 for an empty store).
uint32_t duGetNextModemNumber();
// Loads the index-th modem (in ascending number order); non-zero on success.
int duLoadModem(int index, CModemData& modem);
// Stores a modem under its number (1..65535) as a version 2 record; 0 (nothing written) when
// the number is out of range or a command is not a storable modem command.
int duSaveModem(const CModemData& modem);
// Removes the modem with that number; non-zero when it was there.
int duDeleteModem(uint32_t number);
