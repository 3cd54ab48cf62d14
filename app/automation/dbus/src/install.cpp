// The bus objects in the program's table, and the service file that lets the bus start the
// program for a client.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "autodbus/bus.h"
#include "shell/neighbours.h"

namespace automation {

std::string busServiceFileText(const std::string& program) {
  if (program.empty() || program[0] != '/') return {};
  // The program's path, quoted as the bus reads an Exec line; a character the line cannot
  // carry refuses the file instead of starting something else.
  std::string quoted = "\"";
  for (char ch : program) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F) return {};
    if (ch == '"' || ch == '\\' || ch == '$' || ch == '`') quoted.push_back('\\');
    quoted.push_back(ch);
  }
  quoted.push_back('"');
  return std::string("[D-BUS Service]\nName=") + BUS_NAME + "\nExec=" + quoted + " -Automation\n";
}

std::string busServiceFilePath() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty() || !QDir::isAbsolutePath(data)) data = QDir::homePath() + "/.local/share";
  return (data + "/dbus-1/services/" + BUS_NAME + ".service").toStdString();
}

bool busWriteServiceFile(const std::string& program) {
  const std::string text = busServiceFileText(program);
  if (text.empty()) return false;
  const QString path = QString::fromStdString(busServiceFilePath());
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(text.data(), qint64(text.size()));
  return f.commit();
}

void installBus() {
  shell::Neighbours& n = shell::neighbours();
  n.busStart = [](bool startedByBus) {
    if (!busStart(startedByBus)) return false;
    if (!startedByBus) busWriteServiceFile(QCoreApplication::applicationFilePath().toStdString());
    return true;
  };
  n.busStop = [] { busStop(); };
}

}  // namespace automation
