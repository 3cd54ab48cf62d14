// Numbered settings: values stored by (section, key), both 0..65535.
//
// Where they live (settings sources):
//  - the program store: the file "settings.dat" in plat::configFolder(), in the session-file
//    format of ZTSF (see ztsf/format.h). Every write is written through at once: under a
//    lock file ("settings.dat.lock", flock) the file is re-read when another process changed
//    it, the value is applied and the file replaced atomically (temporary file, fsync,
//    rename). Every read first checks the file's header stamp and reloads a changed file,
//    so another process's (or another store object's) writes are seen. A damaged file is
//    never overwritten: reads answer "missing" and writes fail (duLastError tells why).
//  - a settings file (duOpenSettingsFile): the same, over a file of the caller's choice.
//  - an open session file (duSettingsOnSessionFile): the items of a ZTSF handle, such as
//    the profile "TELVANE.PRF"; the values are written when that handle is flushed.
// Setting (section, key) is item (section << 16) | key of the file.
//
// Which source a call uses: the source the calling thread selected (3900,
// duSelectSettingsSource), else the source bound to the section (duBindSection; ZTUTIL's
// GetIniResourceHInst answers duSourceForSection), else the program store.
//
// Stored forms: 16-bit values as 2 bytes, 32-bit and integer values as 4 bytes, all
// little-endian (a number read accepts a stored 1, 2, 4 or 8 bytes); a text as its bytes
// without a zero; binary as the bytes; a packed list as its texts, each ended by a zero,
// and one more zero. Reads answer non-zero when the setting exists (and has a readable
// form) and leave the value untouched otherwise, so callers set their defaults first;
// writes answer non-zero on success. All calls are thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ztmutili/dstring.h"
#include "ztsf/ztsf.h"

using DUSOURCE = uint32_t;
constexpr DUSOURCE DU_PROGRAM_SETTINGS = 0;  // selecting 0 means: route by section
constexpr uint32_t DU_TEXT_TYPE = 2;         // the type word of text settings

// Sources.
DUSOURCE duOpenSettingsFile(const char* path);     // 0 for an empty path
DUSOURCE duSettingsOnSessionFile(SFHANDLE file);   // 0 for a bad handle; the handle stays the caller's
int duCloseSettingsSource(DUSOURCE source);        // non-zero when it was open
// 3900: selects the source of the calling thread's later calls; answers the previous one.
DUSOURCE duSelectSettingsSource(DUSOURCE source);
DUSOURCE duSelectedSettingsSource();
// Routes a section to a source (0 removes the route); non-zero on success.
int duBindSection(uint32_t section, DUSOURCE source);
DUSOURCE duSourceForSection(uint32_t section);  // the bound source, or 0 (program store)
// 3901: releases the profile: drops the program store's memory copy (the next access reads
// the file again) and every section route.
void duReleaseProfile();
// The program store's file; setting a path (tests, other programs) replaces the default,
// an empty path restores it.
std::string duProgramSettingsPath();
void duSetProgramSettingsPath(const std::string& path);

// Selects a source for the life of the object, then puts the previous one back.
class DuSettingsScope {
 public:
  explicit DuSettingsScope(DUSOURCE source) : prev_(duSelectSettingsSource(source)) {}
  ~DuSettingsScope() { duSelectSettingsSource(prev_); }
  DuSettingsScope(const DuSettingsScope&) = delete;
  DuSettingsScope& operator=(const DuSettingsScope&) = delete;

 private:
  DUSOURCE prev_;
};

// 3918 / 3919: 16-bit. 3922 / 3923: 32-bit. 3938 / 3939: integer. The size word is the
// caller's value size; it is accepted for the callers' sake and the stored form is fixed.
int duReadWord(uint16_t* value, uint32_t size, uint32_t section, uint32_t key);
int duWriteWord(uint16_t value, uint32_t size, uint32_t section, uint32_t key);
int duReadDword(uint32_t* value, uint32_t size, uint32_t section, uint32_t key);
int duWriteDword(uint32_t value, uint32_t size, uint32_t section, uint32_t key);
int duReadInt(int32_t* value, uint32_t size, uint32_t section, uint32_t key);
int duWriteInt(int32_t value, uint32_t size, uint32_t section, uint32_t key);

// 3906 / 3907: text into or from a DString (type DU_TEXT_TYPE). The text ends at its first
// zero byte when written from a C text.
int duReadString(DString& value, uint32_t type, uint32_t section, uint32_t key);
int duWriteString(uint32_t type, uint32_t section, uint32_t key, const char* text);

// 3902 / 3903: binary. A read copies at most size bytes; duGetBinaryLen answers the stored
// length (0 when the setting is missing).
int duReadBinary(void* buffer, uint32_t size, uint32_t section, uint32_t key);
int duWriteBinary(const void* data, uint32_t size, uint32_t section, uint32_t key);
uint32_t duGetBinaryLen(uint32_t section, uint32_t key);

// 3950 / 3951: packed list of texts. A read fills at most size bytes and always leaves a
// well-formed list (each text ended by a zero, then a zero): texts that do not fit whole
// are left out; size below 2 fails. A write stores the texts of block up to its closing
// zero or to size bytes, whichever comes first.
int duReadStringList(char* buffer, uint32_t size, uint32_t section, uint32_t key);
int duWriteStringList(const char* block, uint32_t size, uint32_t section, uint32_t key);
// The same as vectors of texts.
int duReadStringList(std::vector<std::string>& texts, uint32_t section, uint32_t key);
int duWriteStringList(const std::vector<std::string>& texts, uint32_t section, uint32_t key);

// Presence, removal and the keys of a section (ascending).
int duSettingExists(uint32_t section, uint32_t key);
int duDeleteSetting(uint32_t section, uint32_t key);  // non-zero when it was removed or absent
std::vector<uint32_t> duListKeys(uint32_t section);

// Why the last failed call of the calling thread failed.
const char* duLastError();
