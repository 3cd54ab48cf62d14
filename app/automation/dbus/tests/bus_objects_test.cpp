// The automation objects as a client of the session bus sees them: the factory, the object
// paths, the four interfaces against their descriptions, properties and their errors, the
// owner's rights, the argument checks, the release, the program's end with a client waiting,
// and a program the bus started ending with its last object.
#include <QDBusArgument>
#include <QDBusPendingCall>
#include <QFile>
#include <QRegularExpression>
#include <fstream>
#include <sstream>

#include "bus_fixture.h"

namespace {

using bustest::BusProgram;
using bustest::Client;

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

QString introspect(Client& c, const QString& path) {
  QDBusMessage r = c.call(path, "org.freedesktop.DBus.Introspectable", "Introspect");
  return r.arguments().value(0).toString();
}

// The <interface> element of NAME in an introspection.
QString interfaceIn(const QString& xml, const QString& name) {
  const qsizetype at = xml.indexOf("  <interface name=\"" + name + "\">");
  if (at < 0) return {};
  const qsizetype end = xml.indexOf("  </interface>\n", at);
  return end < 0 ? QString() : xml.mid(at, end + 15 - at);
}

struct BusObjects : BusProgram {};

TEST_F(BusObjects, EachInterfaceIntrospectsAsItsMembersAreDescribed) {
  ASSERT_TRUE(start());
  Client& c = client();
  const QString app = c.create("Telvane.Application");
  const QString ses = c.create("Telvane.Session");
  const QString pb = c.create("Telvane.Phonebook");
  ASSERT_FALSE(app.isEmpty());
  struct Case {
    QString path, iface;
  } cases[] = {{app, "Telvane.Application"},
               {ses, "Telvane.Session"},
               {ses + "/Transfer", "Telvane.Transfer"},
               {pb, "Telvane.Phonebook"}};
  for (const Case& k : cases) {
    const std::string golden = readFile(std::string(TV_TEST_DATA_DIR) + "/" + k.iface.toStdString() + ".xml");
    ASSERT_FALSE(golden.empty()) << k.iface.toStdString();
    const QString xml = introspect(c, k.path);
    EXPECT_EQ(golden, interfaceIn(xml, k.iface).toStdString()) << k.path.toStdString();
    EXPECT_TRUE(xml.contains("org.freedesktop.DBus.Properties")) << k.path.toStdString();
  }
  // The factory, and the objects below it.
  const QString root = introspect(c, "/Telvane");
  EXPECT_TRUE(root.contains("<interface name=\"Telvane.Factory\">"));
  EXPECT_TRUE(root.contains("<method name=\"CreateObject\">"));
  EXPECT_TRUE(root.contains("<node name=\"Session\"/>"));
  EXPECT_TRUE(introspect(c, ses).contains("<node name=\"Transfer\"/>"));
}

TEST_F(BusObjects, FactoryPathsPropertiesOwnersAndArguments) {
  ASSERT_TRUE(start());
  Client& c = client();
  // Each ProgID gives an object of its class, ids never used twice; another name is refused.
  const QString app = c.create("Telvane.Application");
  const QString ses = c.create("Telvane.Session");
  const QString pb = c.create("Telvane.Phonebook");
  QRegularExpression shape("^/Telvane/(Application|Session|Phonebook)/([0-9]+)$");
  for (const QString& p : {app, ses, pb}) EXPECT_TRUE(shape.match(p).hasMatch()) << p.toStdString();
  EXPECT_TRUE(app.startsWith("/Telvane/Application/"));
  EXPECT_TRUE(ses.startsWith("/Telvane/Session/"));
  EXPECT_TRUE(pb.startsWith("/Telvane/Phonebook/"));
  EXPECT_EQ("Telvane.Error.UnknownClass",
            BusProgram::errorName(c.call("/Telvane", "Telvane.Factory", "CreateObject", {"Telvane.Transfer"})));
  EXPECT_EQ(3, automation::busObjectCount());

  // The sub-objects: one path each, the same every time.
  auto objectOf = [&](const QString& path, const char* property) {
    return qvariant_cast<QDBusObjectPath>(c.value(path, property)).path();
  };
  EXPECT_EQ(ses + "/Transfer", objectOf(ses, "Transfer"));
  EXPECT_EQ(ses + "/Transfer", objectOf(ses, "Transfer"));
  EXPECT_EQ(ses + "/Application", objectOf(ses, "Application"));
  EXPECT_EQ(ses + "/Application", objectOf(ses, "Application"));
  EXPECT_EQ(pb + "/Application", objectOf(pb, "Application"));
  EXPECT_EQ(ses, objectOf(ses + "/Transfer", "Session"));
  EXPECT_EQ("7.0", c.value(app, "telvaneVersion").toString().toStdString());
  EXPECT_EQ("7.0", c.value(ses + "/Application", "telvaneVersion").toString().toStdString());

  // Property errors: a read-only one refuses a set, a write-only one a get; GetAll answers the
  // readable ones.
  EXPECT_EQ("org.freedesktop.DBus.Error.PropertyReadOnly",
            BusProgram::errorName(c.set(app, "error", QVariant::fromValue(int16_t(1)))));
  EXPECT_EQ("org.freedesktop.DBus.Error.NotSupported", BusProgram::errorName(c.get(ses, "messageTimer")));
  EXPECT_EQ("org.freedesktop.DBus.Error.NotSupported", BusProgram::errorName(c.get(ses, "logonTask")));
  EXPECT_EQ("org.freedesktop.DBus.Error.UnknownProperty", BusProgram::errorName(c.get(ses, "noSuch")));
  EXPECT_EQ("org.freedesktop.DBus.Error.InvalidArgs",
            BusProgram::errorName(c.set(pb, "view", QVariant::fromValue(QString("3")))));
  {
    QDBusMessage r = c.call(app, "org.freedesktop.DBus.Properties", "GetAll", {"Telvane.Application"});
    ASSERT_EQ(QDBusMessage::ReplyMessage, r.type()) << r.errorMessage().toStdString();
    QVariantMap all;
    r.arguments().value(0).value<QDBusArgument>() >> all;
    EXPECT_EQ(QStringList({"error", "exePath", "telvaneVersion"}), all.keys());
    QDBusMessage s = c.call(ses, "org.freedesktop.DBus.Properties", "GetAll", {"Telvane.Session"});
    QVariantMap sess;
    s.arguments().value(0).value<QDBusArgument>() >> sess;
    EXPECT_TRUE(sess.contains("connectionStatus"));
    EXPECT_TRUE(sess.contains("Transfer"));
    for (const char* writeOnly : {"messageTimer", "sessionSize", "logonTask"}) EXPECT_FALSE(sess.contains(writeOnly));
  }

  // A Session no session is bound to: its members leave -5.
  QDBusMessage r = c.invoke(ses, "GetDataString", {QVariant::fromValue(int16_t(1))});
  EXPECT_EQ(QDBusMessage::ReplyMessage, r.type());
  EXPECT_EQ("", r.arguments().value(0).toString().toStdString());
  EXPECT_EQ(-5, c.error(ses));
  // An empty list (or one whose first text is empty) answers 0 and leaves -2, before anything
  // else is looked at.
  for (const QStringList& list : {QStringList{}, QStringList{""}, QStringList{"", "b"}}) {
    QDBusMessage w = c.invoke(ses, "WaitForString", {list, 1000});
    ASSERT_EQ(QDBusMessage::ReplyMessage, w.type()) << w.errorMessage().toStdString();
    EXPECT_EQ(0, w.arguments().value(0).toInt());
    EXPECT_EQ(-2, c.error(ses));
  }
  // The no-ops answer at once.
  EXPECT_EQ(QDBusMessage::ReplyMessage, c.invoke(app, "Minimize").type());
  EXPECT_EQ(QDBusMessage::ReplyMessage, c.invoke(app, "Maximize").type());

  // Arguments must be of the member's types, and texts bytes.
  EXPECT_EQ("org.freedesktop.DBus.Error.InvalidArgs", BusProgram::errorName(c.invoke(ses, "WaitForString", {"a", 10})));
  EXPECT_EQ("org.freedesktop.DBus.Error.InvalidArgs",
            BusProgram::errorName(c.invoke(ses, "TypeText", {QString::fromUtf8("\u0100")})));
  EXPECT_EQ("org.freedesktop.DBus.Error.UnknownMethod", BusProgram::errorName(c.invoke(ses, "NoSuchMember")));
  EXPECT_EQ("org.freedesktop.DBus.Error.UnknownObject", BusProgram::errorName(c.get("/Telvane/Session/999", "error")));

  // Another client reaches none of them.
  Client& other = client();
  EXPECT_EQ("org.freedesktop.DBus.Error.AccessDenied", BusProgram::errorName(other.get(app, "telvaneVersion")));
  EXPECT_EQ("org.freedesktop.DBus.Error.AccessDenied", BusProgram::errorName(other.invoke(ses, "CloseSession")));
  EXPECT_EQ("org.freedesktop.DBus.Error.AccessDenied", BusProgram::errorName(other.get(ses + "/Transfer", "error")));
  EXPECT_EQ("org.freedesktop.DBus.Error.AccessDenied", BusProgram::errorName(other.release(ses)));
  EXPECT_EQ(3, automation::busObjectCount());

  // The release of a Session takes its Transfer and Application with it; a path once held
  // answers UnknownObject; ids are not used again.
  EXPECT_EQ("org.freedesktop.DBus.Error.InvalidArgs", BusProgram::errorName(c.release(ses + "/Transfer")));
  EXPECT_EQ(QDBusMessage::ReplyMessage, c.release(ses).type());
  EXPECT_EQ(2, automation::busObjectCount());
  for (const QString& p : {ses, ses + "/Transfer", ses + "/Application"})
    EXPECT_EQ("org.freedesktop.DBus.Error.UnknownObject", BusProgram::errorName(c.get(p, "error"))) << p.toStdString();
  EXPECT_EQ("org.freedesktop.DBus.Error.UnknownObject", BusProgram::errorName(c.release(ses)));
  const QString again = c.create("Telvane.Session");
  EXPECT_NE(ses, again);
  EXPECT_FALSE(introspect(c, "/Telvane/Session").contains("<node name=\"" + ses.section('/', 3, 3) + "\"/>"));
}

// The program's end does not wait out a client's long call: the call's thread wakes, the
// client gets no answer, and nothing is left running.
TEST_F(BusObjects, ProgramEndCutsAClientsSleepShort) {
  ASSERT_TRUE(start());
  Client& c = client();
  const QString app = c.create("Telvane.Application");
  QDBusPendingCall sleeping = c.start(app, "Telvane.Application", "TelvaneSleep", {600000});
  ASSERT_TRUE(waitFor([] { return automation::busWaitingCount() == 1; }));
  ASSERT_TRUE(exitProgram());
  EXPECT_EQ(0, automation::busWorkerCount());
  ASSERT_TRUE(waitFor([&] { return sleeping.isFinished(); }, 60000));
  EXPECT_TRUE(sleeping.isError());
}

// Started by the bus ("-Automation"), the program writes no service file and ends when the
// last object goes; started by the user it writes one naming itself.
TEST_F(BusObjects, ABusStartedProgramEndsWithItsLastObject) {
  ASSERT_TRUE(start({"-Automation"}));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(automation::busServiceFilePath())));
  bool closed = false;
  QObject::connect(frame(), &shell::CMainFrame::frameClosed, [&closed] { closed = true; });
  Client& c = client();
  const QString a = c.create("Telvane.Application");
  const QString p = c.create("Telvane.Phonebook");
  EXPECT_EQ(QDBusMessage::ReplyMessage, c.release(a).type());
  // One object still lives: the program stays.
  EXPECT_EQ("7.0", c.value(p + "/Application", "telvaneVersion").toString().toStdString());
  EXPECT_FALSE(closed);
  EXPECT_EQ(QDBusMessage::ReplyMessage, c.release(p).type());
  EXPECT_TRUE(waitFor([&] { return closed; }, 60000));
}

TEST_F(BusObjects, AUserStartedProgramWritesTheServiceFile) {
  ASSERT_TRUE(start());
  const std::string text = readFile(automation::busServiceFilePath());
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  EXPECT_EQ("[D-BUS Service]\nName=Telvane.ZT32\nExec=\"" + self + "\" -Automation\n", text);
  // Quoting as the bus reads an Exec line; a path the line cannot hold gives no file.
  EXPECT_EQ("[D-BUS Service]\nName=Telvane.ZT32\nExec=\"/opt/a \\\"b\\\" \\$c\\\\d\" -Automation\n",
            automation::busServiceFileText("/opt/a \"b\" $c\\d"));
  EXPECT_EQ("", automation::busServiceFileText("relative/ZT32"));
  EXPECT_EQ("", automation::busServiceFileText("/opt/a\nExec=/bin/sh"));
}

}  // namespace
