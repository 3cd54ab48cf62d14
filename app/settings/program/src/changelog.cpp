/*
 * Appends numbered message texts to TELVANE.LOG in the settings folder, but only in run mode 1.
 * The order of calls is mode, open, lines, close; in mode 0 opening creates no file and gdefLog
 * does nothing. One static FILE pointer holds the state, and a second open keeps using it.
 */
#include "progsettings/changelog.h"

#include <cstdarg>
#include <cstdio>

#include "platform/system.h"
#include "ztutil/texts.h"

namespace progsettings {
namespace {

int g_mode = 0;
FILE* g_log = nullptr;

}  // namespace

void gdefSetRunMode(int mode) { g_mode = mode == 1 ? 1 : 0; }
int gdefRunMode() { return g_mode; }

std::string gdefLogPath() {
  std::string folder = plat::configFolder();
  if (folder.empty()) return {};
  return folder + "/TELVANE.LOG";
}

bool gdefLogOpen() {
  if (g_mode != 1 || g_log) return g_log != nullptr;
  std::string path = gdefLogPath();
  if (path.empty()) return false;
  plat::ensureFolder(plat::configFolder(), 0700);
  g_log = std::fopen(path.c_str(), "a");
  return g_log != nullptr;
}

void gdefLog(uint32_t number, ...) {
  if (g_mode != 1 || !g_log) return;
  char line[512];
  va_list ap;
  va_start(ap, number);
  // The format is one of our own message texts, never outside input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(line, sizeof line, ztutil::utilText(number), ap);
#pragma GCC diagnostic pop
  va_end(ap);
  std::fprintf(g_log, "%s\n", line);
  // Flushed line by line, so what was logged so far is in the file even if the program ends
  // abnormally.
  std::fflush(g_log);
}

void gdefLogClose() {
  if (g_log) std::fclose(g_log);
  g_log = nullptr;
}

bool gdefLogIsOpen() { return g_log != nullptr; }

}  // namespace progsettings
