// The modem store over the numbered settings.
#include "ztmutili/modem.h"

#include <vector>

#include "ztmutili/settings.h"

namespace {

// Record layout: u8 version (1), u32 number, u32 line id, u16 kind, u8 TAPI flag,
// u8 second flag, then name, port name and type, each a u16 length and its bytes.
constexpr uint8_t kRecordVersion = 1;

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
  if (r.num(1) != kRecordVersion) return 0;
  CModemData m;
  m.number = static_cast<uint32_t>(r.num(4));
  m.lineId = static_cast<uint32_t>(r.num(4));
  m.kind = static_cast<uint16_t>(r.num(2));
  m.tapi = static_cast<int>(r.num(1));
  m.created = static_cast<int>(r.num(1));
  m.name = r.text();
  m.portName = r.text();
  m.type = r.text();
  if (!r.ok) return 0;
  m.number = keys[index];  // the key is the number
  modem = m;
  return 1;
}

int duSaveModem(const CModemData& modem) {
  if (modem.number == 0 || modem.number > 0xFFFF) return 0;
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
  return duWriteBinary(b.data(), static_cast<uint32_t>(b.size()), DU_MODEM_SECTION, modem.number);
}

int duDeleteModem(uint32_t number) {
  if (number == 0 || number > 0xFFFF || !duSettingExists(DU_MODEM_SECTION, number)) return 0;
  return duDeleteSetting(DU_MODEM_SECTION, number);
}
