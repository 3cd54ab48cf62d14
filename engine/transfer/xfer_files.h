// Receive-file and send-file services shared by every protocol: the target path of a
// received file (a sender's name never leaves the receive folder), existing-file actions,
// opening, closing with the size, time and permission rules, the result line of the session
// log and the received-file notification.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "xfer_manager.h"

namespace xfer {

// A file being transferred: a descriptor with a write buffer. Writes go to the position
// (never in append mode), so a resume replaces what was there.
class XFile {
 public:
  XFile() = default;
  ~XFile() { close(); }
  XFile(const XFile&) = delete;
  XFile& operator=(const XFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void adopt(int fd) {
    close();
    fd_ = fd;
    pos_ = 0;
    error_ = false;
  }
  bool write(const uint8_t* data, size_t n);
  long read(uint8_t* data, size_t n);  // bytes read, 0 at the end, -1 on error
  bool seek(uint64_t pos);
  uint64_t position() const { return pos_ + buf_.size(); }
  bool flush();
  bool truncate(uint64_t size);
  bool close();  // flushes; false when a flush or the close failed
  bool failed() const { return error_; }
  void clearError() { error_ = false; }

 private:
  int fd_ = -1;
  uint64_t pos_ = 0;  // file position of buf_[0]
  std::vector<uint8_t> buf_;
  bool error_ = false;
};

// A send file read in large pieces for the encoders that take it a byte at a time. count is the
// number of bytes given so far (the compressor watches it).
class XByteSource {
 public:
  explicit XByteSource(size_t bufferSize) : buf_(bufferSize) {}
  // Starts over (a new file, or after a seek): nothing buffered, the count from COUNT.
  void reset(uint64_t from = 0) {
    pos_ = len_ = 0;
    count = from;
  }
  // The next byte of F, -1 at its end, -2 on a read error.
  int next(XFile& f) {
    if (pos_ >= len_) {
      long n = f.read(buf_.data(), buf_.size());
      if (n < 0) return -2;
      if (n == 0) return -1;
      pos_ = 0;
      len_ = size_t(n);
    }
    ++count;
    return buf_[pos_++];
  }

  uint64_t count = 0;

 private:
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, len_ = 0;
};

struct RecvFile {
  XFile file;
  std::string senderName;   // as the sender gave it
  std::string path;         // the path opened
  uint64_t existingSize = 0;  // the size before an append
  int64_t senderTime = 0;   // seconds since 1970 (UTC), 0 unknown
  std::string base;         // the receive folder (with its trailing "/")
  std::string rel;          // the path below it
};

enum class OpenMode { NewFile, Overwrite, Append, UniqueMade };

// Builds rf.path from the request and the sender's name; 0, or -6 when the name is refused
// (absolute, "..", or nothing left of it).
int xmgrBuildReceivePath(TransferManager& m, RecvFile& rf);
// Makes the missing folders of rel below base (both must stay inside base); 0, -2 on failure.
int xmgrMakeFolder(const std::string& base, const std::string& rel);
int xmgrResolveCollision(TransferManager& m, std::string& path, int64_t senderTime, uint32_t action, OpenMode* mode);
int xmgrOpenReceiveFile(TransferManager& m, RecvFile& rf, uint32_t action);
// Closes and reports a transferred file. size -1: keep the length; mtime -1: keep the time;
// mode -1: keep the permissions. Answers 1 when the status is (or counts as) success.
int xmgrCloseFile(TransferManager& m, XFile& f, int status, const std::string& shownName, const std::string& path,
                  bool keep, int64_t size, int64_t mtime, int mode, bool sent = false);
// Opens a file to send: 0, -2 not found, -1 on another error.
int xmgrOpenSendFile(TransferManager& m, XFile& f, const std::string& path, uint64_t* size, std::string* shortName,
                     int64_t* mtime);
std::string xmgrShortName(const std::string& path);
void xmgrLogResult(TransferManager& m, bool sent, const std::string& shownName, const std::string& path, int status);
// 1 when the image tool was asked for and the file is an image (by its extension).
int xmgrLaunchViewer(TransferManager& m, const std::string& path);
// Status of a failed open (xmgrOpenReceiveFile's negative result).
int xmgrOpenStatus(int rc);

}  // namespace xfer
