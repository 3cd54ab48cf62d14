// The bus starts the program for a client: with the program's service file in the data folder
// a private session bus reads, "gdbus call" of the factory starts ZT32 ("-Automation",
// offscreen) and gets an object's path; when gdbus has gone its object goes, and the program
// the bus started ends.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QTemporaryDir>
#include <fstream>

#include "bus_fixture.h"

namespace {

// Runs a program to its end; its standard output, or "" when it failed.
std::string runForOutput(std::vector<std::string> args, int* status) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    waitpid(pid, status, 0);
  }
  close(out[0]);
  return text;
}

bool ended(uint32_t pid) {
  std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(st, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(BusStart, GdbusStartsTheProgramWhichEndsWhenItsObjectGoes) {
  testenv::app();
  QTemporaryDir home;
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    const QString p = home.path() + "/" + v;
    QDir().mkpath(p);
    QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv(v, p.toUtf8().constData(), 1);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string program = std::string(TV_BIN_DIR) + "/ZT32";
  ASSERT_TRUE(QFile::exists(QString::fromStdString(program)));
  ASSERT_TRUE(automation::busWriteServiceFile(program));
  bustest::PrivateBus bus;  // it reads the service folder of this environment
  ASSERT_TRUE(bus.start());

  int status = -1;
  const std::string out = runForOutput({"gdbus", "call", "--session", "--timeout", "300", "--dest", "Telvane.ZT32",
                                        "--object-path", "/Telvane", "--method", "Telvane.Factory.CreateObject",
                                        "'Telvane.Application'"},
                                       &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("(objectpath '/Telvane/Application/1',)\n", out);

  QDBusConnection watcher = QDBusConnection::connectToBus(bus.address, "bus-start-watcher");
  ASSERT_TRUE(watcher.isConnected());
  QDBusConnectionInterface* bi = watcher.interface();
  // The program, if it still owns its name: its process must end too.
  QDBusReply<uint> pid = bi->servicePid(automation::BUS_NAME);
  EXPECT_TRUE(testenv::waitFor([&] { return !bi->isServiceRegistered(automation::BUS_NAME).value(); }, 120000));
  if (pid.isValid()) {
    EXPECT_TRUE(testenv::waitFor([&] { return ended(pid.value()); }, 120000));
  }
  QDBusConnection::disconnectFromBus("bus-start-watcher");
}

}  // namespace
