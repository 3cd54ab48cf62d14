// Fuzz entry point: received bytes through every emulation of the engine, with a resize and a
// screen-update fetch on the way.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Every emulation built into the engine, picked by the first byte.
  std::vector<const char*> kNames;
  for (auto& e : engine::emulationTable())
    if (e.init) kNames.push_back(e.name);
  const char* name = kNames[data[0] % kNames.size()];
  // The same bytes in one piece and byte by byte must give the same screen.
  {
    enginetest::Harness a(name), b(name);
    b.term().receive(data + 2, size - 2);
    a.feed(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    for (int r = 0; r < a.term().rows; ++r)
      if (std::memcmp(a.term().rowText(r), b.term().rowText(r), size_t(a.term().pitch())) != 0) __builtin_trap();
    if (a.term().curRow != b.term().curRow || a.term().curCol != b.term().curCol) __builtin_trap();
  }
  enginetest::Harness h(name);
  if (data[1] & 0x80) {
    auto r = enginetest::Harness::block({1, 20, uint32_t(1 + (data[1] & 0x3F)), uint32_t(1 + data[1] % 200)});
    h.request(r);
  }
  if (data[1] & 0x40) {
    auto chat = enginetest::Harness::block({1, 21, 1});
    h.request(chat);
  }
  size_t half = 2 + (size - 2) / 2;
  h.feed(std::string(reinterpret_cast<const char*>(data + 2), half - 2));
  auto u = enginetest::Harness::block({1, 2});
  h.request(u);
  for (uint16_t k : {uint16_t(0x8826), uint16_t('a'), uint16_t(0x8070)}) h.term().key(k, false);
  h.feed(std::string(reinterpret_cast<const char*>(data + half), size - half));
  h.request(u);
  return 0;
}
