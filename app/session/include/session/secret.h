// Secrets a session must send again (the logon password): sealed with a key of the user's own,
// kept in a file only the user can read in the settings folder. What is stored never holds the
// plain text; a stored value that does not open (another user's key, a damaged item, the old
// scrambled form) reads as empty.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace session {

// A text that wipes its bytes when it changes or goes.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string s) : text_(std::move(s)) {}
  SecretText(const SecretText& o) : text_(o.text_) {}
  SecretText& operator=(const SecretText& o);
  ~SecretText() { wipe(); }
  const std::string& get() const { return text_; }
  void set(const std::string& s);
  void wipe();
  bool empty() const { return text_.empty(); }
  bool operator==(const SecretText& o) const { return text_ == o.text_; }

 private:
  std::string text_;
};

// Seals PLAIN for storing; empty on failure (no key could be had). The empty text seals to empty.
std::vector<uint8_t> sealSecret(const std::string& plain);
// Opens a stored value; false (and OUT empty) when it does not open.
bool openSecret(const std::vector<uint8_t>& stored, SecretText* out);
// The key file (for tests): "logon.key" in the settings folder.
std::string secretKeyPath();

}  // namespace session
