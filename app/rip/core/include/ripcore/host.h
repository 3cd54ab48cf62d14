// What the RIPscrip core needs from the window around it (RipHost) and from the file system
// (RipFolder), with a disk folder, an in-memory folder and a recording host for tests.
#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rip {

// A name in upper case (ASCII letters); names of files and variables are compared so.
std::string ripUpper(std::string s);

struct RipFileStat {
  uint64_t size = 0;
  std::time_t accessed = 0;
};

// One folder of plain file names (no separators). Names are found ignoring case.
class RipFolder {
 public:
  virtual ~RipFolder() = default;
  virtual std::optional<std::vector<uint8_t>> read(const std::string& name) = 0;
  // Whole-file write: the old file stays as it was when the write fails.
  virtual bool write(const std::string& name, const std::vector<uint8_t>& bytes) = 0;
  virtual std::optional<RipFileStat> stat(const std::string& name) = 0;
  virtual bool remove(const std::string& name) = 0;
  // Every file of the folder (used to empty a temporary folder).
  virtual std::vector<std::string> list() = 0;
};

// A folder on disk; created when missing.
class RipDiskFolder : public RipFolder {
 public:
  explicit RipDiskFolder(std::string path);
  const std::string& path() const { return path_; }
  std::optional<std::vector<uint8_t>> read(const std::string& name) override;
  bool write(const std::string& name, const std::vector<uint8_t>& bytes) override;
  std::optional<RipFileStat> stat(const std::string& name) override;
  bool remove(const std::string& name) override;
  std::vector<std::string> list() override;

 private:
  // The name of an existing file that matches ignoring case, else the name itself.
  std::string resolve(const std::string& name);
  std::string path_;
};

// A folder in memory (tests, fuzzing).
class RipMemoryFolder : public RipFolder {
 public:
  std::optional<std::vector<uint8_t>> read(const std::string& name) override;
  bool write(const std::string& name, const std::vector<uint8_t>& bytes) override;
  std::optional<RipFileStat> stat(const std::string& name) override;
  bool remove(const std::string& name) override;
  std::vector<std::string> list() override;
  void put(const std::string& name, const std::string& text) { write(name, {text.begin(), text.end()}); }
  bool failWrites = false;
  std::time_t accessTime = 0;

 private:
  std::map<std::string, std::vector<uint8_t>> files_;  // keys upper-cased
  std::map<std::string, std::string> names_;
};

struct RipMouseState {
  int x = 0, y = 0;  // in bitmap pixels
  bool left = false, middle = false, right = false;
  bool present = true;
};

struct RipPickItem {
  std::string value, label;
};

// The window's side: what the core asks of it and tells it.
class RipHost {
 public:
  virtual ~RipHost() = default;
  // Bytes for the host (replies, host commands), as the session link's macro text.
  virtual void sendToHost(const std::string& bytes) = 0;
  // A line of text from the user; false when cancelled.
  virtual bool queryText(const std::string& prompt, const std::string& def, int maxLength, bool required,
                         std::string& answer) = 0;
  // A choice from a list: the chosen index, or -1 when cancelled (refused when cancelRefused).
  virtual int queryPick(const std::string& title, const std::vector<RipPickItem>& items, bool cancelRefused) = 0;
  // Upload confirmation (the file name); false when the user cancels.
  virtual bool confirmUpload(const std::string& name) = 0;
  virtual void beep() = 0;
  virtual RipMouseState mouse() = 0;
  // The local time and time-zone name the variables report.
  virtual std::time_t now() = 0;
  virtual std::tm localTime(std::time_t t) = 0;
  virtual std::string zoneName() = 0;
  // Show what changed at once (a pressed button, a played scene).
  virtual void flushNow() = 0;
  virtual void cursorVisible(bool shown) = 0;
  // The text screen's size and cursor, for the engine.
  virtual void screenSizeChanged(int columns, int rows) = 0;
  virtual void cursorMoved(int column, int row) = 0;
  // Transfers the host asks for: engine protocol code / protocol name, file name, folder.
  virtual bool startDownload(int protocolCode, const std::string& name, const std::string& folder) = 0;
  virtual bool startUpload(const std::string& protocolName, const std::string& name, const std::string& folder) = 0;
  // The window's text selection is cleared (an image mark starts).
  virtual void clearTextSelection() {}
};

// A host for tests: records what the core did and answers from scripted values.
class RipRecordingHost : public RipHost {
 public:
  void sendToHost(const std::string& bytes) override { sent += bytes; }
  bool queryText(const std::string& prompt, const std::string& def, int maxLength, bool required,
                 std::string& answer) override;
  int queryPick(const std::string& title, const std::vector<RipPickItem>& items, bool cancelRefused) override;
  bool confirmUpload(const std::string& name) override {
    events.push_back("confirm " + name);
    return uploadAnswer;
  }
  void beep() override { events.push_back("beep"); }
  RipMouseState mouse() override { return mouseState; }
  std::time_t now() override { return clock; }
  std::tm localTime(std::time_t t) override;
  std::string zoneName() override { return zone; }
  void flushNow() override { ++flushes; }
  void cursorVisible(bool shown) override { cursorShown = shown; }
  void screenSizeChanged(int columns, int rows) override {
    screenColumns = columns;
    screenRows = rows;
  }
  void cursorMoved(int column, int row) override {
    cursorColumn = column;
    cursorRow = row;
  }
  bool startDownload(int code, const std::string& name, const std::string& folder) override {
    events.push_back("download " + std::to_string(code) + " " + name + " " + folder);
    return true;
  }
  bool startUpload(const std::string& proto, const std::string& name, const std::string& folder) override {
    events.push_back("upload " + proto + " " + name + " " + folder);
    return true;
  }
  void clearTextSelection() override { events.push_back("clear selection"); }

  std::string sent;
  std::vector<std::string> events;
  // Scripted answers: text queries take the front of textAnswers (none left: cancel);
  // pick queries take the front of pickAnswers (none left: -1).
  std::vector<std::optional<std::string>> textAnswers;
  std::vector<int> pickAnswers;
  std::vector<std::string> prompts;
  std::vector<std::vector<RipPickItem>> picks;
  bool uploadAnswer = true;
  RipMouseState mouseState;
  std::time_t clock = 0;
  std::tm fixedTime{};
  bool useFixedTime = false;
  std::string zone = "UTC";
  int flushes = 0;
  bool cursorShown = false;
  int screenColumns = -1, screenRows = -1, cursorColumn = -1, cursorRow = -1;
};

}  // namespace rip
