// zt-replay [--emulation NAME] [--rows N] [--cols N] [--attrs] [--replies] [FILE]
//
// Starts an engine thread through ServerMain, links to it as a session's window does, selects
// the emulation, feeds FILE (or stdin) through the received-byte path (a device on the port
// object, the link's hooks, the terminal), then prints the screen as the main program gets it
// from the screen-update request: one line per row (trailing blanks cut, UTF-8), then
// "cursor R C"; with --attrs one hex attribute word per cell and row; with --replies a line
// "replies HEX" of what the emulation sent to the host. With RIPscrip it takes the RIPscrip
// text and answers as the program's RIPscrip window does, so the engine's holds of the line
// are released.
//
// zt-replay --line telnet:HOST:PORT | --line serial:DEVICE[,SPEED] [--seconds N] [options]
//
// The line goes through the real driver plug-in, loaded by the connection layer (the Telnet
// driver, or the serial port driver at SPEED, 8 data bits, no parity, one stop bit), instead
// of FILE or stdin: what the host sends runs through the terminal until the host closes the
// line or N seconds have passed; then the screen is printed as above.
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/bytes.h"
#include "engine/client.h"
#include "common/line.h"
#include "engine/eventwait.h"
#include "platform/sync.h"
#include "ztutil/conn.h"

namespace {

struct Known {
  const char* name;
  uint32_t id;
};
const Known kEmulations[] = {
    {"TTY", 110},    {"ANSI", 101},  {"VT52", 115},       {"VT100", 111},   {"VT102", 112}, {"VT220", 113},
    {"VT320", 114},  {"TV925", 107}, {"TV950", 108},      {"CompuServe", 102}, {"WANG", 116}, {"RENX3278", 106},
    {"IBM3278", 105}, {"IBM3101", 104}, {"ADM3A", 118},   {"RIPscrip", 123},
};

int usage(const std::string& why) {
  std::fprintf(stderr, "zt-replay: %s\nusage: zt-replay [--emulation NAME] [--rows N] [--cols N] [--attrs] [--replies] [FILE]\n"
               "       zt-replay --line telnet:HOST:PORT|serial:DEVICE[,SPEED] [--seconds N] [--emulation NAME]"
               " [--rows N] [--cols N] [--attrs]\n",
               why.c_str());
  return 2;
}

bool number(const char* s, int lo, int hi, int* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}


// What the RIPscrip window does for the engine: on 30000 with kind 3 it fetches the RIPscrip
// channel, on 30046 it asks for the rest (sub-code 22); after a command that resets the
// windows ('*', 'w') it resizes to the same size (sub-code 20), after one that waits for the
// screen ('H', 'e', 'g') it sets the cursor where it is (sub-code 17). So the engine's holds
// of the line are released as in the program, and a RIPscrip stream runs to its end.
class RipWindow {
 public:
  explicit RipWindow(engine::EngineClient& c) : c_(c) {}
  void serve() {
    for (int round = 0; round < 1000 && !c_.notes.empty(); ++round) {
      std::vector<engine::EngineClient::Note> notes;
      notes.swap(c_.notes);
      for (const auto& n : notes) {
        if (n.code == ztutil::ENG_NOTIFY_SCREEN_UPDATE && n.value == 3) fetch();
        if (n.code == ztutil::ENG_NOTIFY_RIP_PENDING) {
          auto pump = engine::requestBlock({1, 22});
          c_.request(pump);
        }
      }
    }
  }

 private:
  void fetch() {
    auto b = engine::requestBlock({1, 2});
    b[20] = 3;
    if (c_.request(b) != 0) return;
    const char* text = reinterpret_cast<const char*>(b.data() + 20 + 36);
    bool resize = false, cursor = false;
    for (size_t i = 0; i < 200 && text[i]; ++i) {
      char ch = text[i];
      if (afterBar_) {
        resize |= ch == '*' || ch == 'w';
        cursor |= ch == 'H' || ch == 'e' || ch == 'g';
      }
      afterBar_ = ch == '|';
    }
    if (resize) {
      auto size = engine::requestBlock({1, 1});
      c_.request(size);
      engine::ByteView v(size.data(), size.size());
      auto rs = engine::requestBlock({1, 20, uint32_t(v.i32(8)), uint32_t(v.i32(12))});
      c_.request(rs);
    }
    if (cursor) {
      auto upd = engine::requestBlock({1, 2});
      c_.request(upd);
      engine::ByteView v(upd.data(), upd.size());
      auto set = engine::requestBlock({1, 17, uint32_t(v.i32(20 + 16)), uint32_t(v.i32(20 + 12)), 0});
      c_.request(set);
    }
  }
  engine::EngineClient& c_;
  bool afterBar_ = false;
};

// Received bytes counted by a run hook, with an event set when the last one came.
struct ByteCount {
  std::atomic<size_t> target{0};
  std::atomic<size_t> seen{0};
  plat::HANDLE event = 0;
};

void countBytes(uintptr_t data, const uint8_t*, size_t n) {
  auto* c = reinterpret_cast<ByteCount*>(data);
  const size_t before = c->seen.fetch_add(n), target = c->target.load();
  if (before < target && before + n >= target) plat::setEvent(c->event);
}

// Less came than the file's size said (it shrank while it was read): the count ends there.
void endCountAt(ByteCount& c, size_t total) {
  c.target.store(total);
  if (c.seen.load() >= total) plat::setEvent(c.event);
}

// Writes n bytes to fd as far as it takes them; answers how many went.
size_t writeOut(int fd, const char* p, size_t n) {
  size_t off = 0;
  while (off < n) {
    ssize_t w = write(fd, p + off, n - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    off += size_t(w);
  }
  return off;
}

// A regular file goes into the pipe as it is read, moved by the system where it can (no copy
// through this program); answers how many bytes went in.
size_t streamFile(int fd, size_t size, int pipeFd) {
  size_t done = 0;
  loff_t pos = 0;
  bool spliceOk = true;
  std::vector<char> buf;
  while (done < size) {
    const size_t want = std::min<size_t>(size - done, size_t(1) << 20);
    ssize_t n;
    if (spliceOk) {
      n = splice(fd, &pos, pipeFd, nullptr, want, SPLICE_F_MOVE | SPLICE_F_MORE);
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        spliceOk = false;
        continue;
      }
    } else {
      buf.resize(want);
      n = pread(fd, buf.data(), want, off_t(done));
      if (n > 0) {
        const size_t went = writeOut(pipeFd, buf.data(), size_t(n));
        if (went < size_t(n)) return done + went;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

// The whole of a descriptor, read in large pieces straight into out (a regular file's size
// is taken first, so the text is not moved as it grows).
bool readAll(int fd, std::string* out) {
  struct stat st {};
  size_t have = 0;
  out->resize(fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? size_t(st.st_size) + 1 : size_t(1) << 16);
  for (;;) {
    if (have == out->size()) out->resize(out->size() * 2);
    ssize_t n = read(fd, out->data() + have, out->size() - have);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    have += size_t(n);
  }
  out->resize(have);
  return true;
}

// The PC character set as UTF-8 (exported by the engine).
}  // namespace

namespace engine {
const char* cp437ToUtf8(uint8_t c);
}

int main(int argc, char** argv) {
  std::string emulation = "TTY", file;
  int rows = 0, cols = 0;
  bool attrs = false, replies = false;
  std::string lineText;
  int seconds = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    if (a == "--emulation") {
      const char* v = value("name");
      if (!v) return usage("--emulation needs a name");
      emulation = v;
    } else if (a == "--rows") {
      const char* v = value("rows");
      if (!v || !number(v, 1, 200, &rows)) return usage("--rows needs a number from 1 to 200");
    } else if (a == "--cols") {
      const char* v = value("cols");
      if (!v || !number(v, 1, 255, &cols)) return usage("--cols needs a number from 1 to 255");
    } else if (a == "--line") {
      const char* v = value("line");
      if (!v) return usage("--line needs telnet:HOST:PORT or serial:DEVICE[,SPEED]");
      lineText = v;
    } else if (a == "--seconds") {
      const char* v = value("seconds");
      if (!v || !number(v, 1, 86400, &seconds)) return usage("--seconds needs a number from 1 to 86400");
    } else if (a == "--attrs") {
      attrs = true;
    } else if (a == "--replies") {
      replies = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      return usage("more than one file");
    }
  }
  uint32_t id = 0;
  for (const Known& k : kEmulations)
    if (strcasecmp(k.name, emulation.c_str()) == 0) id = k.id;
  if (!id) return usage("unknown emulation " + emulation);
  tvtools::Line line;
  const bool onLine = !lineText.empty();
  if (onLine) {
    std::string why;
    if (!tvtools::parseLine(lineText, &line, &why)) return usage(why);
    // What the emulation answers goes to the host, not to a pipe of ours.
    if (replies) return usage("--replies cannot be used with --line");
    if (!file.empty()) return usage("a FILE cannot be used with --line");
  } else if (seconds) {
    return usage("--seconds needs --line");
  }

  // A regular file is streamed (inputSize tells its length); anything else is read whole first.
  std::string input;
  int inputFd = -1;
  size_t inputSize = 0;
  if (onLine) {
  } else if (file.empty() || file == "-") {
    if (!readAll(0, &input)) return usage("cannot read the standard input");
    inputSize = input.size();
  } else {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      inputFd = fd;
      inputSize = size_t(st.st_size);
    } else {
      bool ok = fd >= 0 && readAll(fd, &input);
      if (fd >= 0) close(fd);
      if (!ok) return usage("cannot read " + file);
      inputSize = input.size();
    }
  }

  engine::EngineClient client;
  if (!client.start()) {
    std::fprintf(stderr, "zt-replay: the engine did not start\n");
    return 1;
  }
  auto sel = engine::requestBlock({1, 0, id});
  if (client.request(sel) != 0) {
    client.stop();
    return usage("emulation " + emulation + " is not built into this engine");
  }
  if (rows || cols) {
    auto size = engine::requestBlock({1, 1});
    client.request(size);
    engine::ByteView sv(size.data(), size.size());
    auto rs = engine::requestBlock({1, 20, uint32_t(rows ? rows : sv.i32(8)), uint32_t(cols ? cols : sv.i32(12))});
    client.request(rs);
  }

  RipWindow ripWindow(client);
  const bool rip = id == 123;
  auto serveRip = [&] {
    if (rip) ripWindow.serve();
  };

  int in[2] = {-1, -1}, out[2] = {-1, -1};
  std::string sent;
  std::thread reader;
  if (onLine) {
    ztutil::ConnectionObject* cnct = nullptr;
    int st = tvtools::openLine(client, line, &cnct);
    if (st != 0) {
      std::fprintf(stderr, "zt-replay: cannot open the line %s (status %d)\n", lineText.c_str(), st);
      client.stop();
      return 1;
    }
    // Until the host closes (the connection falls back to idle) or the time is up. The engine's
    // notifications wake the wait; with none, it looks again only every two seconds, so an
    // idle line leaves the program asleep.
    auto closed = [&] {
      serveRip();
      return ztutil::cnctState(cnct) == ztutil::CNCT_IDLE;
    };
    constexpr uint32_t kIdleLookMs = 2000;
    if (seconds) {
      client.waitFor(closed, uint32_t(seconds) * 1000u, kIdleLookMs);
    } else {
      while (!client.waitFor(closed, 3600000u, kIdleLookMs)) {
      }
    }
    if (!ztutil::cnctCallState(cnct))
      std::fprintf(stderr, "zt-replay: the call to %s did not come up: %s\n", lineText.c_str(),
                   tvtools::lineError(cnct).c_str());
  } else {
    // The device: bytes written to `in` arrive as received data; what the engine sends to
    // the host comes out of `out`.
    if (pipe(in) != 0 || pipe(out) != 0) {
      std::perror("zt-replay: pipe");
      return 1;
    }
    // A large pipe lets the writer run ahead of the engine in big pieces (best effort).
    (void)fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
    if (plat::sendMessage(client.engine, engine::ENG_MSG_ATTACH_FDS, plat::WPARAM(in[0]), plat::LPARAM(out[1])) != 0) {
      std::fprintf(stderr, "zt-replay: cannot attach the device\n");
      return 1;
    }
    reader = std::thread([&] {
      char buf[4096];
      ssize_t n;
      while ((n = read(out[0], buf, sizeof buf)) > 0) sent.append(buf, size_t(n));
    });
    // A run hook on the link counts the bytes the terminal took (the link calls the hooks
    // after the terminal) and sets an event at the last one: the wait costs a count a run.
    ByteCount count;
    count.target = inputSize;
    count.event = plat::createEvent("", true, false);
    ztutil::LinkObject* link = ztutil::linkFindByClient(client.window);
    PortObject* port = link ? ztutil::linkPort(link) : nullptr;
    uint32_t hook = 0;
    if (inputSize && port)
      ztutil::portRunOnThread(port, [&] { hook = ztutil::linkAddRunHook(link, countBytes, uintptr_t(&count)); });
    if (inputSize && !hook) {
      std::fprintf(stderr, "zt-replay: cannot watch the received bytes\n");
      return 1;
    }
    std::thread writer([&] {
      size_t off = 0;
      if (inputFd >= 0) {
        off = streamFile(inputFd, inputSize, in[1]);
      } else {
        off = writeOut(in[1], input.data(), input.size());
      }
      if (off < inputSize) {
        endCountAt(count, off);
        std::fprintf(stderr, "zt-replay: %s gave %zu of its %zu bytes\n", file.c_str(), off, inputSize);
      }
      // The write end stays open until the screen is read: an end of input would count as a
      // lost line, and the replies to the last bytes would not be sent.
    });
    bool done = !inputSize || client.waitFor([&] {
      serveRip();
      return plat::isEventSet(count.event);
    }, 600000);
    writer.join();
    if (hook) ztutil::portRunOnThread(port, [&] { ztutil::linkRemoveDataHook(link, hook); });
    plat::closeHandle(count.event);
    if (!done) std::fprintf(stderr, "zt-replay: not all input reached the terminal\n");
    if (inputFd >= 0) close(inputFd);
  }

  auto size = engine::requestBlock({1, 1});
  client.request(size);
  engine::ByteView sv(size.data(), size.size());
  int nrows = sv.i32(8), ncols = sv.i32(12);
  auto upd = engine::requestBlock({1, 2});
  client.request(upd);
  engine::ByteView uv(upd.data(), upd.size());
  int origin = uv.i32(20 + 4), crow = uv.i32(20 + 12), ccol = uv.i32(20 + 16);
  plat::HGLOBAL hc = uv.u32(12), ha = uv.u32(16);
  std::vector<uint8_t> chars, attrBytes;
  if (uint8_t* p = plat::globalLock(hc)) {
    chars.assign(p, p + plat::globalSize(hc));
    plat::globalUnlock(hc);
  }
  if (uint8_t* p = plat::globalLock(ha)) {
    attrBytes.assign(p, p + plat::globalSize(ha));
    plat::globalUnlock(ha);
  }
  size_t pitch = size_t(ncols + 2);
  std::ostringstream o;
  for (int r = 0; r < nrows && nrows > 0; ++r) {
    size_t ar = size_t((origin + r) % nrows);
    if ((ar + 1) * pitch > chars.size()) break;
    const uint8_t* row = chars.data() + ar * pitch;
    size_t len = 0;
    while (len < size_t(ncols) && row[len]) ++len;
    while (len > 0 && row[len - 1] == ' ') --len;
    for (size_t c = 0; c < len; ++c) o << engine::cp437ToUtf8(row[c]);
    o << '\n';
  }
  o << "cursor " << crow << ' ' << ccol << '\n';
  if (attrs) {
    for (int r = 0; r < nrows; ++r) {
      size_t ar = size_t((origin + r) % nrows);
      for (int c = 0; c < ncols; ++c) {
        size_t off = (ar * pitch + size_t(c)) * 4;
        if (off + 4 > attrBytes.size()) break;
        engine::ByteView av(attrBytes.data(), attrBytes.size());
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s%04x", c ? " " : "", av.u32(off));
        o << buf;
      }
      o << '\n';
    }
  }
  client.stop();  // the engine closes its ends of both pipes, or hangs the line up
  if (!onLine) {
    close(in[1]);
    reader.join();
    close(out[0]);
  }
  if (replies) {
    o << "replies ";
    char buf[4];
    for (unsigned char ch : sent) {
      std::snprintf(buf, sizeof buf, "%02x", ch);
      o << buf;
    }
    o << '\n';
  }
  std::cout << o.str();
  return 0;
}
