// The script's data memory: 16384 bytes holding its globals, string literals, malloc
// blocks (static storage, growing up from offset 0) and the value stack of script calls
// (growing down from the top). Scripts see addresses 0x10000 + offset; 0 stays the null
// pointer. Every access is checked over its whole width, and the static top and the stack
// pointer never cross. The built-ins read and write script data only through here.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cint {

class DataMemory {
public:
  static constexpr uint32_t kSize = 16384;
  static constexpr uint32_t kBase = 0x10000;

  DataMemory() { bytes_.fill(0); }

  // The script address of an offset, and the offset of a script address.
  static constexpr uint32_t address(uint32_t offset) { return kBase + offset; }
  // True when [addr, addr + width) lies wholly inside the memory.
  static constexpr bool inside(uint32_t addr, uint32_t width) {
    return addr >= kBase && width <= kSize && addr - kBase <= kSize - width;
  }

  // Little-endian accessors; false (nothing read or written) outside the memory.
  bool read8(uint32_t addr, uint8_t& v) const;
  bool read16(uint32_t addr, uint16_t& v) const;
  bool read32(uint32_t addr, uint32_t& v) const {
    if (!inside(addr, 4)) return false;
    const uint8_t* b = bytes_.data() + (addr - kBase);
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
  bool readDouble(uint32_t addr, double& v) const;
  bool readFloat(uint32_t addr, float& v) const;
  bool write8(uint32_t addr, uint8_t v);
  bool write16(uint32_t addr, uint16_t v);
  bool write32(uint32_t addr, uint32_t v) {
    if (!inside(addr, 4)) return false;
    uint8_t* b = bytes_.data() + (addr - kBase);
    b[0] = uint8_t(v), b[1] = uint8_t(v >> 8), b[2] = uint8_t(v >> 16), b[3] = uint8_t(v >> 24);
    return true;
  }
  bool writeDouble(uint32_t addr, double v);
  bool writeFloat(uint32_t addr, float v);
  bool readBytes(uint32_t addr, void* out, uint32_t n) const;
  bool writeBytes(uint32_t addr, const void* in, uint32_t n);
  // The zero-terminated string at addr (at most to the memory's end); nullopt when addr
  // is outside or no terminator comes before the end.
  std::optional<std::string> readString(uint32_t addr) const;

  // Static storage: a new block of n bytes, or nullopt (nothing made) when it would
  // cross the value stack. Blocks are never given back.
  std::optional<uint32_t> allocateStatic(uint32_t n);
  uint32_t staticTop() const { return staticTop_; }

  // The value stack pointer, an offset (16383 at start). setStackPointer refuses a value
  // below the static top or beyond the memory.
  uint32_t stackPointer() const { return sp_; }
  bool setStackPointer(int64_t sp);

  const uint8_t* data() const { return bytes_.data(); }

private:
  std::array<uint8_t, kSize> bytes_;
  uint32_t staticTop_ = 0;
  uint32_t sp_ = kSize - 1;
};

}  // namespace cint
