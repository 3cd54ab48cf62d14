// Key maps: the entries that bind a 16-bit key code to an action (run a script or program,
// post a menu command, send text to the host) and the map that owns a list of them. The
// ".KBM" file form of a map is in kbm_archive.h. No Qt here: the session side links it.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace keymap {

enum MappedKeyAction : int16_t {
  MKA_UNASSIGNED = 0,    // "Unassigned": the key does nothing and is not passed on
  MKA_RUN = 1,           // "Execute Script/Program": m_strText is the file name
  MKA_MENU_COMMAND = 2,  // "Menu Command": m_strText the menu path shown, m_nCommandId the command
  MKA_SEND_TEXT = 3,     // "Send Text to Host": m_strText the raw bytes
};

class ZTMappedKey {
 public:
  ZTMappedKey() = default;
  ZTMappedKey(int16_t key, int16_t action, std::string text, int32_t commandId)
      : m_wKey(key), m_nAction(action), m_strText(std::move(text)), m_nCommandId(commandId) {}
  virtual ~ZTMappedKey() = default;
  // The run-time class name the archive stores for the entry.
  virtual const char* className() const { return "ZTMappedKey"; }
  virtual std::unique_ptr<ZTMappedKey> clone() const { return std::make_unique<ZTMappedKey>(*this); }

  int16_t m_wKey = 0;
  int16_t m_nAction = MKA_UNASSIGNED;
  std::string m_strText;
  int32_t m_nCommandId = -1;
};

// The entry class the Keyboard Editor stores; its archived data is the base's.
class SessMappedKey : public ZTMappedKey {
 public:
  using ZTMappedKey::ZTMappedKey;
  const char* className() const override { return "SessMappedKey"; }
  std::unique_ptr<ZTMappedKey> clone() const override { return std::make_unique<SessMappedKey>(*this); }
};

// The key list owns its entries; a map without entries holds no list at all.
using KeyList = std::vector<std::unique_ptr<ZTMappedKey>>;

KeyList cloneKeyList(const KeyList& list);

// The first entry, from the list's head, whose key code is `key`; null when none.
const ZTMappedKey* kbmFindMappedKey(const KeyList* list, uint16_t key);
ZTMappedKey* kbmFindMappedKey(KeyList* list, uint16_t key);

class ZTKBMapping {
 public:
  ZTKBMapping() = default;
  explicit ZTKBMapping(void* context) : m_pContext(context) {}
  ZTKBMapping(const ZTKBMapping&) = delete;
  ZTKBMapping& operator=(const ZTKBMapping&) = delete;

  // Loading drops the current list first; a file that does not read leaves no entries.
  bool load(std::span<const uint8_t> bytes, std::string* error = nullptr);
  bool store(std::vector<uint8_t>& out, std::string* error = nullptr) const;
  bool hasKeys() const { return m_pKeys && !m_pKeys->empty(); }
  // Takes `list` as the map's keys; an empty list becomes no list.
  void setKeys(KeyList list);

  void* m_pContext = nullptr;  // the owner's session context (the program's for the global map), not owned
  int m_nKeyboardType = 0;     // 0 the 101/102-key picture, 1 the laptop picture; never stored
  std::unique_ptr<KeyList> m_pKeys;
  int m_bModified = 0;
  std::string m_strFileName;
};

}  // namespace keymap
