#include "termsvc/backscroll_file.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "platform/system.h"
#include "session/context.h"
#include "session/record.h"
#include "termsvc/services.h"
#include "ztsf/format.h"
#include "ztutil/errorreport.h"

namespace termsvc {

namespace fs = std::filesystem;

BackscrollHooks& backscrollHooks() {
  static BackscrollHooks h;
  return h;
}

BackscrollFile::~BackscrollFile() {
  if (input) std::fclose(input);
}

namespace {

uint64_t now() { return backscrollHooks().clock ? backscrollHooks().clock() : plat::nowMs(); }

BackscrollFile& bsf(session::SessionContext& c) {
  ServiceState& s = serviceState(c);
  if (!s.backscroll) s.backscroll = std::make_unique<BackscrollFile>();
  return *s.backscroll;
}

void openProgress(BackscrollFile& b, int templateId, uint32_t range) {
  if (!b.progress && backscrollHooks().openProgress) b.progress = backscrollHooks().openProgress(templateId, range);
}

// The state back to its start, the file and the dialog closed.
void finish(BackscrollFile& b) {
  if (b.writing.valid()) b.writing.wait();
  if (b.input) std::fclose(b.input);
  b.input = nullptr;
  b.progress.reset();
  b.state = 0;
  b.text.clear();
  b.text.shrink_to_fit();
  b.restored = 0;
}

bool inside(const fs::path& p, const fs::path& folder) {
  if (folder.empty()) return false;
  auto pi = p.begin();
  for (auto fi = folder.begin(); fi != folder.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

fs::path realFolder(const std::string& folder) {
  std::error_code ec;
  if (folder.empty()) return {};
  fs::path p = fs::canonical(folder, ec);
  return ec ? fs::path() : p;
}

}  // namespace

void bscSetSaveOnClose(session::SessionContext& c, bool on) { bsf(c).saveOnClose = on; }
bool bscGetSaveOnClose(session::SessionContext& c) { return bsf(c).saveOnClose; }

int bsfGetFileName(session::SessionContext& c, std::string* path) {
  if (!c.record) return 0;
  std::string name = session::srecGetBackscrollFile(*c.record).text();
  if (name.empty()) return 0;
  *path = resolveName(c, name);
  return 1;
}

bool bsfMayWrite(session::SessionContext& c, const std::string& path) {
  std::error_code ec;
  // The resolved folder of the file (and the file itself when it is a link), so neither ".."
  // nor a symbolic link leads out of the two folders.
  fs::path target = fs::weakly_canonical(path, ec);
  if (ec || target.empty()) return false;
  fs::path own = c.path.empty() ? fs::path() : realFolder(fs::path(c.path).parent_path().string());
  fs::path data = realFolder(plat::dataFolder());
  if (!(inside(target, own) || inside(target, data))) return false;
  if (fs::exists(target, ec) && !fs::is_regular_file(target, ec)) return false;
  std::string ext = target.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  return ext != ".zts" && target.filename() != "TELVANE.PRF";
}

int bsfSaveStep(session::SessionContext& c) {
  BackscrollFile& b = bsf(c);
  TextSource& s = textSource(c);
  switch (b.state) {
    case 0: {
      if (!b.saveOnClose || !c.record) return 0;
      int rows = 0, columns = 0;
      if (!s.screenSize(&rows, &columns)) return 0;
      int lines = std::max(0, session::srecGetSavedBackscrollLines(*c.record) - rows);
      std::string path;
      if (lines == 0 || !bsfGetFileName(c, &path)) return 0;
      // The file name may come from a shared session file: the save writes only inside the
      // data folder or the session file's own folder.
      if (!bsfMayWrite(c, path)) {
        ztutil::utilShowText(0, plat::MB_ICONEXCLAMATION,
                             "The backscroll was not saved: " + path +
                                 " is outside the data folder and the session's folder.");
        return 0;
      }
      b.path = path;
      b.text.clear();
      int n = std::min(s.backscrollCount(), lines);
      if (n > 0) {
        b.first = b.current = TermPos{0, -n};
        // The range ends at the top of the screen, so the newest line keeps its line end.
        b.end = TermPos{0, 1};
        b.state = 1;
      } else {
        b.state = 2;
      }
      b.total = uint32_t(std::max(n, 0));
      b.startTick = now();
      return 1;
    }
    case 1: {
      uint32_t written = uint32_t(b.current.row - b.first.row);
      if (now() - b.startTick > kProgressDelayMs) {
        openProgress(b, 1905, b.total);
        if (b.progress) b.progress->setPosition(written);
      }
      int next = std::min(b.current.row + kSaveLinesPerStep, 0);
      TermPos to = next >= 0 ? b.end : TermPos{0, next};
      std::string piece = s.copyRange(b.current, to, true);
      if (piece.empty()) {
        // The engine gave nothing for lines it said it held: the save is abandoned and the old
        // file stays as it was.
        finish(b);
        return 0;
      }
      b.text += piece;
      b.current = TermPos{0, next};
      if (next >= 0) b.state = 2;
      return 1;
    }
    case 3: {
      // The file is written on a thread of its own (its sync may take long); each step waits
      // a little for it, so no step holds the window up.
      if (b.writing.valid() && b.writing.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        return 1;
      finish(b);
      return 0;
    }
    default: {
      int rows = 0, columns = 0;
      std::string screen;
      if (s.screenSize(&rows, &columns)) screen = s.copyRange({0, 1}, {columns, rows}, true);
      while (!screen.empty() && (screen.back() == '\r' || screen.back() == '\n' || screen.back() == ' '))
        screen.pop_back();
      if (!screen.empty()) screen += "\r\n";
      b.text += screen;
      // The file is replaced once, whole: a failure leaves the old file as it was.
      std::vector<uint8_t> bytes(b.text.begin(), b.text.end());
      b.text.clear();
      b.text.shrink_to_fit();
      b.writing = std::async(std::launch::async, [path = b.path, bytes = std::move(bytes)] {
        return ztsf::writeFileAtomically(path, bytes, nullptr);
      });
      b.state = 3;
      return 1;
    }
  }
}

int bsfOpenRestore(session::SessionContext& c) {
  BackscrollFile& b = bsf(c);
  std::string path;
  if (!bsfGetFileName(c, &path)) return 0;
  finish(b);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return 0;
  b.input = std::fopen(path.c_str(), "rb");
  if (!b.input) return 0;
  uint64_t size = fs::file_size(path, ec);
  if (ec || size == 0) {
    finish(b);
    return 0;
  }
  b.total = uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu));
  b.restored = 0;
  b.startTick = now();
  return 1;
}

int bsfRestoreStep(session::SessionContext& c) {
  BackscrollFile& b = bsf(c);
  if (!b.input) return 0;
  TextSource& s = textSource(c);
  bool ended = false;
  for (int i = 0; i < kRestoreLinesPerStep; ++i) {
    char line[kRestoreLineMax + 1];
    if (!std::fgets(line, sizeof line, b.input)) {
      ended = true;
      break;
    }
    std::string text(line);
    b.restored += text.size();
    s.addBackscrollLine(text);
  }
  if (ended || b.restored >= b.total) {
    // Every end of the restore closes the file and the dialog.
    finish(b);
    return 0;
  }
  if (now() - b.startTick > kProgressDelayMs) {
    openProgress(b, 1864, b.total);
    if (b.progress) b.progress->setPosition(uint32_t(b.restored));
  }
  return 1;
}

int bsfIsSaving(session::SessionContext& c) {
  ServiceState* s = findServiceState(c);
  return s && s->backscroll && s->backscroll->input && s->backscroll->restored > 0 ? 1 : 0;
}

}  // namespace termsvc
