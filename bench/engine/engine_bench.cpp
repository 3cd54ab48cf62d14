// Throughput of the ANSI emulation's received-byte path on a 24x80 screen, on two streams made
// here (plain scrolling text; coloured text with SGR, cursor addressing and erases), against
// libvterm fed the same bytes. Prints MB/s, heap allocations per received byte and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "session.h"

#ifdef HAVE_VTERM
#include <vterm.h>
#endif

namespace {

// Counts calls of operator new while g_counting is set. Both are plain variables, so the count
// holds only while one thread allocates.
size_t g_allocs = 0;
bool g_counting = false;

}  // namespace

// Replaces the global allocator for the whole program, so allocations made inside the engine and
// the standard containers are counted too. A size of 0 asks malloc for 1 byte, since malloc(0) may
// return null and that would be taken for exhaustion.
void* operator new(size_t n) {
  if (g_counting) ++g_allocs;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
// The delete forms have to be replaced along with new, because the memory comes from malloc and
// must go back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace engine;

// A link that swallows everything the engine sends, so the figures hold no cost of a port or a
// window. Timers and hooks are answered with 0 and are never called back.
class NullLink : public EngineLink {
 public:
  void putByte(uint8_t) override {}
  void flushPort() override {}
  void textCommand(const char*) override {}
  void notify(uint32_t, uint16_t) override {}
  void notifyValue(uint32_t, int32_t, int32_t) override {}
  void notifyBlock(uint32_t, const std::vector<uint8_t>&) override {}
  void notifyData(uint32_t, int32_t, const std::vector<uint8_t>&) override {}
  void setLinkStatus(uint32_t, bool) override {}
  void setLineEndMode(bool) override {}
  uint32_t startTimer(uint32_t, WatchEnv::TimerFn, uintptr_t) override { return 0; }
  void stopTimer(uint32_t) override {}
  uint32_t addHook(WatchEnv::HookFn, uintptr_t) override { return 0; }
  void removeHook(uint32_t) override {}
  void setEvent(plat::HANDLE) override {}
  uint32_t publish(Slot, const void*, size_t) override { return 0; }
};

// A small deterministic generator (xorshift), so both streams are the same in every run.
struct Rng {
  // Must not be 0: shifts and xors of 0 give 0, and the generator would stay there.
  uint32_t s = 2463534242u;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

const char* kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                        "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et"};

std::string plainStream(size_t bytes) {
  Rng r;
  std::string s;
  s.reserve(bytes + 100);
  while (s.size() < bytes) {
    // The target is 20 to 77, and the line ends with the first word that reaches it, trailing
    // space included. A length of 76 plus "consectetur " gives 88 columns, so a line can run past
    // column 80.
    size_t len = 0, target = 20 + r.next() % 58;
    while (len < target) {
      const char* w = kWords[r.next() % 16];
      s += w;
      s += ' ';
      len += std::char_traits<char>::length(w) + 1;
    }
    s += "\r\n";
  }
  return s;
}

// Half the draws add one to six words, the other half a control sequence. One step adds at most 74
// bytes (six words of 12 and a line end), which the 100 spare bytes reserved take without a
// reallocation.
std::string colourStream(size_t bytes) {
  Rng r;
  std::string s;
  s.reserve(bytes + 100);
  char buf[32];
  while (s.size() < bytes) {
    switch (r.next() % 8) {
      case 0:
        std::snprintf(buf, sizeof buf, "\x1b[%u;%uH", 1 + r.next() % 24, 1 + r.next() % 80);
        s += buf;
        break;
      case 1:
        std::snprintf(buf, sizeof buf, "\x1b[%u;%um", 30 + r.next() % 8, 40 + r.next() % 8);
        s += buf;
        break;
      case 2:
        s += (r.next() & 1) ? "\x1b[K" : "\x1b[1;33m";
        break;
      case 3:
        if (r.next() % 16 == 0) s += "\x1b[2J";
        else s += "\x1b[0m";
        break;
      default: {
        int n = 1 + int(r.next() % 6);
        for (int i = 0; i < n; ++i) {
          s += kWords[r.next() % 16];
          s += ' ';
        }
        if (r.next() % 4 == 0) s += "\r\n";
      }
    }
  }
  return s;
}

struct Result {
  double mbps;
  double allocsPerByte;
};

// Runs f five times and keeps the fastest, the round least disturbed by other work on the machine.
// Each round starts from the state the one before left. MB here is 1,000,000 bytes: 8,388,608
// bytes in 0.1 s come out as 83.9.
template <class F>
double timeIt(F f, size_t bytes) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return double(bytes) / best / 1e6;
}

Result runEngine(const std::string& data, int32_t emulation = EMU_ANSI) {
  NullLink link;
  auto session = EngineSession::create(&link, nullptr);
  Terminal& t = session->terminal;
  t.resetOnConnect();
  t.selectEmulation(emulation, "");
  t.jumpScroll = 1 << 30;
  session->terminal.receive(reinterpret_cast<const uint8_t*>(data.data()), 4096);  // warm up
  // Counting starts after the first 4,096 bytes, so what the engine allocates once on its first
  // input does not show as a cost per byte.
  g_allocs = 0;
  g_counting = true;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
  double mbps = timeIt(
      [&] {
        for (size_t off = 0; off < data.size(); off += 4096) t.receive(bytes + off, std::min<size_t>(4096, data.size() - off));
      },
      data.size());
  g_counting = false;
  // The 5.0 is the number of rounds in timeIt and must change with it. One allocation in five
  // passes over 8,388,608 bytes gives about 0.00000002, printed as 0.000000, yet main's test
  // against 0 still fails the stream.
  return {mbps, double(g_allocs) / (5.0 * double(data.size()))};
}

#ifdef HAVE_VTERM
double runVterm(const std::string& data) {
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  // Static because libvterm keeps the pointer and not a copy; static storage also starts every
  // callback as null.
  static VTermScreenCallbacks callbacks;  // none: libvterm keeps the screen cells itself
  vterm_screen_set_callbacks(screen, &callbacks, nullptr);
  vterm_screen_reset(screen, 1);
  // Fed in pieces of 4 KB, as reads from a port deliver them.
  double mbps = timeIt(
      [&] {
        for (size_t off = 0; off < data.size(); off += 4096)
          vterm_input_write(vt, data.data() + off, std::min<size_t>(4096, data.size() - off));
      },
      data.size());
  vterm_free(vt);
  return mbps;
}
#endif

}  // namespace

// Random bytes into every emulation at 24x80 and 200x250, in runs of 16 KB as the link hands
// them over. Targets: at least 20 MB/s, and the big screen at most 3x slower than the small one.
int runRandom(size_t bytes, const char* only, bool escapes) {
  struct Emu {
    const char* name;
    int32_t id;
  } emus[] = {{"TTY", EMU_TTY},         {"ANSI", EMU_ANSI},       {"VT52", EMU_VT52},       {"VT100", EMU_VT100},
              {"VT102", EMU_VT102},     {"VT220", EMU_VT220},     {"VT320", EMU_VT320},     {"TV925", EMU_TV925},
              {"TV950", EMU_TV950},     {"CompuServe", EMU_COMPUSERVE}, {"WANG", EMU_WANG}, {"RENX3278", EMU_RENX3278},
              {"IBM3278", EMU_IBM3278}, {"IBM3101", EMU_IBM3101}, {"ADM3A", EMU_ADM3A},     {"RIPscrip", EMU_RIPSCRIP}};
  Rng r;
  std::vector<uint8_t> data(bytes);
  for (auto& b : data) {
    uint32_t v = r.next();
    // The low two bits choose the ESC and bits 11 to 18 give the value, so the choice does not
    // skew the other bytes. Both modes draw once per byte, so outside the inserted ESCs their data
    // is the same.
    b = (escapes && (v & 3) == 0) ? 0x1b : uint8_t(v >> 11);  // escape-heavy: every fourth an ESC
  }
  std::printf("random bytes%s, %zu into every emulation (best of 3)\n", escapes ? " (escape-heavy)" : "", bytes);
  std::printf("%-11s %12s %12s %8s\n", "emulation", "24x80 MB/s", "200x250 MB/s", "ratio");
  int failed = 0;
  for (const Emu& e : emus) {
    if (only && std::string(only) != e.name) continue;
    double mbps[2];
    const int sizes[2][2] = {{24, 80}, {200, 250}};
    for (int k = 0; k < 2; ++k) {
      double best = 1e30;
      for (int round = 0; round < 3; ++round) {
        // A new session each round, since random bytes may leave modes set that would make the
        // next round measure something else. Making and resizing it stay outside the clock, which
        // starts at t0.
        NullLink link;
        auto session = EngineSession::create(&link, nullptr);
        Terminal& t = session->terminal;
        t.resetOnConnect();
        t.selectEmulation(e.id, "");
        t.resize(sizes[k][0], sizes[k][1]);
        t.jumpScroll = 1 << 30;
        auto t0 = std::chrono::steady_clock::now();
        for (size_t off = 0; off < data.size(); off += 16384)
          t.receive(data.data() + off, std::min<size_t>(16384, data.size() - off));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      }
      mbps[k] = double(bytes) / best / 1e6;
    }
    double ratio = mbps[0] / mbps[1];
    // Both sizes must reach 20 MB/s and the big one must keep a third of the small one's speed: 90
    // and 25 fail with a ratio of 3.6, 60 and 25 pass with 2.4.
    bool ok = mbps[0] >= 20 && mbps[1] >= 20 && ratio <= 3;
    std::printf("%-11s %12.1f %12.1f %7.2fx%s\n", e.name, mbps[0], mbps[1], ratio, ok ? "" : "  (below target)");
    std::fflush(stdout);
    if (!ok) ++failed;
  }
  return failed;
}

int main(int argc, char** argv) {
  // random [BYTES [EMULATION]]; random-escapes the same with every fourth byte an ESC.
  if (argc > 1 && (std::string(argv[1]) == "random" || std::string(argv[1]) == "random-escapes"))
    return runRandom(argc > 2 ? size_t(std::atol(argv[2])) : 5u << 20, argc > 3 ? argv[3] : nullptr,
                     std::string(argv[1]) == "random-escapes")
               ? 1
               : 0;
  // file PATH: the bytes of a file into the ANSI emulation (the line benchmark's streams).
  if (argc > 2 && std::string(argv[1]) == "file") {
    std::string data;
    if (FILE* f = std::fopen(argv[2], "rb")) {
      char buf[1 << 16];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
      std::fclose(f);
    }
    // A file that cannot be opened and an empty one both end here with 2, apart from the 1 of a
    // missed target. This mode has no target and otherwise answers 0.
    if (data.empty()) return 2;
    Result e = runEngine(data);
    std::printf("%s: ANSI engine %.1f MB/s\n", argv[2], e.mbps);
    return 0;
  }
  size_t bytes = argc > 1 ? size_t(std::atol(argv[1])) : 8u << 20;
  struct Stream {
    const char* name;
    std::string data;
  } streams[] = {{"plain", plainStream(bytes)}, {"colour", colourStream(bytes)}};
  std::printf("ANSI received-byte path, 24x80, %zu bytes a stream (best of 5)\n", bytes);
  // A stream can fail twice in one pass, once for speed and once for any allocation. Without
  // libvterm only the allocations decide.
  int failed = 0;
  for (auto& s : streams) {
    Result e = runEngine(s.data);
    std::printf("%-7s engine  %8.1f MB/s  %.6f allocations/byte\n", s.name, e.mbps, e.allocsPerByte);
    std::fflush(stdout);
#ifdef HAVE_VTERM
    double v = runVterm(s.data);
    std::printf("%-7s libvterm%8.1f MB/s  ratio %.2fx (target 2x)\n", s.name, v, e.mbps / v);
    if (e.mbps < 2 * v) ++failed;
#else
    std::printf("%-7s libvterm not found (install libvterm-dev)\n", s.name);
#endif
    if (e.allocsPerByte > 0) ++failed;
  }
  // The VT100 and VT220 emulations on the same streams, against the same libvterm run.
  for (auto [name, id] : {std::pair<const char*, int32_t>{"VT100", EMU_VT100}, {"VT220", EMU_VT220}}) {
    std::printf("%s received-byte path, 24x80\n", name);
    for (auto& s : streams) {
      Result e = runEngine(s.data, id);
      std::printf("%-7s engine  %8.1f MB/s  %.6f allocations/byte\n", s.name, e.mbps, e.allocsPerByte);
      std::fflush(stdout);
#ifdef HAVE_VTERM
      // libvterm is timed afresh for each emulation, so both sides of a ratio are measured close
      // together in time.
      double v = runVterm(s.data);
      std::printf("%-7s libvterm%8.1f MB/s  ratio %.2fx (target 2x)\n", s.name, v, e.mbps / v);
      if (e.mbps < 2 * v) ++failed;
#endif
      if (e.allocsPerByte > 0) ++failed;
    }
  }
  return failed ? 1 : 0;
}
