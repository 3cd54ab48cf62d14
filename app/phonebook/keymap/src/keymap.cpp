/*
 * Keeps a map's entries in one owned list that is null when there are none, and passes file bytes
 * to the archive reader and writer. Lookups walk the list from its start, so the first entry of a
 * key code counts.
 */
#include "keymap/keymap.h"

#include "keymap/kbm_archive.h"

namespace keymap {

KeyList cloneKeyList(const KeyList& list) {
  KeyList copy;
  copy.reserve(list.size());
  for (const auto& e : list) copy.push_back(e->clone());
  return copy;
}

const ZTMappedKey* kbmFindMappedKey(const KeyList* list, uint16_t key) {
  if (!list) return nullptr;
  // The stored code is signed, so it is compared as unsigned: -28000 matches 37536.
  for (const auto& e : *list)
    if (uint16_t(e->m_wKey) == key) return e.get();
  return nullptr;
}

ZTMappedKey* kbmFindMappedKey(KeyList* list, uint16_t key) {
  return const_cast<ZTMappedKey*>(kbmFindMappedKey(static_cast<const KeyList*>(list), key));
}

bool ZTKBMapping::load(std::span<const uint8_t> bytes, std::string* error) {
  m_pKeys.reset();
  return kbmReadArchive(bytes, m_pKeys, error);
}

bool ZTKBMapping::store(std::vector<uint8_t>& out, std::string* error) const {
  return kbmWriteArchive(m_pKeys.get(), out, error);
}

void ZTKBMapping::setKeys(KeyList list) {
  if (list.empty()) m_pKeys.reset();
  else m_pKeys = std::make_unique<KeyList>(std::move(list));
}

}  // namespace keymap
