// The host's callers: the record of one caller, the user list sorted as the password list box
// shows it, and the password file of one line per caller (eleven comma-separated fields, the
// texts scrambled and quoted, the password a libsodium Argon2id hash in quotes).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum : uint16_t {
  PRIV_READ = 1,
  PRIV_WRITE = 2,
  PRIV_OVERWRITE = 4,
  PRIV_FILE_MANAGEMENT = 8,
  PRIV_ACCESS_LIMITED = 16,
  PRIV_CALLBACK = 32,
};

constexpr size_t kMaxNameChars = 49;
constexpr size_t kMaxCallbackChars = 40;

struct PasswordEntry {
  std::string LastName, FirstName;
  std::string Password;  // a password hash (or, in a file from before hashes, the plain text)
  std::string LimitedTo, Callback;
  double LastTime = 0;   // fraction of a day; 0: no call yet
  double LastDate = 0;   // days since 30 December 1899
  int32_t CallCount = 0;
  int32_t Reserved32 = 0;
  uint16_t Privileges = 0;
  uint16_t Reserved16 = 0;
  bool operator==(const PasswordEntry&) const = default;
};

// The scrambler of the text fields: each character xor the key's character at its place, as two
// upper-case hex digits, behind the count of digits in two decimal digits.
std::string hostScrambleField(const std::string& text, const std::string& key);
// false for a field that is not a sound scrambled text.
bool hostUnscrambleField(const std::string& field, const std::string& key, std::string* text);

// The key of the field scrambler (a setting of the host; a file needs the key it was written with).
const std::string& defaultScrambleKey();

// Passwords: an Argon2id hash string (libsodium, 19 MiB, 2 passes), and its check.
std::string hashPassword(const std::string& password);
bool isPasswordHash(const std::string& stored);
// True when the typed password matches what an entry stores: a hash by its check; a plain text
// from an older file exactly.
bool checkPassword(const std::string& stored, const std::string& typed);
// A check that costs what a real one costs and matches nothing (for names that are not known).
void dummyPasswordCheck(const std::string& typed);
// Wipes a text that held a secret.
void wipe(std::string& s);

// The list box's line of an entry, and its order (ignoring case, the defaults line first).
std::string listLine(const PasswordEntry& e);
bool listLess(const std::string& a, const std::string& b);

struct UserList {
  std::vector<PasswordEntry> entries;  // in list order; index i here is list item i + 1
  std::vector<std::string> damaged;    // lines that could not be read, written back unchanged
  // Inserts at its sorted place (after equal lines); answers the index.
  size_t insert(const PasswordEntry& e);
  void remove(size_t index);
  void sort();
};

// One line of the file; false for a damaged line.
bool parseEntryLine(const std::string& line, const std::string& key, PasswordEntry* out);
std::string formatEntryLine(const PasswordEntry& e, const std::string& key);

enum class LoadResult { Ok, Missing, Failed };
// Reads the file into the list, sorted as the list box sorts.
LoadResult loadUserFile(const std::string& path, const std::string& key, UserList* list, std::string* error);
// Replaces the file (0600) with the list in one step; on failure the old file stands.
bool saveUserFile(const std::string& path, const std::string& key, const UserList& list, std::string* error);

}  // namespace host
