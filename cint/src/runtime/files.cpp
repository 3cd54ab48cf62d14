// The file rows (ids of the run's table, never host pointers) and the folder rows in
// their Linux forms: one drive (number 3), paths with "/".
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "rt.h"

namespace cint::rt {

namespace {

constexpr int32_t kEOF = -1;

// fopen's mode: "r", "w" or "a", then any of "+", "b", "t" (text and binary are the same).
bool modeOk(const std::string& m) {
  // strchr also finds the terminating zero, so an empty mode, whose m[0] is '\0', would pass
  // without the empty test.
  if (m.empty() || !std::strchr("rwa", m[0])) return false;
  for (size_t k = 1; k < m.size(); ++k)
    if (!std::strchr("+bt", m[k])) return false;
  return true;
}

BuiltinResult fopenRow(BuiltinCall& c) {
  Args a(c);
  // The mode is read only when the name could be read, so a set mode implies a set name and name->
  // is valid below.
  auto name = a.text(0), mode = name ? a.text(1) : std::nullopt;
  if (!mode || !modeOk(*mode) || name->empty()) return ok(0);
  std::string m = *mode;
  // modeOk lets "t" through, but it is no standard fopen letter: "rt+" becomes "r+" here and "r+e"
  // after the next step.
  m.erase(std::remove(m.begin(), m.end(), 't'), m.end());
  m += 'e';  // not inherited by programs the run starts
  std::FILE* f = std::fopen(name->c_str(), m.c_str());
  return ok(f ? state(c).addFile(f) : 0);
}
BuiltinResult tmpfileRow(BuiltinCall& c) {
  std::FILE* f = std::tmpfile();
  return ok(f ? state(c).addFile(f) : 0);
}
BuiltinResult fcloseRow(BuiltinCall& c) { return ok(state(c).closeFile(c.arg(0)) ? 0 : kEOF); }
BuiltinResult fflushRow(BuiltinCall& c) {
  std::FILE* f = state(c).file(c.arg(0));
  // The null test matters: fflush(nullptr) would flush every open output stream of the host
  // instead of failing.
  return ok(f && std::fflush(f) == 0 ? 0 : kEOF);
}
BuiltinResult feofRow(BuiltinCall& c) {
  std::FILE* f = state(c).file(c.arg(0));
  // An id with no file answers 0, the same as a file not yet at its end. The end flag is set by a
  // read that hits the end, not by reaching the last byte.
  return ok(f && std::feof(f) ? 1 : 0);
}
BuiltinResult fgetcRow(BuiltinCall& c) {
  std::FILE* f = state(c).file(c.arg(0));
  return ok(f ? std::fgetc(f) : kEOF);
}
BuiltinResult fputcRow(BuiltinCall& c) {
  std::FILE* f = state(c).file(c.arg(1));
  // Only the low byte is written and answered: 321 writes and answers 65.
  return ok(f ? std::fputc(uint8_t(c.arg(0)), f) : kEOF);
}
BuiltinResult ungetcRow(BuiltinCall& c) {
  std::FILE* f = state(c).file(c.arg(1));
  // kEOF is caught before the narrowing, since uint8_t(-1) is 255 and would be pushed back as a
  // real byte.
  if (!f || c.arg(0) == kEOF) return ok(kEOF);
  return ok(std::ungetc(uint8_t(c.arg(0)), f));
}
BuiltinResult fputsRow(BuiltinCall& c) {
  Args a(c);
  auto s = a.text(0);
  if (!s) return ok(kEOF);
  std::FILE* f = state(c).file(c.arg(1));
  return ok(f && std::fputs(s->c_str(), f) >= 0 ? 0 : kEOF);
}
// fgets (buffer, size, file): the answer is the buffer, or 0 at the end or for a bad id.
BuiltinResult fgetsRow(BuiltinCall& c) {
  Args a(c);
  int32_t n = c.arg(1);
  // Checked before the read, so a bad buffer consumes no input. The sign test comes first because
  // -1 cast to uint32_t would be 4294967295.
  if (n <= 0 || !a.fits(a.u(0), uint32_t(n))) return ok(0);
  std::FILE* f = state(c).file(c.arg(2));
  if (!f) return ok(0);
  std::vector<char> buf(static_cast<size_t>(n), 0);
  if (!std::fgets(buf.data(), n, f)) return ok(0);
  size_t len = strnlen(buf.data(), size_t(n));
  // Puts the line and its terminator and leaves the rest of the script's buffer alone: "ab\n" puts
  // 4 bytes.
  a.put(a.u(0), buf.data(), std::min<size_t>(len + 1, size_t(n)));
  return ok(a.i(0));
}
// fread / fwrite (buffer, size, count, file): whole items; the buffer must hold them all.
bool itemBytes(Args& a, uint64_t& total) {
  int32_t size = a.i(1), count = a.i(2);
  // Nothing to transfer counts as success with a total of 0, so callers test total as well as the
  // answer; false means the buffer does not fit.
  if (size <= 0 || count <= 0) {
    total = 0;
    return true;
  }
  // Multiplied in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32 bits and pass the fit
  // test.
  total = uint64_t(size) * uint64_t(count);
  return a.fits(a.u(0), total);
}
BuiltinResult freadRow(BuiltinCall& c) {
  Args a(c);
  uint64_t total = 0;
  if (!itemBytes(a, total)) return ok(0);
  std::FILE* f = state(c).file(c.arg(3));
  if (!f || !total) return ok(0);
  std::vector<uint8_t> buf(static_cast<size_t>(total));
  size_t items = std::fread(buf.data(), size_t(a.i(1)), size_t(a.i(2)), f);
  // Only whole items are put: with size 4, count 3 and 10 bytes left, fread answers 2 and 8 bytes
  // reach the script.
  a.put(a.u(0), buf.data(), items * size_t(a.i(1)));
  return ok(int32_t(items));
}
BuiltinResult fwriteRow(BuiltinCall& c) {
  Args a(c);
  uint64_t total = 0;
  if (!itemBytes(a, total)) return ok(0);
  auto b = a.bytes(a.u(0), total);
  std::FILE* f = state(c).file(c.arg(3));
  if (!b || !f || !total) return ok(0);
  return ok(int32_t(std::fwrite(b->data(), size_t(a.i(1)), size_t(a.i(2)), f)));
}
BuiltinResult fseekRow(BuiltinCall& c) {
  std::FILE* f = state(c).file(c.arg(0));
  int whence = c.arg(2);
  // The range test also guards the index into kWhence below.
  if (!f || whence < 0 || whence > 2) return ok(-1);
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  return ok(std::fseek(f, long(c.arg(1)), kWhence[whence]) == 0 ? 0 : -1);
}
BuiltinResult ftellRow(BuiltinCall& c) {
  std::FILE* f = state(c).file(c.arg(0));
  if (!f) return ok(-1);
  long at = std::ftell(f);
  // A position the 32-bit answer cannot hold is reported as a failure.
  return ok(at < 0 || at > INT32_MAX ? -1 : int32_t(at));
}

BuiltinResult fprintfRow(BuiltinCall& c) {
  Args a(c);
  auto fmt = a.text(1);
  std::string out;
  // The text is built completely before the file is touched, so a failing format writes nothing.
  // Values start at index 2, after the file and the format.
  if (!fmt || !formatText(a, *fmt, 2, out)) return ok(kEOF);
  std::FILE* f = state(c).file(c.arg(0));
  if (!f) return ok(kEOF);
  // Written by length, not as a C string, so a zero byte produced by "%c" reaches the file too.
  return ok(std::fwrite(out.data(), 1, out.size(), f) == out.size() ? int32_t(out.size()) : kEOF);
}

// Lets scanText read from a stdio file one character at a time. It borrows the FILE* and never
// closes it.
struct FileInput : ScanInput {
  std::FILE* f;
  explicit FileInput(std::FILE* file) : f(file) {}
  int get() override { return std::fgetc(f); }
  void unget(int ch) override {
    if (ch >= 0) std::ungetc(ch, f);
  }
};
BuiltinResult fscanfRow(BuiltinCall& c) {
  Args a(c);
  auto fmt = a.text(1);
  if (!fmt) return ok(kEOF);
  std::FILE* f = state(c).file(c.arg(0));
  if (!f) return ok(kEOF);
  FileInput in(f);
  auto n = scanText(a, in, *fmt, 2);
  // A scan that fails outright answers 0, while scanText's own -1 for ended input passes through.
  return ok(n ? *n : 0);
}

// ---- folders and names ----

template <int (*F)(const char*)>
BuiltinResult pathRow(BuiltinCall& c) {
  // The shared body of the calls that take one path. F is a template argument, so each use is a
  // plain function that fits the row table.
  Args a(c);
  auto p = a.text(0);
  return ok(p && F(p->c_str()) == 0 ? 0 : -1);
}
int removePath(const char* p) { return std::remove(p); }
// mkdir needs a mode besides the path, hence the wrapper; the process's umask takes its bits away
// from 0777.
int makeFolder(const char* p) { return ::mkdir(p, 0777); }
int removeFolder(const char* p) { return ::rmdir(p); }
int changeFolder(const char* p) { return ::chdir(p); }

BuiltinResult renameRow(BuiltinCall& c) {
  Args a(c);
  auto from = a.text(0), to = from ? a.text(1) : std::nullopt;
  return ok(to && std::rename(from->c_str(), to->c_str()) == 0 ? 0 : -1);
}
BuiltinResult getcwdRow(BuiltinCall& c) {
  Args a(c);
  int32_t n = c.arg(1);
  if (n <= 0 || !a.fits(a.u(0), uint32_t(n))) return ok(0);
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return ok(0);
  std::string s = buf;
  // The terminator needs room too: "/tmp" needs n to be at least 5.
  if (int32_t(s.size()) + 1 > n) return ok(0);
  a.putText(a.u(0), s);
  return ok(a.i(0));
}
BuiltinResult getdriveRow(BuiltinCall&) { return ok(3); }
BuiltinResult chdrvRow(BuiltinCall& c) { return ok(c.arg(0) == 3 ? 0 : -1); }

// searchenv (name, variable, buffer): the current folder, then each folder of the
// variable's ":" list; the buffer gets the path found, or the empty text.
BuiltinResult searchenvRow(BuiltinCall& c) {
  Args a(c);
  auto name = a.text(0), var = name ? a.text(1) : std::nullopt;
  if (!var) return ok(-1);
  // stat follows links, so a link to a regular file counts, while a folder of the same name does
  // not.
  auto exists = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  std::string found;
  if (!name->empty()) {
    char cwd[PATH_MAX];
    std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    // An absolute name is tried as it stands; neither the current folder nor the list is used for
    // it.
    if (name->front() == '/') {
      if (exists(*name)) found = *name;
    } else if (exists(here + "/" + *name)) {
      found = here + "/" + *name;
    } else if (const char* list = std::getenv(var->c_str())) {
      std::string l = list;
      size_t at = 0;
      while (found.empty() && at <= l.size()) {
        size_t colon = l.find(':', at);
        std::string dir = l.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        // Moved on before the empty test, so its continue cannot loop forever. For "/a:/b" at goes
        // 0, 3, then 6, one past the size, which ends the loop.
        at = colon == std::string::npos ? l.size() + 1 : colon + 1;
        if (dir.empty()) continue;
        std::string p = dir + (dir.back() == '/' ? "" : "/") + *name;
        if (exists(p)) found = p;
      }
    }
  }
  // Written even when nothing was found, so the buffer then holds the empty text along with the
  // answer -1.
  if (!a.putText(a.u(2), found)) return ok(-1);
  return ok(found.empty() ? -1 : 0);
}

BuiltinResult exitRow(BuiltinCall& c) {
  c.exit(c.arg(0));
  return ok(0);
}

}  // namespace

// Appends to the rows already present. The argument letters must agree with the indexes the
// functions read: "il" for fputc puts the file at index 1. The two rows with "." read their
// further arguments from index 2.
void addFileRows(std::vector<BuiltinRow>& rows) {
  const BuiltinRow mine[] = {
      {"chdir", kInt, "p", pathRow<changeFolder>},
      {"chdrv", kInt, "i", chdrvRow},
      {"exit", kInt, "i", exitRow},
      {"fclose", kInt, "l", fcloseRow},
      {"feof", kInt, "l", feofRow},
      {"fflush", kInt, "l", fflushRow},
      {"fgetc", kInt, "l", fgetcRow},
      {"fgets", kInt, "pil", fgetsRow},
      {"fopen", kLong, "pp", fopenRow},
      {"fprintf", kInt, "lp.", fprintfRow},
      {"fputc", kInt, "il", fputcRow},
      {"fputs", kInt, "pl", fputsRow},
      {"fread", kInt, "piil", freadRow},
      {"fscanf", kInt, "lp.", fscanfRow},
      {"fseek", kInt, "lli", fseekRow},
      {"ftell", kLong, "l", ftellRow},
      {"fwrite", kInt, "piil", fwriteRow},
      {"getcwd", kPointer, "pi", getcwdRow},
      {"getdrive", kInt, "", getdriveRow},
      {"mkdir", kInt, "p", pathRow<makeFolder>},
      {"remove", kInt, "p", pathRow<removePath>},
      {"rename", kInt, "pp", renameRow},
      {"rmdir", kInt, "p", pathRow<removeFolder>},
      {"searchenv", kInt, "ppp", searchenvRow},
      {"tmpfile", kLong, "", tmpfileRow},
      {"ungetc", kInt, "il", ungetcRow},
  };
  rows.insert(rows.end(), std::begin(mine), std::end(mine));
}

}  // namespace cint::rt
