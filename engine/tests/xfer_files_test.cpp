// The receive-file services: an existing file survives every transfer that does not succeed
// (each existing-file action, with the sender killed, the line gone silent, or success, with
// and without a file there) against the real peers and zt-xfer's sender; resume only where
// the action allows it; the names files are created under; the image tool; path lengths.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "kermit_packet.h"
#include "xfer_files.h"
#include "xfer_harness.h"
#include "ztmutili/settings.h"

using namespace xfertest;
using namespace xfer;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The names in a folder, hidden ones included.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (auto& x : v) s += "[" + x + "]";
  return s;
}

// Runs FN inside a receive request's run step (the services read the request).
void withRequest(uint32_t protoWord, const std::string& target, const std::function<void(TransferManager&)>& fn,
                 std::vector<std::string>* log = nullptr, uint32_t recvOptions = 0) {
  TransferManager m;
  XferCallbacks cb;
  cb.notifyValue = [](uint32_t, int32_t, int32_t) {};
  cb.notifyBlock = [log](uint32_t code, const std::vector<uint8_t>& b) {
    if (log && code == ENG_NOTIFY_XFER_LOG && b.size() > 2) log->emplace_back(reinterpret_cast<const char*>(b.data() + 2));
  };
  cb.setEvent = [](plat::HANDLE) {};
  m.setCallbacks(cb);
  ASSERT_EQ(req(m, receiveBlock(9 | protoWord, 0, target, 0, recvOptions)), 1);
  m.onRunStart = [&] { fn(m); };
  m.run();
}

// ---- Existing files, through the services ----------------------------------------------

enum class End { Success, Failure, Abandoned };
const char* endName(End e) { return e == End::Success ? "success" : e == End::Failure ? "failure" : "abandoned"; }

// One received file "f.bin" with DATA, ended as END; the folder then holds exactly WANT
// (name and content, "*" for a name made by the services).
TEST(XferFiles, ExistingFileSurvivesAllButSuccess) {
  const Bytes old = bytesOf("the original file"), data = bytesOf("NEW DATA");
  struct Case {
    uint32_t action;
    bool keep;
    bool present;
    End end;
    std::vector<std::pair<std::string, Bytes>> want;
  };
  const Case cases[] = {
      // overwrite
      {0x200, false, true, End::Success, {{"f.bin", data}}},
      {0x200, false, true, End::Failure, {{"f.bin", old}}},
      {0x200, false, true, End::Abandoned, {{"f.bin", old}}},
      {0x200, true, true, End::Failure, {{"*", data}, {"f.bin", old}}},
      {0x200, false, false, End::Success, {{"f.bin", data}}},
      {0x200, false, false, End::Failure, {}},
      {0x200, true, false, End::Failure, {{"f.bin", data}}},
      {0x200, true, false, End::Abandoned, {}},
      // append
      {0x100, false, true, End::Success, {{"f.bin", cat(old, data)}}},
      {0x100, false, true, End::Failure, {{"f.bin", old}}},
      {0x100, false, true, End::Abandoned, {{"f.bin", old}}},
      {0x100, true, true, End::Failure, {{"*", cat(old, data)}, {"f.bin", old}}},
      {0x100, false, false, End::Success, {{"f.bin", data}}},
      {0x100, true, false, End::Failure, {{"f.bin", data}}},
      // refuse: nothing is opened
      {0x300, false, true, End::Failure, {{"f.bin", old}}},
      {0x300, false, false, End::Success, {{"f.bin", data}}},
      // a new name beside the existing file
      {0x600, false, true, End::Success, {{"*", data}, {"f.bin", old}}},
      {0x600, false, true, End::Failure, {{"f.bin", old}}},
      {0x600, true, true, End::Failure, {{"*", data}, {"f.bin", old}}},
      {0x500, false, true, End::Abandoned, {{"f.bin", old}}},
      // overwrite when not older (the sender's time is newer here)
      {0x400, false, true, End::Success, {{"f.bin", data}}},
      {0x400, false, true, End::Failure, {{"f.bin", old}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("action " + std::to_string(c.action) + (c.keep ? " keep" : "") + (c.present ? " present " : " absent ") +
                 endName(c.end));
    std::string dir = makeTempDir();
    if (c.present) writeFile(dir + "f.bin", old);
    chmod((dir + "f.bin").c_str(), 0640);
    withRequest(c.keep ? uint32_t(XFER_OPT_KEEP_PARTIAL) : 0u, dir, [&](TransferManager& m) {
      RecvFile rf;
      rf.senderName = "f.bin";
      rf.senderTime = time(nullptr) + 100;
      int rc = xmgrOpenReceiveFile(m, rf, c.action);
      if (c.action == 0x300 && c.present) {
        EXPECT_EQ(rc, -6);
        return;
      }
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(rf.existingSize, c.action == 0x100 && c.present ? old.size() : 0u);
      // Nothing is at the target before the end, whatever was there.
      std::vector<uint8_t> now;
      EXPECT_EQ(readFile(dir + "f.bin", &now) && now == old, c.present);
      rf.file.write(data.data(), data.size());
      if (c.end == End::Abandoned) return;  // the record goes without a close
      int ok = xmgrCloseFile(m, rf.file, c.end == End::Success ? TV_XFS_COMPLETE : TV_XFS_LOST_CARRIER, rf.senderName,
                             rf.path, c.keep, -1, -1, -1);
      EXPECT_EQ(ok, c.end == End::Success ? 1 : 0);
    });
    std::vector<std::string> names = listing(dir);
    ASSERT_EQ(names.size(), c.want.size()) << joined(names);
    for (size_t i = 0; i < names.size(); ++i) {
      const auto& [name, content] = c.want[c.want[0].first == "*" ? (names[i] == "f.bin" ? 1 : 0) : i];
      if (name != "*") {
        EXPECT_EQ(names[i], name);
      }
      EXPECT_NE(names[i][0], '.') << "a temporary file was left";
      Bytes got;
      ASSERT_TRUE(readFile(dir + names[i], &got));
      EXPECT_EQ(got, content) << names[i];
    }
    struct stat st {};
    if (c.present && stat((dir + "f.bin").c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    removeTree(dir);
  }
}

// A folder or a symbolic link at the target of an overwrite or an append stays as it is; the
// open fails as "can't open" and the log says what is in the way.
TEST(XferFiles, FolderOrLinkInTheWayIsToldAsWhatItIs) {
  const struct {
    uint32_t action;
    bool link;
    const char* says;
  } cases[] = {
      {0x200, false, "A folder of that name is in the way"},
      {0x100, false, "A folder of that name is in the way"},
      {0x200, true, "A symbolic link of that name is in the way"},
      {0x100, true, "A symbolic link of that name is in the way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.link ? "link" : "folder") + " action " + std::to_string(c.action));
    std::string dir = makeTempDir(), other = makeTempDir();
    writeFile(other + "t.bin", bytesOf("elsewhere"));
    if (c.link)
      ASSERT_EQ(symlink((other + "t.bin").c_str(), (dir + "f.bin").c_str()), 0);
    else
      ASSERT_EQ(mkdir((dir + "f.bin").c_str(), 0700), 0);
    std::vector<std::string> log;
    withRequest(0, dir, [&](TransferManager& m) {
      RecvFile rf;
      rf.senderName = "f.bin";
      int rc = xmgrOpenReceiveFile(m, rf, c.action);
      EXPECT_EQ(rc, -7);
      EXPECT_EQ(xmgrOpenStatus(rc), TV_XFS_CANT_OPEN);
    }, &log);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(c.says), std::string::npos) << log[0];
    EXPECT_EQ(joined(listing(dir)), "[f.bin]");
    Bytes kept;
    ASSERT_TRUE(readFile(other + "t.bin", &kept));
    EXPECT_EQ(kept, bytesOf("elsewhere"));
    removeTree(dir);
    removeTree(other);
  }
}

// A resume continues the existing file only where the action lets the transfer write into
// it; the existing file stays as it was until the resumed transfer succeeds.
TEST(XferFiles, ResumeOnlyWhereTheActionAllows) {
  const Bytes old = bytesOf("0123456789");
  struct Case {
    uint32_t action;
    int64_t from;
    int rc;
    bool resumed;
    bool allowed;  // xmgrResumeAllowed
  };
  const Case cases[] = {
      {0x100, 6, 0, true, true},   {0x200, 6, 0, true, true},   {0x200, 10, 0, true, true},
      {0x200, 11, 0, false, true},  // more than the file holds: a plain overwrite
      {0x300, 6, -6, false, false}, {0x600, 6, 0, false, false}, {0x500, 6, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("action " + std::to_string(c.action) + " from " + std::to_string(c.from));
    std::string dir = makeTempDir();
    writeFile(dir + "r.bin", old);
    for (bool succeed : {false, true}) {
      withRequest(c.action, dir, [&](TransferManager& m) {
        EXPECT_EQ(xmgrResumeAllowed(m, 0), c.allowed);
        RecvFile rf;
        rf.senderName = "r.bin";
        EXPECT_EQ(xmgrResumeSize(m, rf, 0), c.allowed ? int64_t(old.size()) : -1);
        rf.resumeFrom = c.from;
        ASSERT_EQ(xmgrOpenReceiveFile(m, rf, 0), c.rc);
        EXPECT_EQ(rf.resumeFrom, -1);  // one open only
        if (c.rc != 0) return;
        EXPECT_EQ(rf.resumed, c.resumed);
        EXPECT_EQ(rf.file.position(), c.resumed ? uint64_t(c.from) : 0u);
        rf.file.write(reinterpret_cast<const uint8_t*>("xyz"), 3);
        xmgrCloseFile(m, rf.file, succeed ? TV_XFS_OK : TV_XFS_NO_RESPONSE, "r.bin", rf.path, false, -1, -1, -1);
      });
      Bytes got;
      ASSERT_TRUE(readFile(dir + "r.bin", &got));
      Bytes want = old;
      if (succeed && (c.action == 0x100 || c.action == 0x200))
        want = c.resumed ? cat(Bytes(old.begin(), old.begin() + c.from), bytesOf("xyz")) : bytesOf("xyz");
      EXPECT_EQ(std::string(got.begin(), got.end()), std::string(want.begin(), want.end())) << "succeed " << succeed;
      if (succeed) writeFile(dir + "r.bin", old);
      for (auto& n : listing(dir))
        if (n != "r.bin") unlink((dir + n).c_str());
    }
    removeTree(dir);
  }
}

// ---- Names ----------------------------------------------------------------------------

struct NameCase {
  const char* label;
  uint32_t opts;
  std::string sender;
  bool kermit;          // the name came from a Kermit sender
  std::string expect;   // the path below the folder; "" when refused
  bool tooLong = false; // refused for its length, with a line saying so
};

TEST(XferFiles, NamesAsCreated) {
  // The receive folder inside a private one, so what lies beside it is ours to look at.
  std::string parent = makeTempDir(), dir = parent + "in/";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string n255 = std::string(251, 'n') + ".bin", n256 = std::string(252, 'n') + ".bin";
  const NameCase cases[] = {
      {"mixed case kept", 0x2000, "MixedCase.Bin", false, "MixedCase.Bin"},
      {"mixed case from Kermit kept", 0x2000, "MixedCase.Bin", true, "MixedCase.Bin"},
      {"capitals from Kermit", 0x2000, "RAND.BIN", true, "rand.bin"},
      {"capitals and digits from Kermit", 0x2000, "FILE_2.TXT", true, "file_2.txt"},
      {"capitals from others kept", 0x2000, "RAND.BIN", false, "RAND.BIN"},
      {"no letters from Kermit", 0x2000, "1234.567", true, "1234.567"},
      {"newline and CR", 0x2000, "a\nb\rc.txt", false, "a_b_c.txt"},
      {"escape sequence", 0x2000, "x\x1b[2Jy", false, "x_[2Jy"},
      {"DEL and C1", 0x2000, "d\x7f" "e\xc2\x85" "f", false, "d_e_f"},
      {"bytes that are not UTF-8", 0x2000, "l\xe9t\xff.bin", false, "l_t_.bin"},
      {"overlong and surrogate", 0x2000, "\xc0\xaf" "\xed\xa0\x80" "z", false, "_____z"},
      {"UTF-8 kept", 0x2000, "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80.txt", false,
       "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80.txt"},
      {"spaces kept", 0x2000, "my file name.txt", false, "my file name.txt"},
      {"255 bytes kept", 0x2000, n255, false, n255},
      {"256 bytes refused", 0x2000, n256, false, "", true},
      {"300 bytes refused", 0x2000, std::string(300, 'q'), false, "", true},
      {"long folder part refused", 0x6000, std::string(300, 'f') + "/x", false, "", true},
      {"control bytes in folders", 0x6000, "s\tub/a\x01.b", false, "s_ub/a_.b"},
      {"absolute inside the folder", 0x6000, dir + "in/side.bin", false, "in/side.bin"},
      {"absolute outside the folder", 0x6000, parent + "elsewhere.bin", false, ""},
      {"absolute folder itself", 0x6000, dir, false, ""},
      {"absolute with ..", 0x6000, dir + "../x.bin", false, ""},
      {"request name, sender extension cleaned", 0, "a.b\x1b", false, "mine.b_"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> log;
    withRequest(c.opts, dir + (c.opts ? "" : "mine"), [&](TransferManager& m) {
      RecvFile rf;
      rf.senderName = c.sender;
      rf.lowerCapitals = c.kermit;
      int rc = xmgrOpenReceiveFile(m, rf, XFER_OPT_ACTION_OVERWRITE);
      if (c.expect.empty()) {
        EXPECT_EQ(rc, -6);
        return;
      }
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(rf.path, dir + c.expect);
      EXPECT_EQ(xmgrCloseFile(m, rf.file, TV_XFS_OK, rf.senderName, rf.path, false, -1, -1, -1), 1);
      EXPECT_TRUE(exists(dir + c.expect));
    }, &log);
    if (c.tooLong) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_NE(log[0].find("Result: Refused"), std::string::npos) << log[0];
      EXPECT_NE(log[0].find("longer than 255 bytes"), std::string::npos) << log[0];
    }
  }
  // Nothing was made outside the folder.
  EXPECT_EQ(joined(listing(parent)), "[in]");
  removeTree(parent);
}

// ---- The image tool ----------------------------------------------------------------------

// The tool the settings name is started with the received file's path as one argument (never
// through a shell), in its own folder.
TEST(XferFiles, ImageToolStartsOnTheFile) {
  std::string dir = makeTempDir(), tool = makeTempDir();
  std::string settings = dir + "settings.dat";
  duSetProgramSettingsPath(settings);
  std::string script = tool + "PICDESK.EXE";
  writeFile(script, bytesOf("#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > args.tmp && mv args.tmp args.txt\n"));
  chmod(script.c_str(), 0755);
  ASSERT_EQ(duWriteString(DU_TEXT_TYPE, 24934, 24935, tool.substr(0, tool.size() - 1).c_str()), 1);
  std::string image = dir + "a picture; $(touch " + dir + "bad).gif";
  withRequest(0x2000, dir, [&](TransferManager& m) {
    EXPECT_EQ(xmgrLaunchViewer(m, image), 1);
    EXPECT_EQ(xmgrLaunchViewer(m, dir + "notes.txt"), 0);
  }, nullptr, XFER_RECV_IMAGE_TOOL);
  Bytes args;
  for (int i = 0; i < 3000 && !readFile(tool + "args.txt", &args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(std::string(args.begin(), args.end()), tool.substr(0, tool.size() - 1) + "\n-WaitOnFile\n" + image + "\n");
  EXPECT_FALSE(exists(dir + "bad"));
  // Without the option nothing starts.
  withRequest(0x2000, dir, [&](TransferManager& m) { EXPECT_EQ(xmgrLaunchViewer(m, image), 0); });
  duSetProgramSettingsPath("");
  removeTree(dir);
  removeTree(tool);
}

// ---- Field lengths -----------------------------------------------------------------------

// A path that does not end within its request field is refused, never cut.
TEST(XferManager, PathsLongerThanTheirFieldsAreRefused) {
  TransferManager m;
  std::vector<uint8_t> rx = receiveBlock(8, 0, "");
  std::fill(rx.begin() + 36, rx.begin() + 36 + 260, 'd');
  EXPECT_EQ(req(m, rx), 0);
  EXPECT_FALSE(m.hasRequest());
  rx[36 + 259] = 0;  // 259 characters and their end fit
  EXPECT_EQ(req(m, rx), 1);

  TransferManager s;
  std::vector<uint8_t> add(12 + 300, 0);
  add[0] = 7;
  std::fill(add.begin() + 12, add.begin() + 12 + 261, 'p');
  EXPECT_EQ(req(s, add), 0);
  EXPECT_FALSE(s.hasRequest());
  add[12 + 260] = 0;
  EXPECT_EQ(req(s, add), 1);
}

// zt-xfer refuses what does not fit a request instead of cutting it.
TEST(ZtXfer, LongPathsAreRefused) {
  std::string zt = std::string(TV_BIN_DIR) + "/zt-xfer";
  std::string dir = makeTempDir();
  std::string deep = dir;
  while (deep.size() < 270) deep += "subfolder/";
  ASSERT_TRUE(fs::create_directories(deep));
  writeFile(deep + "f.bin", bytesOf("x"));
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{zt, "send", "--protocol", "zmodem", deep + "f.bin"}, "at most 260"},
      {{zt, "receive", "--protocol", "zmodem", "--dir", deep}, "at most 259"},
      {{zt, "receive", "--protocol", "xmodem", "--dir", dir + std::string(250, 'x')}, "at most 259"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    Peer p;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<char*> argv;
    std::vector<std::string> copy = c.args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(err[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
  removeTree(dir);
}

// ---- Existing files against real peers --------------------------------------------------

// How the sending side ends: it finishes, it is killed part-way (the line hangs up), or the
// line goes silent part-way (nothing more arrives, the line stays up).
enum class Line2 { Success, Killed, Silent };

// Relays between our end (A) and the peer's (B). Past LIMIT bytes from the peer it kills the
// peer and hangs up (Killed), or from then on swallows everything both ways (Silent).
class CutRelay {
 public:
  CutRelay(int a, int b, Line2 how, uint64_t limit, std::function<void()> kill)
      : a_(a), b_(b), how_(how), limit_(limit), kill_(std::move(kill)) {
    t_ = std::thread([this] { loop(); });
  }
  ~CutRelay() {
    stop_ = true;
    t_.join();
  }
  std::atomic<bool> cut{false};

 private:
  void loop() {
    uint8_t buf[8192];
    uint64_t fromPeer = 0;
    while (!stop_) {
      pollfd p[2] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        int from = i == 0 ? a_ : b_, to = i == 0 ? b_ : a_;
        ssize_t n = read(from, buf, sizeof buf);
        if (n <= 0) {
          if (!cut) shutdown(to, SHUT_WR);
          if (cut || how_ != Line2::Silent) return;
          continue;
        }
        if (cut) continue;  // silent: swallowed
        if (i == 1 && how_ != Line2::Success && fromPeer + uint64_t(n) > limit_) {
          cut = true;
          if (how_ == Line2::Killed) {
            kill_();
            shutdown(a_, SHUT_RDWR);
            return;
          }
          continue;
        }
        if (i == 1) fromPeer += uint64_t(n);
        ssize_t off = 0;
        while (off < n) {
          ssize_t w = write(to, buf + off, size_t(n - off));
          if (w <= 0) return;
          off += w;
        }
      }
    }
  }
  int a_, b_;
  Line2 how_;
  uint64_t limit_;
  std::function<void()> kill_;
  std::atomic<bool> stop_{false};
  std::thread t_;
};

struct PeerCase {
  const char* name;
  std::vector<std::string> sender;  // the program, "FILE" for the file it sends
  uint32_t proto, param[3];
  bool named;   // the request names the file (XMODEM)
  bool padded;  // XMODEM pads the last block
  bool appendResumes = false;  // the protocol continues an appended file from its end
};

uint32_t kermParams(int word, int attempts = 5) {
  KermSettings s;
  s.timeout = 3;
  s.attempts = attempts;
  uint32_t p[3];
  kermPutParams(s, p);
  return p[word];
}

// A receive request with all three parameter words.
std::vector<uint8_t> receiveBlock3(uint32_t word, const uint32_t p[3], const std::string& target) {
  std::vector<uint8_t> b = receiveBlock(word, p[0], target);
  engine::ByteView v(b.data(), b.size());
  v.put32(28, p[1]);
  v.put32(32, p[2]);
  return b;
}

// FILE's content is WANT; PADDED: followed by XMODEM's padding only.
bool sameData(const Bytes& got, const Bytes& want, bool padded) {
  if (!padded) return got == want;
  if (got.size() < want.size() || got.size() - want.size() >= 1024 || !std::equal(want.begin(), want.end(), got.begin()))
    return false;
  return std::all_of(got.begin() + long(want.size()), got.end(), [](uint8_t b) { return b == 0x1A; });
}

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class ExistingFileAgainstPeer : public ::testing::TestWithParam<std::tuple<PeerCase, Line2>> {};

TEST_P(ExistingFileAgainstPeer, OriginalIntactUnlessTheTransferSucceeded) {
  const PeerCase& pc = std::get<0>(GetParam());
  Line2 how = std::get<1>(GetParam());
  std::string zt = std::string(TV_BIN_DIR) + "/zt-xfer";
  const Bytes old = bytesOf("the file that was there before the transfer\n");
  const Bytes data = randomBytes(300000, 77);
  struct Act {
    uint32_t word;
    const char* label;
  };
  std::vector<Act> acts = {{0x200, "overwrite"}, {0x100, "append"}, {0x300, "refuse"}, {0x600, "rename"},
                           {0x200 | XFER_OPT_KEEP_PARTIAL, "overwrite keep-partial"}};
  // Its receiver's silence time-outs are fixed and long; the killed line covers its files.
  if (how == Line2::Silent && pc.proto == XFER_PROTO_ZEZUV) GTEST_SKIP() << "fixed time-outs of minutes";
  uint32_t params[3] = {pc.param[0], pc.param[1], pc.param[2]};
  std::vector<bool> presence = {true, false};
  if (how == Line2::Silent) {
    // On a silent line each run waits out its time-outs: the actions that write into an
    // existing file are the ones that matter there, with short time-outs.
    acts = {{0x200, "overwrite"}, {0x100, "append"}};
    presence = {true};
    if (pc.proto == 8) params[0] = (params[0] & ~(0x3Fu << 20)) | (1u << 20);
    if (pc.proto == 4)
      for (int k = 0; k < 3; ++k) params[k] = kermParams(k, 4);
  }
  for (const Act& act : acts) {
    for (bool present : presence) {
      SCOPED_TRACE(std::string(act.label) + (present ? ", file present" : ", file absent"));
      std::string src = makeTempDir(), dst = makeTempDir();
      writeFile(src + "data.bin", data);
      if (present) writeFile(dst + "data.bin", old);
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
      Peer peer;
      std::vector<std::string> args;
      for (auto& a : pc.sender) args.push_back(a == "FILE" ? "data.bin" : a == "ZT" ? zt : a);
      ASSERT_TRUE(peer.start(args, sv[1], src));
      close(sv[1]);
      int status = -1;
      {
        xfertest::Line line;
        CutRelay relay(line.peer, sv[0], how, 100000, [&] {
          if (peer.pid > 0) kill(peer.pid, SIGKILL);
        });
        TransferManager m;
        m.setPort(line.port);
        uint32_t word = pc.proto | act.word | (pc.named ? 0u : uint32_t(XFER_OPT_SENDER_NAME));
        ASSERT_EQ(req(m, receiveBlock3(word, params, dst + (pc.named ? "data.bin" : ""))), 1);
        auto t0 = std::chrono::steady_clock::now();
        status = m.run();
        if (getenv("XFER_TEST_TIMES"))
          fprintf(stderr, "%s %s: %lld ms\n", act.label, present ? "present" : "absent",
                  (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
        // A refused file ends the transfer before any data: there is nothing to cut.
        if (how != Line2::Success && !(present && (act.word & 0xF00) == 0x300)) {
          EXPECT_TRUE(relay.cut) << "the transfer ended before the line was cut";
        }
      }
      if (peer.pid > 0) kill(peer.pid, SIGKILL);
      peer.wait();
      close(sv[0]);
      std::vector<std::string> names = listing(dst);
      for (auto& n : names) EXPECT_NE(n[0], '.') << "a temporary file was left: " << n;
      Bytes got;
      bool have = readFile(dst + "data.bin", &got);
      bool refused = present && (act.word & 0xF00) == 0x300;
      bool keep = act.word & XFER_OPT_KEEP_PARTIAL;
      if (how == Line2::Success) {
        if (!refused) {
          EXPECT_EQ(status, 0);
        }
        ASSERT_TRUE(have);
        uint32_t a = act.word & 0xF00;
        if (!present || a == 0x200) {
          EXPECT_TRUE(sameData(got, data, pc.padded));
        }
        // (ZezuvOraveviv takes an append as a resume from the existing file's end.)
        if (present && a == 0x100 && !pc.appendResumes) {
          EXPECT_TRUE(got.size() > old.size() && std::equal(old.begin(), old.end(), got.begin()) &&
                      sameData(Bytes(got.begin() + long(old.size()), got.end()), data, pc.padded));
        }
        if (present && (a == 0x300 || a == 0x600)) {
          EXPECT_EQ(got, old);
        }
        size_t others = present && a == 0x600 ? 1 : 0;
        ASSERT_EQ(names.size(), 1 + others) << joined(names);
        for (auto& n : names) {
          if (n == "data.bin") continue;
          Bytes o;
          readFile(dst + n, &o);
          EXPECT_TRUE(sameData(o, data, pc.padded)) << n;
        }
      } else {
        if (!refused) {
          EXPECT_NE(status, 0);
        }
        if (present) {
          ASSERT_TRUE(have) << "the existing file is gone";
          EXPECT_EQ(got, old) << "the existing file changed";
        } else if (!keep) {
          EXPECT_FALSE(have) << "a failed file was left";
        }
        // A kept partial file stands at the name when it was free, else beside the original.
        size_t expected = present ? (keep ? 2 : 1) : (keep ? 1 : 0);
        EXPECT_EQ(names.size(), expected) << joined(names);
      }
      removeTree(src);
      removeTree(dst);
    }
  }
}

constexpr uint32_t kZm = 0x800 | (5u << 16) | (2u << 20);                 // 2 s time-outs
constexpr uint32_t kXm = 2 | (1u << 6) | (3u << 12) | 0x80000;             // 2 s blocks, 3 attempts, CRC

const PeerCase kPeers[] = {
    {"sz", {"sz", "-q", "FILE"}, 8, {kZm, 0, 0}, false, false},
    {"sb", {"sb", "-q", "FILE"}, 6, {kXm, 0, 0}, false, false},
    {"sx", {"sx", "-q", "FILE"}, 5, {kXm, 0, 0}, true, true},
    {"gkermit", {"gkermit", "-q", "-i", "-s", "FILE"}, 4, {kermParams(0), kermParams(1), kermParams(2)}, false, false},
    {"ztxfer_zmodem", {"ZT", "send", "--protocol", "zmodem", "FILE"}, 8, {kZm, 0, 0}, false, false},
    {"ztxfer_ymodem", {"ZT", "send", "--protocol", "ymodem", "FILE"}, 6, {kXm, 0, 0}, false, false},
    {"ztxfer_xmodem", {"ZT", "send", "--protocol", "xmodem-1k", "FILE"}, 1, {kXm, 0, 0}, true, true},
    // The sender announces the same short time-out as the receiver.
    {"ztxfer_kermit",
     {"ZT", "send", "--protocol", "kermit", "--param", "param0=" + std::to_string(kermParams(0)), "--param",
      "param1=" + std::to_string(kermParams(1)), "--param", "param2=" + std::to_string(kermParams(2)), "FILE"},
     4, {kermParams(0), kermParams(1), kermParams(2)}, false, false},
    {"ztxfer_zezuv", {"ZT", "send", "--protocol", "zezuv", "FILE"}, 3, {0, 0, 0}, false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Peers, ExistingFileAgainstPeer,
                         ::testing::Combine(::testing::ValuesIn(kPeers),
                                            ::testing::Values(Line2::Success, Line2::Killed, Line2::Silent)),
                         [](const auto& info) {
                           Line2 h = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  (h == Line2::Success ? "success" : h == Line2::Killed ? "killed" : "silent");
                         });

// ---- Names against real peers ----------------------------------------------------------

// The name a peer sends is the name created here: case kept (also on the way out), a Kermit
// name in capitals in lower case, and a name with spaces as it is.
TEST(XferFilesPeers, NamesArriveAsSent) {
  static const std::string kLongName = std::string(196, 'y') + ".bin";
  std::string zt = std::string(TV_BIN_DIR) + "/zt-xfer";
  struct Case {
    const char* label;
    std::vector<std::string> sender;  // "FILE" stands for the file's name
    const char* file;                  // the name in the send folder
    uint32_t proto, param[3];
    const char* expect;                // the name it gets here
  };
  const Case cases[] = {
      {"sz mixed case", {"sz", "-q", "FILE"}, "MixedCase.Bin", 8, {kZm, 0, 0}, "MixedCase.Bin"},
      {"zt-xfer zmodem mixed case", {"ZT", "send", "--protocol", "zmodem", "FILE"}, "MixedCase.Bin", 8, {kZm, 0, 0},
       "MixedCase.Bin"},
      {"zt-xfer ymodem mixed case", {"ZT", "send", "--protocol", "ymodem", "FILE"}, "MixedCase.Bin", 6, {kXm, 0, 0},
       "MixedCase.Bin"},
      {"zt-xfer kermit mixed case", {"ZT", "send", "--protocol", "kermit", "FILE"}, "MixedCase.Bin", 4,
       {kermParams(0), kermParams(1), kermParams(2)}, "MixedCase.Bin"},
      {"gkermit capitals", {"gkermit", "-q", "-i", "-s", "FILE"}, "rand.bin", 4,
       {kermParams(0), kermParams(1), kermParams(2)}, "rand.bin"},
      {"gkermit as it is", {"gkermit", "-q", "-i", "-P", "-s", "FILE"}, "MixedCase.Bin", 4,
       {kermParams(0), kermParams(1), kermParams(2)}, "MixedCase.Bin"},
      {"sb spaces", {"sb", "-q", "FILE"}, "my file.txt", 6, {kXm, 0, 0}, "my file.txt"},
      {"sz spaces", {"sz", "-q", "FILE"}, "my file.txt", 8, {kZm, 0, 0}, "my file.txt"},
      {"sz control bytes", {"sz", "-q", "FILE"}, "bell\x07" "esc\x1b" "nl\n.txt", 8, {kZm, 0, 0}, "bell_esc_nl_.txt"},
      {"sz not UTF-8", {"sz", "-q", "FILE"}, "caf\xe9.txt", 8, {kZm, 0, 0}, "caf_.txt"},
      // A name too long for the short header goes in a 1K header, whole.
      {"zt-xfer ymodem 200 bytes", {"ZT", "send", "--protocol", "ymodem", "FILE"}, kLongName.c_str(), 6, {kXm, 0, 0},
       kLongName.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string src = makeTempDir(), dst = makeTempDir();
    Bytes data = randomBytes(5000, 3);
    writeFile(src + c.file, data);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    xfertest::Line line(sv[0]);
    Peer peer;
    std::vector<std::string> args;
    for (auto& a : c.sender) args.push_back(a == "FILE" ? c.file : a == "ZT" ? zt : a);
    ASSERT_TRUE(peer.start(args, sv[1], src));
    close(sv[1]);
    TransferManager m;
    m.setPort(line.port);
    ASSERT_EQ(req(m, receiveBlock3(c.proto | XFER_OPT_SENDER_NAME | 0x200, c.param, dst)), 1);
    EXPECT_EQ(m.run(), 0);
    EXPECT_EQ(peer.wait(), 0);
    EXPECT_EQ(joined(listing(dst)), "[" + std::string(c.expect) + "]");
    removeTree(src);
    removeTree(dst);
  }
}

}  // namespace
