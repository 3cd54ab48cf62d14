// Each driver's own numbered texts (its string table), and the error report that loads a
// text, formats it with its one argument and hands it to the port object.
#pragma once
#include <cstdint>
#include <string>

extern "C" struct PortObject;

namespace drv {

struct TextEntry {
  uint32_t number;
  const char* text;
};

class TextTable {
 public:
  template <size_t N>
  constexpr explicit TextTable(const TextEntry (&entries)[N]) : entries_(entries), count_(N) {}
  // The text, or null when the table has none of that number.
  const char* find(uint32_t number) const;
  // Copies a text (at most size - 1 characters); false and an empty buffer when missing.
  bool load(uint32_t number, char* buffer, uint32_t size) const;

 private:
  const TextEntry* entries_;
  size_t count_;
};

// Text `number` with "%s" (or "%d") replaced by arg, cut to 250 characters.
std::string formatDriverText(const TextTable& table, uint32_t number, const std::string& arg = {});
// Reports a driver text to the port object; flag 1 for port, memory, timer and line
// failures, 0 for input and socket errors.
void reportDriverText(PortObject* port, const TextTable& table, uint32_t number, int flag,
                      const std::string& arg = {});

}  // namespace drv
