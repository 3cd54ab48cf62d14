// Enter after the password to the prompt's ">" for 20 log-ons of a known caller, through the
// host's whole flow (the Argon2id check included) against the scripted main program; prints
// the median and the slowest. Target: median under 100 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "host/folders.h"
#include "scripted_api.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sits between the host and the scripted program: reading the password's Enter starts the clock
// and typing the prompt stops it. Both overrides still hand the call on to ScriptedApi.
class TimedApi : public hosttest::ScriptedApi {
 public:
  std::vector<double> ms;
  bool armed = false;
  Clock::time_point start;
  int16_t tvGetInput(int32_t h, int16_t a, int16_t b, int32_t c, int32_t d, char* buf) override {
    // The base call comes first because it fills buf, which the test below reads.
    int16_t r = ScriptedApi::tvGetInput(h, a, b, c, d, buf);
    if (r == 1 && buf[0] == '\r' && hidden) {  // the Enter that ends the password
      armed = true;
      start = Clock::now();
    }
    return r;
  }
  int16_t tvTypeText(int32_t h, int16_t i, const char* t) override {
    if (armed && std::string(t).find("[Telvane MAX Host]") != std::string::npos) {
      // Once disarmed, later text with the same words adds no second sample, so main can check the
      // size of ms against the number of rounds.
      armed = false;
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ScriptedApi::tvTypeText(h, i, t);
  }
};

class QuietUi : public hosttest::RecordingUi {};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  hosttest::TempFolder dir;
  std::string error;
  if (!host::prepareHostFolder(dir.path, &error)) {
    std::fprintf(stderr, "host folder: %s\n", error.c_str());
    return 1;
  }
  // The one known caller. The names and password must match the keystrokes pushed below, or the
  // log-on does not go through.
  host::PasswordEntry e;
  e.FirstName = "Bench";
  e.LastName = "Caller";
  e.Password = host::hashPassword("a-long-enough-password");
  e.Privileges = 27;
  host::UserList list;
  list.entries.push_back(e);
  host::saveUserFile(dir.path + "/zthost.pwd", host::defaultScrambleKey(), list, nullptr);
  TimedApi api;
  QuietUi ui;
  host::HostEnvironment env;
  env.hostFolder = dir.path;
  env.privateFolder = dir.path;
  // The host's own clock is the scripted one, while the samples are taken on the real steady
  // clock.
  env.steadyMs = [&api] { return api.clockMs; };
  host::Host h(api, ui, env);
  for (int i = 0; i < rounds; ++i) api.callers.push_back({"Bench\rCaller\ra-long-enough-password\rQUIT\r"});
  api.onIdle = [&] {
    // Hangs up only when the script has no callers left and none is on line, so no log-on is cut
    // short.
    if (api.callers.empty() && !h.callerOnLine() && h.keepAnswering() && api.status == 5) h.onHangup();
  };
  h.hostMain("[TELVANE:7 1]");
  if (api.ms.size() != static_cast<size_t>(rounds)) {
    std::fprintf(stderr, "only %zu of %d log-ons reached the prompt\n", api.ms.size(), rounds);
    return 1;
  }
  std::vector<double> s = api.ms;
  std::sort(s.begin(), s.end());
  // With 20 samples this is index 10, the eleventh smallest. The list cannot be empty, since
  // rounds is at least 1.
  const double median = s[s.size() / 2];
  std::printf("host log-on, Enter to prompt: median %.1f ms, slowest %.1f ms over %d (target: median < 100 ms) %s\n",
              median, s.back(), rounds, median < 100 ? "ok" : "SLOW");
  return median < 100 ? 0 : 1;
}
