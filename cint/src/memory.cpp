// Checked little-endian access to the script's data memory.
#include "cint/memory.h"

#include <cstring>

namespace cint {

// The whole range is checked before anything is copied, so a refused read leaves the output as it
// was. Script addresses start at kBase, hence the subtraction.
bool DataMemory::readBytes(uint32_t addr, void* out, uint32_t n) const {
  if (!inside(addr, n)) return false;
  std::memcpy(out, bytes_.data() + (addr - kBase), n);
  return true;
}

bool DataMemory::writeBytes(uint32_t addr, const void* in, uint32_t n) {
  if (!inside(addr, n)) return false;
  // memmove, so the input may overlap the target inside this same memory.
  std::memmove(bytes_.data() + (addr - kBase), in, n);
  return true;
}

bool DataMemory::read8(uint32_t addr, uint8_t& v) const { return readBytes(addr, &v, 1); }

bool DataMemory::read16(uint32_t addr, uint16_t& v) const {
  uint8_t b[2];
  if (!readBytes(addr, b, 2)) return false;
  // The low byte comes first: bytes 0x34, 0x12 give 0x1234.
  v = uint16_t(b[0] | b[1] << 8);
  return true;
}

bool DataMemory::readDouble(uint32_t addr, double& v) const {
  uint8_t b[8];
  if (!readBytes(addr, b, 8)) return false;
  uint64_t u = 0;
  // Starting at the highest byte gives the same value on any host byte order; the memcpy then
  // moves the bits without converting the number.
  for (int i = 7; i >= 0; --i) u = u << 8 | b[i];
  std::memcpy(&v, &u, 8);
  return true;
}

bool DataMemory::readFloat(uint32_t addr, float& v) const {
  uint32_t u;
  if (!read32(addr, u)) return false;
  std::memcpy(&v, &u, 4);
  return true;
}

bool DataMemory::write8(uint32_t addr, uint8_t v) { return writeBytes(addr, &v, 1); }

bool DataMemory::write16(uint32_t addr, uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  return writeBytes(addr, b, 2);
}

bool DataMemory::writeDouble(uint32_t addr, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(u >> (8 * i));
  return writeBytes(addr, b, 8);
}

bool DataMemory::writeFloat(uint32_t addr, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return write32(addr, u);
}

// The search for the zero stops at the end of the memory, so a text that isn't ended there gives
// nullopt, like an address outside.
std::optional<std::string> DataMemory::readString(uint32_t addr) const {
  if (!inside(addr, 1)) return std::nullopt;
  const uint8_t* p = bytes_.data() + (addr - kBase);
  const uint8_t* end = bytes_.data() + kSize;
  const void* z = std::memchr(p, 0, size_t(end - p));
  if (!z) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(z) - p);
}

std::optional<uint32_t> DataMemory::allocateStatic(uint32_t n) {
  // Static storage and the value stack never cross: a block that would is not made.
  if (n > sp_ - staticTop_) return std::nullopt;
  uint32_t at = staticTop_;
  staticTop_ += n;
  return at;
}

bool DataMemory::setStackPointer(int64_t sp) {
  // The wide parameter lets a negative or too large position arrive unwrapped and be refused, with
  // sp_ left unchanged.
  if (sp < int64_t(staticTop_) || sp > int64_t(kSize - 1)) return false;
  sp_ = uint32_t(sp);
  return true;
}

}  // namespace cint
