// The line opener the drivers use (tests put their own in place).
#include <cerrno>
#include <mutex>

#include "drvcommon/line.h"

namespace drv {

namespace {
std::mutex g_openerMu;
LineOpener g_opener;

}  // namespace

void setLineOpener(LineOpener opener) {
  std::lock_guard<std::mutex> lock(g_openerMu);
  g_opener = std::move(opener);
}

std::unique_ptr<SerialLine> openLine(const std::string& path, int* error) {
  LineOpener opener;
  {
    std::lock_guard<std::mutex> lock(g_openerMu);
    opener = g_opener;
  }
  if (opener) return opener(path, error);
  auto line = openTtyLine(path);
  if (!line && error) *error = errno;
  return line;
}

}  // namespace drv
