// zt32host against the program: the host started by hand opens its own session, which answers
// on 127.0.0.1; Debian's telnet, on a pseudo-terminal of its own (socat), calls it, registers,
// quits, calls again with the password it chose and is hung up on by the program's user; the
// host then answers the next caller. The password shows on neither the caller's screen nor the
// program's; the host ends when the program does.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "host/folders.h"
#include "host/settings.h"
#include "loopback_port.h"
#include "own_runtime.h"
#include "program_fixture.h"
#include "telnet_caller.h"
#include "telnet_stream_caller.h"
#include "session/connsettings.h"
#include "session/datastrings.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char kPassword[] = "Zebra7pass";
const int testTimeoutMs = getenv("HOST_CALLER_QUICK") ? 15000 : 120000;
// Ten megabytes through a sanitized build on a busy machine.
const int bigTransferMs = 600000;

// The caller: telnet on a pseudo-terminal; what its terminal shows is read as the test waits.
struct Caller : telnettest::TelnetCaller {
  // Reads what the terminal shows until TEXT comes after FROM (the program's loop runs
  // meanwhile, it serves the host's calls).
  bool waitShown(const std::string& text, size_t from = 0) {
    return testenv::waitFor(
        [&] {
          readShown(0);
          return shown.find(text, std::min(from, shown.size())) != std::string::npos;
        },
        testTimeoutMs);
  }
  // Whether the call ended: telnet left and socat with it.
  bool ended() {
    return testenv::waitFor([&] { return readShown(0) == 0; });
  }
  // Types TEXT, a key at a time as a person would.
  void type(const std::string& text) {
    for (char c : text) {
      ASSERT_EQ(write(in, &c, 1), 1);
    }
  }
};

struct HostCaller : zt32test::ProgramFixture {
  pid_t hostPid = -1;
  uint16_t port = 0;
  zt32test::OwnRuntimeFolder runtime;

  void SetUp() override {
    zt32test::ProgramFixture::SetUp();
    runtime.enter(home.toStdString());
  }

  void TearDown() override {
    if (hostPid > 0) {
      kill(hostPid, SIGKILL);
      waitpid(hostPid, nullptr, 0);
    }
    zt32test::ProgramFixture::TearDown();
    runtime.leave();
  }
  // The host folder as the host makes it, with the session answering on PORT of 127.0.0.1.
  void hostFolder() {
    const std::string folder = dataPath("host");
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const std::string path = folder + "/zthost.zts";
    // The host's own first-start session, answering on PORT.
    const std::vector<uint8_t> image = host::hostSessionTemplate();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    const std::string destination = "127.0.0.1 " + std::to_string(port);
    sfPutSessionItem(h, session::ITEM_DESTINATION, uint32_t(destination.size() + 1), destination.c_str());
    // The session's log, where a chat ends up.
    const std::string log = logPath();
    sfPutSessionItem(h, session::ITEM_LOG, uint32_t(log.size() + 1), log.c_str());
    sfCloseSessionFile(h);
  }
  std::string logPath() { return dataPath("host") + "/host.log"; }
  bool startHost() {
    std::vector<std::string> args = {std::string(TV_BIN_DIR) + "/zt32host"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return posix_spawn(&hostPid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
  }
  bool hostEnded(int* status) {
    return waitFor([&] { return waitpid(hostPid, status, WNOHANG) == hostPid; }, 120000) ? (hostPid = -1, true)
                                                                                          : false;
  }
  // Strings 11 to 16 of the host's session file as it stands on disk ("" for one not set).
  std::vector<std::string> storedSettings() {
    session::DataStrings d;
    SFHANDLE h = sfOpenSessionFile((dataPath("host") + "/zthost.zts").c_str());
    if (h) session::ddeLoadDataStrings(d, h);
    if (h) sfCloseSessionFile(h);
    std::vector<std::string> out;
    for (int i = 11; i <= 16; ++i) out.push_back(d.get(i).value_or(""));
    return out;
  }
  void storeSettings(const std::vector<std::string>& strings) {
    session::DataStrings d;
    for (int i = 11; i <= 16; ++i) d.set(i, strings[size_t(i - 11)]);
    SFHANDLE h = sfOpenSessionFile((dataPath("host") + "/zthost.zts").c_str());
    ASSERT_NE(h, 0u);
    EXPECT_EQ(session::ddeSaveDataStrings(d, h), 1);
    sfCloseSessionFile(h);
  }
  static std::vector<std::string> settingStrings(const host::HostSettings& s) {
    return {host::formatOptionList(s), s.welcomeFile, s.passwordFile, s.masterPassword, s.defaultLimitedTo,
            s.defaultCallback};
  }
  // The session the host opened (the only one), and what the program's window of it shows.
  static std::string programScreen() {
    session::SessionContext* c = onlySession();
    std::string all;
    if (c)
      for (const std::string& row : session::termScreenRows(*c)) all += row + "\n";
    return all;
  }
};

TEST_F(HostCaller, CallerRegistersQuitsLogsOnAgainAndIsHungUpOn) {
  port = telnettest::freeLoopbackPort();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(start());
  hostFolder();
  ASSERT_TRUE(startHost());
  // The host is up once its session answers.
  ASSERT_TRUE(waitFor([&] { return telnettest::listeningOn(port); }, 120000)) << "the host's session never listened";
  ASSERT_NE(onlySession(), nullptr);

  {
    Caller caller;
    ASSERT_TRUE(caller.start(port));
    ASSERT_TRUE(caller.waitShown("First name: ")) << caller.shown;
    // The host cleared the program's screen before the call: the emulation took the sequence.
    EXPECT_EQ(programScreen().find("[2J"), std::string::npos) << programScreen();
    EXPECT_EQ(programScreen().find("[1;1H"), std::string::npos) << programScreen();
    caller.type("Ada\r");
    ASSERT_TRUE(caller.waitShown("Last name : ")) << caller.shown << "\n--- program:\n" << programScreen();
    caller.type("Lovelace\r");
    ASSERT_TRUE(caller.waitShown("Password  : ")) << caller.shown;
    size_t at = caller.shown.size();
    caller.type(std::string(kPassword) + "\r");
    // A star for each key, then the question for a new caller.
    ASSERT_TRUE(caller.waitShown("NEW caller? (Yes or No): ", at)) << caller.shown;
    EXPECT_NE(caller.shown.find(std::string(sizeof kPassword - 1, '*'), at), std::string::npos) << caller.shown;
    caller.type("y\r");
    ASSERT_TRUE(caller.waitShown("This is your first call.")) << caller.shown;
    ASSERT_TRUE(caller.waitShown("[Telvane MAX Host] ")) << caller.shown;
    at = caller.shown.size();
    ASSERT_TRUE(caller.waitShown(">", at - 1)) << caller.shown;
    caller.type("QUIT\r");
    ASSERT_TRUE(caller.waitShown("Thanks for calling...")) << caller.shown;
    EXPECT_TRUE(caller.ended()) << caller.shown;
    EXPECT_EQ(caller.shown.find(kPassword), std::string::npos) << caller.shown;
  }
  EXPECT_EQ(programScreen().find(kPassword), std::string::npos) << programScreen();

  // The next call: the host answers again, and the password chosen before lets the caller on.
  ASSERT_TRUE(waitFor([&] { return telnettest::listeningOn(port); }, 120000));
  {
    Caller caller;
    ASSERT_TRUE(caller.start(port));
    ASSERT_TRUE(caller.waitShown("First name: ")) << caller.shown;
    caller.type("ada lovelace\r");
    ASSERT_TRUE(caller.waitShown("Password  : ")) << caller.shown;
    caller.type(std::string(kPassword) + "\r");
    ASSERT_TRUE(caller.waitShown("Your last call was on")) << caller.shown;
    ASSERT_TRUE(caller.waitShown("[Telvane MAX Host] ")) << caller.shown;
    EXPECT_EQ(caller.shown.find(kPassword), std::string::npos) << caller.shown;
    EXPECT_EQ(programScreen().find(kPassword), std::string::npos) << programScreen();
    // The program's user hangs up (the session's Hang Up): the caller's line drops.
    session::SessionContext* c = onlySession();
    ASSERT_NE(c, nullptr);
    command(c, sessionui::ID_HANG_UP);
    EXPECT_TRUE(caller.ended()) << caller.shown;
  }
  // The host logs that caller off and answers the next one.
  ASSERT_TRUE(waitFor([&] { return telnettest::listeningOn(port); }, 120000)) << "the host did not listen after the hang-up";
  {
    Caller caller;
    ASSERT_TRUE(caller.start(port));
    ASSERT_TRUE(caller.waitShown("First name: ")) << caller.shown << "\n--- program:\n" << programScreen();
  }
  // The host goes when the program does.
  ASSERT_TRUE(exitProgram());
  int status = 0;
  ASSERT_TRUE(hostEnded(&status));
  EXPECT_TRUE(WIFEXITED(status)) << status;
}

TEST_F(HostCaller, SettingsLiveInTheSessionFileAcrossSavesAndStarts) {
  port = telnettest::freeLoopbackPort();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(start());
  hostFolder();
  const std::string folder = dataPath("host");

  // A first start stores the host's first-start settings in strings 11 to 16 of its session;
  // the program's user saves the session, and the file holds them.
  ASSERT_TRUE(startHost());
  ASSERT_TRUE(waitFor([&] { return telnettest::listeningOn(port); }, 120000)) << "the host's session never listened";
  session::SessionContext* c = onlySession();
  ASSERT_NE(c, nullptr);
  command(c, sessionui::ID_SESS_SAVE);
  const std::vector<std::string> first = settingStrings(host::firstStartSettings(folder));
  EXPECT_TRUE(waitFor([&] { return storedSettings() == first; })) << storedSettings()[0];
  EXPECT_NE(first[0].find("7:27"), std::string::npos) << first[0];  // callers may read and write their area
  EXPECT_EQ(first[4], folder + "/files");                            // which is the file area

  // The host goes; the program closes the session. The operator's choices, as the set-up
  // dialogs store them, stand in the file for the next start.
  kill(hostPid, SIGKILL);
  waitpid(hostPid, nullptr, 0);
  hostPid = -1;
  closeAllSessions();
  ASSERT_TRUE(waitFor([&] { return !telnettest::listeningOn(port); }));
  host::HostSettings chosen = host::firstStartSettings(folder);
  chosen.answerRings = "3";
  chosen.inactivity = "120";
  chosen.welcomeFile = folder + "/Saved Welcome.txt";
  chosen.defaultCallback = "5551234";
  std::ofstream(chosen.welcomeFile) << "Welcome to the saved settings\r\n";
  const std::vector<std::string> stored = settingStrings(chosen);
  storeSettings(stored);

  // A new start reads them back: a caller gets the chosen welcome file, and after the next
  // save the file holds what the host stored again from what it read.
  ASSERT_TRUE(startHost());
  ASSERT_TRUE(waitFor([&] { return telnettest::listeningOn(port); }, 120000)) << "the host's session never listened";
  {
    Caller caller;
    ASSERT_TRUE(caller.start(port));
    ASSERT_TRUE(caller.waitShown("Welcome to the saved settings")) << caller.shown;
    ASSERT_TRUE(caller.waitShown("First name: ")) << caller.shown;
  }
  c = onlySession();
  ASSERT_NE(c, nullptr);
  command(c, sessionui::ID_SESS_SAVE);
  EXPECT_TRUE(waitFor([&] { return storedSettings() == stored; })) << storedSettings()[0];

  ASSERT_TRUE(exitProgram());
  int status = 0;
  ASSERT_TRUE(hostEnded(&status));
}

}  // namespace

// Helpers of the transfer tests: the caller's side of the line, files of every byte value.
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether TEXT comes from the host at or after FROM in what the caller was shown, in time.
bool shownBy(telnettest::StreamCaller& caller, const std::string& text, size_t from) {
  return testenv::waitFor(
      [&] {
        caller.pump();
        return caller.shown.find(text, std::min(from, caller.shown.size())) != std::string::npos;
      },
      testTimeoutMs);
}

// Whether the program the caller handed its stream to ends, in time.
bool peerEnds(telnettest::StreamCaller& caller, int ms) {
  return testenv::waitFor(
      [&] {
        caller.pump();
        return caller.childStatus() >= 0;
      },
      ms);
}

// Registers as a new caller and waits for the host's first prompt.
bool logOnAsNewCaller(telnettest::StreamCaller& caller) {
  if (!shownBy(caller, "First name: ", 0)) return false;
  caller.type("Ada Lovelace\r");
  if (!shownBy(caller, "Password  : ", 0)) return false;
  caller.type(std::string(kPassword) + "\r");
  if (!shownBy(caller, "NEW caller? (Yes or No): ", 0)) return false;
  caller.type("y\r");
  return shownBy(caller, "[Telvane MAX Host] C:\\>", 0);
}

// COUNT printable characters, each value in turn.
std::string everyPrintable(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += static_cast<char>(' ' + 1 + i % 94);
  return text;
}

// COUNT bytes of every value, a different run for each SEED.
std::string everyByteValue(size_t count, uint32_t seed) {
  std::string data;
  data.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    data += static_cast<char>(seed >> 23);
  }
  return data;
}


}  // namespace

// A logged-on caller downloads and uploads with peers of its own on its side of the line: by
// ZMODEM with lrzsz's rz and sz (ten megabytes, patterns, a tree), then every other protocol as a
// table, each row one transfer in the same call (the host goes on serving after each), and text
// both ways.
namespace {

struct TransferRow {
  const char* name;
  std::string command;            // typed at the host's prompt
  std::vector<std::string> peer;  // the caller's side, run in a folder of its own
  std::string file;               // the file's name on both sides
};

struct HostProtocols : HostCaller {
  std::string area, mine;
  std::unique_ptr<telnettest::StreamCaller> caller;

  void SetUp() override {
    HostCaller::SetUp();
    port = telnettest::freeLoopbackPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(start());
    hostFolder();
    area = dataPath("host") + "/files";
    fs::create_directories(area);
    mine = home.toStdString() + "/caller";
    ASSERT_TRUE(startHost());
    ASSERT_TRUE(waitFor([&] { return telnettest::listeningOn(port); }, 120000)) << "the host's session never listened";
    caller = std::make_unique<telnettest::StreamCaller>();
    ASSERT_TRUE(caller->connect(port));
    ASSERT_TRUE(logOnAsNewCaller(*caller)) << caller->shown;
  }
  void TearDown() override {
    caller.reset();
    HostCaller::TearDown();
  }
  bool shown(const std::string& text, size_t from) { return shownBy(*caller, text, from); }

  // Each row: a file of every byte value (no multiple of a block) goes one way and must arrive
  // whole; DOWN says whether the host sends.
  void transfers(const std::vector<TransferRow>& rows, bool down) {
    int n = 0;
    for (const TransferRow& row : rows) {
      SCOPED_TRACE(row.name);
      const std::string folder = mine + "/" + std::to_string(++n);
      fs::create_directories(folder);
      const std::string sent = everyByteValue(40000 + size_t(n) * 100, 777u + uint32_t(n)) + row.name;
      const std::string from = (down ? area : folder) + "/" + row.file;
      const std::string to = (down ? folder : area) + "/" + row.file;
      std::ofstream(from, std::ios::binary) << sent;
      const size_t at = caller->shown.size();
      caller->type(row.command + "\r");
      ASSERT_TRUE(shown(down ? "Ready to download\r" : "Ready to begin uploading...", at)) << caller->shown.substr(at);
      ASSERT_TRUE(caller->handTo(row.peer, folder));
      ASSERT_TRUE(peerEnds(*caller, testTimeoutMs))
          << caller->shown.substr(at);
      EXPECT_EQ(caller->childStatus(), 0);
      ASSERT_TRUE(shown("Transfer successful.", at)) << caller->shown.substr(at);
      ASSERT_TRUE(shown("C:\\>", at + 1)) << caller->shown.substr(at);
      std::string got = readAll(to);
      // XMODEM pads the last block: the file arrives with its pad bytes.
      if (row.command[0] == 'X' && got.size() > sent.size() && got.size() - sent.size() < 1024) got.resize(sent.size());
      EXPECT_TRUE(got == sent) << got.size() << " bytes for " << sent.size();
    }
  }
  void quit() {
    const size_t at = caller->shown.size();
    caller->type("QUIT\r");
    ASSERT_TRUE(shown("Thanks for calling...", at)) << caller->shown;
  }
};

TEST_F(HostProtocols, CallerDownloadsAndUploadsByZmodem) {
  // Ten megabytes of every value, the Telnet and ZMODEM escapes among them.
  const std::string data = everyByteValue(10u << 20, 12345);
  std::ofstream(area + "/Data.bin", std::ios::binary) << data;
  fs::create_directories(mine);
  std::ofstream(mine + "/up.bin", std::ios::binary) << data.substr(1000) << "tail";

  size_t at = caller->shown.size();
  caller->type("ZDOWN /etc/passwd\r");
  ASSERT_TRUE(shown("File not found.", at)) << caller->shown;
  ASSERT_TRUE(shown("C:\\>", at)) << caller->shown;

  at = caller->shown.size();
  caller->type("zdown data.BIN\r");  // names match ignoring case
  ASSERT_TRUE(shown("Ready to download\r", at)) << caller->shown;
  ASSERT_TRUE(caller->handTo({"rz", "-q", "-y"}, mine));
  ASSERT_TRUE(peerEnds(*caller, bigTransferMs));
  EXPECT_EQ(caller->childStatus(), 0);
  at = caller->shown.size();
  ASSERT_TRUE(shown("Transfer successful.", 0)) << caller->shown;
  EXPECT_TRUE(readAll(mine + "/Data.bin") == data) << "the file arrived whole";
  ASSERT_TRUE(shown("C:\\>", at)) << caller->shown;

  at = caller->shown.size();
  caller->type("ZUP\r");
  ASSERT_TRUE(shown("Ready to begin uploading...", at)) << caller->shown;
  ASSERT_TRUE(caller->handTo({"sz", "-q", "up.bin"}, mine));
  ASSERT_TRUE(peerEnds(*caller, bigTransferMs));
  EXPECT_EQ(caller->childStatus(), 0);
  ASSERT_TRUE(shown("Transfer successful.", at)) << caller->shown;
  EXPECT_TRUE(readAll(area + "/up.bin") == data.substr(1000) + "tail") << "the upload landed in the area";
  ASSERT_TRUE(shown("C:\\>", at)) << caller->shown;

  // A pattern (matched ignoring case) takes the folder's files; /S its subfolders' too.
  fs::create_directories(area + "/sub");
  for (const char* name : {"a.TXT", "b.txt", "sub/c.txt", "d.bin"}) std::ofstream(area + "/" + name) << name << "\r\n";
  for (const bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "*.TXT /S" : "*.TXT");
    const std::string folder = mine + (tree ? "/tree" : "/pattern");
    fs::create_directories(folder);
    at = caller->shown.size();
    caller->type(tree ? "ZDOWN *.TXT /S\r" : "ZDOWN *.TXT\r");
    ASSERT_TRUE(shown("Ready to download\r", at)) << caller->shown.substr(at);
    ASSERT_TRUE(caller->handTo({"rz", "-q", "-y"}, folder));
    ASSERT_TRUE(peerEnds(*caller, testTimeoutMs));
    EXPECT_EQ(caller->childStatus(), 0);
    ASSERT_TRUE(shown("Transfer successful.", at)) << caller->shown.substr(at);
    ASSERT_TRUE(shown("C:\\>", at + 1)) << caller->shown.substr(at);
    std::vector<std::string> got;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) got.push_back(e.path().filename().string());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, tree ? std::vector<std::string>({"a.TXT", "b.txt", "c.txt"}) : std::vector<std::string>({"a.TXT", "b.txt"}));
  }

  {
    SCOPED_TRACE("chat");
    at = caller->shown.size();
    caller->type("CHAT\r");
    ASSERT_TRUE(shown("Press ESC to cancel CHAT.", at)) << caller->shown.substr(at);
    const std::string longLine = everyPrintable(300);
    caller->type("hello operator, how are you?\r" + longLine + "\r\x1b");
    ASSERT_TRUE(shown("C:\\>", at)) << caller->shown.substr(at);
    // One entry a line, commas and all; a long line goes on in entries of 128 characters.
    const std::string log = readAll(logPath());
    EXPECT_NE(log.find("\nhello operator, how are you?\n" + longLine.substr(0, 128) + "\n" + longLine.substr(128, 128) +
                       "\n" + longLine.substr(256) + "\n"),
              std::string::npos)
        << log;
  }

  at = caller->shown.size();
  caller->type("QUIT\r");
  ASSERT_TRUE(shown("Thanks for calling...", at)) << caller->shown;
  ASSERT_TRUE(waitFor([&] { return telnettest::listeningOn(port); }, 120000)) << "the host answers again";
}

const std::string ztXfer = std::string(TV_BIN_DIR) + "/zt-xfer";

TEST_F(HostProtocols, CallerDownloadsByEveryProtocolAndAsText) {
  transfers({{"YMODEM", "YDOWN y.bin", {"rb", "-q"}, "y.bin"},
             {"XMODEM", "XDOWN x.bin", {"rx", "-q", "x.bin"}, "x.bin"},
             {"Kermit", "KDOWN k.bin", {"gkermit", "-q", "-r"}, "k.bin"},
             {"YMODEM-G", "GYDOWN g.bin", {ztXfer, "receive", "--protocol", "ymodem-g", "--dir", "."}, "g.bin"},
             {"ZezuvOraveviv", "HDOWN h.bin", {ztXfer, "receive", "--protocol", "zezuv", "--dir", "."}, "h.bin"}},
            true);

  SCOPED_TRACE("text download");
  std::ofstream(area + "/Notes.txt", std::ios::binary) << "first line of the notes\r\nsecond line\r\n";
  const size_t at = caller->shown.size();
  caller->type("DOWN Notes.txt\r");
  ASSERT_TRUE(shown("Press ENTER to begin or ESC to cancel", at)) << caller->shown.substr(at);
  caller->type("\r");
  // The file's text reaches the caller, not its name.
  ASSERT_TRUE(shown("second line", at)) << caller->shown.substr(at);
  EXPECT_NE(caller->shown.find("first line of the notes", at), std::string::npos);
  ASSERT_TRUE(shown("Transfer successful.", at)) << caller->shown.substr(at);
  ASSERT_TRUE(shown("C:\\>", at + 1)) << caller->shown.substr(at);
  quit();
}

TEST_F(HostProtocols, CallerUploadsByEveryProtocolAndAsText) {
  transfers({{"YMODEM", "YUP", {"sb", "-q", "y.bin"}, "y.bin"},
             {"XMODEM", "XUP x.bin", {"sx", "-q", "x.bin"}, "x.bin"},
             {"Kermit", "KUP", {"gkermit", "-q", "-s", "k.bin"}, "k.bin"},
             {"YMODEM-G", "GYUP", {ztXfer, "send", "--protocol", "ymodem-g", "g.bin"}, "g.bin"},
             {"ZezuvOraveviv", "HUP", {ztXfer, "send", "--protocol", "zezuv", "h.bin"}, "h.bin"}},
            false);

  SCOPED_TRACE("text upload");
  const size_t at = caller->shown.size();
  caller->type("UP typed.txt\r");
  ASSERT_TRUE(shown("Enter a period on a line by itself to end the file (or press ESC)", at))
      << caller->shown.substr(at);
  caller->type("a line the caller typed\r.\r");
  ASSERT_TRUE(shown("Transfer successful", at)) << caller->shown.substr(at);
  ASSERT_TRUE(shown("C:\\>", at + 1)) << caller->shown.substr(at);
  EXPECT_NE(readAll(area + "/typed.txt").find("a line the caller typed"), std::string::npos);
  quit();
}

}  // namespace

// What the caller may reach: its area only, whatever the name, link or list it tries; what it
// may read arrives whole; what it manages stays inside.
namespace {

TEST_F(HostProtocols, CallerStaysInsideItsAreaAndReadsWhatIsThere) {
  const std::string parent = dataPath("host");
  std::ofstream(parent + "/secret.txt") << "not for callers\r\n";
  fs::create_directories(parent + "/filesX");
  std::ofstream(parent + "/filesX/sibling.txt") << "not for callers either\r\n";
  fs::create_directory_symlink("/etc", area + "/etc-link");
  fs::create_symlink(parent + "/filesX/sibling.txt", area + "/out.txt");
  ASSERT_EQ(::mkfifo((area + "/pipe.txt").c_str(), 0600), 0);
  std::ofstream(area + "/list.txt") << "Notes.txt\r\n/etc/passwd\r\n";
  std::ofstream(area + "/Notes.txt") << "notes\r\n";
  std::ofstream(area + "/kept.txt") << "the caller's own\r\n";
  const std::string line = everyPrintable(1000);
  std::ofstream(area + "/long.txt") << line << "\r\n";

  struct Refusal {
    std::string command, answer;
  };
  const std::vector<Refusal> refusals = {
      {"CD ..\\..", ""},  // the top of the area stays the top
      {"TYPE secret.txt", "File not found."},
      {"TYPE ..\\filesX\\sibling.txt", "File not found."},
      {"TYPE /etc/passwd", "File not found."},
      {"TYPE C:\\etc\\passwd", "File not found."},
      {"TYPE out.txt", "File not found."},
      {"CD etc-link", "Access denied."},
      {"TYPE etc-link\\passwd", "File not found."},
      {"TYPE pipe.txt", "File not found."},
      {"ZDOWN ../secret.txt", "File not found."},
      {"ZDOWN list.txt /B", "Access denied."},
      {"ZUP kept.txt /O", "Access denied."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.command);
    const size_t at = caller->shown.size();
    caller->type(r.command + "\r");
    if (!r.answer.empty()) {
      ASSERT_TRUE(shown(r.answer, at)) << caller->shown.substr(at);
    }
    ASSERT_TRUE(shown("[Telvane MAX Host] C:\\>", at)) << caller->shown.substr(at);
  }
  EXPECT_EQ(caller->shown.find("not for callers"), std::string::npos);
  EXPECT_EQ(caller->shown.find("root:"), std::string::npos);
  EXPECT_EQ(caller->shown.find("Ready to download"), std::string::npos) << "nothing was sent";

  {
    SCOPED_TRACE("managing files inside the area");
    // Types a line and waits for the answer, and for the prompt after it unless the answer is a
    // question.
    auto ask = [&](const std::string& typed, const std::string& answer) {
      const size_t at = caller->shown.size();
      caller->type(typed + "\r");
      EXPECT_TRUE(shown(answer, at)) << typed << ": " << caller->shown.substr(at);
      if (!answer.ends_with(": ")) {
        const size_t after = caller->shown.find(answer, at);
        EXPECT_TRUE(shown("C:\\>", after == std::string::npos ? at : after)) << typed << ": " << caller->shown.substr(at);
      }
    };
    ask("MD Work", "C:\\>");
    EXPECT_TRUE(fs::is_directory(area + "/Work"));
    ask("MD Work", "Directory already exists");
    ask("COPY", "Enter the source filename to copy from : ");
    ask("notes.txt", "Enter destination directory to copy to : ");
    ask("Work", "1 file(s) copied.");
    EXPECT_EQ(readAll(area + "/Work/Notes.txt"), "notes\r\n");
    ask("COPY", "Enter the source filename to copy from : ");
    ask("Notes.txt", "Enter destination directory to copy to : ");
    ask("..\\copied.txt", "1 file(s) copied.");  // ".." at the top of the area is the top
    EXPECT_TRUE(fs::exists(area + "/copied.txt"));
    EXPECT_FALSE(fs::exists(parent + "/copied.txt"));
    ask("FIND NOTES.TXT", "2 file(s) found.");
    EXPECT_NE(caller->shown.rfind("Work\\Notes.txt"), std::string::npos);
    ask("DIR", "Volume in drive C has no label");
    EXPECT_NE(caller->shown.rfind("copied   txt"), std::string::npos);
    ask("RENAME Work\\Notes.txt", "New filename    : ");
    ask("Work\\Kept.txt", "C:\\>");
    EXPECT_TRUE(fs::exists(area + "/Work/Kept.txt"));
    ask("DEL Work\\Kept.txt", "C:\\>");
    EXPECT_FALSE(fs::exists(area + "/Work/Kept.txt"));
    ask("RD Work", "C:\\>");
    EXPECT_FALSE(fs::exists(area + "/Work"));
  }
  {
    SCOPED_TRACE("an upload over a file without the right to overwrite");
    const size_t at = caller->shown.size();
    caller->type("ZUP kept.txt\r");
    ASSERT_TRUE(shown("R  to rename your file,", at)) << caller->shown.substr(at);
    ASSERT_TRUE(shown("or ESC to cancel :", at)) << caller->shown.substr(at);
    EXPECT_EQ(caller->shown.find("O  to overwrite", at), std::string::npos);
    caller->type("\x1b");
    ASSERT_TRUE(shown("Transfer canceled.", at)) << caller->shown.substr(at);
    ASSERT_TRUE(shown("C:\\>", at + 1)) << caller->shown.substr(at);
    EXPECT_EQ(readAll(area + "/kept.txt"), "the caller's own\r\n");
  }
  {
    SCOPED_TRACE("a line of 1,000 characters");
    const size_t at = caller->shown.size();
    caller->type("TYPE long.txt\r");
    ASSERT_TRUE(shown(line + "\r", at)) << caller->shown.substr(at);
    ASSERT_TRUE(shown("C:\\>", at)) << caller->shown.substr(at);
  }
  {
    SCOPED_TRACE("sz at the prompt");
    const std::string folder = mine + "/sz";
    fs::create_directories(folder);
    std::ofstream(folder + "/pushed.bin", std::ios::binary) << everyByteValue(5000, 99);
    const size_t at = caller->shown.size();
    ASSERT_TRUE(caller->handTo({"sz", "-q", "pushed.bin"}, folder));
    // The host reads the sender's first frame as a command line and refuses it; the program
    // receives nothing of its own accord (it would answer the frame, and sz would send the file).
    ASSERT_TRUE(waitFor(
        [&] {
          caller->pump();
          return caller->handed.find("Invalid command.") != std::string::npos || caller->childStatus() >= 0;
        },
        testTimeoutMs))
        << caller->handed;
    EXPECT_NE(caller->childStatus(), 0) << "sz found a receiver";
    caller->stopChild();
    caller->type("\r");
    ASSERT_TRUE(shown("C:\\>", at)) << caller->shown.substr(at);
    for (const auto& e : fs::recursive_directory_iterator(home.toStdString(), fs::directory_options::skip_permission_denied))
      EXPECT_FALSE(e.path().filename() == "pushed.bin" && e.path().parent_path() != folder) << e.path();
  }
  quit();
}

}  // namespace
