// Receive-file and send-file services shared by every protocol: the target path of a
// received file (a sender's name never leaves the receive folder), existing-file actions,
// opening, closing with the size, time and permission rules, the result line of the session
// log and the received-file notification.
//
// A received file never destroys what was there: it is written under a temporary name in its
// target folder (an append or a resume into a copy of the existing file) and put in place by
// xmgrCloseFile only when the transfer ends with success. A failed file goes, or with the
// keep-partial option stays under its target name when nothing was there, else beside the
// existing file under a new name.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "xfer_manager.h"

namespace xfer {

// How a staged received file is put in place when it succeeds.
enum class Placement {
  None,      // not staged: the descriptor is the file itself
  New,       // nothing was at the target: it must still be free
  Reserved,  // the target is the empty file a new-name action made for it
  Replace,   // the target is an existing file that the new one replaces
};

// A file being transferred: a descriptor with a write buffer. Writes go to the position
// (never in append mode), so a resume replaces what was there.
class XFile {
 public:
  // The temporary file a received file is written into and the target it is meant for.
  struct Staging {
    std::string temp;  // empty while the temporary file has no name
    std::string target;
    Placement how = Placement::None;
  };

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
  // Flushes and closes; false when a flush or the close failed. A staged file closed this way
  // (not through xmgrCloseFile) was not received: its temporary file goes, the target stays.
  bool close();
  bool failed() const { return error_; }
  void clearError() { error_ = false; }
  void stage(Staging s) { staging_ = std::move(s); }
  bool staged() const { return staging_.how != Placement::None; }
  // Hands the staging over (the file then closes as a plain file).
  Staging takeStaging() {
    Staging s = std::move(staging_);
    staging_ = Staging();
    return s;
  }

 private:
  Staging staging_;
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
  // A name all in capitals is stored in lower case (Kermit senders on other systems send
  // names in capitals; Kermit programs here store them in lower case).
  bool lowerCapitals = false;
  // Resume: for the next open only, continue the existing file at the target path from this
  // offset (its first resumeFrom bytes are kept) when the existing-file action allows it and
  // the file holds that many bytes; -1 no resume. The open sets it back to -1.
  int64_t resumeFrom = -1;
  bool resumed = false;  // the open continues the existing file: the file is at existingSize
};

enum class OpenMode { NewFile, Overwrite, Append, UniqueMade, Resume };

// The longest name a folder entry may have (bytes).
constexpr size_t kMaxNameBytes = 255;

// Builds rf.path from the request and the sender's name; 0, or -6 when the name is refused
// (absolute outside the receive folder, "..", longer than kMaxNameBytes, or nothing left of
// it). Control characters and bytes that are not UTF-8 in the sender's name become "_".
int xmgrBuildReceivePath(TransferManager& m, RecvFile& rf);
// Makes the missing folders of rel below base (both must stay inside base); 0, -2 on failure.
int xmgrMakeFolder(const std::string& base, const std::string& rel);
int xmgrResolveCollision(TransferManager& m, std::string& path, int64_t senderTime, uint32_t action, OpenMode* mode);
// Whether the existing-file action (ACTION, or the request's when 0) lets a transfer continue
// an existing file: append and overwrite do, overwrite-when-not-older when the sender's time is
// known and not older than FILETIME; refuse and the new-name actions never do.
bool xmgrResumeAllowed(TransferManager& m, uint32_t action, int64_t senderTime = 0, int64_t fileTime = 0);
// The size of the file at rf's target path (built here) that a resume may continue, or -1:
// nothing there, not a plain file, or an action that does not allow it (xmgrResumeAllowed).
int64_t xmgrResumeSize(TransferManager& m, RecvFile& rf, uint32_t action = 0);
int xmgrOpenReceiveFile(TransferManager& m, RecvFile& rf, uint32_t action);
// Closes and reports a transferred file. size -1: keep the length; mtime -1: keep the time;
// mode -1: keep the permissions. Answers 1 when the status is (or counts as) success. A
// received file is put in place here on success; on failure it goes, or is kept (keep).
int xmgrCloseFile(TransferManager& m, XFile& f, int status, const std::string& shownName, const std::string& path,
                  bool keep, int64_t size, int64_t mtime, int mode, bool sent = false);
// Opens a file to send: 0, -2 not found, -1 on another error.
int xmgrOpenSendFile(TransferManager& m, XFile& f, const std::string& path, uint64_t* size, std::string* shortName,
                     int64_t* mtime);
std::string xmgrShortName(const std::string& path);
// REASON, when given, is one more line after the result.
void xmgrLogResult(TransferManager& m, bool sent, const std::string& shownName, const std::string& path, int status,
                   const std::string& reason = std::string());
// 1 when the image tool was asked for and the file is an image (by its extension); the tool
// (the program "PICDESK.EXE" in the folder setting 24934/24935 names) is then started on the
// path, with that folder as its working folder.
int xmgrLaunchViewer(TransferManager& m, const std::string& path);
// Status of a failed open (xmgrOpenReceiveFile's negative result: -7 is a folder, a link or
// another thing that is not a plain file at the target, which is never replaced).
int xmgrOpenStatus(int rc);

}  // namespace xfer
