// The bus objects: one virtual object over the "/Telvane" tree takes every call on the
// user-interface thread, checks that the caller owns the object, and hands the call with its
// reply held back to the caller's worker thread. A worker runs its client's calls in arrival
// order, each with the object-model lock held and the worker's own thread node, and sends the
// reply itself. A client that leaves the bus, and the program's end, stop the node (a wait ends
// at once), drop the replies still owed and free the client's records on its worker.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sodium.h>

#include "autodbus/bus.h"
#include "engine/eventwait.h"
#include "members.h"
#include "om/lock.h"
#include "om/model.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "session/context.h"
#include "shell/globals.h"
#include "shell/startup.h"

namespace automation::bus {
namespace {

const QString kRoot = "/Telvane";
const QString kFactory = "Telvane.Factory";
const QString kIntrospectable = "org.freedesktop.DBus.Introspectable";
const QString kProperties = "org.freedesktop.DBus.Properties";
const QString kPeer = "org.freedesktop.DBus.Peer";
constexpr uint32_t kExitWaitMs = 30000;

struct BusObject {
  BusClass cls = BusClass::Application;
  uint16_t global = 0;  // the record's class (a top-level object)
  QString path;
  QString owner;
  void* record = nullptr;              // a top-level object's; the worker frees it
  std::shared_ptr<BusObject> parent;   // a sub-object's owner
  uint16_t fromParent = 0;             // the owner's member that gives the sub-object's record
  std::vector<QString> children;
};
using ObjectPtr = std::shared_ptr<BusObject>;

struct Job {
  enum Kind { Call, Get, Set, GetAll, Release, Finish } kind = Call;
  QDBusMessage msg;
  ObjectPtr target;
  const BusMember* member = nullptr;
  OmCall call;
  std::vector<ObjectPtr> free;  // Release and Finish: the records that go
};

class Server;

// Texts of the object model are bytes; on the bus each byte is the character of that code.
QString textOf(const std::string& bytes) {
  const size_t end = std::min(bytes.find('\0'), bytes.size());  // a bus text holds no NUL
  return QString::fromLatin1(bytes.data(), qsizetype(end));
}

// A bus text as bytes: characters U+0001 to U+00FF only.
bool bytesOf(const QString& text, std::string& out) {
  out.clear();
  out.reserve(size_t(text.size()));
  for (QChar ch : text) {
    const ushort u = ch.unicode();
    if (u == 0 || u > 0xFF) return false;
    out.push_back(char(u));
  }
  return true;
}

// Stops a worker's node as a script stop does: its wait wakes at once, and an engine request
// it still has pending is ended here (under the stop lock, which the member waits for before
// it lets go of the request). On the user-interface thread.
void stopNode(ScriptThreadNode& node) {
  shell::AppLocks& L = shell::appLocks();
  std::unique_lock<std::mutex> stop(L.scriptHost2);
  OmRequest* pending = nullptr;
  {
    std::lock_guard<std::mutex> list(L.scriptHost1);
    node.stop = 1;
    omWakeNode(&node);
    if (node.requestEvent) {
      plat::setEvent(node.requestEvent);
      pending = node.pendingRequest;
    }
  }
  if (!pending) return;
  const bool held = L.held;
  if (held) {
    L.objectModel.unlock();
    L.held = false;
  }
  pending->message = engine::MSG_WAIT_FREE;
  omForwardToSession(0, pending, true);
  if (held) {
    L.objectModel.lock();
    L.held = true;
  }
}

class Worker {
 public:
  Worker(QString client, QDBusConnection conn, Server* server)
      : client_(std::move(client)), conn_(std::move(conn)), server_(server) {
    ended_ = plat::createEvent({}, true, false);
    thread_ = std::thread([this] { main(); });
  }
  ~Worker() {
    if (thread_.joinable()) thread_.join();
    plat::closeHandle(ended_);
  }
  void post(Job&& job) {
    std::lock_guard<std::mutex> g(mu_);
    jobs_.push_back(std::move(job));
    cv_.notify_one();
  }
  // The client is gone (or the program ends): its waits end, its calls still queued are
  // dropped, its records go, then the thread ends.
  void leave(std::vector<ObjectPtr> objects) {
    if (leaving_.exchange(true)) return;
    stopNode(node_);
    Job j;
    j.kind = Job::Finish;
    j.free = std::move(objects);
    post(std::move(j));
  }
  plat::HANDLE endedEvent() const { return ended_; }
  // The node's wait block hangs there (under the object-model lock) while a member waits.
  bool waiting() const { return node_.waitBlock != nullptr; }
  bool hasEnded() const { return plat::waitForSingleObject(ended_, 0) == plat::WAIT_OBJECT_0; }
  // A thread that did not end in time is left to end by itself.
  void abandon() {
    if (thread_.joinable()) thread_.detach();
  }

 private:
  void main();
  void run(Job& job);
  void reply(const QDBusMessage& r) {
    if (!leaving_) conn_.send(r);
  }
  void* recordOf(const ObjectPtr& o);
  QVariant resultOf(const Job& job, const BusMember& m, OmCall& call, const QString& type);

  QString client_;
  QDBusConnection conn_;
  Server* server_;
  ScriptThreadNode node_;
  std::atomic<bool> leaving_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  plat::HANDLE ended_ = 0;
  std::thread thread_;
};

class Server : public QDBusVirtualObject {
 public:
  Server(QDBusConnection conn, bool startedByBus) : conn_(std::move(conn)), startedByBus_(startedByBus) {
    watcher_ = new QDBusServiceWatcher(this);
    watcher_->setConnection(conn_);
    watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                     [this](const QString& name) { clientLeft(name); });
  }
  ~Server() override { stopAll(); }

  QString introspect(const QString& path) const override { return nodeXml(path, false); }
  bool handleMessage(const QDBusMessage& msg, const QDBusConnection& conn) override;

  // Called on the user-interface thread after a worker freed records or ended.
  void workerDone(const QString& client, bool ended);
  void stopAll();
  int workerCount() const { return int(workers_.size() + leaving_.size()); }
  int objectCount() const { return live_; }
  int waitingCount() const {
    int n = 0;
    for (const auto& [c, w] : workers_) n += w->waiting();
    return n;
  }

 private:
  void error(const QDBusMessage& msg, const QString& name, const QString& text) {
    conn_.send(msg.createErrorReply(name, text));
  }
  void factory(const QDBusMessage& msg);
  void properties(const QDBusMessage& msg, const ObjectPtr& o);
  void method(const QDBusMessage& msg, const ObjectPtr& o);
  bool argsOf(const QDBusMessage& msg, const BusMember& m, OmCall& call);
  Worker& workerFor(const QString& client);
  void post(const QDBusMessage& msg, Job&& job);
  void add(const ObjectPtr& o) { objects_[o->path] = o; }
  void remove(const ObjectPtr& o);
  void clientLeft(const QString& client);
  void checkExit();
  QString nodeXml(const QString& path, bool whole) const;

  QDBusConnection conn_;
  bool startedByBus_;
  QDBusServiceWatcher* watcher_ = nullptr;
  std::map<QString, ObjectPtr> objects_;
  std::map<QString, std::unique_ptr<Worker>> workers_;
  std::vector<std::unique_ptr<Worker>> leaving_;  // ending workers, joined once they ended
  uint64_t nextId_ = 1;
  int live_ = 0;
  bool stopping_ = false;
};

// ---- the worker

void Worker::main() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> g(mu_);
      cv_.wait(g, [this] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A call that came while the program was still starting waits for its locks.
    while (!shell::appLocks().made && !leaving_) plat::sleepMs(10);
    const bool finish = job.kind == Job::Finish;
    run(job);
    if (finish) break;
  }
  // The server is told first: once the event is set it may go at any time.
  QPointer<Server> s(server_);
  const QString client = client_;
  QMetaObject::invokeMethod(
      server_, [s, client] { if (s) s->workerDone(client, true); }, Qt::QueuedConnection);
  plat::setEvent(ended_);
}

// A sub-object's record is its owner's, made on first use as the owner's property makes it.
void* Worker::recordOf(const ObjectPtr& o) {
  if (!o->parent) return o->record;
  const OmMember* m = omFindMember(o->fromParent);
  if (!m || !o->parent->record) return nullptr;
  OmCall c;
  omInvokeMember(*m, o->parent->record, c, &node_);
  return c.obj;
}

QVariant Worker::resultOf(const Job& job, const BusMember& m, OmCall& call, const QString& type) {
  if (type == "n") return QVariant::fromValue(int16_t(call.value));
  if (type == "i") return QVariant::fromValue(int32_t(call.value));
  if (type == "b") return QVariant::fromValue(int16_t(call.value) != 0);
  if (type == "s") return QVariant::fromValue(call.setResult ? textOf(call.str) : QString());
  if (type == "o") return QVariant::fromValue(QDBusObjectPath(job.target->path + "/" + m.name));
  return {};
}

void Worker::run(Job& job) {
  if (job.kind == Job::Release || job.kind == Job::Finish) {
    omEnterLock();
    for (const ObjectPtr& o : job.free) {
      omFreeObject(o->global, o->record);
      o->record = nullptr;
    }
    omLeaveLock();
    if (job.kind == Job::Release) {
      reply(job.msg.createReply());
      QPointer<Server> s(server_);
      const QString client = client_;
      QMetaObject::invokeMethod(
          server_, [s, client] { if (s) s->workerDone(client, false); }, Qt::QueuedConnection);
    }
    return;
  }
  if (leaving_) return;  // its reply would go nowhere
  static const BusMember none;
  const BusMember& m = job.member ? *job.member : none;
  if (m.special == BusMember::NoOp) {
    reply(job.msg.createReply());
    return;
  }
  if (m.special == BusMember::OwnerSession) {
    const QVariant path = QVariant::fromValue(QDBusObjectPath(job.target->parent->path));
    reply(job.msg.createReply(job.kind == Job::Get ? QVariant::fromValue(QDBusVariant(path)) : path));
    return;
  }
  QVariantList out;
  omEnterLock();
  void* record = recordOf(job.target);
  if (job.kind == Job::GetAll) {
    QVariantMap all;
    for (const BusMember& p : membersOf(job.target->cls)) {
      if (p.method || !p.get) continue;
      QVariant v;
      if (p.special == BusMember::OwnerSession) {
        v = QVariant::fromValue(QDBusObjectPath(job.target->parent->path));
      } else {
        OmCall c;
        omInvokeMember(*p.get, record, c, &node_);
        v = resultOf(job, p, c, p.out);
        if (!c.str.empty()) sodium_memzero(c.str.data(), c.str.size());
      }
      all.insert(p.name, v);
    }
    out << QVariant::fromValue(all);
  } else if (job.kind == Job::Set) {
    omInvokeMember(*m.put, record, job.call, &node_);
  } else {
    OmCall& c = job.call;
    const bool list = m.args.size() > 0 && m.args[0] == 'X';
    if (list && c.text[0].empty()) {
      // No text to wait for: refused before the wait.
      static_cast<SessionObject*>(record)->error = TV_ERR_BAD_PARAM;
      c.value = 0;
    } else {
      omInvokeMember(*m.get, record, c, &node_);
    }
    if (!m.out.isEmpty()) {
      QVariant v = resultOf(job, m, c, m.out);
      out << (job.kind == Job::Get ? QVariant::fromValue(QDBusVariant(v)) : v);
    }
    // A logon value may be the password: only the reply has it now.
    if (!c.str.empty()) sodium_memzero(c.str.data(), c.str.size());
  }
  for (std::string& t : job.call.text)
    if (!t.empty()) sodium_memzero(t.data(), t.size());
  omLeaveLock();
  reply(job.msg.createReply(out));
}

// ---- the server on the user-interface thread

Worker& Server::workerFor(const QString& client) {
  auto it = workers_.find(client);
  if (it != workers_.end()) return *it->second;
  // The client's leaving ends its objects. One that left before the watch began (its call
  // wanted no answer) is ended once this call is done.
  watcher_->addWatchedService(client);
  auto w = std::make_unique<Worker>(client, conn_, this);
  Worker& ref = *w;
  workers_[client] = std::move(w);
  QDBusReply<bool> there = conn_.interface()->isServiceRegistered(client);
  if (there.isValid() && !there.value())
    QMetaObject::invokeMethod(this, [this, client] { clientLeft(client); }, Qt::QueuedConnection);
  return ref;
}

void Server::post(const QDBusMessage& msg, Job&& job) {
  auto it = workers_.find(msg.service());
  if (it == workers_.end()) {
    error(msg, "org.freedesktop.DBus.Error.Failed", "the caller has no objects");
    return;
  }
  msg.setDelayedReply(true);
  job.msg = msg;
  it->second->post(std::move(job));
}

void Server::remove(const ObjectPtr& o) {
  for (const QString& c : o->children) objects_.erase(c);
  objects_.erase(o->path);
}

void Server::factory(const QDBusMessage& msg) {
  const QString member = msg.member();
  if (!msg.interface().isEmpty() && msg.interface() != kFactory) {
    error(msg, "org.freedesktop.DBus.Error.UnknownInterface", "no such interface at /Telvane");
    return;
  }
  if (member == "CreateObject") {
    if (msg.signature() != "s") {
      error(msg, "org.freedesktop.DBus.Error.InvalidArgs", "CreateObject takes a ProgID (s)");
      return;
    }
    const QString progId = msg.arguments().value(0).toString();
    BusClass cls;
    uint16_t global;
    if (progId == "Telvane.Application") cls = BusClass::Application, global = OM_GLOBAL_APPLICATION;
    else if (progId == "Telvane.Session") cls = BusClass::Session, global = OM_GLOBAL_SESSION;
    else if (progId == "Telvane.Phonebook") cls = BusClass::Phonebook, global = OM_GLOBAL_PHONEBOOK;
    else {
      error(msg, "Telvane.Error.UnknownClass", "no class of that ProgID");
      return;
    }
    const QString client = msg.service();
    workerFor(client);
    auto o = std::make_shared<BusObject>();
    o->cls = cls;
    o->global = global;
    o->owner = client;
    o->path = QString("%1/%2/%3").arg(kRoot, classPart(cls)).arg(nextId_++);
    o->record = omNewObject(global);
    auto sub = [&](BusClass c, const char* name, uint16_t from) {
      auto s = std::make_shared<BusObject>();
      s->cls = c;
      s->owner = client;
      s->path = o->path + "/" + name;
      s->parent = o;
      s->fromParent = from;
      o->children.push_back(s->path);
      add(s);
    };
    if (cls == BusClass::Session) {
      sub(BusClass::Transfer, "Transfer", 1);
      sub(BusClass::Application, "Application", 154);
    } else if (cls == BusClass::Phonebook) {
      sub(BusClass::Application, "Application", 155);
    }
    add(o);
    ++live_;
    conn_.send(msg.createReply(QVariant::fromValue(QDBusObjectPath(o->path))));
    return;
  }
  if (member == "ReleaseObject") {
    if (msg.signature() != "o") {
      error(msg, "org.freedesktop.DBus.Error.InvalidArgs", "ReleaseObject takes an object path (o)");
      return;
    }
    const QString path = qvariant_cast<QDBusObjectPath>(msg.arguments().value(0)).path();
    auto it = objects_.find(path);
    if (it == objects_.end()) {
      error(msg, "org.freedesktop.DBus.Error.UnknownObject", "no object at " + path);
      return;
    }
    ObjectPtr o = it->second;
    if (o->owner != msg.service()) {
      error(msg, "org.freedesktop.DBus.Error.AccessDenied", "the object belongs to another client");
      return;
    }
    if (o->parent) {
      error(msg, "org.freedesktop.DBus.Error.InvalidArgs", "the object lives as long as its owner");
      return;
    }
    remove(o);
    --live_;
    Job j;
    j.kind = Job::Release;
    j.free.push_back(o);
    post(msg, std::move(j));
    return;
  }
  error(msg, "org.freedesktop.DBus.Error.UnknownMethod", "no such method of Telvane.Factory");
}

// The declared arguments of a member out of the message, in the table's order.
bool Server::argsOf(const QDBusMessage& msg, const BusMember& m, OmCall& call) {
  const QVariantList a = msg.arguments();
  for (size_t k = 0; k < m.args.size(); ++k) {
    const QVariant& v = a.value(int(k));
    int32_t n = 0;
    std::string text;
    switch (m.args[k]) {
      case 'I': n = int16_t(v.value<int16_t>()); break;
      case 'L': n = v.value<int32_t>(); break;
      case 'B': n = v.toBool() ? -1 : 0; break;
      case 'S':
        if (!bytesOf(v.toString(), text)) return false;
        break;
      case 'X':
        // The texts up to the first empty one, each ended by a NUL.
        for (const QString& t : v.toStringList()) {
          std::string one;
          if (!bytesOf(t, one)) return false;
          if (one.empty()) break;
          text += one;
          text.push_back('\0');
        }
        break;
      default: break;
    }
    call.num.push_back(n);
    call.text.push_back(std::move(text));
  }
  return true;
}

void Server::method(const QDBusMessage& msg, const ObjectPtr& o) {
  const BusMember* m = findMember(o->cls, msg.member());
  if (!m || !m->method) {
    error(msg, "org.freedesktop.DBus.Error.UnknownMethod", "no method " + msg.member() + " of " + interfaceOf(o->cls));
    return;
  }
  if (msg.signature() != m->in) {
    error(msg, "org.freedesktop.DBus.Error.InvalidArgs", msg.member() + " takes (" + m->in + ")");
    return;
  }
  Job j;
  j.kind = Job::Call;
  j.target = o;
  j.member = m;
  if (!argsOf(msg, *m, j.call)) {
    error(msg, "org.freedesktop.DBus.Error.InvalidArgs", "texts hold the characters U+0001 to U+00FF only");
    return;
  }
  post(msg, std::move(j));
}

void Server::properties(const QDBusMessage& msg, const ObjectPtr& o) {
  const QVariantList a = msg.arguments();
  const QString member = msg.member();
  const QString iface = a.value(0).toString();
  const QString want = member == "GetAll" ? "s" : member == "Get" ? "ss" : "ssv";
  if (member != "Get" && member != "Set" && member != "GetAll") {
    error(msg, "org.freedesktop.DBus.Error.UnknownMethod", "no such method of " + kProperties);
    return;
  }
  if (msg.signature() != want) {
    error(msg, "org.freedesktop.DBus.Error.InvalidArgs", member + " takes (" + want + ")");
    return;
  }
  if (!iface.isEmpty() && iface != interfaceOf(o->cls)) {
    error(msg, "org.freedesktop.DBus.Error.UnknownInterface", "no interface " + iface + " here");
    return;
  }
  Job j;
  j.target = o;
  if (member == "GetAll") {
    j.kind = Job::GetAll;
    post(msg, std::move(j));
    return;
  }
  const BusMember* m = findMember(o->cls, a.value(1).toString());
  if (!m || m->method) {
    error(msg, "org.freedesktop.DBus.Error.UnknownProperty", "no property " + a.value(1).toString());
    return;
  }
  j.member = m;
  if (member == "Get") {
    if (!m->get) {
      error(msg, "org.freedesktop.DBus.Error.NotSupported", m->name + " can only be set");
      return;
    }
    j.kind = Job::Get;
    post(msg, std::move(j));
    return;
  }
  if (!m->put) {
    error(msg, "org.freedesktop.DBus.Error.PropertyReadOnly", m->name + " is read-only");
    return;
  }
  const QDBusVariant value = qvariant_cast<QDBusVariant>(a.value(2));
  const QVariant v = value.variant();
  const char* typeName = v.metaType().id() == QMetaType::Short     ? "n"
                         : v.metaType().id() == QMetaType::Int     ? "i"
                         : v.metaType().id() == QMetaType::Bool    ? "b"
                         : v.metaType().id() == QMetaType::QString ? "s"
                                                                   : "";
  if (m->out != typeName) {
    error(msg, "org.freedesktop.DBus.Error.InvalidArgs", m->name + " is of type " + m->out);
    return;
  }
  QDBusMessage shaped = QDBusMessage::createMethodCall({}, {}, {}, {});
  shaped.setArguments({v});
  j.kind = Job::Set;
  if (!argsOf(shaped, *m, j.call)) {
    error(msg, "org.freedesktop.DBus.Error.InvalidArgs", "texts hold the characters U+0001 to U+00FF only");
    return;
  }
  post(msg, std::move(j));
}

QString Server::nodeXml(const QString& path, bool whole) const {
  QString x;
  if (whole)
    x = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";
  auto it = objects_.find(path);
  const bool standard = path == kRoot || it != objects_.end();
  if (standard) {
    x += "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
         "    <method name=\"Introspect\">\n      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
         "    </method>\n  </interface>\n"
         "  <interface name=\"org.freedesktop.DBus.Peer\">\n    <method name=\"Ping\"/>\n  </interface>\n";
  }
  if (path == kRoot) {
    x += "  <interface name=\"Telvane.Factory\">\n"
         "    <method name=\"CreateObject\">\n      <arg name=\"progId\" type=\"s\" direction=\"in\"/>\n"
         "      <arg name=\"object\" type=\"o\" direction=\"out\"/>\n    </method>\n"
         "    <method name=\"ReleaseObject\">\n      <arg name=\"object\" type=\"o\" direction=\"in\"/>\n"
         "    </method>\n  </interface>\n";
  } else if (it != objects_.end()) {
    x += "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
         "    <method name=\"Get\">\n      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
         "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
         "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n    </method>\n"
         "    <method name=\"Set\">\n      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
         "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
         "      <arg name=\"value\" type=\"v\" direction=\"in\"/>\n    </method>\n"
         "    <method name=\"GetAll\">\n      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
         "      <arg name=\"props\" type=\"a{sv}\" direction=\"out\"/>\n    </method>\n  </interface>\n";
    x += interfaceXml(it->second->cls);
  }
  // The nodes below: the path's next part of every object under it.
  const QString prefix = path.endsWith('/') ? path : path + "/";
  QStringList kids;
  for (const auto& [p, o] : objects_) {
    if (!p.startsWith(prefix)) continue;
    const QString next = p.mid(prefix.size()).section('/', 0, 0);
    if (!kids.contains(next)) kids << next;
  }
  for (const QString& k : kids) x += QString("  <node name=\"%1\"/>\n").arg(k);
  if (whole) x += "</node>\n";
  return x;
}

bool Server::handleMessage(const QDBusMessage& msg, const QDBusConnection&) {
  if (msg.type() != QDBusMessage::MethodCallMessage) return false;
  const QString path = msg.path();
  const QString iface = msg.interface();
  if (iface == kIntrospectable && msg.member() == "Introspect") {
    conn_.send(msg.createReply(nodeXml(path, true)));
    return true;
  }
  if (iface == kPeer && msg.member() == "Ping") {
    conn_.send(msg.createReply());
    return true;
  }
  if (stopping_) {
    error(msg, "org.freedesktop.DBus.Error.Failed", "the program is ending");
    return true;
  }
  if (path == kRoot) {
    factory(msg);
    return true;
  }
  auto it = objects_.find(path);
  if (it == objects_.end()) {
    error(msg, "org.freedesktop.DBus.Error.UnknownObject", "no object at " + path);
    return true;
  }
  const ObjectPtr o = it->second;
  if (o->owner != msg.service()) {
    error(msg, "org.freedesktop.DBus.Error.AccessDenied", "the object belongs to another client");
    return true;
  }
  if (iface == kProperties) properties(msg, o);
  else if (iface.isEmpty() || iface == interfaceOf(o->cls)) method(msg, o);
  else error(msg, "org.freedesktop.DBus.Error.UnknownInterface", "no interface " + iface + " here");
  return true;
}

void Server::clientLeft(const QString& client) {
  watcher_->removeWatchedService(client);
  std::vector<ObjectPtr> mine;
  for (const auto& [p, o] : objects_)
    if (o->owner == client && !o->parent) mine.push_back(o);
  for (const ObjectPtr& o : mine) remove(o);
  live_ -= int(mine.size());
  auto it = workers_.find(client);
  if (it == workers_.end()) return;
  std::unique_ptr<Worker> w = std::move(it->second);
  workers_.erase(it);
  w->leave(std::move(mine));
  leaving_.push_back(std::move(w));
}

void Server::workerDone(const QString&, bool ended) {
  if (ended) {
    for (auto it = leaving_.begin(); it != leaving_.end();)
      if ((*it)->hasEnded()) it = leaving_.erase(it);  // joins it
      else ++it;
  }
  checkExit();
}

// A program the bus started stays while objects live; it ends with its last one when no
// session is open.
void Server::checkExit() {
  if (!startedByBus_ || stopping_ || live_ > 0) return;
  if (!session::sessOpenSessions().empty()) return;
  if (shell::g_hwndMainFrame) plat::postMessage(shell::g_hwndMainFrame, plat::WM_CLOSE, 0, 0);
}

void Server::stopAll() {
  if (stopping_ && workers_.empty() && leaving_.empty()) return;
  stopping_ = true;
  for (auto& [client, w] : workers_) {
    std::vector<ObjectPtr> mine;
    for (const auto& [p, o] : objects_)
      if (o->owner == client && !o->parent) mine.push_back(o);
    w->leave(std::move(mine));
    leaving_.push_back(std::move(w));
  }
  workers_.clear();
  objects_.clear();
  live_ = 0;
  // The wait serves the workers' sends to this thread and leaves them the lock.
  shell::AppLocks& L = shell::appLocks();
  const bool held = L.held;
  if (held) {
    L.objectModel.unlock();
    L.held = false;
  }
  const uint64_t until = plat::nowMs() + kExitWaitMs;
  for (;;) {
    std::vector<plat::HANDLE> pending;
    for (auto& w : leaving_)
      if (!w->hasEnded()) pending.push_back(w->endedEvent());
    const uint64_t now = plat::nowMs();
    if (pending.empty() || now >= until) break;
    plat::msgWaitForMultipleObjects(pending, uint32_t(std::min<uint64_t>(until - now, 50)));
  }
  if (held) {
    L.objectModel.lock();
    L.held = true;
  }
  // A worker still inside a member after the wait ends by itself; its record stays with it.
  for (auto& w : leaving_)
    if (!w->hasEnded()) {
      w->abandon();
      (void)w.release();
    }
  leaving_.clear();
}

// ---- the program's bus

struct Bus {
  QString connectionName;
  Server* server = nullptr;
};
Bus& theBus() {
  static Bus b;
  return b;
}

}  // namespace
}  // namespace automation::bus

namespace automation {

bool busStart(bool startedByBus) {
  using namespace bus;
  Bus& b = theBus();
  if (b.server) return true;
  static int serial = 0;
  b.connectionName = QString("telvane-automation-%1").arg(++serial);
  // The session bus only: the objects are the user's own. Its address is read at each start
  // (the bus library keeps the first one it saw for its own session-bus connections).
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  QDBusConnection conn = address.isEmpty()
                             ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, b.connectionName)
                             : QDBusConnection::connectToBus(address, b.connectionName);
  if (!conn.isConnected()) {
    QDBusConnection::disconnectFromBus(b.connectionName);
    return false;
  }
  auto* server = new Server(conn, startedByBus);
  if (!conn.registerVirtualObject(kRoot, server, QDBusConnection::SubPath)) {
    delete server;
    QDBusConnection::disconnectFromBus(b.connectionName);
    return false;
  }
  QDBusReply<QDBusConnectionInterface::RegisterServiceReply> r = conn.interface()->registerService(
      BUS_NAME, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  if (!r.isValid() || r.value() != QDBusConnectionInterface::ServiceRegistered) {
    conn.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    delete server;
    QDBusConnection::disconnectFromBus(b.connectionName);
    return false;
  }
  b.server = server;
  return true;
}

void busStop() {
  using namespace bus;
  Bus& b = theBus();
  if (!b.server) return;
  b.server->stopAll();
  QDBusConnection conn(b.connectionName);
  conn.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
  conn.interface()->unregisterService(BUS_NAME);
  delete b.server;
  b.server = nullptr;
  QDBusConnection::disconnectFromBus(b.connectionName);
}

int busWorkerCount() {
  bus::Bus& b = bus::theBus();
  return b.server ? b.server->workerCount() : 0;
}

int busObjectCount() {
  bus::Bus& b = bus::theBus();
  return b.server ? b.server->objectCount() : 0;
}

int busWaitingCount() {
  bus::Bus& b = bus::theBus();
  return b.server ? b.server->waitingCount() : 0;
}

}  // namespace automation
