// The capture file of a session: what is received, written to a file by class (characters,
// lines, scrolled rows, raw bytes), with pause and a screen snapshot.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ztutil {
struct BufFile;
}

namespace engine {

class CaptureFile {
 public:
  CaptureFile() = default;
  ~CaptureFile();
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  enum : uint16_t { ON = 0x8000, PAUSED = 0x4000, SNAPSHOT = 0x800, SCREEN_AT_CLOSE = 0x400 };

  // Request 13. screenText gives the current screen text ("\r\n" after every row).
  int control(uint16_t flags, const std::string& name, const std::function<std::string()>& screenText);
  bool wants(uint32_t cls) const { return (mode_ & (ON | PAUSED)) == ON && (mode_ & cls); }
  int writeChar(uint32_t cls, uint8_t c);
  int writeLine(uint32_t cls, const char* text, size_t len);
  uint16_t mode() const { return mode_; }
  const uint16_t* modeWord() const { return &mode_; }
  bool isOpen() const { return file_ != nullptr; }
  const std::string& fileName() const { return path_; }
  void close();

 private:
  void writeText(const std::string& s);
  ztutil::BufFile* file_ = nullptr;
  uint16_t mode_ = 0;
  std::string name_;
  std::string path_;
};

}  // namespace engine
