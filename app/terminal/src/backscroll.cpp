/*
 * Keeps a stretch of scrolled-off terminal lines as a ring of fixed-width strings and fills it
 * from the engine. History lines carry negative numbers, ringStart is the index of the first
 * cached line, and inUse is the number at which indexes wrap. bscLoad refills the ring from index
 * 0, while bscScroll moves ringStart and fetches just the lines that come into range. Requests are
 * small byte buffers with an operation code at offset 4, and the answer comes back in the same
 * buffer.
 */
#include "terminal/backscroll.h"

#include <algorithm>
#include <cstdlib>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "session/context.h"
#include "session/initserv.h"

namespace terminal {

int g_cacheLines = 80;

BackscrollRead bscReadEngineLines(session::EngineChannel* channel, int32_t first, int32_t count) {
  BackscrollRead out;
  // A first line of zero or above is not history, so it gives an empty result without asking the
  // engine.
  if (!channel || count <= 0 || first >= 0) return out;
  std::vector<uint8_t> r(28, 0);
  plat::putU32(r.data() + 4, 0);
  plat::putU32(r.data() + 8, uint32_t(first));
  plat::putU32(r.data() + 12, uint32_t(count));
  if (session::engSendRequest(channel, r.data(), r.size(), r.data()) != 0) return out;
  int32_t found = int32_t(plat::getU32(r.data() + 16));
  plat::HGLOBAL h = plat::getU32(r.data() + 20);
  int32_t offset = int32_t(plat::getU32(r.data() + 24));
  if (found <= 0 || !h || offset < 0) return out;
  const uint8_t* p = plat::globalLock(h);
  if (!p) return out;
  size_t size = plat::globalSize(h);
  // The engine's answer names lines in its block; only what lies inside the block is read.
  size_t at = size_t(offset);
  // Splits the block at newlines; a zero byte or the end of the block ends the last line, which is
  // kept even without a newline. "ab\ncd" followed by zero gives "ab" and "cd".
  for (int32_t i = 0; i < std::min(found, count) && at < size; ++i) {
    size_t end = at;
    while (end < size && p[end] != '\n' && p[end] != 0) ++end;
    out.lines.emplace_back(reinterpret_cast<const char*>(p + at), end - at);
    if (end >= size || p[end] == 0) break;
    at = end + 1;
  }
  plat::globalUnlock(h);
  out.count = int32_t(out.lines.size());
  return out;
}

BackscrollCache* bscCreate(session::SessionContext* c, int lineWidth) {
  auto* b = new BackscrollCache;
  b->session = c;
  b->lineWidth = std::max(lineWidth, 1);
  b->inUse = std::max(g_cacheLines, 1);
  b->lines.assign(size_t(b->inUse), std::string(size_t(b->lineWidth), ' '));
  return b;
}

void bscFree(BackscrollCache* cache) { delete cache; }

namespace {

session::EngineChannel* channelOf(BackscrollCache* b) { return b && b->session ? b->session->channel : nullptr; }

// Cuts or fills a line to exactly width characters, and turns carriage returns and zero bytes into
// blanks.
std::string padded(const std::string& s, int width) {
  std::string out = s.substr(0, size_t(width));
  out.resize(size_t(width), ' ');
  for (char& ch : out)
    if (ch == '\r' || ch == 0) ch = ' ';
  return out;
}

// Reads COUNT lines from FIRST into the buffers from INDEX on (wrapping); answers lines read.
int readInto(BackscrollCache* b, int first, int count, int index, bool advanceStart) {
  int done = 0;
  // The engine may answer with fewer lines than asked, so the rest is requested again from first +
  // done until an answer is empty.
  while (done < count) {
    BackscrollRead r = bscReadEngineLines(channelOf(b), first + done, count - done);
    if (r.count <= 0) break;
    for (const std::string& l : r.lines) {
      b->lines[size_t(index)] = padded(l, b->lineWidth);
      index = (index + 1) % b->inUse;
      if (advanceStart) b->ringStart = index;
      if (++done >= count) break;
    }
  }
  return done;
}

}  // namespace

int bscLoad(BackscrollCache* b, int count, int first) {
  if (!b || count < 0) return 1;
  // The vector grows but does not shrink here, so lines.size() may exceed inUse; indexes must wrap
  // at inUse.
  if (size_t(count) > b->lines.size()) b->lines.resize(size_t(count), std::string(size_t(b->lineWidth), ' '));
  b->inUse = count;
  b->ringStart = 0;
  if (count == 0) return 0;
  for (int i = 0; i < count; ++i) b->lines[size_t(i)].assign(size_t(b->lineWidth), ' ');
  readInto(b, first, count, 0, false);
  return 0;
}

void bscScroll(BackscrollCache* b, int delta, int first, bool appendAtEnd) {
  // A ring loaded with count 0 has inUse 0, and the modulo below would then divide by zero.
  if (!b || delta == 0 || b->inUse <= 0) return;
  if (std::abs(delta) > b->inUse) {
    bscLoad(b, b->inUse, first);
    return;
  }
  if (delta < 0) {
    // Steps the start back and wraps it into 0 to inUse - 1. With inUse 80, ringStart 10 and delta
    // -15 the new start is 75, and the 15 lines go to 75 to 79 and 0 to 9.
    b->ringStart = ((b->inUse + b->ringStart + delta) % b->inUse + b->inUse) % b->inUse;
    readInto(b, first, -delta, b->ringStart, false);
  } else {
    // Here first names the top of the new range, so the new lines are its last delta ones: first
    // -80, inUse 80 and delta 3 give -3.
    if (appendAtEnd) first = first + b->inUse - delta;
    readInto(b, first, delta, b->ringStart, true);
  }
}

int bscSetLineWidth(BackscrollCache* b, int oldWidth, int newWidth) {
  if (!b || oldWidth == newWidth || newWidth <= 0) return 0;
  for (std::string& l : b->lines) l.resize(size_t(newWidth), ' ');
  b->lineWidth = newWidth;
  return 0;
}

int bscGetLineCount(const BackscrollCache* b) { return b ? b->inUse : 0; }
int bscGetNewLines(const BackscrollCache* b) { return b ? b->newLines : 0; }

int bscSetNewLines(BackscrollCache* b, int n) {
  if (!b) return 1;
  b->newLines = n;
  return 0;
}

int bscQueryEngineLines(BackscrollCache* b) {
  session::EngineChannel* ch = channelOf(b);
  if (!ch) return 0;
  std::vector<uint8_t> r(12, 0);
  plat::putU32(r.data() + 4, 2);
  if (session::engSendRequest(ch, r.data(), r.size(), r.data()) != 0) return 0;
  return std::max(0, int32_t(plat::getU32(r.data() + 8)));
}

int bscAddEngineLine(BackscrollCache* b, const std::string& text) {
  session::EngineChannel* ch = channelOf(b);
  if (!ch) return 1;
  std::vector<uint8_t> r(264, 0);
  plat::putU32(r.data() + 4, 3);
  // At most 255 characters are copied into the 256 bytes after the header, so the text stays
  // zero-terminated.
  std::copy_n(text.begin(), std::min<size_t>(text.size(), 255), r.begin() + 8);
  return session::engSendRequest(ch, r.data(), r.size(), r.data());
}

int bscSetSize(BackscrollCache* b, uint32_t characters) {
  session::EngineChannel* ch = channelOf(b);
  if (!b || !ch) return characters > 400000 ? 1 : 0;
  std::vector<uint8_t> r(12, 0);
  plat::putU32(r.data() + 4, 1);
  plat::putU32(r.data() + 8, characters);
  return session::engSendRequest(ch, r.data(), r.size(), r.data());
}

}  // namespace terminal
