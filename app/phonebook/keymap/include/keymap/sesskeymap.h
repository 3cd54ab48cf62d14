// The key maps in use: one per open session (in its context's key-map field) and the program's
// global map, which serves while no session window is active. A map knows its ".KBM" file
// through its owner's setting (the session's keyboard-file item, or the preferences' key-map
// file for the global map), loads it when the owner comes into being, and writes it when the
// session is saved. Running a mapped key: a script or program, a menu command posted to the
// main window, or text sent to the host as a macro.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "keymap/keymap.h"

namespace session {
struct SessionContext;
}

namespace keymap {

// What the key maps need of the program around them (the GUI installs these).
struct KeyMapServices {
  // Runs a script or program for the session (null: for no session).
  std::function<int(session::SessionContext* ctx, const std::string& file)> runScriptOrProgram;
  // The main window, which menu commands are posted to.
  std::function<uint32_t()> mainWindow;
  // The global map's file-name setting: read, and write (marking it changed).
  std::function<std::string()> globalFileName;
  std::function<void(const std::string&)> setGlobalFileName;
  // Folders for names without one: the data folder (empty: the platform's), the program folder.
  std::function<std::string()> dataFolder;
  std::function<std::string()> programFolder;
};
KeyMapServices& keyMapServices();

class CSessKeyMap : public ZTKBMapping {
 public:
  // OWNER null: the global map.
  explicit CSessKeyMap(session::SessionContext* owner);
  ~CSessKeyMap();  // writes the map first when it is still modified

  session::SessionContext* owner() const { return static_cast<session::SessionContext*>(m_pContext); }
  // The owner's setting made absolute (against the session's folder, else the data folder, else
  // the program folder); empty when the setting is empty.
  std::string GetFileName();
  // Stores the name into the owner's setting, without the session's folder when it lies in it.
  void SetFileName(const std::string& name);
  // "TELVANE.KBM" for the global map; the session file's name with ".KBM" for a session.
  std::string GetDefaultFileName() const;
  // 1 loaded; 0 when the file cannot be opened (the map keeps its entries) or does not read
  // (the map is then empty and not modified).
  int Load(const std::string& file);
  // 1 saved. The file is replaced whole, so a failed write keeps the old map on disk; the map
  // stays modified then.
  int Save(const std::string& file);
  void SaveIfModified();
  void RemoveAll();
  // Drops changes not saved: the map goes back to what its file holds.
  void Forget();
};

// Makes a context's map (empty, not modified) and loads the file its owner names.
CSessKeyMap* kbmCreateSessionMap(session::SessionContext* ctx);
// The program's global map (made and loaded at first use); kbmReloadGlobalMap reads its file
// again (after the editor stored it), kbmFreeGlobalMap writes it when modified and frees it.
CSessKeyMap* kbmGlobalMap();
void kbmReloadGlobalMap();
void kbmFreeGlobalMap();

// True when the map of the context (the global map for null) has an entry for the code.
bool kbmIsMapped(session::SessionContext* ctx, uint16_t keyCode);
// Runs the entry's action and answers 0; answers the code unchanged when nothing maps it.
uint16_t kbmRunMappedKey(session::SessionContext* ctx, uint16_t keyCode);

// True when the session is connected and its emulation claims the key code (terminal key
// request 1/15, asking only).
bool kbmEmulationClaims(session::SessionContext* ctx, uint16_t keyCode);

// Puts the session maps into the session core: made with each context, released before its
// record, counted by the save question, dropped after No, written by a save.
void kbmInstallSessionParts();

}  // namespace keymap
