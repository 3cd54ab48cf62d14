// The program on a bus of its own: a private dbus-daemon for each test (its address in
// DBUS_SESSION_BUS_ADDRESS before the program starts), and clients that are connections of
// their own to it. A client's call from the user-interface thread waits with the loop running
// (the program serves its objects there); from another thread it blocks.
#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QThread>
#include <atomic>
#include <string>

#include "autodbus/bus.h"
#include "private_bus.h"
#include "program_fixture.h"

namespace bustest {

// One client: a connection of its own to the bus.
class Client {
 public:
  explicit Client(const QString& address) {
    static std::atomic<int> serial{0};
    name_ = QString("bustest-client-%1").arg(++serial);
    conn_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, name_));
  }
  ~Client() { leave(); }
  bool connected() const { return conn_ && conn_->isConnected(); }
  QString uniqueName() const { return conn_->baseService(); }
  // Leaves the bus (its objects go with it).
  void leave() {
    if (!conn_) return;
    conn_.reset();
    QDBusConnection::disconnectFromBus(name_);
  }

  QDBusMessage call(const QString& path, const QString& iface, const QString& member, const QVariantList& args = {},
                    int timeoutMs = 120000) {
    QDBusMessage m = QDBusMessage::createMethodCall(automation::BUS_NAME, path, iface, member);
    m.setArguments(args);
    if (QThread::currentThread() != qApp->thread()) return conn_->call(m, QDBus::Block, timeoutMs);
    QDBusPendingCall p = conn_->asyncCall(m, timeoutMs);
    testenv::waitFor([&] { return p.isFinished(); }, timeoutMs + 10000);
    return p.reply();
  }
  // Starts a call whose answer is not awaited.
  QDBusPendingCall start(const QString& path, const QString& iface, const QString& member, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(automation::BUS_NAME, path, iface, member);
    m.setArguments(args);
    return conn_->asyncCall(m, 600000);
  }
  // The factory, methods, and properties.
  QString create(const QString& progId) {
    QDBusMessage r = call("/Telvane", "Telvane.Factory", "CreateObject", {progId});
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
    return qvariant_cast<QDBusObjectPath>(r.arguments().value(0)).path();
  }
  QDBusMessage release(const QString& path) {
    return call("/Telvane", "Telvane.Factory", "ReleaseObject", {QVariant::fromValue(QDBusObjectPath(path))});
  }
  static QString ifaceOf(const QString& path) {
    const QStringList parts = path.split('/');
    // /Telvane/<class>/<id>[/<sub-object>]
    return "Telvane." + (parts.size() > 4 ? parts.value(4) : parts.value(2));
  }
  QDBusMessage invoke(const QString& path, const QString& member, const QVariantList& args = {}) {
    return call(path, ifaceOf(path), member, args);
  }
  QDBusMessage get(const QString& path, const QString& property) {
    return call(path, "org.freedesktop.DBus.Properties", "Get", {ifaceOf(path), property});
  }
  QDBusMessage set(const QString& path, const QString& property, const QVariant& value) {
    return call(path, "org.freedesktop.DBus.Properties", "Set",
                {ifaceOf(path), property, QVariant::fromValue(QDBusVariant(value))});
  }
  // A property's value (invalid after an error).
  QVariant value(const QString& path, const QString& property) {
    QDBusMessage r = get(path, property);
    if (r.type() != QDBusMessage::ReplyMessage) return {};
    return qvariant_cast<QDBusVariant>(r.arguments().value(0)).variant();
  }
  int error(const QString& path) { return value(path, "error").toInt(); }

 private:
  QString name_;
  std::unique_ptr<QDBusConnection> conn_;
};

// The program (started by the test) on a private bus.
struct BusProgram : zt32test::ProgramFixture {
  void SetUp() override {
    zt32test::ProgramFixture::SetUp();
    ASSERT_TRUE(bus.start()) << "dbus-daemon gave no address";
  }
  void TearDown() override {
    clients.clear();
    zt32test::ProgramFixture::TearDown();
    bus.stop();
  }
  Client& client() {
    clients.push_back(std::make_unique<Client>(bus.address));
    return *clients.back();
  }
  static QString errorName(const QDBusMessage& m) { return m.type() == QDBusMessage::ErrorMessage ? m.errorName() : ""; }

  PrivateBus bus;
  std::vector<std::unique_ptr<Client>> clients;
};

}  // namespace bustest
