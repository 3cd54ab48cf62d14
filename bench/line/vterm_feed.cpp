// vterm_feed ROWS COLS: reads standard input to its end in the pieces the descriptor gives
// and feeds each to a libvterm screen of ROWS x COLS; prints the bytes it took.
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 24, cols = argc > 2 ? std::atoi(argv[2]) : 80;
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  static VTermScreenCallbacks callbacks;  // none: libvterm keeps the cells itself
  vterm_screen_set_callbacks(screen, &callbacks, nullptr);
  vterm_screen_reset(screen, 1);
  static char buf[1 << 16];
  unsigned long long total = 0;
  for (;;) {
    ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or a pty whose far end closed
    vterm_input_write(vt, buf, size_t(n));
    total += (unsigned long long)n;
  }
  vterm_free(vt);
  std::printf("%llu\n", total);
  return 0;
}
