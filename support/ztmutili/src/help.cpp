// Entry points of the default help handlers and the folder picker.
#include "ztmutili/help.h"

#include <cstring>
#include <mutex>

namespace {

// Keeps three process-wide callbacks behind one mutex and forwards help, context-menu and folder
// requests to them. The setters swap a callback and hand back the previous one, so a caller can
// restore it later. Without a callback the entry points answer 0.
struct Handlers {
  std::mutex mu;
  DuHelpHandler help;
  DuHelpHandler contextMenu;
  DuPickDirectoryHandler pick;
};

Handlers& handlers() {
  static Handlers h;
  return h;
}

template <class F>
F swapHandler(F& slot, F fresh) {
  std::lock_guard<std::mutex> lock(handlers().mu);
  F old = std::move(slot);
  slot = std::move(fresh);
  return old;
}

// A handler replaced meanwhile may still be running from its copy, so what it refers to must
// outlive the swap.
template <class F>
F current(F& slot) {
  std::lock_guard<std::mutex> lock(handlers().mu);
  return slot;  // a copy, so the handler runs without the lock held
}

plat::LRESULT callHelp(DuHelpHandler handler, plat::HWND dialog, plat::WPARAM w, plat::LPARAM l, const char* file,
                       const uint32_t* table) {
  if (!handler) return 0;
  DuHelpRequest req;
  req.dialog = dialog;
  req.wParam = w;
  req.lParam = l;
  req.helpFile = file ? file : "";
  req.helpTable = table;
  return handler(req);
}

}  // namespace

uint32_t duHelpIdForControl(const uint32_t* helpTable, uint32_t controlId) {
  if (!helpTable) return 0;
  // The table is pairs of control id and help id, ended by a pair of two zeros; {10, 500, 0, 0}
  // answers 500 for control 10.
  for (const uint32_t* p = helpTable; p[0] || p[1]; p += 2)
    if (p[0] == controlId) return p[1];
  return 0;
}

plat::LRESULT DefOnCommandHelp(plat::HWND dialog, plat::WPARAM wParam, plat::LPARAM lParam, const char* helpFile,
                               const uint32_t* helpTable) {
  return callHelp(current(handlers().help), dialog, wParam, lParam, helpFile, helpTable);
}

plat::LRESULT DefOnCommandContextMenu(plat::HWND dialog, plat::WPARAM wParam, plat::LPARAM lParam,
                                      const char* helpFile, const uint32_t* helpTable) {
  return callHelp(current(handlers().contextMenu), dialog, wParam, lParam, helpFile, helpTable);
}

int duPickDirectory(plat::HWND owner, const char* startFolder, const char* title, uint32_t flags, char* out,
                    size_t outSize) {
  auto pick = current(handlers().pick);
  if (!pick || !out || outSize == 0) return 0;
  std::string chosen;
  if (!pick(owner, startFolder ? startFolder : "", title ? title : "", flags, chosen)) return 0;
  // A size equal to outSize fails too, as the closing zero needs a byte: outSize 5 takes at most 4
  // characters. On failure out is left unwritten.
  if (chosen.empty() || chosen.size() >= outSize) return 0;  // a cut path would name another folder
  std::memcpy(out, chosen.c_str(), chosen.size() + 1);
  return 1;
}

DuHelpHandler duSetHelpHandler(DuHelpHandler handler) { return swapHandler(handlers().help, std::move(handler)); }
DuHelpHandler duSetContextMenuHandler(DuHelpHandler handler) {
  return swapHandler(handlers().contextMenu, std::move(handler));
}
DuPickDirectoryHandler duSetPickDirectoryHandler(DuPickDirectoryHandler handler) {
  return swapHandler(handlers().pick, std::move(handler));
}
