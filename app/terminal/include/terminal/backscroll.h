// A cache of fixed-width backscroll lines read from the engine (engine request 0): one per pane
// for the page it shows while scrolled back, one per session for counting, sizing and adding.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace session {
struct SessionContext;
struct EngineChannel;
}  // namespace session

namespace terminal {

// What one backscroll read (0/0) returned: the lines and where they are.
struct BackscrollRead {
  int32_t count = 0;
  std::vector<std::string> lines;  // without their line feeds
};
// Reads COUNT lines from FIRST (negative, -1 the newest) through the channel.
BackscrollRead bscReadEngineLines(session::EngineChannel* channel, int32_t first, int32_t count);

class BackscrollCache {
 public:
  session::SessionContext* session = nullptr;
  std::vector<std::string> lines;  // line buffers, each exactly lineWidth bytes
  int32_t inUse = 0;
  int32_t ringStart = 0;
  int32_t lineWidth = 0;
  int32_t newLines = 0;
  bool saveOnClose = false;
  // The line at cache position I (0 the top line of the cached window).
  const std::string& line(int i) const { return lines[size_t((ringStart + i) % (inUse ? inUse : 1))]; }
};

// Lines: the full-screen height in rows of the smallest cell, plus 1 (the GUI sets it).
extern int g_cacheLines;
BackscrollCache* bscCreate(session::SessionContext* c, int lineWidth);
void bscFree(BackscrollCache* cache);
int bscLoad(BackscrollCache* cache, int count, int first);
void bscScroll(BackscrollCache* cache, int delta, int first, bool appendAtEnd);
int bscSetLineWidth(BackscrollCache* cache, int oldWidth, int newWidth);
int bscGetLineCount(const BackscrollCache* cache);
int bscGetNewLines(const BackscrollCache* cache);
int bscSetNewLines(BackscrollCache* cache, int n);
int bscQueryEngineLines(BackscrollCache* cache);
int bscAddEngineLine(BackscrollCache* cache, const std::string& text);
// Sets the engine's backscroll size in characters; 0 when taken.
int bscSetSize(BackscrollCache* cache, uint32_t characters);

}  // namespace terminal
