// What a client of the engine thread reads of the screen: the text of a screen row through the
// size and update requests, as the main program reads it.
#pragma once
#include <string>

#include "engine/bytes.h"
#include "engine/client.h"
#include "platform/memory.h"

namespace enginetest {

// The text of screen row r (trailing blanks dropped); empty when the update request fails.
inline std::string screenRow(engine::EngineClient& c, int r) {
  auto size = engine::requestBlock({1, 1});
  c.request(size);
  engine::ByteView sv(size.data(), size.size());
  int rows = sv.i32(8), cols = sv.i32(12);
  auto upd = engine::requestBlock({1, 2});
  if (c.request(upd) != 0) return {};
  engine::ByteView uv(upd.data(), upd.size());
  int origin = uv.i32(24);
  plat::HGLOBAL chars = uv.u32(12);
  std::string out;
  if (uint8_t* p = plat::globalLock(chars)) {
    const uint8_t* row = p + size_t((origin + r) % rows) * size_t(cols + 2);
    for (int i = 0; i < cols && row[i]; ++i) out += char(row[i]);
    plat::globalUnlock(chars);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace enginetest
