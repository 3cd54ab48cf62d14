// Numbered settings by section and key. The program's own settings (placement, options,
// folders) live in "settings.ini" of the settings folder; the preferences live in the
// program profile "TELVANE.PRF", a session file whose item number is section * 65536 + key.
// Both are reached through one interface so the preferences code and its tests can use
// either (tests use the in-memory store).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // false when the setting does not exist (out is left as it was).
  virtual bool readBytes(uint32_t section, uint32_t key, std::vector<uint8_t>* out) = 0;
  virtual bool writeBytes(uint32_t section, uint32_t key, const std::vector<uint8_t>& bytes) = 0;
  virtual bool remove(uint32_t section, uint32_t key) = 0;
  virtual int flush() = 0;  // 0 when written

  // Typed forms. Integers are kept as decimal text, so the files stay readable.
  std::optional<std::string> readText(uint32_t section, uint32_t key);
  bool writeText(uint32_t section, uint32_t key, const std::string& text);
  std::optional<int64_t> readInt(uint32_t section, uint32_t key);
  bool writeInt(uint32_t section, uint32_t key, int64_t value);
};

// A store in memory (tests, and a fallback when a file cannot be opened).
class MemorySettings : public SettingsStore {
 public:
  bool readBytes(uint32_t section, uint32_t key, std::vector<uint8_t>* out) override;
  bool writeBytes(uint32_t section, uint32_t key, const std::vector<uint8_t>& bytes) override;
  bool remove(uint32_t section, uint32_t key) override;
  int flush() override { return flushStatus; }
  // Test hooks: the write that fails (counting from 1; 0 none), and the flush answer.
  int failWriteAt = 0;
  int flushStatus = 0;
  int writes = 0;
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> values;
};

// A store over an ini file: [section] key=value (text, or base64 for binary values).
class IniSettings : public SettingsStore {
 public:
  explicit IniSettings(std::string path);
  ~IniSettings() override;
  bool readBytes(uint32_t section, uint32_t key, std::vector<uint8_t>* out) override;
  bool writeBytes(uint32_t section, uint32_t key, const std::vector<uint8_t>& bytes) override;
  bool remove(uint32_t section, uint32_t key) override;
  int flush() override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A store over an open session file (the program profile).
class ProfileSettings : public SettingsStore {
 public:
  explicit ProfileSettings(uint32_t sessionFileHandle) : handle_(sessionFileHandle) {}
  bool readBytes(uint32_t section, uint32_t key, std::vector<uint8_t>* out) override;
  bool writeBytes(uint32_t section, uint32_t key, const std::vector<uint8_t>& bytes) override;
  bool remove(uint32_t section, uint32_t key) override;
  int flush() override;
  uint32_t handle() const { return handle_; }
  static uint32_t itemOf(uint32_t section, uint32_t key) { return (section << 16) | (key & 0xFFFF); }

 private:
  uint32_t handle_;
};

// The program's settings ("settings.ini" in the settings folder, or a store a test set).
SettingsStore& programSettings();
void setProgramSettings(std::unique_ptr<SettingsStore> store);  // null: back to the file

}  // namespace shell
