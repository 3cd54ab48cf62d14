// Scanning a received file: archives member by member, everything else whole.
#include "scan/scan.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "engine.h"
#include "ztsf/format.h"

namespace scan {
namespace {

// Without a slash the whole path is the name; a path ending in a slash gives an empty one.
std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty TMPDIR counts as unset, so the result always has text.
std::string tempFolder() {
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? t : "/tmp";
}

// A file nobody else can name: members are never extracted under their own names, which could
// leave the folder ("../") or meet another scan's member of the same name.
int makePrivateFile() {
  std::string dir = tempFolder();
  // O_TMPFILE makes a file that has no directory entry, so nothing is left behind. Not every file
  // system supports it, hence the named fallback below.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string templ = dir + "/telvane-scan-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  // mkostemp writes the chosen name over the X's and needs a terminated, writable buffer; the
  // iterator copy leaves the terminator out.
  buf.push_back('\0');
  fd = ::mkostemp(buf.data(), O_CLOEXEC);
  // The open descriptor keeps the file alive after its name is gone; closing it frees the space.
  if (fd >= 0) ::unlink(buf.data());
  return fd;
}

// A member larger than this is not copied out: the scanner would not look at it anyway.
constexpr uint64_t kMaxMemberBytes = uint64_t(512) << 20;

// PATH is the received file even when the virus sits in an archive member, so a Yes deletes the
// whole archive. virusFound is set before the question and stays set whatever the answer.
void onVirus(const std::string& virus, const std::string& path, ScanPrompt& prompt, ScanResult& r) {
  r.virusFound = true;
  if (!prompt.askDelete(virus, path)) return;
  if (::unlink(path.c_str()) == 0)
    r.deleted = true;
  else
    prompt.tellNotDeleted(path, std::strerror(errno));
}

// Scans FD as a zip archive. False when it is not one (the caller then scans it whole).
bool scanArchive(int fd, const std::string& path, const ScanEngine& engine, ScanPrompt& prompt, ScanResult& r) {
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  // libarchive reads through FD but does not close it: the caller still owns it, and must rewind
  // it after a false return because the offset has moved.
  if (archive_read_open_fd(a, fd, 64 * 1024) != ARCHIVE_OK) {
    archive_read_free(a);
    return false;
  }
  archive_entry* entry = nullptr;
  int rc = archive_read_next_header(a, &entry);
  // The first header decides whether this is a zip. An archive without entries gives ARCHIVE_EOF
  // here and so is scanned whole too. ARCHIVE_WARN still delivers a usable entry.
  if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
    archive_read_free(a);
    return false;
  }
  r.asArchive = true;
  std::vector<char> buf(64 * 1024);
  bool stop = false;
  while (!stop && (rc == ARCHIVE_OK || rc == ARCHIVE_WARN)) {
    const char* n = archive_entry_pathname(entry);
    std::string member = n ? n : "";
    // Folders, links and other special entries carry no contents to scan and are not counted.
    if (archive_entry_filetype(entry) == AE_IFREG) {
      // No passphrase is set on the reader, so the contents stay unreadable; the member is
      // reported and the loop goes on to the next.
      if (archive_entry_is_encrypted(entry)) {
        ++r.notScanned;
        prompt.tellNotScanned(path, member, "it is encrypted");
      } else {
        int tmp = makePrivateFile();
        if (tmp < 0) {
          ++r.notScanned;
          prompt.tellNotScanned(path, member, std::string("no temporary file: ") + std::strerror(errno));
          break;
        }
        uint64_t total = 0;
        la_ssize_t got = 0;
        std::string failure;
        while ((got = archive_read_data(a, buf.data(), buf.size())) > 0) {
          // Counts the bytes really unpacked, not the size the header claims, and checks before
          // writing. Exactly 512 MiB (536870912 bytes) still passes; one byte more does not.
          total += uint64_t(got);
          if (total > kMaxMemberBytes) {
            failure = "it is larger than the virus scanner's limits";
            break;
          }
          if (!ztsf::writeAll(tmp, reinterpret_cast<const uint8_t*>(buf.data()), size_t(got))) {
            failure = std::string("it could not be unpacked: ") + std::strerror(errno);
            break;
          }
        }
        // The read loop ends with 0 at the end of the member and a negative count on an error.
        if (failure.empty() && got < 0) {
          const char* e = archive_error_string(a);
          failure = std::string("it could not be unpacked: ") + (e ? e : "damaged archive");
        }
        if (!failure.empty()) {
          // An unpacking failure ends the archive: what follows cannot be read reliably.
          ++r.notScanned;
          prompt.tellNotScanned(path, member, failure);
          ::close(tmp);
          // rc still holds the header's OK or WARN here, so the check after the loop does not
          // report the same trouble twice.
          break;
        }
        ::lseek(tmp, 0, SEEK_SET);
        ScanVerdict v = engine.scanDescriptor(tmp, member);
        ::close(tmp);
        if (v.kind == ScanVerdict::Clean) {
          ++r.scanned;
        } else if (v.kind == ScanVerdict::NotScanned) {
          ++r.notScanned;
          prompt.tellNotScanned(path, member, v.why);
        } else {
          ++r.scanned;
          onVirus(v.virus, path, prompt, r);
          // After a No or a failed deletion the loop continues, and a further infected member asks
          // again.
          if (r.deleted) stop = true;
        }
      }
    }
    if (!stop) rc = archive_read_next_header(a, &entry);
  }
  // ARCHIVE_EOF is the normal end. OK or WARN means the loop was left early with its report
  // already made, so only a failed header read is told here, without a member name.
  if (!stop && rc != ARCHIVE_EOF && rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
    const char* e = archive_error_string(a);
    ++r.notScanned;
    prompt.tellNotScanned(path, "", std::string("the archive is damaged: ") + (e ? e : "unreadable"));
  }
  archive_read_free(a);
  return true;
}

}  // namespace

void ScanPrompt::tellNotDeleted(const std::string&, const std::string&) {}

bool isArchiveName(const std::string& path) {
  std::string name = baseName(path);
  // The name needs something before the extension: "a.zip" has 5 characters and passes, ".zip" has
  // 4 and does not.
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".zip") == 0;
}

ScanResult scanReceivedFile(const std::string& path, const std::string& databaseFolder, ScanPrompt& prompt) {
  ScanResult r;
  std::string why;
  // This reference keeps the engine alive until the scan returns, even if scanShutdown runs
  // meanwhile.
  std::shared_ptr<ScanEngine> engine = acquireEngine(databaseFolder, &why);
  if (!engine) {
    ++r.notScanned;
    prompt.tellNotScanned(path, "", why);
    return r;
  }
  r.engineReady = true;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ++r.notScanned;
    prompt.tellNotScanned(path, "", std::strerror(errno));
    return r;
  }
  if (isArchiveName(path)) {
    bool handled = scanArchive(fd, path, *engine, prompt, r);
    // False means no member was scanned or counted, so the whole-file scan below starts with
    // untouched counts.
    if (handled) {
      ::close(fd);
      return r;
    }
    ::lseek(fd, 0, SEEK_SET);
  }
  ScanVerdict v = engine->scanDescriptor(fd, path);
  ::close(fd);
  if (v.kind == ScanVerdict::Clean) {
    ++r.scanned;
  } else if (v.kind == ScanVerdict::NotScanned) {
    ++r.notScanned;
    prompt.tellNotScanned(path, "", v.why);
  } else {
    ++r.scanned;
    onVirus(v.virus, path, prompt, r);
  }
  return r;
}

// Not a mere query: it loads the engine if that has not happened yet.
bool scanEngineReady(const std::string& databaseFolder, std::string* why) {
  return acquireEngine(databaseFolder, why) != nullptr;
}

void scanShutdown() { releaseEngine(); }

}  // namespace scan
