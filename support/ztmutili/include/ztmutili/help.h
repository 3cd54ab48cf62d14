// Default help handlers of dialogs and the folder picker. The library holds only the entry
// points: the user interface installs the functions that do the work. Without them the
// help handlers answer 0 ("not handled") and the picker answers 0 (no folder chosen).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"

// A dialog's help table: pairs of (control id, help id), ended by a zero pair.
struct DuHelpRequest {
  plat::HWND dialog = 0;
  plat::WPARAM wParam = 0;
  plat::LPARAM lParam = 0;
  std::string helpFile;
  const uint32_t* helpTable = nullptr;  // may be null
};
using DuHelpHandler = std::function<plat::LRESULT(const DuHelpRequest&)>;

// The help id of a control in a help table ended by a zero pair; 0 when it is not listed.
uint32_t duHelpIdForControl(const uint32_t* helpTable, uint32_t controlId);

// The answers to WM_HELP and WM_CONTEXTMENU of a dialog (F1 and the context menu).
plat::LRESULT DefOnCommandHelp(plat::HWND dialog, plat::WPARAM wParam, plat::LPARAM lParam, const char* helpFile,
                               const uint32_t* helpTable);
plat::LRESULT DefOnCommandContextMenu(plat::HWND dialog, plat::WPARAM wParam, plat::LPARAM lParam,
                                      const char* helpFile, const uint32_t* helpTable);

// Folder picker: (owner, start folder, title, flags) -> the chosen folder, or false.
using DuPickDirectoryHandler =
    std::function<bool(plat::HWND owner, const std::string& start, const std::string& title, uint32_t flags,
                       std::string& chosen)>;

constexpr size_t DU_MAX_PATH = 260;
// Non-zero when a folder was chosen; it is copied into out (at most outSize-1 bytes and a
// zero). A choice that does not fit is refused (0) rather than cut.
int duPickDirectory(plat::HWND owner, const char* startFolder, const char* title, uint32_t flags, char* out,
                    size_t outSize = DU_MAX_PATH);

// Installers; each answers the handler it replaces. An empty function removes it.
DuHelpHandler duSetHelpHandler(DuHelpHandler handler);
DuHelpHandler duSetContextMenuHandler(DuHelpHandler handler);
DuPickDirectoryHandler duSetPickDirectoryHandler(DuPickDirectoryHandler handler);
