/*
 * Opens, pauses and closes the capture file on request and writes received text to it. The flags
 * given at opening stay in mode_, and their class bits decide through wants() what writeChar and
 * writeLine accept.
 */
#include "capture.h"

#include <sys/stat.h>

#include <algorithm>

#include "utility/filesys.h"
#include "ztutil/buffile.h"

namespace engine {

CaptureFile::~CaptureFile() { close(); }

void CaptureFile::close() {
  if (file_) ztutil::bfClose(file_);
  file_ = nullptr;
  mode_ &= uint16_t(~(ON | PAUSED));
}

void CaptureFile::writeText(const std::string& s) {
  if (file_ && !s.empty()) ztutil::bfWrite(file_, s.data(), s.size());
}

int CaptureFile::control(uint16_t flags, const std::string& name, const std::function<std::string()>& screenText) {
  // With a file open, this only pauses or resumes; a new name or new class bits are ignored.
  if (flags & ON) {
    if (file_) {
      if (flags & PAUSED)
        mode_ |= PAUSED;
      else
        mode_ &= uint16_t(~PAUSED);
      // Written even while paused, as writeText doesn't ask wants().
      if ((flags & SNAPSHOT) && screenText) writeText(screenText());
      return 0;
    }
    if (name.empty()) return 0;
    name_ = name;
    std::string path = name;
    struct stat st;
    bool exists = ::stat(name.c_str(), &st) == 0;
    int openMode = flags & 15;
    uint32_t of = 0x8001;
    if (openMode == 1) {
      of = 0x800A;
    } else if ((openMode == 3 || openMode == 4) && exists) {
      std::string made;
      int rc = openMode == 3 ? utility::flUniqueDatedName(nullptr, name, made)
                             : utility::flUniqueName(nullptr, name, made);
      if (rc < 0) return 0;
      path = made;
    }
    ztutil::BufFile* f = ztutil::bfOpen(path, of, 2048);
    if (!f) return 0;
    file_ = f;
    path_ = path;
    // The mask leaves out PAUSED, so a new capture starts running whatever the request says.
    mode_ = uint16_t(ON | (flags & 0x1FFF));
    return 1;
  }
  if (!file_) return 0;
  if ((flags & SCREEN_AT_CLOSE) && screenText) writeText(screenText());
  close();
  return 1;
}

int CaptureFile::writeChar(uint32_t cls, uint8_t c) {
  if (!wants(cls)) return 0;
  if (!file_) return 1;
  ztutil::bfWriteByte(file_, c);
  return 1;
}

int CaptureFile::writeLine(uint32_t cls, const char* text, size_t len) {
  if (!wants(cls)) return 0;
  if (!file_) return 1;
  // The cut comes before the line end is removed: 300 bytes become 255 plus CR LF, and "abc\n"
  // becomes "abc" plus CR LF.
  len = std::min<size_t>(len, 255);
  if (len && text[len - 1] == '\n') --len;
  if (len && text[len - 1] == '\r') --len;
  ztutil::bfWrite(file_, text, len);
  ztutil::bfWrite(file_, "\r\n", 2);
  return 1;
}

}  // namespace engine
