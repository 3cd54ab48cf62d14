// The command prompt of a logged-on caller: the command table, help, and the file commands,
// each inside the caller's area (CallerView) and within the caller's privileges.
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "help_table.h"
#include "text.h"
#include "host/host.h"

namespace host {

namespace {

const std::string CRs = "\r";

bool same(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool startsNoCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && ::strncasecmp(s.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool endsNoCase(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && ::strcasecmp(s.c_str() + s.size() - suffix.size(), suffix.c_str()) == 0;
}

// Longer text is not cut, so an overlong name pushes the following columns to the right.
std::string padRight(std::string s, size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

std::string padLeft(const std::string& s, size_t n) { return s.size() < n ? std::string(n - s.size(), ' ') + s : s; }

// lstat looks at the entry itself, whereas isFolder below follows links; a link to a folder passes
// both tests.
bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies a file through a new file beside the target, which then takes the target's place.
bool copyFile(const std::string& from, const std::string& to) {
  // Without O_NONBLOCK, opening a pipe with no writer would hang the session; the fstat check then
  // rejects anything but a regular file.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  const size_t slash = to.rfind('/');
  // The new file lies in the target's own folder so that the rename stays on one file system and
  // replaces the target in a single step.
  std::string tmp = to.substr(0, slash + 1) + ".copy-XXXXXX";
  // mkstemp writes the chosen letters over the X's in tmp, which the rename and the unlink below
  // then use.
  int out = ::mkstemp(tmp.data());
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero is the end of the file; a negative count is a read error and discards the copy.
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than asked, so it is repeated from where it stopped.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::fchmod(out, st.st_mode & 0777);
  // close comes first in the expression so that it runs even after a failure, and an error it
  // reports also spoils the copy.
  ok = ::close(out) == 0 && ok;
  ::close(in);
  // Until the rename succeeds the old target stays as it was; on any failure only the temporary
  // file is removed.
  if (ok && !isLink(to) && ::rename(tmp.c_str(), to.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

}  // namespace

// Reads one line at a time, reduces it to a command word and an argument, checks the privilege and
// hands over to the matching method. Returns -8 when hostGetLine does, and 0 after QUIT or when
// the caller's area cannot be opened.
int Host::hostCommandLoop() {
  long inactivity = leadingNumber(settings_.inactivity);
  // The limit keeps the product within 32 bits: 2000000 * 1000 is 2000000000, below the maximum of
  // 2147483647. Negative settings become 0.
  gInputTimeout = gCableMode ? 0 : static_cast<int32_t>(std::max(0L, std::min(inactivity, 2000000L)) * 1000);
  const std::vector<std::string> summary = helpSummary(gCaller.Privileges);
  // The top of the caller's area: the access limit, the file area for a limited caller without
  // one, the whole disk for a caller without a limit.
  std::string start = "/";
  if (gCaller.Privileges & PRIV_ACCESS_LIMITED)
    start = gCaller.LimitedTo.empty() ? env_.hostFolder + "/files" : gCaller.LimitedTo;
  if (!view_.open(start)) {
    hostSendText(CRs + "Directory restrictions are not available. " + start + " " + gCaller.LimitedTo);
    return 0;
  }
  // These stay out of reach even when the area is the whole disk, as each lookup in view_ checks
  // them.
  view_.setReserved({settings_.passwordFile, env_.hostFolder + "/zthost.zts", env_.privateFolder});
  // Text waiting to be sent ahead of the next prompt; it is cleared once used, so a message
  // appears one time.
  std::string pending = "\rType HELP for a list of commands";
  for (;;) {
    hostCheckCancelKey();
    std::string line;
    int r = hostGetLine(pending + "\r[Telvane MAX Host] " + view_.shownCwd() + ">", &line, false);
    pending.clear();
    if (r == -8) return -8;
    if (r == -6) {
      hostSendText("\rTime limit exceeded.  Disconnecting...");
      // Going through QUIT lets the time limit leave the loop by the same path as the caller's own
      // command.
      line = "QUIT";
    }
    if (r == 0) line.clear();
    // Once the host is to stop answering, whatever was typed is replaced, so the session ends at
    // the next line.
    if (!gKeepAnswering) line = "QUIT";
    line = trimmed(line);
    std::string word, arg;
    // A bare drive such as "C:" goes to CHDIR, where changeDirectory accepts it without moving.
    if (line.size() == 2 && line[1] == ':') {
      word = "CHDIR";
      arg = line;
    } else {
      size_t blank = line.find(' ');
      word = line.substr(0, blank);
      arg = blank == std::string::npos ? std::string() : line.substr(blank + 1);
      // DOS allows no blank before the path: "CD..\docs" has no separate word, so the argument is
      // cut after the two letters, giving "..\docs".
      if (startsNoCase(line, "CD.") || startsNoCase(line, "CD\\") || startsNoCase(line, "CD/")) {
        word = "CHDIR";
        arg = line.substr(2);
      } else if (startsNoCase(line, "CHDIR\\") || startsNoCase(line, "CHDIR.") || startsNoCase(line, "CHDIR/")) {
        word = "CHDIR";
        arg = line.substr(5);
      } else if (same(word, "CD")) {
        word = "CHDIR";
        // The line is already trimmed, so anything beyond three characters is the text after "CD"
        // and its blank.
        arg = line.size() > 3 ? line.substr(3) : std::string();
      }
    }
    word = trimmed(word);
    arg = trimmed(arg);
    if (word.empty()) continue;
    // The length limit keeps full words out of the short forms; DELETE, for one, also starts with
    // DEL.
    if (word.size() <= 3) {
      if (startsNoCase(word, "CD")) word = "CHDIR";
      else if (startsNoCase(word, "MD")) word = "MKDIR";
      else if (startsNoCase(word, "RD")) word = "RMDIR";
      else if (startsNoCase(word, "DEL")) word = "DELETE";
      else if (startsNoCase(word, "REN")) word = "RENAME";
    }
    const uint16_t p = gCaller.Privileges;
    // A mask with several bits passes if the caller holds any one of them. The refusal is sent
    // here, so the branches below need no else.
    auto allowed = [&](uint16_t need) {
      if (need == 0 || (p & need)) return true;
      hostSendText("Access denied." + CRs);
      return false;
    };
    const std::string w = upper(word);
    if (w == "QUIT") return 0;
    if (w == "CHAT") {
      hostChat();
      continue;
    }
    if (w == "HELP") {
      if (arg.empty()) {
        std::string text;
        for (const std::string& s : summary) text += s + CRs;
        hostSendText(text);
      } else {
        hostShowHelp(arg);
      }
    } else if (w == "DIR") {
      if (allowed(PRIV_FILE_MANAGEMENT)) hostDir(arg);
    } else if (w == "CHDIR") {
      if (allowed(PRIV_READ)) hostChdir(arg);
    } else if (w == "FIND") {
      if (allowed(PRIV_FILE_MANAGEMENT)) hostFind(arg);
    } else if (w == "TYPE") {
      if (allowed(PRIV_READ)) hostType(arg);
    } else if (w == "COPY") {
      if (allowed(PRIV_FILE_MANAGEMENT)) {
        // hostCopyFiles asks for both names itself, so arg is ignored; 0 needs no message because
        // the method has already sent its own.
        int c = hostCopyFiles();
        if (c == -1) hostSendText("Access denied." + CRs);
        if (c == -2) hostSendText(CRs + "Invalid command.");
      }
    } else if (w == "DELETE") {
      if (allowed(PRIV_FILE_MANAGEMENT)) hostDeleteFiles(arg);
    } else if (w == "RENAME") {
      if (allowed(PRIV_FILE_MANAGEMENT)) hostRenameFile(arg);
    } else if (w == "MKDIR") {
      if (allowed(PRIV_FILE_MANAGEMENT)) hostMakeDirectory(arg);
    } else if (w == "RMDIR") {
      if (allowed(PRIV_FILE_MANAGEMENT)) hostRemoveDirectory(arg);
    } else if (endsNoCase(w, "OWN")) {
      // Only the end of the word is compared, so DOWN and longer words ending in OWN all arrive
      // here. The whole line is passed on, not just the argument.
      if (allowed(PRIV_READ)) hostDownload(line);
    } else if (endsNoCase(w, "UP")) {
      if (allowed(PRIV_WRITE)) hostUpload(line);
    } else {
      // Nothing is sent yet; the text goes out together with the next prompt.
      pending = "\rInvalid command.\r\rType HELP for a list of commands";
    }
  }
}

// Rings the local side, then holds the session in chat until ESC or the end of the connection,
// while the remote side is captured to a private file. Afterwards that file is copied into the log
// line by line and deleted.
void Host::hostChat() {
  static const int32_t pauses[] = {200, 200, 500, 200, 200};
  // Six bells have five pauses between them, 1300 ms in all; the test on i also keeps the index
  // inside the array.
  for (int i = 0; i < 6; ++i) {
    api_.tvTypeLocalText(hConLocal, 0, "\a");
    if (i < 5) api_.tvSleep(hConRemote, pauses[i]);
  }
  gInChat = true;
  ui_.setMonitorVisible(false);
  api_.tvTypeLocalText(hConLocal, 0, (CRs + gCaller.FirstName + " " + gCaller.LastName + " requesting chat mode.").c_str());
  // The capture goes to a new file of the host's own, never one a caller could name.
  std::string capture = env_.privateFolder + "/chat-XXXXXX.TMP";
  // The 4 is the length of ".TMP", which mkstemps leaves in place after the random letters.
  // Without a private folder fd stays negative, and the chat runs without a capture or log.
  int fd = env_.privateFolder.empty() ? -1 : ::mkstemps(capture.data(), 4);
  // Only the name is needed from here on; the created file keeps it taken.
  if (fd >= 0) ::close(fd);
  hostSendText(CRs + "Press ESC to cancel CHAT." + CRs);
  if (fd >= 0) {
    int rc = api_.tvSetCaptureFileName(hConRemote, capture.c_str());
    if (rc != 0) hostReportApiError("tvSetCaptureFileName", rc);
    // Capturing starts only if the file name was accepted; a failure is reported and the chat goes
    // on.
    rc = rc != 0 ? rc : api_.tvCaptureBegin(hConRemote, 2, 0);
    if (rc != 0) hostReportApiError("tvCaptureBegin", rc);
  }
  for (;;) {
    LoopCheck();
    char buf[256];
    // A timeout of 0 means no inactivity limit here, so the longest 32-bit wait is used instead.
    int16_t r = api_.tvGetInput(hConRemote, 1, 1, gInputTimeout == 0 ? 2147483647 : gInputTimeout, 30000, buf);
    // Other results, including short or failed reads, just wait again; these are the ones that end
    // the chat.
    if (r == -8 || r == -3 || api_.tvGetConnectionStatus(hConRemote) != 1) break;
    if (r >= 1 && buf[0] == 27) break;
  }
  hostSendText(CRs);
  if (fd >= 0) {
    int rc = api_.tvCaptureControl(hConRemote, 5);
    if (rc != 0) hostReportApiError("tvCaptureControl", rc);
    // One log entry a line; a long line goes on in further entries.
    std::ifstream in(capture, std::ios::binary);
    // The whole file is read into memory before any entry is written.
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::string line;
    auto flush = [&] {
      size_t b = line.find_first_not_of(' ');
      if (b != std::string::npos) {
        // Leading blanks are dropped and empty lines write nothing. A line of 300 characters
        // becomes entries of 128, 128 and 44.
        for (size_t at = b; at < line.size(); at += 128) {
          LoopCheck();
          rc = api_.tvWriteLogEntry(hConRemote, (line.substr(at, 128) + "\n").c_str());  // a line each
          if (rc != 0) hostReportApiError("tvWriteLogEntry", rc);
        }
      }
      line.clear();
    };
    for (char c : all) {
      // A CR LF pair calls flush twice, but the second call finds an empty line and writes
      // nothing.
      if (c == '\r' || c == '\n') flush();
      else if (c != '\0') line += c;
    }
    // The last line may have no line end and would be lost without this call.
    flush();
    ::unlink(capture.c_str());
  }
  ui_.setMonitorVisible(true);
  gInChat = false;
}

// A heading in the table ends in a colon and the number of rows that belong to it: for "X:2", X
// and the next two rows are sent. The first row beginning with the topic wins, so a shortened
// topic works too.
void Host::hostShowHelp(const std::string& topicIn) {
  const std::string topic = upper(topicIn);
  const std::vector<std::string>& table = helpTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].compare(0, topic.size(), topic) != 0) continue;
    // The last colon is taken so that the heading text may contain others; without a colon the row
    // is sent alone.
    const size_t colon = table[i].rfind(':');
    size_t n = 0;
    if (colon != std::string::npos) n = static_cast<size_t>(std::max(0L, std::atol(table[i].c_str() + colon + 1)));
    std::string text = CRs + table[i].substr(0, colon);
    // The second bound stops at the end of the table should the count be too large.
    for (size_t k = 1; k <= n && i + k < table.size(); ++k) text += CRs + table[i + k];
    hostSendText(text + CRs);
    return;
  }
  hostSendText(CRs + "HELP not available for " + topic);
}

// True when a key arrived within the time; the prompt line is finished either way.
bool Host::hostWaitAnyKey(int32_t ms) {
  hostSendText("Press any key to continue . . . ");
  char buf[256];
  int16_t r = api_.tvGetInput(hConRemote, 0, 1, ms, ms, buf);
  hostSendText(CRs);
  return r >= 1;
}

void Host::hostChdir(const std::string& argument) {
  // With no argument the caller stays in the working folder and gets no message.
  if (view_.changeDirectory(argument) != 1) hostSendText("Access denied." + CRs);
}

void Host::hostType(const std::string& argument) {
  std::string real;
  // The tests run in this order so that hostTypeFile is given a checked path that is not a folder;
  // its result 0 gets the same answer as a missing file.
  if (!view_.existing(argument, &real) || isFolder(real) || hostTypeFile(real, 23) == 0)
    hostSendText("File not found.");
}

// Strips the switches, settles on a folder and a pattern, has view_ list them, then lays the
// entries out in cells and sends them row by row.
void Host::hostDir(const std::string& argumentIn) {
  // Switches at the end of the argument (a long name may hold blanks, so only /P and /W go).
  std::string name = argumentIn, switches;
  // An argument that starts with a slash is taken wholly as switches, so a path from the top has
  // to start with a backslash or a drive.
  if (!name.empty() && name[0] == '/') {
    switches = name;
    name.clear();
  }
  for (;;) {
    name = trimmed(name);
    if (endsNoCase(name, "/P") || endsNoCase(name, "/W")) {
      // A switch needs a blank before it: "docs /w /p" loses both, one per pass, while "docs/p"
      // stays a path.
      const bool alone = name.size() == 2 || name[name.size() - 3] == ' ';
      if (!alone) break;
      switches += name.substr(name.size() - 2);
      name.resize(name.size() - 2);
      continue;
    }
    break;
  }
  switches = upper(switches);
  const bool wide = switches.find("/W") != std::string::npos;
  const bool pause = switches.find("/P") != std::string::npos;

  std::string folderTyped, pattern, folder;
  CallerView::split(name, &folderTyped, &pattern);
  // The cases run from plain to general: no name, wildcards in the folder part, the name of a
  // folder, and last a pattern or file name inside a folder.
  if (name.empty() || name == ".") {
    folder = view_.cwd();
    pattern = "*";
  } else if (CallerView::hasWildcard(folderTyped)) {
    hostSendText("File not found." + CRs);
    return;
  } else if (!CallerView::hasWildcard(pattern) && view_.existing(name, &folder) && isFolder(folder)) {
    // Naming a folder lists what is in it rather than the folder's own entry.
    pattern = "*";
  } else if (!view_.existing(folderTyped, &folder) || !isFolder(folder)) {
    hostSendText("File not found." + CRs);
    return;
  }
  std::vector<CallerView::Entry> entries = view_.list(folder, pattern, true);
  // A name without wildcards that matches nothing is tried again with any extension, so "report"
  // finds report.txt.
  if (entries.empty() && !CallerView::hasWildcard(pattern)) entries = view_.list(folder, pattern + ".*", true);
  if (entries.empty()) {
    hostSendText("File not found." + CRs);
    return;
  }
  hostSendText(CRs + "Volume in drive C has no label" + CRs);
  hostSendText("Directory of " + view_.shown(folder) + CRs + CRs);
  api_.tvWaitForOutputDone(hConRemote, 1000);

  long long total = 0;
  std::vector<std::string> cells;
  for (const CallerView::Entry& e : entries) {
    // Folders have size 0 in the list, so the total counts files alone.
    total += e.size;
    if (wide) {
      // Four cells of 19 make 76 columns, which fits a line of 80 as long as the names fit their
      // cells.
      cells.push_back(padRight(e.folder ? "[" + e.name + "]" : e.name, 19));
      continue;
    }
    std::string base = e.name, ext;
    const size_t dot = e.name.rfind('.');
    // Folder names are kept whole, and so is a name whose last dot is its first character, as it
    // would leave an empty base.
    if (!e.folder && dot != std::string::npos && dot > 0) {
      base = e.name.substr(0, dot);
      ext = e.name.substr(dot + 1);
    }
    std::time_t t = static_cast<std::time_t>(e.mtime);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char when[32];
    // On the 12-hour clock, hour 0 is 12a, 12 is 12p and 13 is 01p.
    const int h12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    std::snprintf(when, sizeof when, " %02d/%02d/%02d %02d:%02d%c", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100, h12,
                  tm.tm_min, tm.tm_hour < 12 ? 'a' : 'p');
    // The columns add up to 9 + 3 + 7 + 16 = 35, so two cells and the gap of four take 74 columns.
    cells.push_back(padRight(base, 9) + padRight(ext, 3) + padLeft(e.folder ? "<DIR>" : " " + std::to_string(e.size), 7) +
                    when);
  }
  const size_t perLine = wide ? 4 : 2;
  int lines = 0;
  for (size_t i = 0; i < cells.size(); i += perLine) {
    std::string text;
    for (size_t k = i; k < std::min(cells.size(), i + perLine); ++k) text += (k > i && !wide ? "    " : "") + cells[k];
    hostSendText(text + CRs);
    ++lines;
    // A cancel leaves at once, without the line of totals.
    if (lines % 25 == 0 && hostCheckCancelKey()) return;
    // The listing goes on after a key or after 60 seconds, whichever comes first.
    if (pause && lines % 23 == 0) hostWaitAnyKey(60000);
  }
  hostSendText(std::string(12, ' ') + " " + std::to_string(entries.size()) + " file(s)  " + std::to_string(total) +
               " bytes" + CRs);
}

// Adds matching files beneath the folder to found and returns false once the caller cancels, which
// stops every level above as well; found then holds only part of the result.
bool Host::walkFolder(const std::string& folderReal, const std::string& pattern, int depth,
                      std::vector<std::string>* found) {
  // All entries are listed, not just those matching the pattern, since a folder must be entered
  // whatever its name is.
  for (const CallerView::Entry& e : view_.list(folderReal, "*", true)) {
    if (!e.folder) {
      if (CallerView::matches(pattern, e.name)) found->push_back(e.real);
      continue;
    }
    // Links are not followed: a folder is walked only where it really is.
    const std::string here = (folderReal == "/" ? "" : folderReal) + "/" + e.name;
    // Skipping links keeps a link to a parent folder from sending the walk round in circles; the
    // depth limit bounds the recursion.
    if (isLink(here) || depth >= kMaxWalkDepth) continue;
    if (hostCheckCancelKey()) return false;
    ui_.processEvents();
    if (!walkFolder(here, pattern, depth + 1, found)) return false;
  }
  return true;
}

bool Host::hostWalk(const std::string& folderReal, const std::string& pattern, std::vector<std::string>* found) {
  found->clear();
  const bool done = walkFolder(folderReal, pattern, 0, found);
  // The walk delivers names folder by folder, so the full paths are sorted once at the end.
  std::sort(found->begin(), found->end(), [](const std::string& a, const std::string& b) {
    int c = ::strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  return done;
}

void Host::hostFind(const std::string& argument) {
  if (argument.empty()) {
    hostSendText("File name missing." + CRs);
    return;
  }
  hostSendText(CRs + "Starting search for " + argument + " from " + view_.shownCwd() + CRs +
               "Control-C cancels search." + CRs + CRs + "Please wait, this may take a while...");
  // The pattern is compared with bare file names in walkFolder, so one holding a separator could
  // not match.
  if (argument.find_first_of("/\\") != std::string::npos) {
    hostSendText(CRs + "Invalid search pattern.");
    return;
  }
  std::vector<std::string> found;
  if (!hostWalk(view_.cwd(), argument, &found)) {
    hostSendText(CRs + "Search canceled" + CRs);
    return;
  }
  if (found.empty()) {
    hostSendText(CRs + "No file(s) found." + CRs);
    return;
  }
  for (const std::string& f : found) hostSendText(CRs + view_.shown(f));
  hostSendText(CRs + std::to_string(found.size()) + " file(s) found." + CRs);
}

// Returns 0 when finished or given up, -1 when the destination is refused and -2 when it is
// missing or a copy fails; hostCommandLoop turns the negative values into messages.
int Host::hostCopyFiles() {
  std::string source, dest;
  if (hostGetLine("Enter the source filename to copy from : ", &source, false) < 0) return 0;
  source = trimmed(source);
  if (source.empty()) return 0;
  std::string folderTyped, pattern, folder, real;
  CallerView::split(source, &folderTyped, &pattern);
  std::vector<std::string> files;
  if (!CallerView::hasWildcard(folderTyped)) {
    if (!CallerView::hasWildcard(pattern) && view_.existing(source, &real)) {
      if (isFolder(real)) {
        // A folder as the source means the files directly in it; subfolders are left out.
        for (const CallerView::Entry& e : view_.list(real, "*", false)) files.push_back(e.real);
      } else {
        files.push_back(real);
      }
    } else if (CallerView::hasWildcard(pattern) && view_.existing(folderTyped, &folder) && isFolder(folder)) {
      for (const CallerView::Entry& e : view_.list(folder, pattern, false)) files.push_back(e.real);
    }
  }
  if (files.empty()) {
    hostSendText(CRs + "Source file does not exist." + CRs);
    return 0;
  }
  if (hostGetLine("Enter destination directory to copy to : ", &dest, false) < 0) return 0;
  dest = trimmed(dest);
  if (dest.empty()) return -2;
  std::string target;
  bool intoFolder = false, exists = false;
  // An existing folder receives the files under their own names; anything else must be a file name
  // the caller may create or replace.
  if (view_.existing(dest, &target) && isFolder(target)) {
    intoFolder = true;
  } else if (!view_.creatable(dest, &target, &exists) || (exists && isFolder(target))) {
    return -1;
  }
  for (const std::string& f : files) hostSendText("Adding " + view_.shown(f) + CRs);
  int copied = 0;
  for (const std::string& f : files) {
    // The part cut from f still begins with its slash, so /a/x.txt copied into /b gives /b/x.txt.
    std::string to = intoFolder ? (target == "/" ? "" : target) + f.substr(f.rfind('/')) : target;
    // With a folder as destination the final path is known only here, so reserved is asked again.
    // The first failure stops the loop, and files copied before it stay.
    if (view_.reserved(to) || !copyFile(f, to)) return -2;
    hostSendText(view_.shown(f) + CRs);
    ++copied;
  }
  hostSendText(std::to_string(copied) + " file(s) copied." + CRs);
  return 0;
}

// Gathers the files first, then asks, then deletes. A folder or a pattern needs confirmation; a
// single named file goes without a question.
void Host::hostDeleteFiles(const std::string& argument) {
  std::string folderTyped, pattern, folder, real;
  CallerView::split(argument, &folderTyped, &pattern);
  std::vector<std::string> files;  // the names in their folders (a link goes, not its target)
  bool ask = false;
  if (CallerView::hasWildcard(folderTyped)) {
    // wildcards only in the last part
  } else if (argument.empty() || argument == "." ||
             (!CallerView::hasWildcard(pattern) && view_.existing(argument, &real) && isFolder(real))) {
    // For an empty argument or "." the test above stops before calling existing, which leaves real
    // empty.
    if (real.empty()) real = view_.cwd();
    for (const CallerView::Entry& e : view_.list(real, "*", false)) files.push_back(real + "/" + e.name);
    ask = true;
  } else if (CallerView::hasWildcard(pattern)) {
    if (view_.existing(folderTyped, &folder) && isFolder(folder))
      for (const CallerView::Entry& e : view_.list(folder, pattern, false)) files.push_back(folder + "/" + e.name);
    ask = true;
  } else if (view_.entry(argument, &real) && !isFolder(real)) {
    files.push_back(real);
  }
  if (files.empty()) {
    hostSendText("File not found." + CRs);
    return;
  }
  if (ask) {
    hostSendText(CRs + std::to_string(files.size()) + " file(s) will be deleted!");
    std::string answer;
    // Only a single Y, in either case, goes ahead; any other answer or a failed read deletes
    // nothing.
    if (hostGetLine(CRs + "Are you sure (Y/N)?", &answer, false) < 0 || !same(trimmed(answer), "Y")) return;
  }
  bool failed = false;
  // One failure does not stop the rest, and a single message covers them all.
  for (const std::string& f : files)
    if (::unlink(f.c_str()) != 0) failed = true;
  if (failed) hostSendText("File not found." + CRs);
}

void Host::hostRenameFile(const std::string& argument) {
  std::string oldName = argument;
  if (oldName.empty() && hostGetLine("Rename filename : ", &oldName, false) < 0) return;
  oldName = trimmed(oldName);
  std::string from;
  // entry is used rather than existing so that renaming a link changes the link, not its target.
  if (oldName.empty() || CallerView::hasWildcard(oldName) || !view_.entry(oldName, &from)) {
    hostSendText("File not found." + CRs);
    return;
  }
  std::string newName;
  if (hostGetLine("New filename    : ", &newName, false) < 0) return;
  newName = trimmed(newName);
  // The slash added to both sides in the test below compares whole names: /a/doc cannot move to
  // /a/doc/x, but /a/doc2 is allowed. RENAME_NOREPLACE has the kernel refuse a name that was taken
  // after creatable looked.
  std::string to;
  bool exists = false;
  // The working folder and the folders above it keep their names while the caller is in them.
  if (newName.empty() || CallerView::hasWildcard(newName) || !view_.creatable(newName, &to, &exists) || exists ||
      (to + "/").rfind(from + "/", 0) == 0 || (view_.cwd() + "/").rfind(from + "/", 0) == 0 ||
      ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    hostSendText("Invalid command." + CRs);
}

void Host::hostMakeDirectory(const std::string& argument) {
  std::string real;
  bool exists = false;
  // mkdir runs only once creatable has accepted the name and found it free; the process umask
  // narrows the mode 0777.
  if (!argument.empty() && view_.creatable(argument, &real, &exists) && !exists && ::mkdir(real.c_str(), 0777) == 0)
    return;
  if (exists || errno == EEXIST)
    hostSendText(CRs + "Directory already exists");
  else
    hostSendText(CRs + "Unable to create directory");
}

void Host::hostRemoveDirectory(const std::string& argument) {
  std::string real;
  // A link is refused even if it leads to a folder, and so are the working folder and those above
  // it: with /a/b current, "/a/b/" begins with "/a/". rmdir itself refuses a folder that is not
  // empty.
  if (argument.empty() || !view_.entry(argument, &real) || isLink(real) || !isFolder(real) || (view_.cwd() + "/").rfind(real + "/", 0) == 0 || ::rmdir(real.c_str()) != 0)
    hostSendText(CRs + "Invalid path, not a directory," + CRs + "or directory not empty");
}

}  // namespace host
