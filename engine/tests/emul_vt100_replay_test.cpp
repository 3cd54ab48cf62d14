// Every emulation of this issue through zt-replay: a real engine thread, the real
// received-byte path, the screen as the main program gets it and the replies.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Each table entry becomes one run of the zt-replay program as a child process, whose standard
// output goes to a temporary file and comes back as a list of lines. With four rows asked for, the
// list must hold the four screen rows, then the cursor line, then the replies line. Exit status
// and line count are checked first, because the later checks index into the list. The child gets
// the environment declared here.
extern char** environ;

namespace {

struct Case {
  const char* emulation;
  const char* fixture;
  const char* row1;  // the second screen row (the never-written blank of TeleVideo and
                     // IBM3101 shows as a no-break space)
  const char* cursor;
  // Compared only as the start of the replies line, so an entry that stops after the space accepts
  // whatever follows.
  const char* replies;
};

const Case kCases[] = {
    {"VT100", "vt_cup_cpr.bin", "  hi", "cursor 1 4", "replies 1b5b323b3552"},
    {"VT102", "vt_cup_cpr.bin", "  hi", "cursor 1 4", "replies 1b5b323b3552"},
    {"VT220", "vt_cup_cpr.bin", "  hi", "cursor 1 4", "replies 1b5b323b3552"},
    {"VT320", "vt_cup_cpr.bin", "  hi", "cursor 1 4", "replies 1b5b323b3552"},
    {"WANG", "vt_cup_cpr.bin", "  hi", "cursor 1 4", "replies 1b5b323b3552"},
    {"IBM3278", "vt_cup_cpr.bin", "  hi", "cursor 1 4", "replies 1b5b323b3552"},
    {"RENX3278", "vt_cup_cpr.bin", "  hi", "cursor 1 4", "replies 1b5b323b3552"},
    {"VT52", "escy_cup.bin", "  hi", "cursor 1 4", "replies 1b2f5a"},
    {"IBM3101", "escy_cup.bin", "\u00a0\u00a0hi", "cursor 1 4", "replies "},
    {"ADM3A", "escequal_cup.bin", "  hi", "cursor 1 4", "replies "},
    {"TV925", "escequal_cup.bin", "\u00a0\u00a0hi", "cursor 1 4", "replies 21240d"},
    {"TV950", "escequal_cup.bin", "\u00a0\u00a0hi", "cursor 1 4", "replies 21240d"},
    {"RIPscrip", "rip_cmd.bin", "  hi", "cursor 1 4", "replies 5249505343524950303135343030"},
};

std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The status stays -1 when the spawn fails or the child ends by a signal, so a caller that expects
// 0 catches both.
std::vector<std::string> replay(const std::vector<std::string>& args, int* status) {
  char outName[] = "/tmp/zt-replay-emul-XXXXXX";
  int o = mkstemp(outName);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, o, 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::string prog = std::string(TV_BIN_DIR) + "/zt-replay";
  std::vector<std::string> all = {prog};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of all, which must not grow or change before the spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  *status = -1;
  if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  close(o);
  // The child's output descriptor shares its file offset with o, so the file is opened again by
  // name to read from the start, after the wait has made the output complete.
  std::istringstream lines(slurp(outName));
  unlink(outName);
  std::vector<std::string> l;
  for (std::string s; std::getline(lines, s);) l.push_back(s);
  return l;
}

class Replay : public ::testing::TestWithParam<Case> {};

TEST_P(Replay, ScreenCursorAndReplies) {
  const Case& c = GetParam();
  int status = 0;
  auto l = replay({"--emulation", c.emulation, "--rows", "4", "--replies",
                   std::string(TV_TEST_DATA_DIR) + "/emul/" + c.fixture},
                  &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(l.size(), 4u + 2);
  EXPECT_EQ(l[1], c.row1);
  EXPECT_EQ(l[4], c.cursor);
  EXPECT_EQ(l[5].substr(0, std::string(c.replies).size()), c.replies);
}

INSTANTIATE_TEST_SUITE_P(Emulations, Replay, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.emulation); });

}  // namespace
