// Downloads and uploads of a logged-on caller: the files are chosen inside the caller's area,
// the transfer itself runs in the main program's session through the API library.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/host.h"
#include "text.h"

namespace host {

namespace {

const std::string CRs = "\r";

// The XF_DN_ values share the field under XF_DN_MASK and are choices, not separate bits: XF_DN_SEQ
// (0x600) has the bits of both 0x200 and 0x400. To change the choice, clear the mask first. The
// three flags from 0x1000 up are bits of their own.
enum : int32_t {
  XF_DN_APPEND = 0x100,
  XF_DN_OVERWRT = 0x200,
  XF_DN_NEWER = 0x400,
  XF_DN_SEQ = 0x600,
  XF_DN_MASK = 0x0F00,
  XF_CHECK_VIRUS = 0x1000,
  XF_USE_FILENAME = 0x2000,
  XF_USE_DIRECTORY = 0x4000,
};

// Used inside this code only: the text paths return before tvSetXferProtocol is called, so the
// library is not given a 9.
constexpr int kText = 9;

// The protocol of a command's first letter: 9 for text, 0 for none.
int protocolOf(char c) {
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'D':
    case 'U':
      return kText;
    case 'H': return 1;
    case 'K': return 3;
    case 'X': return 4;
    case 'Y': return 6;
    case 'G': return 7;
    case 'Z': return 8;
  }
  return 0;
}

bool isRegular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file that cannot be examined counts as 0 bytes, so a total goes on without it.
long long sizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Trailing " /X" switches of an upload line leave the name (a long name may hold blanks).
std::string cutSwitches(std::string name, std::string* switches) {
  for (;;) {
    name = trimmed(name);
    // The slash must follow a blank or start the text, so "a/b" stays whole. "my file.txt /o /P"
    // is cut from the right: the switches become "/P/O" and the name "my file.txt".
    if (name.size() >= 2 && name[name.size() - 2] == '/' && (name.size() == 2 || name[name.size() - 3] == ' ')) {
      *switches += upper(name.substr(name.size() - 2));
      name.resize(name.size() - 2);
      continue;
    }
    return name;
  }
}

// Needs an absolute path. "/x/a.txt" gives "/x", while "/a.txt" gives "/" because cutting at index
// 0 would leave nothing.
std::string folderOf(const std::string& real) {
  const size_t slash = real.rfind('/');
  return slash == 0 ? "/" : real.substr(0, slash);
}

}  // namespace

// Tells whether a name can stand as one argument: no quote, line break or NUL, and balanced
// parentheses. "a(1).txt" passes. "a(.txt" fails at the end with depth 1, and ")(" fails at once
// because the depth drops to -1.
bool hostArgumentWhole(const std::string& name) {
  int depth = 0;
  for (char c : name) {
    if (c == '\0' || c == '\r' || c == '\n' || c == '"') return false;
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

// Splits the text of a list file into names, one per line. Quotes are dropped, so +"a b.txt"
// becomes +a b.txt, and lines left empty are skipped. hostDownload relies on this when it looks at
// the first character of each entry.
std::vector<std::string> hostReadSendList(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a line feed still counts; at then passes the size and the loop ends.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    line = line.substr(0, line.find_first_of("\r\n"));
    std::string plain;
    for (char c : line)
      if (c != '"') plain += c;
    if (!plain.empty()) lines.push_back(plain);
  }
  return lines;
}

// Checks the command, collects real paths in files, writes them to a temporary list and hands that
// list to the API. DOWN takes a shorter way and sends its single file directly. Each early exit
// goes through done, which sends the caller a message and a carriage return.
void Host::hostDownload(const std::string& lineIn) {
  const std::string line = trimmed(lineIn);
  const int protocol = protocolOf(line.empty() ? ' ' : line[0]);
  auto done = [&](const std::string& message) { hostSendText(message + CRs); };
  if (protocol == 0) return done("Invalid protocol selection");
  if (line.find("/S") != std::string::npos && line.find("/B") != std::string::npos)
    return done("The /S and /B options cannot be used together.");
  const bool tree = line.find(" /S") != std::string::npos;
  const bool listGiven = !tree && line.find(" /B") != std::string::npos;
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) return done("File name missing.");
  std::string name = line.substr(blank + 1);
  for (const char* sw : {" /S", " /B"}) {
    const size_t at = (" " + name).rfind(sw);
    // The added blank lets a switch at the very start match too, and shifts positions by one. For
    // "a.txt /S" the match is at 6, so the name is cut to 5 characters, "a.txt".
    if (at != std::string::npos) name.resize(at == 0 ? 0 : at - 1);
  }
  name = trimmed(name);
  if (name.empty()) return done("File name missing.");

  if (protocol == kText) {
    if (tree || listGiven) return done("The /S and /B options cannot be used with DOWN.");
    std::string real;
    if (!view_.existing(name, &real) || !isRegular(real)) return done("File not found.");
    if (!hostArgumentWhole(real)) return done("Invalid command.");
    hostSendText("Press ENTER to begin or ESC to cancel");
    for (;;) {
      char buf[256];
      const int16_t r = api_.tvGetInput(hConRemote, 0, 1, gInputTimeout, gInputTimeout, buf);
      // These two codes or a lost connection end the wait. Other results below 1 only lead to
      // another try.
      if (r == -8 || r == -6 || api_.tvGetConnectionStatus(hConRemote) != 1) return done("");
      if (r < 1) continue;
      if (buf[0] == 27) return done("");
      if (buf[0] == '\r') break;
      // Keys other than ENTER and ESC are wiped from the caller's screen with a beep.
      hostSendText("\b \a\b");
    }
    return done(api_.tvTextSend(hConRemote, real.c_str()) == 0 ? "Transfer successful." : "Transfer failed.");
  }

  // The second argument is the direction: 1 here for sending, 2 in hostUpload for receiving.
  if (int rc = api_.tvSetXferProtocol(hConRemote, 1, static_cast<int16_t>(protocol)); rc != 0)
    hostReportApiError("tvSetXferProtocol", rc);

  // The files, each checked here by its real path: the list the main program gets names only them.
  std::vector<std::string> files;
  // Both branches below add files through this. A path that cannot be passed on whole is reported
  // and skipped without ending the download, and a path already in the list is not added twice.
  auto take = [&](const std::string& real) {
    if (!hostArgumentWhole(real) || real.size() > 255) {
      hostSendText("Skipped " + view_.shown(real) + CRs);
      return;
    }
    if (std::find(files.begin(), files.end(), real) == files.end()) files.push_back(real);
  };
  if (listGiven) {
    std::string listReal;
    // The list file itself must also lie in the caller's view, as must each entry in it.
    if (!view_.existing(name, &listReal) || !isRegular(listReal)) return done("File not found.");
    std::ifstream in(listReal, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // A file that could not be opened has the fail bit without the end-of-file bit, and is refused
    // here.
    if (!in.good() && !in.eof()) return done("Access denied.");
    // Entries work in order: '-' takes out a file added earlier, while '+' or no mark adds one. An
    // entry that cannot be resolved ends the whole download, before anything has been sent.
    for (std::string entry : hostReadSendList(text)) {
      const char mark = entry[0];
      if (mark == '+' || mark == '-') entry = trimmed(entry.substr(1));
      std::vector<std::string> named;
      std::string folderTyped, pattern, folder, real;
      CallerView::split(entry, &folderTyped, &pattern);
      // A wildcard is expanded only in the last part of the path and only after '+'.
      if (CallerView::hasWildcard(pattern) && !CallerView::hasWildcard(folderTyped) && mark == '+') {
        if (!view_.existing(folderTyped, &folder) || !isFolder(folder)) return done("Access denied.");
        for (const CallerView::Entry& e : view_.list(folder, pattern, false)) named.push_back(e.real);
      } else if (!entry.empty() && view_.existing(entry, &real) && isRegular(real)) {
        named.push_back(real);
      } else {
        return done("Access denied.");
      }
      for (const std::string& f : named) {
        // Removal compares real paths, so the entry may spell the name differently from the line
        // that added it. A later '+' can add the file again, now at the end.
        if (mark == '-')
          std::erase(files, f);
        else
          take(f);
      }
    }
  } else {
    std::string folderTyped, pattern, folder, real;
    CallerView::split(name, &folderTyped, &pattern);
    if (CallerView::hasWildcard(folderTyped)) return done("File not found.");
    std::vector<std::string> found;
    // An existing name can mean three things: a folder stands for what is in it, a file without /S
    // for itself, and a file with /S for a search.
    if (!CallerView::hasWildcard(pattern) && view_.existing(name, &real)) {
      if (isFolder(real)) {
        folder = real;
        pattern = "*";
      } else if (!tree) {
        found.push_back(real);
      } else {
        // With /S the pattern stays the file's name, so "docs/a.txt /S" looks for a.txt from the
        // folder docs on.
        folder = folderOf(real);
      }
    } else if (!view_.existing(folderTyped, &folder) || !isFolder(folder)) {
      return done("File not found.");
    }
    // The folder is still empty only when a single file was found above.
    if (!folder.empty()) {
      if (tree) {
        if (!hostWalk(folder, pattern, &found)) return done("Transfer canceled.");
      } else {
        for (const CallerView::Entry& e : view_.list(folder, pattern, false)) found.push_back(e.real);
      }
    }
    for (const std::string& f : found) {
      if (!tree) hostSendText("Adding " + view_.shown(f) + CRs);
      take(f);
    }
  }
  // Also reached when every file found was skipped by take, or when the list removed all it had
  // added.
  if (files.empty()) return done("File not found.");
  long long total = 0;
  for (const std::string& f : files) total += sizeOf(f);
  if (!listGiven)
    hostSendText(std::to_string(files.size()) + " file(s) found totalling " + std::to_string(total) + " bytes." + CRs);

  // The list the main program reads: plain absolute paths, in a new file of the host's own.
  std::string list = env_.privateFolder + "/send-XXXXXX.TMP";
  // mkstemps creates the file under a name not yet in use and writes that name into list. The 4 is
  // the length of ".TMP", which follows the six X characters. Without a private folder no file is
  // tried.
  const int fd = env_.privateFolder.empty() ? -1 : ::mkstemps(list.data(), 4);
  bool written = fd >= 0;
  if (written) {
    std::string text;
    for (const std::string& f : files) text += f + "\r\n";
    // A short write counts as a failure, since a cut list would name wrong or missing files.
    written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands first in the expression so that it runs even when the write has failed.
    written = ::close(fd) == 0 && written;
  }
  if (!written) {
    if (fd >= 0) ::unlink(list.c_str());
    hostSendText(CRs + "Unable to write temporary file" + CRs +
                 "Please check if you have write access and enough disk space." + CRs);
    return done("Transfer failed.");
  }
  hostSendText("Ready to download" + CRs);
  api_.tvSleep(hConRemote, 2000);
  std::string message = "Transfer failed.";
  // Success needs both the call and the final status to be 0. The list is deleted on either
  // outcome, and only after this call has returned.
  if (api_.tvXferSendBatch(hConRemote, list.c_str(), 1) == 0) {
    if (api_.tvGetXferFinalStatus(hConRemote) == 0) message = "Transfer successful.";
    api_.tvWaitForLull(hConRemote, 500, 30000);
  }
  ::unlink(list.c_str());
  done(message);
}

// Works out the options and the target, then receives through textUpload for protocol 9 or through
// the library for the others. The folder and the name are kept apart: the folder becomes the
// receive folder, the name goes to tvXferReceive.
void Host::hostUpload(const std::string& lineIn) {
  const std::string line = trimmed(lineIn);
  const int protocol = protocolOf(line.empty() ? ' ' : line[0]);
  auto done = [&](const std::string& message) {
    hostSendText(message + CRs);
    api_.tvWaitForOutputDone(hConRemote, 100);
  };
  if (protocol == 0) return done("Invalid protocol selection");
  const size_t blank = line.find(' ');
  std::string switches;
  const std::string name = cutSwitches(blank == std::string::npos ? std::string() : line.substr(blank + 1), &switches);
  int32_t options = 0;
  // cutSwitches has joined the switches in upper case, so a search for the pair is enough,
  // whatever their order.
  const bool overwrite = switches.find("/O") != std::string::npos;
  const bool newer = switches.find("/N") != std::string::npos;
  if (overwrite && newer)
    return done("The /O and /N options are mutually exclusive.  Supply only one of these options.");
  if (overwrite || newer) {
    if (!(gCaller.Privileges & PRIV_OVERWRITE)) return done("Access denied.");
    options |= overwrite ? XF_DN_OVERWRT : XF_DN_NEWER;
  }
  if (switches.find("/P") != std::string::npos) {
    // /P is refused to a caller who is limited to a folder.
    if (!gCaller.LimitedTo.empty()) return done("Access denied.");
    options |= XF_USE_DIRECTORY;
  }
  // These two protocols need a typed name; with the others the sender's names can be used.
  if (name.empty() && (protocol == 4 || protocol == kText)) return done("File name missing.");
  if (CallerView::hasWildcard(name)) return done("Invalid command.");

  // The target: a folder of the area (the sender's names are taken), or a name to be made there.
  std::string folder, target;
  bool exists = false;
  if (name.empty()) {
    folder = view_.cwd();
  } else if (std::string real; view_.existing(name, &real) && isFolder(real)) {
    // real, declared in this condition, stays in scope for the branches after it, so the next one
    // can fill it anew.
    folder = real;
  } else if (view_.creatable(name, &real, &exists) && (!exists || isRegular(real))) {
    // The name may be new or that of a regular file; anything else of that name is refused.
    // "/x/a.txt" is split into the folder "/x" and the target "a.txt".
    folder = folderOf(real);
    target = real.substr(real.rfind('/') + 1);
  } else {
    return done("Access denied.");
  }
  // Each part must be whole by itself, as they are passed in separate calls: a "(" in the folder
  // is not closed by a ")" in the name.
  if (!hostArgumentWhole(folder + "/") || !hostArgumentWhole(target)) return done("Invalid command.");

  if (!target.empty()) {
    // Neither /O nor /N was given, so a numbered name is the default, and the caller is asked only
    // when the file exists.
    if ((options & XF_DN_MASK) == 0) {
      options |= XF_DN_SEQ;
      if (exists) {
        const bool mayOverwrite = gCaller.Privileges & PRIV_OVERWRITE;
        hostSendText(CRs + "File already exists. Select:");
        if (mayOverwrite) {
          hostSendText(CRs + "   A  to append to existing file," + CRs + "   O  to overwrite existing file," + CRs +
                       "   R  to rename the incoming file,");
        } else {
          hostSendText(CRs + "   R  to rename your file,");
        }
        hostSendText(CRs + "      or ESC to cancel :");
        std::string answer;
        const int r = hostGetLine("", &answer, true);
        // An answer of blanks is trimmed to nothing; index 0 of an empty string is the NUL
        // character, which ends in the cancel branch below.
        const char c = r > 0 ? static_cast<char>(std::toupper(static_cast<unsigned char>(trimmed(answer)[0]))) : 0;
        // The right is tested again here because the caller can type O or A without having been
        // offered them; that cancels the transfer. R keeps XF_DN_SEQ.
        if (c == 'O' && mayOverwrite) {
          options = (options & ~XF_DN_MASK) | XF_DN_OVERWRT;
        } else if (c == 'A' && mayOverwrite) {
          options = (options & ~XF_DN_MASK) | XF_DN_APPEND;
        } else if (c != 'R') {
          return done(CRs + "Transfer canceled.");
        }
      }
    }
  } else {
    options |= XF_USE_FILENAME | XF_DN_SEQ;
  }

  if (protocol == kText) {
    std::string message;
    // The result is not needed here, since textUpload always leaves a message.
    textUpload(folder, target, options, &message);
    return done(message);
  }

  if (int rc = api_.tvSetXferProtocol(hConRemote, 2, static_cast<int16_t>(protocol)); rc != 0)
    hostReportApiError("tvSetXferProtocol", rc);
  api_.tvGetXferParameters(hConRemote);
  // From here on each way out has to set the timer back to 0.
  api_.tvSetMessageTimer(hConLocal, -1);
  if (int rc = api_.tvSetXferParameters(hConRemote, options | XF_CHECK_VIRUS); rc != 0)
    hostReportApiError("tvSetXferParameters", rc);
  char before[256] = {0};
  // The receive folder is remembered so that it can be put back after the transfer. An empty text
  // means it could not be read, and then nothing is restored.
  if (api_.tvGetXferDirectory(hConRemote, 2, 128, before) != 0) before[0] = 0;
  // Without the area's folder as the receive folder the files would land outside the area.
  if (int rc = api_.tvSetXferDirectory(hConRemote, 2, (folder == "/" ? folder : folder + "/").c_str()); rc != 0) {
    hostReportApiError("tvSetXferDirectory", rc);
    api_.tvSetMessageTimer(hConLocal, 0);
    return done("Transfer failed.");
  }
  hostSendText("Ready to begin uploading..." + CRs);
  api_.tvSleep(hConRemote, 1000);
  // An empty target goes with XF_USE_FILENAME, set above, so the sender's names apply.
  const int16_t r = api_.tvXferReceive(hConRemote, target.c_str(), -1);
  api_.tvSetMessageTimer(hConLocal, 0);
  if (before[0] != 0) api_.tvSetXferDirectory(hConRemote, 2, before);
  if (r != 0) return done("Transfer failed.");
  done(api_.tvGetXferFinalStatus(hConRemote) == 0 ? "Transfer successful." : "Transfer failed.");
}

// Captures what the caller types or sends into a file until an end mark comes. Returns true when
// the file is kept as complete; message is set on every path.
bool Host::textUpload(const std::string& folder, const std::string& name, int32_t options, std::string* message) {
  *message = "Transfer failed.";
  // For the root the folder is left out, which gives "/name" and not "//name".
  std::string path = (folder == "/" ? "" : folder) + "/" + name;
  const int32_t action = options & XF_DN_MASK;
  const bool existed = isRegular(path);
  long long keep = 0;  // what an append keeps when the caller discards the upload
  if (existed) {
    if (action == XF_DN_APPEND) {
      keep = sizeOf(path);
    } else if (action == XF_DN_OVERWRT) {
      ::unlink(path.c_str());
    } else {
      // Any other action leaves the old file alone and takes a fresh name. existed stays true for
      // the old path, which does no harm later because it is only used together with an append.
      path = hostUniqueFileName(path);
      if (!hostArgumentWhole(path)) {
        *message = "Invalid command.";
        return false;
      }
    }
  }
  char before[256] = {0};
  if (api_.tvGetCaptureFileName(hConRemote, 128, before) != 0) before[0] = 0;
  // Puts the session's earlier capture name back. Each return from here on must call this first.
  auto restore = [&] {
    if (before[0] == 0) return;
    if (int rc = api_.tvSetCaptureFileName(hConRemote, before); rc != 0) hostReportApiError("tvSetCaptureFileName", rc);
  };
  if (int rc = api_.tvSetCaptureFileName(hConRemote, path.c_str()); rc != 0) {
    hostReportApiError("tvSetCaptureFileName", rc);
    restore();
    return false;
  }
  hostSendText("Ready to upload " + view_.shown(path));
  hostSendText(CRs + "Enter a period on a line by itself to end the file (or press ESC)" + CRs);
  api_.tvSleep(hConRemote, 2000);
  if (int rc = api_.tvCaptureBegin(hConRemote, 1, action == XF_DN_APPEND ? 1 : 0); rc != 0) {
    hostReportApiError("tvCaptureBegin", rc);
    restore();
    return false;
  }
  // Read until a line holding a single "." (the end mark), ESC, a lost line or the time limit.
  bool ended = false, escaped = false;
  std::string current;
  for (;;) {
    LoopCheck();
    char buf[256];
    // A limit of 0 means none, so the largest 32-bit value stands in for it.
    const int16_t r = api_.tvGetInput(hConRemote, 0, 1, gInputTimeout == 0 ? 2147483647 : gInputTimeout,
                                      gInputTimeout == 0 ? 2147483647 : gInputTimeout, buf);
    // Unlike in the wait of hostDownload, -3 also ends the loop here.
    if (r == -8 || r == -6 || r == -3 || api_.tvGetConnectionStatus(hConRemote) != 1) break;
    if (r < 1) continue;
    const char c = buf[0];
    if (c == 27) {
      escaped = true;
      break;
    }
    if (c == '\r') {
      // The line must be exactly one period. Line feeds are ignored, so "a", CR, LF, ".", CR ends
      // the file just as it would without the LF.
      if (current == ".") {
        ended = true;
        break;
      }
      current.clear();
    } else if (c != '\n') {
      current += c;
    }
  }
  // Runs after the end mark, ESC and a lost line alike, and before the file may be cut or deleted
  // below.
  if (int rc = api_.tvCaptureControl(hConRemote, 5); rc != 0) {
    hostReportApiError("tvCaptureControl", rc);
    restore();
    return false;
  }
  restore();
  if (ended) {
    *message = "Transfer successful";
    return true;
  }
  // After a lost line or the time limit nobody is asked; what was captured stays and the message
  // remains "Transfer failed."
  if (!escaped) return false;
  std::string answer;
  // Only -2 discards; any other result stores the file.
  if (hostGetLine(CRs + CRs + "Press ENTER to store file or ESC to discard ", &answer, true) == -2) {
    // Discarding keeps what the file held before an append.
    if (existed && action == XF_DN_APPEND) {
      // A file of 1000 bytes that grew to 1200 is cut back to 1000.
      if (::truncate(path.c_str(), keep) != 0) return false;
    } else {
      ::unlink(path.c_str());
    }
    *message = CRs + "Transfer canceled";
    return false;
  }
  *message = "Transfer successful";
  return true;
}

}  // namespace host
