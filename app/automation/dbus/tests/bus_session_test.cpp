// A client drives a real session over the bus: it opens a session file for telnetd on
// 127.0.0.1, waits for the connection and the host's prompt, types a line the host records,
// and uses the session's texts; a client that leaves while its call waits on the line ends its
// worker and its objects, and the engine's wait with them.
#include <filesystem>
#include <fstream>

#include "bus_fixture.h"
#include "session/connsettings.h"
#include "session/record.h"
#include "telnetd_host.h"
#include "ztsf/ztsf.h"

namespace {

using bustest::BusProgram;
using bustest::Client;

struct BusSession : BusProgram {
  std::string telnetSession(const std::string& file, uint16_t port) {
    const std::string path = homePath(file);
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    auto put = [&](uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); };
    put(session::ITEM_NAME, "Bus host");
    put(session::ITEM_DEVICE, "Telnet");
    put(session::ITEM_DESTINATION, "127.0.0.1:" + std::to_string(port));
    sfCloseSessionFile(h);
    return path;
  }
  static int16_t shortOf(const QDBusMessage& m) { return int16_t(m.arguments().value(0).toInt()); }
  static QVariant n(int v) { return QVariant::fromValue(int16_t(v)); }
};

TEST_F(BusSession, ClientOpensConnectsWaitsForThePromptAndTypesALine) {
  telnettest::TelnetdHost host;
  const std::string typed = host.dir + "/typed";
  ASSERT_TRUE(host.start("printf 'login: '\nread user\nprintf '%s\\n' \"$user\" > " + typed +
                         "\nprintf 'hello\\r\\n'\nread more\n"));
  ASSERT_TRUE(start());
  const std::string file = telnetSession("bus.zts", host.port);
  Client& c = client();
  const QString s = c.create("Telvane.Session");
  ASSERT_EQ(QDBusMessage::ReplyMessage, c.invoke(s, "OpenSession", {QString::fromStdString(file)}).type());
  EXPECT_EQ(0, c.error(s));
  c.invoke(s, "WaitForConnection", {n(1), 60000});
  EXPECT_EQ(0, c.error(s));
  EXPECT_EQ(1, c.value(s, "connectionStatus").toInt());
  // The list's second text is the one the host sends: its position is the answer.
  QDBusMessage w = c.invoke(s, "WaitForString", {QStringList{"zzz", "login:"}, 60000});
  ASSERT_EQ(QDBusMessage::ReplyMessage, w.type()) << w.errorMessage().toStdString();
  EXPECT_EQ(1, shortOf(w));
  EXPECT_EQ(0, c.error(s));
  c.invoke(s, "TypeText", {"guest\r"});
  EXPECT_EQ(0, c.error(s));
  EXPECT_TRUE(waitFor([&] { return telnettest::readText(typed) == "guest\n"; }, 60000)) << telnettest::readText(typed);
  QDBusMessage h = c.invoke(s, "WaitForString", {QStringList{"hello"}, 60000});
  EXPECT_EQ(0, shortOf(h));
  EXPECT_EQ(0, c.error(s));

  // A maximum of 0 reads nothing: an empty text and -2.
  QDBusMessage in = c.invoke(s, "GetInput", {n(0), n(0), 100, 100});
  ASSERT_EQ(QDBusMessage::ReplyMessage, in.type()) << in.errorMessage().toStdString();
  EXPECT_EQ("", in.arguments().value(0).toString().toStdString());
  EXPECT_EQ(-2, c.error(s));

  // The bytes 0x80 to 0xFF go through a text and come back as they went.
  QString high;
  for (int b = 0x80; b <= 0xFF; ++b) high += QChar(b);
  c.invoke(s, "SetDataString", {n(1), high});
  EXPECT_EQ(0, c.error(s));
  QDBusMessage back = c.invoke(s, "GetDataString", {n(1)});
  EXPECT_EQ(high, back.arguments().value(0).toString());
  EXPECT_EQ(0, c.error(s));
  // The Transfer object works on the same session.
  EXPECT_EQ(s, qvariant_cast<QDBusObjectPath>(c.value(s + "/Transfer", "Session")).path());
}

// The client leaves while its call waits for a lull that would take ten minutes: the wait ends
// at once, the worker ends, the objects go, and the session serves the next client's wait.
TEST_F(BusSession, ClientLeavingDuringAWaitEndsItsWorkerAndObjects) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("printf 'login: '\nread user\nread more\n"));
  ASSERT_TRUE(start());
  const std::string file = telnetSession("lull.zts", host.port);
  {
    Client& c = client();
    const QString s = c.create("Telvane.Session");
    c.invoke(s, "OpenSession", {QString::fromStdString(file)});
    c.invoke(s, "WaitForConnection", {n(1), 60000});
    ASSERT_EQ(0, c.error(s));
    c.value(s, "Transfer");
    QDBusPendingCall lull = c.start(s, "Telvane.Session", "WaitForLull", {600000, 600000});
    ASSERT_TRUE(waitFor([] { return automation::busWaitingCount() == 1; }));
    EXPECT_EQ(1, automation::busWorkerCount());
    c.leave();
  }
  EXPECT_TRUE(waitFor([] { return automation::busWorkerCount() == 0; }, 60000));
  EXPECT_EQ(0, automation::busObjectCount());
  // The engine's wait was ended: a new client's wait on the same session is served.
  Client& next = client();
  const QString s2 = next.create("Telvane.Session");
  next.invoke(s2, "OpenSession", {QString::fromStdString(file)});
  EXPECT_EQ(0, next.error(s2));
  next.invoke(s2, "TypeText", {"x\r"});
  next.invoke(s2, "WaitForLull", {50, 60000});
  EXPECT_EQ(0, next.error(s2));
  EXPECT_EQ(1, next.value(s2, "connectionStatus").toInt());
}

}  // namespace
