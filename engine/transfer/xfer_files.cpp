// Receive-file and send-file services.
#include "xfer_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system.h"
#include "utility/filesys.h"
#include "ztmutili/settings.h"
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

namespace {
// Removes a name-reserving placeholder, but only while it is still the empty file made for it.
void removeIfEmpty(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(path.c_str());
}
}  // namespace

bool XFile::close() {
  bool ok = true;
  if (fd_ >= 0) {
    ok = buf_.empty() ? true : flush();
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    buf_.clear();
    ok = ok && !error_;
  }
  if (staged()) {
    // Closed without being put in place: the file was not received, what was there stays.
    Staging s = takeStaging();
    if (!s.temp.empty()) unlink(s.temp.c_str());
    if (s.how == Placement::Reserved) removeIfEmpty(s.target);
  }
  return ok;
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

// The length of the UTF-8 sequence at s[i], negative when it encodes a control character (C0,
// DEL or C1), 0 when the byte there starts no UTF-8 sequence.
int utf8Sequence(const std::string& s, size_t i) {
  auto at = [&](size_t k) { return i + k < s.size() ? uint8_t(s[i + k]) : uint8_t(0); };
  auto cont = [&](size_t k, uint8_t lo = 0x80, uint8_t hi = 0xBF) { return at(k) >= lo && at(k) <= hi; };
  uint8_t c = at(0);
  if (c < 0x20 || c == 0x7F) return -1;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(1)) return 0;
    return c == 0xC2 && at(1) < 0xA0 ? -2 : 2;  // U+0080..U+009F are control characters
  }
  if (c >= 0xE0 && c <= 0xEF) {
    bool ok = c == 0xE0 ? cont(1, 0xA0) : c == 0xED ? cont(1, 0x80, 0x9F) : cont(1);
    return ok && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    bool ok = c == 0xF0 ? cont(1, 0x90) : c == 0xF4 ? cont(1, 0x80, 0x8F) : cont(1);
    return ok && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// A name from outside as it may be created here: control characters and bytes that are not
// UTF-8 become "_" (they would otherwise land in the folder listing as line breaks, terminal
// escapes or undecodable bytes).
std::string cleanName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    int n = utf8Sequence(name, i);
    if (n <= 0) {
      out += '_';  // one for a control character, one for each stray byte
      i += size_t(n < 0 ? -n : 1);
    } else {
      out.append(name, i, size_t(n));
      i += size_t(n);
    }
  }
  return out;
}

// Lower case for a name with capitals and no small letters (ASCII letters only).
std::string lowerIfAllCapitals(const std::string& name) {
  bool upper = false, lower = false;
  for (char c : name) {
    upper = upper || (c >= 'A' && c <= 'Z');
    lower = lower || (c >= 'a' && c <= 'z');
  }
  if (!upper || lower) return name;
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The parts of a path between "/" and "\\", without empty and "." parts; false on a "..".
bool splitParts(const std::string& path, std::vector<std::string>* parts) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts->push_back(part);
    start = end + 1;
  }
  return true;
}

// The receive folder as absolute parts: as written (made absolute), and resolved.
std::vector<std::vector<std::string>> folderForms(const std::string& base) {
  std::vector<std::vector<std::string>> forms;
  std::string abs = base;
  if (abs.empty() || abs[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) abs = std::string(cwd) + "/" + abs;
  }
  std::vector<std::string> parts;
  // A ".." in the user's own folder is kept out of the comparison: only exact prefixes count.
  if (splitParts(abs, &parts)) forms.push_back(parts);
  if (char* real = realpath(base.c_str(), nullptr)) {
    std::vector<std::string> r;
    if (splitParts(real, &r)) forms.push_back(r);
    std::free(real);
  }
  return forms;
}

constexpr int kNameTooLong = 1;

// Builds the target path; *why says why a name was refused (kNameTooLong), else 0.
int buildReceivePath(TransferManager& m, RecvFile& rf, int* why) {
  *why = 0;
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
  // A part of the sender's name as it is created here.
  auto fromSender = [&rf](const std::string& part) {
    std::string p = cleanName(part);
    return rf.lowerCapitals ? lowerIfAllCapitals(p) : p;
  };
  std::vector<std::string> parts;
  bool keepFolders = (opts & XFER_OPT_SENDER_NAME) && (opts & XFER_OPT_KEEP_FOLDERS);
  if (keepFolders && name.empty()) {
    // Folders of the sender's name are kept, but only below the receive folder: ".." and drive
    // names are refused, and an absolute name is taken as it is only when it lies inside the
    // receive folder.
    if (sender.size() > 1 && sender[1] == ':') return -6;
    std::vector<std::string> all;
    if (!splitParts(sender, &all)) return -6;
    if (!sender.empty() && (sender[0] == '/' || sender[0] == '\\')) {
      size_t inside = 0;
      for (auto& form : folderForms(base)) {
        if (all.size() > form.size() && std::equal(form.begin(), form.end(), all.begin())) {
          inside = form.size();
          break;
        }
      }
      if (inside == 0) return -6;
      all.erase(all.begin(), all.begin() + long(inside));
    }
    for (auto& p : all) parts.push_back(fromSender(p));
  } else if ((opts & XFER_OPT_SENDER_NAME) && !keepFolders) {
    // A sender's name is reduced to its plain last part, so it never leaves the folder.
    parts.push_back(fromSender(lastComponent(sender)));
  } else {
    // The request's name, completed from the sender's plain name.
    std::string plain = fromSender(lastComponent(sender));
    std::string rel = name.empty() ? plain : name;
    if (!name.empty() && extensionOf(rel).empty() && !extensionOf(plain).empty()) rel += extensionOf(plain);
    parts.push_back(rel);
  }
  if (parts.empty() || !plainNameOk(parts.back())) return -6;
  std::string rel;
  for (auto& p : parts) {
    if (!plainNameOk(p)) return -6;
    // A longer name cannot be created: refused, never cut to something else.
    if (p.size() > kMaxNameBytes) {
      *why = kNameTooLong;
      return -6;
    }
    if (!rel.empty()) rel += '/';
    rel += p;
  }
  if (base.size() + rel.size() >= 4096) return -6;
  rf.rel = rel;
  rf.path = base + rel;
  return 0;
}

std::string folderOf(const std::string& path) {
  size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string("./") : path.substr(0, cut + 1);
}

// A new temporary file in FOLDER: unnamed where the file system allows it (nothing is left
// behind when the program dies), else under a hidden name that never collides with a received
// one (*path; empty for an unnamed file).
int makeTemp(const std::string& folder, std::string* path) {
  path->clear();
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string tmpl = folder + ".zt-xfer-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd >= 0) *path = buf.data();
  return fd;
}

// Gives an unnamed temporary file a hidden name in the target's folder, so it can be put in
// place; false when it cannot be named.
bool nameTemp(int fd, XFile::Staging& s) {
  if (!s.temp.empty()) return true;
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int i = 0; i < 100; ++i) {
    uint8_t rnd[8];
    if (getrandom(rnd, sizeof rnd, 0) != ssize_t(sizeof rnd)) return false;
    std::string name = folderOf(s.target) + ".zt-xfer-";
    for (uint8_t r : rnd) name += kChars[r % (sizeof kChars - 1)];
    // linkat never replaces: a name that is taken is simply tried again.
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      s.temp = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Copies the first N bytes of FROM into TO (both at offset 0): a shared-extent clone where the
// file system has them, else an in-kernel copy, else reads and writes.
bool copyPrefix(int from, int to, uint64_t n, uint64_t fromSize) {
  if (n == 0) return true;
  if (ioctl(to, FICLONE, from) == 0) return n == fromSize || ftruncate(to, off_t(n)) == 0;
  off_t in = 0, out = 0;
  uint64_t done = 0;
  bool plain = false;
  while (done < n) {
    ssize_t k = -1;
    if (!plain) {
      k = copy_file_range(from, &in, to, &out, size_t(std::min<uint64_t>(n - done, 1u << 30)), 0);
      if (k < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        plain = true;
        continue;
      }
    } else {
      uint8_t buf[65536];
      k = pread(from, buf, size_t(std::min<uint64_t>(n - done, sizeof buf)), off_t(done));
      if (k > 0) {
        ssize_t off = 0;
        while (off < k) {
          ssize_t w = pwrite(to, buf + off, size_t(k - off), off_t(done) + off);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) return false;
          off += w;
        }
      }
    }
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;  // a read error, or the file shrank under us
    done += uint64_t(k);
  }
  return true;
}

// Renames FROM to TO only while TO does not exist; 0 or an errno value.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link never replaces either.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

// Puts a staged file beside its target under a new name (the rename action's); *where is
// where it ends up (its temporary name when no new name can be made).
void placeBeside(const XFile::Staging& s, std::string* where) {
  std::string other;
  if (utility::flUniqueName(nullptr, s.target, other) == 1 && rename(s.temp.c_str(), other.c_str()) == 0) {
    *where = other;
    return;
  }
  if (!other.empty() && other != s.target) removeIfEmpty(other);
  *where = s.temp;
}

// Puts a staged file at its target: the received file replaces what was there only now.
// false when it could not be placed (the temporary file is then gone).
bool placeFile(const XFile::Staging& s, std::string* where) {
  *where = s.target;
  if (s.how == Placement::New) {
    int e = renameNoReplace(s.temp, s.target);
    if (e == EEXIST) {
      // Something took the name while the file came in: the new file goes beside it.
      placeBeside(s, where);
      return true;
    }
    if (e == 0) return true;
  } else if (rename(s.temp.c_str(), s.target.c_str()) == 0) {
    return true;
  }
  unlink(s.temp.c_str());
  if (s.how == Placement::Reserved) removeIfEmpty(s.target);
  return false;
}

// A failed file that is to be kept: at its target when nothing was there, else beside it.
void keepPartialFile(const XFile::Staging& s, std::string* where) {
  *where = s.target;
  if (s.how == Placement::Reserved && rename(s.temp.c_str(), s.target.c_str()) == 0) return;
  if (s.how == Placement::New && renameNoReplace(s.temp, s.target) == 0) return;
  placeBeside(s, where);
}

// Opens the staged file for MODE; 0, -1 when it cannot be made, -5 when the existing file
// cannot be copied, -7 when what is at the target is not a plain file.
int stageReceiveFile(RecvFile& rf, OpenMode mode, uint64_t resumeFrom) {
  bool replaces = mode == OpenMode::Overwrite || mode == OpenMode::Append || mode == OpenMode::Resume;
  bool copies = mode == OpenMode::Append || mode == OpenMode::Resume;
  struct stat st {};
  int src = -1;
  if (replaces) {
    // Only a plain file is replaced or continued, never a folder, a link or anything else.
    if (lstat(rf.path.c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) return -7;
  }
  if (copies) {
    src = open(rf.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (src < 0 || fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (src >= 0) close(src);
      return -1;
    }
  }
  std::string temp;
  int fd = makeTemp(folderOf(rf.path), &temp);
  if (fd < 0) {
    if (src >= 0) close(src);
    if (mode == OpenMode::UniqueMade) removeIfEmpty(rf.path);
    return -1;
  }
  // A replacing file keeps the permissions of the one it replaces; a new one gets the usual.
  fchmod(fd, replaces ? (st.st_mode & 0777) : (0666 & ~currentUmask()));
  uint64_t keep = mode == OpenMode::Append ? uint64_t(st.st_size) : mode == OpenMode::Resume ? resumeFrom : 0;
  if (copies) {
    bool ok = copyPrefix(src, fd, keep, uint64_t(st.st_size));
    close(src);
    if (!ok) {
      close(fd);
      if (!temp.empty()) unlink(temp.c_str());
      return -5;
    }
  }
  rf.file.adopt(fd);
  rf.file.stage({temp, rf.path,
                 replaces ? Placement::Replace : mode == OpenMode::UniqueMade ? Placement::Reserved : Placement::New});
  if (copies) {
    rf.existingSize = keep;
    rf.file.seek(keep);
  }
  rf.resumed = mode == OpenMode::Resume;
  return 0;
}

}  // namespace

int xmgrBuildReceivePath(TransferManager& m, RecvFile& rf) {
  int why = 0;
  return buildReceivePath(m, rf, &why);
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
    case -7: return TV_XFS_CANT_OPEN;
    default: return TV_XFS_GENERAL;
  }
}

bool xmgrResumeAllowed(TransferManager& m, uint32_t action, int64_t senderTime, int64_t fileTime) {
  uint32_t act = (action ? action : m.getOptions()) & XFER_OPT_ACTION_MASK;
  switch (act) {
    case XFER_OPT_ACTION_APPEND:
    case XFER_OPT_ACTION_OVERWRITE: return true;
    case XFER_OPT_ACTION_NEWER: return senderTime != 0 && senderTime >= fileTime;
    default: return false;
  }
}

int64_t xmgrResumeSize(TransferManager& m, RecvFile& rf, uint32_t action) {
  int why = 0;
  if (buildReceivePath(m, rf, &why) != 0) return -1;
  struct stat st {};
  if (lstat(rf.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  if (!xmgrResumeAllowed(m, action, rf.senderTime, int64_t(st.st_mtime))) return -1;
  return int64_t(st.st_size);
}

int xmgrOpenReceiveFile(TransferManager& m, RecvFile& rf, uint32_t action) {
  rf.file.close();
  rf.existingSize = 0;
  rf.resumed = false;
  int64_t resumeFrom = rf.resumeFrom;
  rf.resumeFrom = -1;
  int why = 0;
  int rc = buildReceivePath(m, rf, &why);
  OpenMode mode = OpenMode::NewFile;
  uint32_t act = action ? action : (m.getOptions() & XFER_OPT_ACTION_MASK);
  // Folders are made before the collision test, and only below the receive folder.
  if (rc == 0 && xmgrMakeFolder(rf.base, rf.rel) != 0) rc = -5;
  bool resume = false;
  if (rc == 0 && resumeFrom >= 0) {
    // A resume continues the existing file only where the action lets the transfer write into
    // it; otherwise the file is treated as any other.
    struct stat st {};
    resume = lstat(rf.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= uint64_t(resumeFrom) &&
             xmgrResumeAllowed(m, act, rf.senderTime, int64_t(st.st_mtime));
  }
  if (resume) mode = OpenMode::Resume;
  else if (rc == 0) rc = xmgrResolveCollision(m, rf.path, rf.senderTime, act, &mode);
  if (rc == 0) rc = stageReceiveFile(rf, mode, resume ? uint64_t(resumeFrom) : 0);
  if (rc != 0) {
    std::string reason;
    if (why == kNameTooLong) reason = ztutil::utilFormatText(2198, unsigned(kMaxNameBytes));
    struct stat st {};
    if (rc == -7 && lstat(rf.path.c_str(), &st) == 0)
      reason = ztutil::utilText(S_ISDIR(st.st_mode) ? 2199 : S_ISLNK(st.st_mode) ? 2200 : 2201);
    xmgrLogResult(m, false, rf.senderName, rf.path, xmgrOpenStatus(rc), reason);
    return rc;
  }
  return 0;
}

int xmgrCloseFile(TransferManager& m, XFile& f, int status, const std::string& shownName, const std::string& path,
                  bool keep, int64_t size, int64_t mtime, int mode, bool sent) {
  if (status == TV_XFS_COMPLETE) status = TV_XFS_OK;
  XFile::Staging staging = f.takeStaging();
  bool staged = staging.how != Placement::None;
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
      // The file that replaces an existing one is on the disk before it takes its place.
      if (staged && staging.how == Placement::Replace && fsync(f.fd()) != 0) status = TV_XFS_DISK_ERROR;
    }
  }
  // An unnamed file that is to stay gets its name while it is still open.
  if (staged && f.isOpen() && (status == TV_XFS_OK || (keep && status != TV_XFS_OLDER)) && !nameTemp(f.fd(), staging) &&
      status == TV_XFS_OK)
    status = TV_XFS_DISK_ERROR;
  if (!f.close() && status == TV_XFS_OK) status = TV_XFS_DISK_ERROR;
  std::string where = path;
  if (staged) {
    if (status == TV_XFS_OK && !staging.temp.empty()) {
      if (!placeFile(staging, &where)) status = TV_XFS_DISK_ERROR;
    } else if (keep && status != TV_XFS_OLDER && !staging.temp.empty()) {
      keepPartialFile(staging, &where);
    } else {
      if (!staging.temp.empty()) unlink(staging.temp.c_str());
      if (staging.how == Placement::Reserved) removeIfEmpty(staging.target);
    }
  }
  // A file that was not staged here is not deleted on failure: it may be one that was there.
  xmgrLogResult(m, sent, shownName, where, status);
  if (status == TV_XFS_OLDER) status = TV_XFS_OK;
  if (status == TV_XFS_OK && !where.empty() && !sent && (m.recvOptions() & XFER_RECV_VIRUS_SCAN)) {
    std::vector<uint8_t> block(where.begin(), where.end());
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

void xmgrLogResult(TransferManager& m, bool sent, const std::string& shownName, const std::string& path, int status,
                   const std::string& reason) {
  std::string line = ztutil::utilFormatText(2192, ztutil::utilText(sent ? 2193 : 2194),
                                            (shownName.empty() ? path : shownName).c_str());
  if (!sent && !path.empty() && !shownName.empty()) {
    line += ztutil::utilFormatText(status == 0 ? 2195 : 2204, path.c_str());
  } else {
    line += "\n";
  }
  line += ztutil::utilFormatText(2196, ztutil::utilText(uint32_t(2167 + std::clamp(status, 0, 30))));
  if (!reason.empty()) line += reason + "\n";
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
  if (kList.find(up) == std::string::npos) return 0;
  // The image tool's folder comes from the settings; without one there is nothing to start.
  DString folder;
  if (duReadString(folder, DU_TEXT_TYPE, 24934, 24935) && !folder.str().empty()) {
    std::string dir = folder.str();
    if (dir.back() != '/') dir += '/';
    plat::SpawnOptions opts;
    opts.workingDir = dir;
    opts.detach = true;  // it runs on its own; nobody waits for it
    // An argument vector: the received file's name is never parsed by a shell.
    plat::spawnProcess({dir + "PICDESK.EXE", "-WaitOnFile", path}, opts);
  }
  return 1;
}

}  // namespace xfer
