// The modem store over the numbered settings.
#include "ztmutili/modem.h"

#include <cstring>
#include <vector>

#include "ztmutili/settings.h"

namespace {

// Record layout: u8 version, u32 number, u32 line id, u16 kind, u8 TAPI flag, u8 second
// flag, then name, port name and type, each a u16 length and its bytes. Version 2 goes on
// with the device, the init, set-up and dial commands (texts as above) and the u32 speed.
constexpr uint8_t kRecordVersion = 2;

void put(std::vector<uint8_t>& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putText(std::vector<uint8_t>& b, const DString& s) {
  size_t n = std::min<size_t>(s.GetLength(), 0xFFFF);
  put(b, n, 2);
  b.insert(b.end(), s.c_str(), s.c_str() + n);
}

struct Reader {
  const std::vector<uint8_t>& b;
  size_t pos = 0;
  bool ok = true;
  uint64_t num(int n) {
    if (!ok || b.size() - pos < static_cast<size_t>(n)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(b[pos + i]) << (8 * i);
    pos += n;
    return v;
  }
  DString text() {
    size_t n = num(2);
    if (!ok || b.size() - pos < n) {
      ok = false;
      return {};
    }
    DString s(reinterpret_cast<const char*>(b.data() + pos), n);
    pos += n;
    return s;
  }
};

// A whole text (no zero inside) that is a storable modem command.
bool storable(const DString& c) { return c.GetLength() == std::strlen(c.c_str()) && duIsModemCommand(c.c_str()); }

}  // namespace

int duGetModemCount() { return static_cast<int>(duListKeys(DU_MODEM_SECTION).size()); }

uint32_t duGetNextModemNumber() {
  auto keys = duListKeys(DU_MODEM_SECTION);
  return keys.empty() ? 1 : keys.back() + 1;
}

int duLoadModem(int index, CModemData& modem) {
  auto keys = duListKeys(DU_MODEM_SECTION);
  if (index < 0 || static_cast<size_t>(index) >= keys.size()) return 0;
  uint32_t len = duGetBinaryLen(DU_MODEM_SECTION, keys[index]);
  std::vector<uint8_t> b(len);
  if (!len || !duReadBinary(b.data(), len, DU_MODEM_SECTION, keys[index])) return 0;
  Reader r{b};
  const uint64_t version = r.num(1);
  if (version != 1 && version != 2) return 0;
  CModemData m;
  m.number = static_cast<uint32_t>(r.num(4));
  m.lineId = static_cast<uint32_t>(r.num(4));
  m.kind = static_cast<uint16_t>(r.num(2));
  m.tapi = static_cast<int>(r.num(1));
  m.created = static_cast<int>(r.num(1));
  m.name = r.text();
  m.portName = r.text();
  m.type = r.text();
  if (version >= 2) {
    m.device = r.text();
    m.initCommand = r.text();
    m.setupCommand = r.text();
    m.dialCommand = r.text();
    m.speed = static_cast<uint32_t>(r.num(4));
  }
  if (!r.ok) return 0;
  // A command that is not one printable line is never sent to a modem.
  for (const DString* c : {&m.initCommand, &m.setupCommand, &m.dialCommand})
    if (!storable(*c)) return 0;
  m.number = keys[index];  // the key is the number
  modem = m;
  return 1;
}

bool duIsModemCommand(const char* text) {
  if (!text) return true;
  size_t n = 0;
  for (const char* p = text; *p; ++p, ++n)
    if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) > 0x7E) return false;
  return n <= kModemCommandMax;
}

int duSaveModem(const CModemData& modem) {
  if (modem.number == 0 || modem.number > 0xFFFF) return 0;
  for (const DString* c : {&modem.initCommand, &modem.setupCommand, &modem.dialCommand})
    if (!storable(*c)) return 0;
  std::vector<uint8_t> b;
  put(b, kRecordVersion, 1);
  put(b, modem.number, 4);
  put(b, modem.lineId, 4);
  put(b, modem.kind, 2);
  put(b, modem.tapi ? 1 : 0, 1);
  put(b, modem.created ? 1 : 0, 1);
  putText(b, modem.name);
  putText(b, modem.portName);
  putText(b, modem.type);
  putText(b, modem.device);
  putText(b, modem.initCommand);
  putText(b, modem.setupCommand);
  putText(b, modem.dialCommand);
  put(b, modem.speed, 4);
  return duWriteBinary(b.data(), static_cast<uint32_t>(b.size()), DU_MODEM_SECTION, modem.number);
}

int duDeleteModem(uint32_t number) {
  if (number == 0 || number > 0xFFFF || !duSettingExists(DU_MODEM_SECTION, number)) return 0;
  return duDeleteSetting(DU_MODEM_SECTION, number);
}
