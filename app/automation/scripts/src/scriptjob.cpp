// The script job: names, the file family with its boxes, and the compiled script format.
#include "automation/scriptjob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/msgbox.h"
#include "ztsf/format.h"
#include "ztutil/texts.h"

namespace automation {
namespace {

// Names, opens, reads and writes the files a script job works on. SetFileNames or SetProjectName
// comes first, since the opening methods take their paths from the members these set; an open file
// then stays in its own member until the matching close. A source is plain text, while a compiled
// file holds a header, an engine block, three module blocks and the source XORed with a key byte.
// Both writers fill a temporary file and rename it over the old one. Reading or writing a compiled
// file also leaves its engine block in the job, where CheckEngineVersion finds it.
bool extensionIs(const std::string& name, const char* ext) {
  // A dot in a folder name can be found here too, but "dir.qbs/p" then gives ".qbs/p", which has
  // the wrong length to match.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string e = name.substr(dot);
  if (e.size() != std::strlen(ext)) return false;
  // Only the name is turned to lower case, so ext must be passed in lower case.
  for (size_t k = 0; k < e.size(); ++k)
    if (std::tolower(uint8_t(e[k])) != ext[k]) return false;
  return true;
}

bool writeBytes(int fd, const void* data, size_t n) {
  return ztsf::writeAll(fd, static_cast<const uint8_t*>(data), n);
}

// Loops because pread may deliver less than was asked for. Reaching the end of the file early is a
// failure, so true means that all n bytes arrived.
bool readAt(int fd, uint64_t offset, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n) {
    ssize_t r = ::pread(fd, p, n, off_t(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    offset += uint64_t(r);
  }
  return true;
}

std::unique_ptr<ScriptFile> openFile(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0 && (flags & O_ACCMODE) == O_RDWR && !(flags & O_CREAT) && errno == EACCES)
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // a read-only file can still be read
  if (fd < 0) return nullptr;
  // Asks about the open descriptor rather than the path, so the answer belongs to the file that
  // was really opened. Anything but a regular file is closed again and counts as not opened.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  auto f = std::make_unique<ScriptFile>();
  f->fd = fd;
  return f;
}

// Closes the file; false when the close reported an error.
bool closeFile(std::unique_ptr<ScriptFile>& f) {
  if (!f) return true;
  int fd = f->fd;
  // Taking the descriptor out first keeps the destructor from closing it, so it is closed once,
  // below, where the result can be checked. The reset still removes a temporary file whose path is
  // set.
  f->fd = -1;
  f.reset();
  return fd < 0 || ::close(fd) == 0;
}

}  // namespace

// A tempPath that is still set means the file was never completed, so it is removed. WriteCompiled
// clears the path after its rename to keep the file.
ScriptFile::~ScriptFile() {
  if (fd >= 0) ::close(fd);
  if (!tempPath.empty()) ::unlink(tempPath.c_str());
}

bool IsSourceFile(const std::string& name) { return extensionIs(name, ".qbs"); }
bool IsCompiledFile(const std::string& name) { return extensionIs(name, ".qbc"); }
bool IsProjectFile(const std::string& name) { return extensionIs(name, ".qbp"); }

void SplitVersion(const std::string& v, std::string* major, std::string* minor) {
  // With no dot the second search starts at 0 and finds nothing, so "7" leaves both parts empty;
  // "2.1" gives major "2" and an empty minor.
  size_t dot = v.find('.');
  size_t from = 0;
  major->clear();
  minor->clear();
  if (dot != std::string::npos) {
    *major = v.substr(0, dot);
    from = dot + 1;
  }
  size_t next = v.find('.', from);
  if (next != std::string::npos) *minor = v.substr(from, next - from);
}

int CompareVersionComponent(const std::string& a, const std::string& b) {
  auto digits = [](const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
      if (!std::isdigit(uint8_t(c))) return false;
    return true;
  };
  // Digits compare as numbers, so 10 is after 9.
  if (digits(a) && digits(b)) {
    // Leading zeros go first, so "00" equals "0" (both become empty). Then the longer number is
    // the larger one, as 10 against 9, and equal lengths compare as text. Nothing is converted to
    // an integer, so long components cannot overflow.
    size_t ia = a.find_first_not_of('0'), ib = b.find_first_not_of('0');
    std::string na = ia == std::string::npos ? "" : a.substr(ia), nb = ib == std::string::npos ? "" : b.substr(ib);
    if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
    int c = na.compare(nb);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // An empty component lands here and sorts before a filled one, which makes a file stamped "1.0"
  // (empty minor) older than engine 1.0.0.
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

CScriptJob::CScriptJob() {
  char version[20] = {};
  basic::basVersionText(version);
  SplitVersion(std::string(version, strnlen(version, sizeof version)), &engineMajor, &engineMinor);
}

CScriptJob::~CScriptJob() = default;

int CScriptJob::ShowMessage(uint32_t text, const std::string& name, uint32_t style) {
  std::string msg = ztutil::utilText(text);
  msg += name;
  // The | binds tighter than ?:, so a given style is used alone and 0 selects the OK button with
  // the exclamation icon.
  return plat::messageBox(0, msg, ztutil::utilText(4301), style ? style : plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

bool CScriptJob::SetFileNames(const std::string& path) {
  // Building the strings can throw when memory runs out; the caller then gets a box and false
  // instead of an exception.
  try {
    size_t dot = path.rfind('.');
    std::string base = path;
    // A dot starts an extension only when it is not the first character and no slash follows it.
    // "/s/LOGON.QBC" becomes "/s/LOGON", while ".qbs" and "A.B/C" are kept whole.
    if (dot != std::string::npos && dot != 0 && path.find('/', dot) == std::string::npos) base = path.substr(0, dot);
    sourceFileName = base + ".qbs";
    compiledFileName = base + ".qbc";
    return true;
  } catch (...) {
    ShowMessage(4200, "");
    return false;
  }
}

bool CScriptJob::SetProjectName(const std::string& path) {
  try {
    projectFileName = path;
    return true;
  } catch (...) {
    ShowMessage(4200, "");
    return false;
  }
}

// Opens (or creates) a file of the job into its member; a failure shows the text and the name.
static bool openMember(std::unique_ptr<ScriptFile>& member, const std::string& path, int flags, uint32_t text) {
  // The assignment also closes a file the member still held, even when the new one could not be
  // opened.
  member = openFile(path, flags);
  if (!member) CScriptJob::ShowMessage(text, path);
  return member != nullptr;
}

bool CScriptJob::OpenSource() { return openMember(sourceFile, sourceFileName, O_RDWR, 4201); }
bool CScriptJob::CreateSource() { return openMember(sourceFile, sourceFileName, O_RDWR | O_CREAT | O_TRUNC, 4201); }

bool CScriptJob::ReadSourceText(char** text) {
  *text = nullptr;
  struct stat st;
  // A source larger than the engine takes is refused before anything is allocated.
  if (!sourceFile || ::fstat(sourceFile->fd, &st) != 0 || uint64_t(st.st_size) > QBC_MAX_PART) {
    ShowMessage(4303, sourceFileName);
    return false;
  }
  size_t n = size_t(st.st_size);
  // One zeroed byte more than the file holds ends the text, so an empty source gives an empty
  // string and not null.
  char* buf = static_cast<char*>(std::calloc(n + 1, 1));
  if (!buf || (n && !readAt(sourceFile->fd, 0, buf, n))) {
    std::free(buf);
    ShowMessage(4303, sourceFileName);
    return false;
  }
  *text = buf;
  return true;
}

// The source is written beside its old file and renamed over it only when complete: a full
// disk or a failed write keeps the old source as it was (and makes no new file).
bool CScriptJob::WriteSourceText(const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  // The temporary name lies in the same folder because rename cannot move a file between file
  // systems. mkstemp replaces the six X in place, so it needs a writable, zero-ended copy of the
  // name.
  std::string temp = sourceFileName + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back(0);
  int fd = ::mkstemp(name.data());
  bool ok = fd >= 0;
  if (ok) {
    // mkstemp makes the file readable by its owner only, so it takes over the old source's
    // permission bits, or 0644 when there is no old source.
    struct stat st;
    ::fchmod(fd, ::stat(sourceFileName.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    ok = writeBytes(fd, text, n) && ::fsync(fd) == 0;
    // The close stands first so that it runs even after a failed write; its own error also stops
    // the rename.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(name.data(), sourceFileName.c_str()) == 0;
    if (!ok) ::unlink(name.data());
  }
  if (!ok) ShowMessage(4202, sourceFileName);
  return ok;
}

void CScriptJob::CloseSource() {
  if (!closeFile(sourceFile)) ShowMessage(4203, sourceFileName);
}

bool CScriptJob::OpenCompiled() { return openMember(compiledFile, compiledFileName, O_RDWR, 4304); }

// After success the caller owns the three blocks, which come from malloc; after a failure they are
// null. textBlock is reset without being freed, so the caller must free an earlier text before
// reading again. A header that is short or has another magic or version answers false without a
// box; the other failures show 4204.
bool CScriptJob::ReadCompiled(basic::ScriptModuleDesc* module) {
  *module = basic::ScriptModuleDesc{};
  textBlock = nullptr;
  if (!compiledFile) {
    ShowMessage(4204, compiledFileName);
    return false;
  }
  uint8_t h[QBC_HEADER];
  if (!readAt(compiledFile->fd, 0, h, sizeof h)) return false;
  if (plat::getU16(h + 0) != QBC_MAGIC || plat::getU16(h + 2) != QBC_VERSION) return false;
  struct stat st;
  if (::fstat(compiledFile->fd, &st) != 0 || !readAt(compiledFile->fd, QBC_HEADER, engineBlock, sizeof engineBlock)) {
    ShowMessage(4204, compiledFileName);
    return false;
  }
  uint64_t fileSize = uint64_t(st.st_size);
  // The header records A, C, B, both for sizes and for offsets, although WriteCompiled lays the
  // blocks out as A, B, C.
  uint32_t sizeA = plat::getU32(h + 4), sizeC = plat::getU32(h + 8), sizeB = plat::getU32(h + 12);
  uint32_t textLen = plat::getU32(h + 16);
  uint32_t offA = plat::getU32(h + 20), offC = plat::getU32(h + 24), offB = plat::getU32(h + 28), offT = plat::getU32(h + 32);
  // The file comes from anywhere: every part must lie inside it, behind the two headers and
  // within the engine's bound, before anything is allocated.
  auto inside = [&](uint32_t off, uint32_t size) {
    // The sum is made in 64 bits. In 32 bits, offset 0xFFFFFF00 plus size 0x200 would wrap to
    // 0x100 and seem to fit.
    return size <= QBC_MAX_PART && off >= QBC_FIRST_BLOCK && uint64_t(off) + size <= fileSize;
  };
  if (!inside(offA, sizeA) || !inside(offB, sizeB) || !inside(offC, sizeC) || (textLen && !inside(offT, textLen))) {
    ShowMessage(4204, compiledFileName);
    return false;
  }
  module->kind = 4;
  module->sizeA = sizeA;
  module->sizeB = sizeB;
  module->sizeC = sizeC;
  auto freeBlocks = [&] {
    std::free(module->blockA);
    std::free(module->blockB);
    std::free(module->blockC);
    module->blockA = module->blockB = module->blockC = nullptr;
  };
  // malloc(0) may answer null, which would look like a lack of memory, so an empty block asks for
  // one byte.
  module->blockA = static_cast<uint8_t*>(std::malloc(sizeA ? sizeA : 1));
  module->blockB = static_cast<uint8_t*>(std::malloc(sizeB ? sizeB : 1));
  module->blockC = static_cast<uint8_t*>(std::malloc(sizeC ? sizeC : 1));
  if (!module->blockA || !module->blockB || !module->blockC || !readAt(compiledFile->fd, offA, module->blockA, sizeA) ||
      !readAt(compiledFile->fd, offB, module->blockB, sizeB) || !readAt(compiledFile->fd, offC, module->blockC, sizeC)) {
    freeBlocks();
    ShowMessage(4204, compiledFileName);
    return false;
  }
  if (textLen) {
    textBlock = static_cast<char*>(std::malloc(size_t(textLen) + 1));
    if (!textBlock || !readAt(compiledFile->fd, offT, textBlock, textLen)) {
      freeBlocks();
      ShowMessage(4204, compiledFileName);
      return false;  // a text block already allocated stays for the caller to free
    }
    textBlock[textLen] = 0;
    // The key comes from the file and not from QBC_KEY, so text scrambled with another key reads
    // too. With 0x5A, 'S' (0x53) is stored as 0x09 and comes back as 0x53. The ending zero lies
    // outside the loop.
    uint8_t key = engineBlock[20];
    for (uint32_t k = 0; k < textLen; ++k) textBlock[k] = char(uint8_t(textBlock[k]) ^ key);
  }
  return true;
}

void CScriptJob::WriteCompiled(const basic::ScriptModuleDesc* module, const char* text) {
  // Returns before anything is touched: no box, and an old compiled file stays.
  if (!module || !module->blockA || !module->blockB || !module->blockC) return;
  size_t textLen = text ? std::strlen(text) : 0;
  uint8_t h[QBC_HEADER] = {};
  plat::putU16(h + 0, QBC_MAGIC);
  plat::putU16(h + 2, QBC_VERSION);
  plat::putU32(h + 4, module->sizeA);
  plat::putU32(h + 8, module->sizeC);
  plat::putU32(h + 12, module->sizeB);
  plat::putU32(h + 16, uint32_t(textLen));
  // The new file is written beside the old one and renamed over it only when complete, so a
  // failed write leaves the old compiled file as it was.
  closeFile(compiledFile);
  std::string temp = compiledFileName + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back(0);
  int fd = ::mkstemp(name.data());
  bool ok = fd >= 0;
  if (ok) {
    // From here the member owns the descriptor and the temporary name, so its reset cleans up
    // after a failure in a later step.
    compiledFile = std::make_unique<ScriptFile>();
    compiledFile->fd = fd;
    compiledFile->tempPath = name.data();
    ::fchmod(fd, 0644);
  }
  // The offsets in this header are still 0; it holds the place until the complete header is
  // written over it at the end.
  ok = ok && writeBytes(fd, h, sizeof h);
  std::memset(engineBlock, 0, sizeof engineBlock);
  basic::basVersionText(reinterpret_cast<char*>(engineBlock));
  // CheckEngineVersion reads the version from the first 20 bytes at most, so the key at byte 20 is
  // not taken for version text.
  engineBlock[20] = QBC_KEY;
  ok = ok && writeBytes(fd, engineBlock, sizeof engineBlock);
  // Sizes 2, 1 and 3 for A, B and C put A at 164, B at 166, C at 167 and the text at 170.
  uint32_t offA = uint32_t(QBC_FIRST_BLOCK);
  uint32_t offB = offA + module->sizeA;
  uint32_t offC = offB + module->sizeB;
  uint32_t offT = offC + module->sizeC;
  ok = ok && writeBytes(fd, module->blockA, module->sizeA) && writeBytes(fd, module->blockB, module->sizeB) &&
       writeBytes(fd, module->blockC, module->sizeC);
  if (ok && textLen) {
    std::vector<uint8_t> scrambled(text, text + textLen);
    for (auto& b : scrambled) b ^= QBC_KEY;
    ok = writeBytes(fd, scrambled.data(), scrambled.size());
  }
  plat::putU32(h + 20, offA);
  plat::putU32(h + 24, offC);
  plat::putU32(h + 28, offB);
  plat::putU32(h + 32, offT);
  ok = ok && ::lseek(fd, 0, SEEK_SET) == 0 && writeBytes(fd, h, sizeof h) && ::fsync(fd) == 0;
  ok = ok && ::rename(compiledFile->tempPath.c_str(), compiledFileName.c_str()) == 0;
  if (!ok) {
    compiledFile.reset();  // closes and removes the temporary file
    ShowMessage(4205, compiledFileName);
    return;
  }
  compiledFile->tempPath.clear();  // it is the compiled file now; the caller closes it
}

void CScriptJob::CloseCompiled() {
  if (!closeFile(compiledFile)) ShowMessage(4206, compiledFileName);
}

bool CScriptJob::OpenProject() { return openMember(projectFile, projectFileName, O_RDWR, 4305); }
bool CScriptJob::CreateProject() { return openMember(projectFile, projectFileName, O_RDWR | O_CREAT | O_TRUNC, 4305); }

void CScriptJob::CloseProject() {
  if (!closeFile(projectFile)) ShowMessage(4207, projectFileName);
}

// Needs the engine block that ReadCompiled or WriteCompiled left; in a new job it is all zero,
// gives empty components and counts as older. The minor decides only when the majors are equal,
// and a third component is ignored, so 1.0.7 is the same as 1.0.0.
int CScriptJob::CheckEngineVersion() const {
  std::string fileMajor, fileMinor;
  SplitVersion(std::string(reinterpret_cast<const char*>(engineBlock), strnlen(reinterpret_cast<const char*>(engineBlock), 20)),
               &fileMajor, &fileMinor);
  int c = CompareVersionComponent(fileMajor, engineMajor);
  if (c == 0) c = CompareVersionComponent(fileMinor, engineMinor);
  return c < 0 ? 0 : c > 0 ? 2 : 1;
}

}  // namespace automation
