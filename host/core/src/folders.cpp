// The host's folders.
#include "host/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/welcome_text.h"
#include "platform/system.h"
#include "ztsf/format.h"

namespace host {
namespace {

// Text items carry a closing zero byte, so "Host" takes five bytes.
std::vector<uint8_t> text(const std::string& s) {
  std::vector<uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

// An existing entry counts as success, and lstat makes that true even of a dangling link.
// Preparing the folder again therefore keeps edited files.
bool writeNew(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;  // the user's own file stays
  return ztsf::writeFileAtomically(path, bytes, error);
}

}  // namespace

std::string hostFolder() { return plat::dataFolder() + "/host"; }

std::vector<uint8_t> hostSessionTemplate() {
  ztsf::ItemMap items;
  items[49] = text("Host");
  // The emulation reads the host's clear-screen sequence, which a TTY would show as text.
  items[23] = text("ANSI");
  items[25] = text("Telnet");
  items[29] = text("127.0.0.1");
  items[4224] = {0x13, 0x09};  // 2323, a little-endian word
  return ztsf::buildImage(items, ztsf::newStamp());
}

// Makes the folder, the session file, the welcome text and the files folder in that order, and
// stops at the first failure. What was made before then stays, and a later call carries on from
// there.
bool prepareHostFolder(const std::string& folder, std::string* error) {
  if (!plat::ensureFolder(folder, 0700)) {
    if (error) *error = "cannot make the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  ::chmod(folder.c_str(), 0700);
  if (!writeNew(folder + "/zthost.zts", hostSessionTemplate(), error)) return false;
  std::string welcome = kWelcomeText;
  std::string crlf;
  for (char c : welcome) {
    // The text is expected to have bare line feeds: "a\nb" is written as "a\r\nb".
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  if (!writeNew(folder + "/welcome.txt", std::vector<uint8_t>(crlf.begin(), crlf.end()), error)) return false;
  if (!plat::ensureFolder(folder + "/files", 0700)) {
    if (error) *error = "cannot make the folder " + folder + "/files: " + std::strerror(errno);
    return false;
  }
  return true;
}

// An empty result means failure, and hostChat then runs without a capture.
std::string makePrivateFolder() {
  const std::string base = plat::runtimeFolder();
  if (base.empty() || !plat::ensureFolder(base, 0700)) return {};
  std::string tmpl = base + "/host-XXXXXX";
  // mkdtemp changes the name in place and needs a closing zero, hence the writable copy.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  if (!::mkdtemp(name.data())) return {};
  return name.data();
}

// Clears one level only: a subfolder cannot be unlinked, so it would remain and make the final
// rmdir fail.
void removePrivateFolder(const std::string& folder) {
  if (folder.empty()) return;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      ::unlink((folder + "/" + e->d_name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(folder.c_str());
}

}  // namespace host
