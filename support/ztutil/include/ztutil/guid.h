// GUIDs: random (version 4) identities, their registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and their 16-byte stored form (the first three
// fields little-endian, as the session file keeps them).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ztutil {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
  bool isNull() const;
  bool operator==(const Guid&) const = default;
};

int CreateGuid(Guid* out);  // 0 = done (getrandom), -1 when no random bytes could be had
std::string StrFromGuid(const Guid& g);
// Writes the text (38 characters and a terminator) when it fits; answers its length or 0.
size_t StrFromGuid(const Guid& g, char* out, size_t size);
// Reads the registry form (braces optional, hex digits of either case); false when malformed.
bool GuidFromStr(const std::string& text, Guid* out);
void guidToBytes(const Guid& g, uint8_t out[16]);
Guid guidFromBytes(const uint8_t in[16]);

}  // namespace ztutil
