/*
 * Turns dragged phonebook entries into desktop launcher files and offers them as a list of file
 * URLs. Constructing the drag object writes nothing: the first request for the URLs makes a
 * private folder under the runtime folder, writes the launchers there and remembers their paths,
 * and later requests get the same list. The destructor passes copies of the folder and paths to a
 * timer, so the files outlive the drag object by keepMs() milliseconds.
 */
#include "phonebook/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include "platform/system.h"
#include "shell/globals.h"
#include "ztsf/format.h"

namespace phonebook {

namespace {

// Counted in bytes and without ".desktop": 200 plus 8 stays below the 255 bytes that common Linux
// file systems allow for a name.
constexpr size_t kNameMax = 200;

// Escapes of a string value: backslash, and the characters a line cannot hold.
std::string escapeValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // Other control characters are dropped. The cast keeps UTF-8 bytes from 0x80 up, which
        // would be negative where char is signed and so fail the test.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    }
  }
  return out;
}

// One argument of Exec: quoted, with the characters that are special inside quotes
// backslashed and "%" doubled (field codes); the line's own escapes are added on top.
std::string execArgument(const std::string& arg) {
  std::string q = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    if (c == '%') q += '%';
    q += c;
  }
  q += '"';
  // The quoting must come first, as a reader undoes the two layers in reverse: "$" becomes "\$"
  // here and "\\$" in the file, and one backslash ends up as four.
  return escapeValue(q);
}

// Cuts at a byte limit without splitting a UTF-8 character.
void cutUtf8(std::string& s, size_t max) {
  if (s.size() <= max) return;
  // s[n] is the first byte to be cut off. With a two-byte character at 199 and 200 and a limit of
  // 200, s[200] is a continuation byte, so n steps back to 199 and the whole character goes.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
}

}  // namespace

std::string launcherFileName(const std::string& sessionName, std::set<std::string>& used) {
  std::string base;
  for (char c : sessionName) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || u < 0x20 || u == 0x7F) continue;
    base += c;
  }
  size_t dots = base.find_first_not_of('.');
  // A leading dot would hide the file; a name made of dots alone becomes empty here and ends as
  // "Session".
  base.erase(0, dots == std::string::npos ? base.size() : dots);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base.empty()) base = "Session";
  cutUtf8(base, kNameMax);
  std::string name = base + ".desktop";
  for (int n = 2; used.count(name); ++n) {
    std::string suffix = " (" + std::to_string(n) + ")";
    std::string b = base;
    // The number takes its room from the name: " (2)" has 4 bytes, so the name is cut to 196 and
    // the total stays within kNameMax.
    cutUtf8(b, kNameMax - suffix.size());
    name = b + suffix + ".desktop";
  }
  used.insert(name);
  return name;
}

std::string launcherText(const std::string& sessionName, const std::string& sessionPath, const std::string& program,
                         const std::string& programFolder) {
  std::string name = sessionName.empty() ? "Session" : sessionName;
  std::string t = "[Desktop Entry]\n";
  t += "Type=Application\n";
  t += "Version=1.0\n";
  t += "Name=" + escapeValue(name) + "\n";
  t += "Comment=" + escapeValue(name) + "\n";
  t += "Exec=" + execArgument(program) + " " + execArgument(sessionPath) + "\n";
  if (!programFolder.empty()) t += "Path=" + escapeValue(programFolder) + "\n";
  t += "Terminal=false\n";
  return t;
}

int& PhoneMimeData::keepMs() {
  static int ms = 120000;
  return ms;
}

PhoneMimeData::PhoneMimeData(std::vector<std::pair<std::string, std::string>> entries) : entries_(std::move(entries)) {}

PhoneMimeData::~PhoneMimeData() {
  if (folder_.empty()) return;
  std::string folder = folder_;
  std::vector<std::string> files = made_;
  // Without an application object there is no event loop to fire a timer, so the files go at once,
  // as they do for a delay of zero or less.
  if (keepMs() <= 0 || !QCoreApplication::instance()) {
    removeLaunchers(folder, files);
    return;
  }
  QTimer::singleShot(keepMs(), QCoreApplication::instance(), [folder, files] { removeLaunchers(folder, files); });
}

QStringList PhoneMimeData::formats() const { return {"text/uri-list"}; }
bool PhoneMimeData::hasFormat(const QString& mime) const { return mime == "text/uri-list"; }

std::vector<std::string> PhoneMimeData::makeLaunchers() const {
  if (tried_) return made_;
  // Set before the work, so a failed attempt is not repeated: later calls return the same, perhaps
  // empty, list.
  tried_ = true;
  std::string runtime = plat::runtimeFolder();
  if (runtime.empty() || !plat::ensureFolder(runtime, 0700)) return made_;
  std::string tmpl = runtime + "/drag-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return made_;  // made 0700
  folder_ = tmpl;
  std::string program = shell::g_programFolder.empty() ? plat::programFolder() : shell::g_programFolder;
  std::string exe = (program.empty() || program.back() == '/' ? program : program + "/") + "ZT32";
  std::set<std::string> used;
  for (auto& [path, name] : entries_) {
    if (path.empty() || path.back() == '/') continue;
    std::string file = folder_ + "/" + launcherFileName(name, used);
    // A fresh name in a fresh folder of our own: nothing is ever overwritten.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd < 0) continue;
    std::string text = launcherText(name, path, exe, program);
    // The umask may have reduced the mode given to open; fchmod sets exactly 0755.
    bool ok = ztsf::writeAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size()) && ::fchmod(fd, 0755) == 0;
    ::close(fd);
    if (!ok) {
      ::unlink(file.c_str());
      continue;
    }
    made_.push_back(file);
  }
  return made_;
}

QVariant PhoneMimeData::retrieveData(const QString& mime, QMetaType type) const {
  if (mime != "text/uri-list") return QMimeData::retrieveData(mime, type);
  QList<QVariant> urls;
  for (const std::string& f : makeLaunchers()) urls << QUrl::fromLocalFile(QString::fromStdString(f));
  if (urls.isEmpty()) return {};
  return urls;
}

void removeLaunchers(const std::string& folder, const std::vector<std::string>& files) {
  for (const std::string& f : files) ::unlink(f.c_str());
  if (!folder.empty()) ::rmdir(folder.c_str());  // only when nothing else is left in it
}

}  // namespace phonebook
