// Round trips of the automation objects on a private session bus: Get of
// Telvane.Application.telvaneVersion from a client connection of its own, 10,000 calls
// (targets: median under 2 ms, 99th percentile under 5 ms), then eight clients at once
// (each median under 5 ms). The program runs in this process (offscreen, private folders);
// the clients are threads with blocking calls while the user-interface thread serves.
// Usage: bus_bench [CALLS]   (default 10000)
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "autodbus/bus.h"
#include "private_bus.h"
#include "shell/startup.h"
#include "zt32/install.h"
#include "../private_home.h"

namespace {

// One client's CALLS round trips, in microseconds each; empty when a call failed.
std::vector<double> client(const QString& address, int index, int calls) {
  const QString name = QString("bench-client-%1").arg(index);
  std::vector<double> times;
  {
    QDBusConnection c = QDBusConnection::connectToBus(address, name);
    QDBusMessage create = QDBusMessage::createMethodCall(automation::BUS_NAME, "/Telvane", "Telvane.Factory", "CreateObject");
    create.setArguments({"Telvane.Application"});
    QDBusMessage r = c.call(create, QDBus::Block, 60000);
    if (r.type() != QDBusMessage::ReplyMessage) {
      std::fprintf(stderr, "bus_bench: CreateObject: %s\n", qPrintable(r.errorMessage()));
      return {};
    }
    const QString path = qvariant_cast<QDBusObjectPath>(r.arguments().value(0)).path();
    QDBusMessage get = QDBusMessage::createMethodCall(automation::BUS_NAME, path, "org.freedesktop.DBus.Properties", "Get");
    get.setArguments({"Telvane.Application", "telvaneVersion"});
    for (int i = 0; i < calls; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      QDBusMessage v = c.call(get, QDBus::Block, 60000);
      const auto t1 = std::chrono::steady_clock::now();
      if (v.type() != QDBusMessage::ReplyMessage ||
          qvariant_cast<QDBusVariant>(v.arguments().value(0)).variant().toString() != "7.0") {
        std::fprintf(stderr, "bus_bench: Get: %s %s\n", qPrintable(v.errorName()), qPrintable(v.errorMessage()));
        return {};
      }
      times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
  }
  QDBusConnection::disconnectFromBus(name);
  return times;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Runs the clients on threads while this (the user-interface) thread serves the objects.
std::vector<std::vector<double>> round(const QString& address, int clients, int calls, int first) {
  std::vector<std::vector<double>> out(static_cast<size_t>(clients));
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < clients; ++k)
    threads.emplace_back([&, k] {
      out[size_t(k)] = client(address, first + k, calls);
      ++done;
    });
  // The program's own loop: it leaves the object-model lock whenever it waits.
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done == clients) loop.quit();
  });
  check.start(10);
  loop.exec();
  for (auto& t : threads) t.join();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string home = benchsupport::usePrivateHome("bus-bench");
  if (home.empty()) return 2;
  bustest::PrivateBus bus;
  if (!bus.start()) {
    std::fprintf(stderr, "bus_bench: dbus-daemon gave no address\n");
    return 2;
  }
  int status = 0;
  {
    QApplication qapp(argc, argv);
    zt32::installProgram();
    auto app = std::make_unique<shell::CZT32App>();
    app->instanceFolder = QString::fromStdString(home + "/instance");
    if (!app->InitInstance({"ZT32"})) return 2;
    const QString addr = bus.address;

    auto one = round(addr, 1, calls, 0);
    if (one[0].empty()) {
      std::fprintf(stderr, "bus_bench: a call failed\n");
      status = 1;
    } else {
      const double med = percentile(one[0], 0.5) / 1000, p99 = percentile(one[0], 0.99) / 1000;
      std::printf("bus Get telvaneVersion, 1 client, %d calls: median %.3f ms, 99th %.3f ms (targets 2, 5)\n", calls,
                  med, p99);
      if (med >= 2 || p99 >= 5) status = 1;
    }
    auto eight = round(addr, 8, calls / 8, 100);
    for (size_t k = 0; k < eight.size(); ++k) {
      if (eight[k].empty()) {
        std::fprintf(stderr, "bus_bench: a call of client %zu failed\n", k);
        status = 1;
        continue;
      }
      const double med = percentile(eight[k], 0.5) / 1000;
      std::printf("bus Get telvaneVersion, client %zu of 8, %d calls: median %.3f ms (target 5)\n", k, calls / 8, med);
      if (med >= 5) status = 1;
    }
    app->ExitInstance();
  }
  bus.stop();
  std::filesystem::remove_all(home);
  return status;
}
