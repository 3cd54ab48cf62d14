// Receive-file and send-file services.
#include "xfer_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "utility/filesys.h"
#include "ztutil/texts.h"

namespace xfer {

// ---- XFile -----------------------------------------------------------------------------

bool XFile::write(const uint8_t* data, size_t n) {
  if (fd_ < 0 || error_) return false;
  buf_.insert(buf_.end(), data, data + n);
  if (buf_.size() >= 65536) return flush();
  return true;
}

bool XFile::flush() {
  if (fd_ < 0) return false;
  size_t off = 0;
  while (off < buf_.size()) {
    ssize_t w = pwrite(fd_, buf_.data() + off, buf_.size() - off, off_t(pos_ + off));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = true;
      buf_.clear();
      return false;
    }
    off += size_t(w);
  }
  pos_ += buf_.size();
  buf_.clear();
  return !error_;
}

long XFile::read(uint8_t* data, size_t n) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t r = pread(fd_, data, n, off_t(pos_));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error_ = true;
      return -1;
    }
    pos_ += uint64_t(r);
    return long(r);
  }
}

bool XFile::seek(uint64_t pos) {
  if (!flush() && fd_ < 0) return false;
  pos_ = pos;
  return fd_ >= 0;
}

bool XFile::truncate(uint64_t size) {
  if (!flush()) return false;
  return ftruncate(fd_, off_t(size)) == 0;
}

bool XFile::close() {
  if (fd_ < 0) return true;
  bool ok = buf_.empty() ? true : flush();
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  buf_.clear();
  return ok && !error_;
}

// ---- Names and paths -----------------------------------------------------------------

namespace {

std::string lastComponent(const std::string& name) {
  size_t cut = name.find_last_of("/\\:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

bool plainNameOk(const std::string& n) { return !n.empty() && n != "." && n != ".."; }

std::string extensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

mode_t currentUmask() {
  // Read without changing it (umask() would race with other threads creating files).
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
      unsigned v = 0;
      if (std::sscanf(line, "Umask: %o", &v) == 1) {
        mask = mode_t(v);
        break;
      }
    }
    std::fclose(f);
  }
  return mask;
}

}  // namespace

int xmgrBuildReceivePath(TransferManager& m, RecvFile& rf) {
  m.statusSet(SF_VIRUS, (m.recvOptions() & XFER_RECV_VIRUS_SCAN) ? 1 : 0);
  XferRequest* r = m.req();
  std::string folder = r ? r->folder : std::string();
  std::string name = r ? r->name : std::string();
  uint32_t opts = m.getOptions();
  std::string base = folder.empty() ? std::string("./") : folder;
  if (base.back() == '\\') base.back() = '/';
  if (base.back() != '/') base += '/';
  rf.base = base;
  rf.rel.clear();
  rf.path.clear();
  const std::string& sender = rf.senderName;
  std::string rel;
  std::string plain = lastComponent(sender);
  bool keepFolders = (opts & XFER_OPT_SENDER_NAME) && (opts & XFER_OPT_KEEP_FOLDERS);
  if (keepFolders && name.empty()) {
    // Folders of the sender's name are kept, but only below the receive folder: absolute
    // names and ".." are refused.
    if (!sender.empty() && (sender[0] == '/' || sender[0] == '\\' || (sender.size() > 1 && sender[1] == ':'))) return -6;
    size_t start = 0;
    while (start <= sender.size()) {
      size_t end = sender.find_first_of("/\\", start);
      if (end == std::string::npos) end = sender.size();
      std::string part = sender.substr(start, end - start);
      if (part == "..") return -6;
      if (!part.empty() && part != ".") {
        if (!rel.empty()) rel += '/';
        rel += part;
      }
      start = end + 1;
    }
    if (!plainNameOk(lastComponent(rel))) return -6;
  } else if ((opts & XFER_OPT_SENDER_NAME) && !keepFolders) {
    // A sender's name is reduced to its plain last part, so it never leaves the folder.
    rel = plain;
    if (!plainNameOk(rel)) return -6;
  } else {
    // The request's name, completed from the sender's plain name.
    rel = name.empty() ? plain : name;
    if (!name.empty() && extensionOf(rel).empty() && !extensionOf(plain).empty()) rel += extensionOf(plain);
    if (!plainNameOk(rel)) return -6;
  }
  if (base.size() + rel.size() >= 1024) return -6;
  rf.rel = rel;
  rf.path = base + rel;
  return 0;
}

int xmgrMakeFolder(const std::string& base, const std::string& rel) {
  std::string dir = base;
  size_t start = 0;
  for (;;) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) return 0;  // the last part is the file
    dir += rel.substr(start, end - start);
    struct stat st {};
    if (lstat(dir.c_str(), &st) == 0) {
      // A link in the way could lead out of the receive folder.
      if (!S_ISDIR(st.st_mode)) return -2;
    } else if (errno != ENOENT || mkdir(dir.c_str(), 0777) != 0) {
      return -2;
    }
    dir += '/';
    start = end + 1;
  }
}

int xmgrResolveCollision(TransferManager&, std::string& path, int64_t senderTime, uint32_t action, OpenMode* mode) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return -1;
    *mode = OpenMode::NewFile;
    return 0;
  }
  switch (action & XFER_OPT_ACTION_MASK) {
    case XFER_OPT_ACTION_APPEND: *mode = OpenMode::Append; return 0;
    case XFER_OPT_ACTION_OVERWRITE: *mode = OpenMode::Overwrite; return 0;
    case XFER_OPT_ACTION_REFUSE: return -6;
    case XFER_OPT_ACTION_NEWER:
      if (senderTime == 0) return -4;
      if (senderTime < int64_t(st.st_mtime)) return -2;
      *mode = OpenMode::Overwrite;
      return 0;
    case XFER_OPT_ACTION_DATED: {
      std::string out;
      if (utility::flUniqueDatedName(nullptr, path, out) != 1) return -7;
      path = out;
      *mode = OpenMode::UniqueMade;
      return 0;
    }
    default: {
      std::string out;
      if (utility::flUniqueName(nullptr, path, out) != 1) return -7;
      path = out;
      *mode = OpenMode::UniqueMade;
      return 0;
    }
  }
}

int xmgrOpenStatus(int rc) {
  switch (rc) {
    case -1: return TV_XFS_CANT_OPEN;
    case -2: return TV_XFS_OLDER;
    case -4: return TV_XFS_NO_FILE_TIME;
    case -5: return TV_XFS_DISK_ERROR;
    case -6: return TV_XFS_REFUSED;
    default: return TV_XFS_GENERAL;
  }
}

int xmgrOpenReceiveFile(TransferManager& m, RecvFile& rf, uint32_t action) {
  rf.file.close();
  rf.existingSize = 0;
  int rc = xmgrBuildReceivePath(m, rf);
  OpenMode mode = OpenMode::NewFile;
  if (rc == 0) {
    uint32_t act = action ? action : (m.getOptions() & XFER_OPT_ACTION_MASK);
    // Folders are made before the collision test, and only below the receive folder.
    if (xmgrMakeFolder(rf.base, rf.rel) != 0) rc = -5;
    if (rc == 0) rc = xmgrResolveCollision(m, rf.path, rf.senderTime, act, &mode);
  }
  if (rc == 0) {
    int flags = O_CLOEXEC | O_NOFOLLOW;
    switch (mode) {
      case OpenMode::NewFile: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
      case OpenMode::Overwrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
      case OpenMode::Append: flags |= O_RDWR; break;  // written at the position, never O_APPEND
      case OpenMode::UniqueMade: flags |= O_WRONLY | O_TRUNC; break;
    }
    int fd = open(rf.path.c_str(), flags, 0666);
    if (fd < 0) {
      rc = -1;
    } else {
      rf.file.adopt(fd);
      if (mode == OpenMode::Append) {
        struct stat st {};
        rf.existingSize = fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
        rf.file.seek(rf.existingSize);
      }
    }
  }
  if (rc != 0) {
    xmgrLogResult(m, false, rf.senderName, rf.path, xmgrOpenStatus(rc));
    return rc;
  }
  return 0;
}

int xmgrCloseFile(TransferManager& m, XFile& f, int status, const std::string& shownName, const std::string& path,
                  bool keep, int64_t size, int64_t mtime, int mode, bool sent) {
  if (status == TV_XFS_COMPLETE) status = TV_XFS_OK;
  if (f.isOpen() && status == TV_XFS_OK && !sent) {
    if (!f.flush()) {
      status = TV_XFS_DISK_ERROR;
    } else {
      // A complete file is cut to the size the sender announced, whether or not partial
      // files are kept (that option is about failed transfers).
      if (size >= 0 && !f.truncate(uint64_t(size))) status = TV_XFS_DISK_ERROR;
      if (mtime >= 0) {
        // File times travel as UTC seconds: no time-zone shift.
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        ts[0].tv_nsec = UTIME_NOW;
        ts[1].tv_sec = time_t(mtime);
        ts[1].tv_nsec = 0;
        futimens(f.fd(), ts);
      }
      if (mode >= 0) {
        // Only the permission bits, never setuid, setgid or sticky, and never more than the
        // user's umask allows.
        fchmod(f.fd(), mode_t(mode) & 0777 & ~currentUmask());
      }
    }
  }
  if (!f.close() && status == TV_XFS_OK) status = TV_XFS_DISK_ERROR;
  xmgrLogResult(m, sent, shownName, path, status);
  if (status == TV_XFS_OLDER) status = TV_XFS_OK;
  if (status != TV_XFS_OK && !path.empty() && !keep && !sent) unlink(path.c_str());
  if (status == TV_XFS_OK && !path.empty() && !sent && (m.recvOptions() & XFER_RECV_VIRUS_SCAN)) {
    std::vector<uint8_t> block(path.begin(), path.end());
    block.push_back(0);
    m.notifyBlock(ENG_NOTIFY_FILE_RECEIVED, block);
  }
  return status == TV_XFS_OK ? 1 : 0;
}

int xmgrOpenSendFile(TransferManager&, XFile& f, const std::string& path, uint64_t* size, std::string* shortName,
                     int64_t* mtime) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    f.close();
    return errno == ENOENT ? -2 : -1;
  }
  if (!S_ISREG(st.st_mode)) {
    f.close();
    return -1;
  }
  if (!f.isOpen()) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    f.adopt(fd);
  }
  if (size) *size = uint64_t(st.st_size);
  if (mtime) *mtime = int64_t(st.st_mtime);
  if (shortName) *shortName = xmgrShortName(path);
  return 0;
}

std::string xmgrShortName(const std::string& path) { return lastComponent(path); }

void xmgrLogResult(TransferManager& m, bool sent, const std::string& shownName, const std::string& path, int status) {
  std::string line = ztutil::utilFormatText(2192, ztutil::utilText(sent ? 2193 : 2194),
                                            (shownName.empty() ? path : shownName).c_str());
  if (!sent && !path.empty() && !shownName.empty()) {
    line += ztutil::utilFormatText(status == 0 ? 2195 : 2204, path.c_str());
  } else {
    line += "\n";
  }
  line += ztutil::utilFormatText(2196, ztutil::utilText(uint32_t(2167 + std::clamp(status, 0, 30))));
  if (line.size() > 776) line.resize(776);
  std::vector<uint8_t> block;
  block.push_back(1);
  block.push_back(0);
  block.insert(block.end(), line.begin(), line.end());
  block.push_back(0);
  m.notifyBlock(ENG_NOTIFY_XFER_LOG, block);
}

int xmgrLaunchViewer(TransferManager& m, const std::string& path) {
  if (!(m.recvOptions() & XFER_RECV_IMAGE_TOOL)) return 0;
  std::string ext = extensionOf(lastComponent(path));
  if (ext.size() < 2) return 0;
  std::string up;
  for (char c : ext.substr(1)) up += char(std::toupper(static_cast<unsigned char>(c)));
  static const std::string kList = "GIF;JPG;JPEG;BMP;TIF;TIFF;PCX;PCD;FXS;EPS;TGA;CMP;JFF;JFIF;JTF;JTIF;PCT;PICT;";
  return kList.find(up) != std::string::npos ? 1 : 0;
}

}  // namespace xfer
