// Multiple calls in the started program, against telnetd on 127.0.0.1 and a port nobody listens
// on: the phonebook's Connect on several entries calls them in turn through the Multiple Calls
// dialog; a call that gives up closes its session and the next is called; the first that
// answers ends the run; with "all sessions in turn" closing the answered session calls the next.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "phonebook/calls.h"
#include "phonebook/details.h"
#include "phonebook/document.h"
#include "phonebook/listview.h"
#include "program_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "session/terminal_standin.h"
#include "sessionui/sessframe.h"
#include "ztutil/conn.h"
#include "telnetd_host.h"
#include "ztsf/ztsf.h"

namespace {

// A TCP port on 127.0.0.1 that refuses: bound for a moment by the test, then closed.
uint16_t refusedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  uint16_t port = 0;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) ::close(s);
  return port;
}

// A listening port on 127.0.0.1 whose queue of connections is full: a call to it stays in
// progress (the host never takes the connection).
struct Unanswered {
  int listener = -1;
  std::vector<int> fillers;
  uint16_t port = 0;
  Unanswered() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 0) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    for (int i = 0; i < 3; ++i) {
      int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers.push_back(f);
    }
    port = ntohs(a.sin_port);
  }
  ~Unanswered() {
    for (int f : fillers) ::close(f);
    if (listener >= 0) ::close(listener);
  }
};

constexpr const char* kStopQuestion = "Sessions are still waiting to be called";

struct MultipleCalls : zt32test::ProgramFixture {
  // A Telnet session in the phonebook's folder, named NAME.
  std::string entry(const std::string& name, uint16_t port) {
    std::filesystem::create_directories(dataPath());
    const std::string path = dataPath(name + ".zts");
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, name);
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1:" + std::to_string(port));
    put(23, "VT100");
    sfCloseSessionFile(h);
    return path;
  }
  static session::SessionContext* openOf(const std::string& path) {
    for (session::SessionContext* c : session::sessOpenSessions())
      if (c->path == path) return c;
    return nullptr;
  }
  static std::string screen(session::SessionContext* c) {
    std::string all;
    for (const std::string& row : session::termScreenRows(*c)) all += row + "\n";
    return all;
  }
  // Selects PATHS in the phonebook and gives its Connect; the Multiple Calls dialog gets ALL
  // ("all sessions in turn" or the first that answers) and OK.
  void callSelected(const std::vector<std::string>& paths, bool all) {
    phonebook::PhoneFrameContent* pb = phonebookContent();
    ASSERT_NE(pb, nullptr);
    ASSERT_TRUE(waitFor([&] {
      for (const std::string& p : paths)
        if (phonebook::thePhonebook->FindEntry(p) < 0) return false;
      return true;
    }));
    std::vector<int> entries;
    for (const std::string& p : paths) entries.push_back(phonebook::thePhonebook->FindEntry(p));
    pb->list()->selectEntries(entries);
    bool ok = false;
    testenv::onNextModal([&](QWidget* d) {
      auto* choice = d->findChild<QRadioButton*>(all ? "1525" : "1524");
      ASSERT_TRUE(choice);
      choice->setChecked(true);
      d->findChild<QPushButton*>("1")->click();
      ok = true;
    });
    plat::postMessage(shell::g_hwndPhonebook, plat::WM_COMMAND, 33078, 0);  // Connect
    ASSERT_TRUE(waitFor([&] { return ok; }));
  }
  static phonebook::CallQueue* queue() { return phonebook::thePhonebook->callQueue(); }
};

TEST_F(MultipleCalls, AGivenUpCallLeadsToTheNextAndTheFirstAnswerEndsTheRun) {
  telnettest::TelnetdHost host, other;
  ASSERT_TRUE(host.start("printf 'answered\\r\\n'\nwhile :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(other.start("printf 'answered\\r\\n'\nwhile :; do sleep 1 & wait $!; done\n"));
  const uint16_t nobody = refusedPort();
  ASSERT_NE(nobody, 0);
  const std::string refused = entry("A refused", nobody), answers = entry("B answers", host.port),
                    spare = entry("C spare", other.port);
  ASSERT_TRUE(start());
  callSelected({refused, answers, spare}, false);
  ASSERT_TRUE(waitFor([&] {
    session::SessionContext* b = openOf(answers);
    return b && screen(b).find("answered") != std::string::npos;
  }));
  // The refused call gave up: its session closed. The run ended at the answer.
  EXPECT_TRUE(waitFor([&] { return !openOf(refused) && queue()->entries().empty(); }));
  EXPECT_EQ(openOf(spare), nullptr);
  EXPECT_EQ(session::sessOpenSessions().size(), 1u);
}

// All in turn: closing the answered session calls the next one, without a question.
TEST_F(MultipleCalls, AllInTurnCallsTheNextWhenTheAnsweredOneCloses) {
  telnettest::TelnetdHost host, other;
  ASSERT_TRUE(host.start("printf 'answered\\r\\n'\nwhile :; do sleep 1 & wait $!; done\n"));
  ASSERT_TRUE(other.start("printf 'answered\\r\\n'\nwhile :; do sleep 1 & wait $!; done\n"));
  const std::string first = entry("First", host.port), second = entry("Second", other.port);
  ASSERT_TRUE(start());
  callSelected({first, second}, true);
  auto answered = [&](const std::string& p) {
    session::SessionContext* c = openOf(p);
    return c && screen(c).find("answered") != std::string::npos;
  };
  ASSERT_TRUE(waitFor([&] { return answered(first); }));
  EXPECT_EQ(openOf(second), nullptr);  // one call at a time
  command(openOf(first), sessionui::ID_SESS_CLOSE);
  ASSERT_TRUE(waitFor([&] { return !openOf(first) && answered(second); }));
  command(openOf(second), sessionui::ID_SESS_CLOSE);
  EXPECT_TRUE(waitFor([&] { return !openOf(second) && queue()->entries().empty(); }));
  EXPECT_EQ(boxesWith(kStopQuestion), 0u);
}

// Closing the session whose call the user stopped (a host whose queue of connections is full
// does not answer) asks question 3141 while others wait: Yes ends the run, No calls the next.
TEST_F(MultipleCalls, ClosingACallInProgressAsksWhetherToStop) {
  Unanswered silent;
  ASSERT_NE(silent.port, 0);
  const std::string hangs = entry("A hangs", silent.port);
  telnettest::TelnetdHost hosts[2];  // a host for one call each
  std::string answering[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(hosts[i].start("printf 'answered\\r\\n'\nwhile :; do sleep 1 & wait $!; done\n"));
    answering[i] = entry("B answers " + std::to_string(i), hosts[i].port);
  }
  ASSERT_TRUE(start());
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    const std::string& answers = answering[stop ? 0 : 1];
    boxes.shown.clear();
    callSelected({hangs, answers}, false);
    ASSERT_TRUE(waitFor([&] {
      session::SessionContext* c = openOf(hangs);
      return c && c->connection && ztutil::cnctState(c->connection) == ztutil::CNCT_BUSY;
    })) << "open " << (openOf(hangs) != nullptr) << " state "
        << (openOf(hangs) && openOf(hangs)->connection ? ztutil::cnctState(openOf(hangs)->connection) : -1) << " queue "
        << queue()->entries().size() << " sessions " << session::sessOpenSessions().size();
    // The window does not close while the call is being made: the user hangs up, then closes.
    command(openOf(hangs), sessionui::ID_HANG_UP);
    ASSERT_TRUE(waitFor([&] { return ztutil::cnctState(openOf(hangs)->connection) == ztutil::CNCT_IDLE; }));
    boxes.answers = {stop ? plat::IDYES : plat::IDNO};
    command(openOf(hangs), sessionui::ID_SESS_CLOSE);
    ASSERT_TRUE(waitFor([&] { return !openOf(hangs) && boxesWith(kStopQuestion) == 1; })) << [&] {
      std::string t = "open " + std::to_string(openOf(hangs) != nullptr) + ", boxes " + std::to_string(boxes.shown.size()) + ":";
      if (openOf(hangs) && openOf(hangs)->connection) t += " state " + std::to_string(ztutil::cnctState(openOf(hangs)->connection));
      for (auto& b : boxes.shown) t += " [" + b.text + "]";
      return t;
    }();
    if (stop) {
      EXPECT_TRUE(waitFor([&] { return queue()->entries().empty(); }));
      EXPECT_EQ(openOf(answers), nullptr);
    } else {
      ASSERT_TRUE(waitFor([&] {
        session::SessionContext* b = openOf(answers);
        return b && screen(b).find("answered") != std::string::npos;
      }));
      EXPECT_TRUE(waitFor([&] { return queue()->entries().empty(); }));
      command(openOf(answers), sessionui::ID_SESS_CLOSE);
      ASSERT_TRUE(waitFor([&] { return !openOf(answers); }));
    }
    boxes.answers.clear();
  }
}

}  // namespace
