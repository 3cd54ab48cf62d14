// The caller's commands at the prompt against a scripted main program: the command words, help,
// privileges, the caller's view of its area and the file commands on a fixture tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>

#include "host/folders.h"
#include "host/host.h"
#include "scripted_api.h"

using namespace host;
using namespace hosttest;

namespace {

// Noon in UTC, so the fixture's Readme.txt, stamped three hours later, must show as 03:00p in a
// DIR listing.
const std::time_t kNow = 1798459200;
const std::string kHostFolder = "<host>";

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }
// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
// Read as binary so that CR and CR LF come back unchanged. A missing file gives an empty string,
// the same as an empty file, so a test that must tell the two apart also needs exists().
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// lstat looks at the name itself and does not follow a link. A dangling link therefore still
// exists, and a deleted link is seen to be gone even while its target remains.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A host folder whose file area holds: SUB/inner.txt, Readme.txt (12 bytes), "Long File
// Name.txt", a dot file, a FIFO, a link to Readme.txt, links to the area's sibling "filesx" and
// to /etc, and a link to the area itself (a loop for walks).
struct Rig {
  // The order of the members matters: they are destroyed from the last to the first, so the host
  // goes before the API, the UI and the folder it was built on. The callbacks set in the
  // constructor hold this, so a Rig must stay where it was built.
  TempFolder dir;
  ScriptedApi api;
  RecordingUi ui;
  std::unique_ptr<Host> host;
  std::string area;
  // The default caller has no PRIV_OVERWRITE, so tests about replacing files must ask for it. An
  // empty limit means the file area, kHostFolder means the whole host folder, and other text is
  // used as the path itself.
  explicit Rig(uint16_t privileges = PRIV_READ | PRIV_WRITE | PRIV_FILE_MANAGEMENT | PRIV_ACCESS_LIMITED,
               std::string limit = {}) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::string error;
    // This must come before the fixture's own files: the code below writes into "files" without
    // making that folder.
    EXPECT_TRUE(prepareHostFolder(dir.path, &error)) << error;
    ::mkdir((dir.path + "/private").c_str(), 0700);
    area = dir.path + "/files";
    ::mkdir((area + "/SUB").c_str(), 0755);
    write(area + "/SUB/inner.txt", "inner\n");
    write(area + "/Readme.txt", "hello there\n");
    // Both the access and the modification time are set. Together with TZ forced to UTC above,
    // this makes the listed time the same on every machine.
    struct timeval tv[2] = {{kNow + 3 * 3600, 0}, {kNow + 3 * 3600, 0}};
    ::utimes((area + "/Readme.txt").c_str(), tv);
    write(area + "/Long File Name.txt", "long\n");
    write(area + "/.secret", "secret\n");
    ::mkfifo((area + "/pipe").c_str(), 0600);
    EXPECT_EQ(::symlink("Readme.txt", (area + "/linkin").c_str()), 0);
    ::mkdir((dir.path + "/filesx").c_str(), 0755);
    write(dir.path + "/filesx/other.txt", "other\n");
    // The sibling's path begins with the area's own path, "files" against "filesx", so a check
    // that only compared the leading text would wrongly let this link through.
    EXPECT_EQ(::symlink("../filesx", (area + "/sibling").c_str()), 0);
    EXPECT_EQ(::symlink("/etc", (area + "/etc").c_str()), 0);
    EXPECT_EQ(::symlink(".", (area + "/loop").c_str()), 0);
    PasswordEntry e;
    e.FirstName = "Ann";
    e.LastName = "Lee";
    // The entry keeps the hash of the password, while call() types the plain "pw" at log-on.
    e.Password = hashPassword("pw");
    e.Privileges = privileges;
    e.LimitedTo = limit.empty() ? area : limit == kHostFolder ? dir.path : limit;
    UserList list;
    list.insert(e);
    EXPECT_TRUE(saveUserFile(dir.path + "/zthost.pwd", defaultScrambleKey(), list, &error)) << error;
    HostEnvironment env;
    env.hostFolder = dir.path;
    env.privateFolder = dir.path + "/private";
    // The host sees a fixed time of day, and its elapsed time comes from api.clockMs, so time
    // limits run on the scripted clock and not on real waiting.
    env.now = [] { return kNow; };
    env.steadyMs = [this] { return api.clockMs; };
    host = std::make_unique<Host>(api, ui, env);
    // Ends the host's wait for calls once the scripted callers are used up and nobody is on line,
    // so that hostMain can return to the test. It does nothing while api.status is 1 or once the
    // host has stopped answering.
    api.onIdle = [this] {
      if (api.callers.empty() && !host->callerOnLine() && host->keepAnswering() && api.status != 1) host->onHangup();
    };
  }
  // One call typing the lines (each ended by CR), then QUIT; what the caller was sent after log-on.
  std::string call(const std::string& lines) {
    // The lines must leave the caller back at the prompt. If a question is still open, it takes
    // QUIT as its answer and the call does not end there.
    api.callers.push_back({"Ann Lee pw\r" + lines + "QUIT\r"});
    host->hostMain("[TELVANE:7 1]");
    std::string t = api.transcripts.empty() ? std::string() : api.transcripts.back();
    // Everything before the first prompt is cut off, so log-on text cannot add to the counts the
    // tests make. With no prompt at all the whole transcript comes back, which shows in a failure
    // message how far the call got.
    size_t at = t.find("[Telvane MAX Host]");
    return at == std::string::npos ? t : t.substr(at);
  }
};

}  // namespace

TEST(HostCommands, CommandWordsAndTheirShortForms) {
  Rig r;
  // Thirteen lines, one for each entry in prompts below. CD needs no space before "..", "\" or
  // "/", and both slashes separate folders. C: and CDX leave the working folder as it is, and CDX
  // is not among the two lines answered as invalid.
  const std::string t = r.call(
      "cd SUB\rcd..\rCD SUB\rCD ..\rcd\\SUB\rC:\rCDX\rcd \\\rCDROM\rDELE x\rMDX NEW\rchdir/SUB\rcd /\r");
  EXPECT_TRUE(has(t, "[Telvane MAX Host] C:\\>")) << t;
  // Each change shows in the next prompt, in the names' own case.
  const std::vector<std::string> prompts = {"C:\\SUB>", "C:\\>", "C:\\SUB>", "C:\\>", "C:\\SUB>", "C:\\SUB>",
                                            "C:\\SUB>", "C:\\>", "C:\\>", "C:\\>", "C:\\>", "C:\\SUB>", "C:\\>"};
  // Starts on the prompt shown before any command, so the next one found is the answer to "cd
  // SUB", which is prompts[0].
  size_t at = t.find("[Telvane MAX Host] C:\\>");
  for (size_t i = 0; i < prompts.size(); ++i) {
    size_t next = t.find("[Telvane MAX Host] ", at + 1);
    ASSERT_NE(next, std::string::npos) << i;
    // "[Telvane MAX Host] " is 19 characters long, so the comparison starts right at the drive
    // letter.
    EXPECT_EQ(t.compare(next + 19, prompts[i].size(), prompts[i]), 0) << "line " << i << ": " << t.substr(next, 40);
    at = next;
  }
  EXPECT_EQ(count(t, "\rInvalid command.\r\rType HELP for a list of commands"), 2u) << "CDROM and DELE";
  struct stat st;
  EXPECT_EQ(::stat((r.area + "/NEW").c_str(), &st), 0) << "MDX NEW makes NEW";
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(HostCommands, HelpTopicsAndTheSummaryFollowThePrivileges) {
  {
    Rig r;
    // A single letter is enough to pick a topic: "help d" gives the text for DIR. Topics go by the
    // listed names, so CD has no help although it works as a command, while the summary shows
    // CHDIR.
    const std::string t = r.call("HELP ZUP\rhelp d\rHELP ESC\rHELP CD\rHELP\r");
    EXPECT_TRUE(has(t, "\rZUP <filename, drive, or directory>\rUpload a file from your computer to the host using "
                       "Zmodem protocol.\r"))
        << t;
    EXPECT_TRUE(has(t, "uploaded into the current directory on the host.\r"));
    EXPECT_TRUE(has(t, "\rDIR <filename, drive or directory> [/P] [/W]\rDisplay directories"));
    EXPECT_TRUE(has(t, "\rESC.\r[Telvane") || has(t, "\rESC.\r\r[Telvane")) << t;
    EXPECT_TRUE(has(t, "\rHELP not available for CD"));
    EXPECT_TRUE(has(t, "DIR  --view host directories    CHDIR --move to another directory\r"));
  }
  {
    // Without file management DIR is not offered, and typing it is refused.
    Rig r(PRIV_READ | PRIV_ACCESS_LIMITED);
    const std::string t = r.call("HELP\rDIR\rTYPE Readme.txt\rMD X\rZUP\rFIND x\r");
    EXPECT_FALSE(has(t, "DIR  --view")) << t;
    EXPECT_TRUE(has(t, "CHDIR --move to another directory\r"));
    EXPECT_TRUE(has(t, "hello there\r"));
    // DIR, MD, ZUP and FIND are the four refused here. TYPE needs only PRIV_READ and still prints
    // the file.
    EXPECT_EQ(count(t, "Access denied.\r"), 4u) << t;
    EXPECT_FALSE(exists(r.area + "/X"));
  }
  {
    // With neither read, write nor file management, even moving to another folder is refused.
    Rig r(PRIV_ACCESS_LIMITED);
    const std::string t = r.call("SHOWN\rCD SUB\rTYPE Readme.txt\r");
    EXPECT_EQ(count(t, "Access denied.\r"), 3u) << t;
  }
}

TEST(HostCommands, TheCallerStaysInsideItsArea) {
  Rig r;
  // Going up stops at the area's top, so "..\..\..\etc\passwd" means "etc\passwd" inside the area.
  // That name leads through the fixture's link to /etc and is then refused for pointing outside.
  const std::string t = r.call(
      "cd ..\rTYPE ..\\..\\..\\etc\\passwd\rTYPE /etc/passwd\rTYPE etc/passwd\rcd etc\rcd sibling\r"
      "TYPE sibling\\other.txt\rTYPE ..\\filesx\\other.txt\rTYPE pipe\rTYPE .secret\rTYPE linkin\rTYPE C:\\SUB\\inner.txt\rTYPE zthost.pwd\r");
  EXPECT_FALSE(has(t, "root:")) << t;
  EXPECT_FALSE(has(t, "other\r"));
  EXPECT_FALSE(has(t, "secret\r"));
  // The eight are three spellings of passwd, two of other.txt, the FIFO, the dot file and
  // zthost.pwd. The last lies one folder above the area, so from inside it is simply not there.
  EXPECT_EQ(count(t, "File not found."), 8u) << t;
  EXPECT_EQ(count(t, "Access denied.\r"), 2u) << "CD to links out";
  EXPECT_TRUE(has(t, "hello there\r")) << "a link inside the area is served";
  EXPECT_TRUE(has(t, "inner\r"));
  // One prompt before the first command and one after each of the thirteen lines; QUIT brings
  // none.
  EXPECT_EQ(count(t, "[Telvane MAX Host] C:\\>"), 14u) << "the working folder never moved";
}

TEST(HostCommands, TheHostsOwnFilesAreRefusedInsideTheArea) {
  // The limit is the host folder itself: the password file, the session file and the private
  // folder are refused all the same.
  Rig own(PRIV_READ | PRIV_WRITE | PRIV_FILE_MANAGEMENT | PRIV_ACCESS_LIMITED, kHostFolder);
  write(own.dir.path + "/private/p.txt", "private text\n");
  const std::string t = own.call("TYPE zthost.pwd\rTYPE zthost.zts\rDIR\rCD private\rTYPE private/p.txt\r"
                                 "DEL zthost.pwd\rCOPY\rzthost.pwd\rfiles\rREN zthost.zts\r"
                                 "COPY\rwelcome.txt\rzthost.pwd\r");
  // TYPE of the password, session and private files makes three, DEL and REN the other two. The
  // host's own files are answered as if they were absent, not as forbidden.
  EXPECT_EQ(count(t, "File not found."), 5u) << t;
  // This can be checked on the whole call, although the caller types the name several times,
  // because the transcript does not hold the typed commands.
  EXPECT_FALSE(has(t, "zthost.pwd")) << "DIR does not list it";
  EXPECT_FALSE(has(t, "zthost.zts"));
  EXPECT_FALSE(has(t, "private text"));
  EXPECT_TRUE(has(t, "files         <DIR> "));
  EXPECT_TRUE(has(t, "welcome  txt"));
  EXPECT_TRUE(exists(own.dir.path + "/zthost.zts"));
  EXPECT_FALSE(exists(own.dir.path + "/files/zthost.pwd"));
  UserList list;
  std::string error;
  // Finding the file would not be enough, since it would still be there after welcome.txt was
  // copied over it. It has to load with the key and hold its one entry.
  EXPECT_EQ(loadUserFile(own.dir.path + "/zthost.pwd", defaultScrambleKey(), &list, &error), LoadResult::Ok);
  EXPECT_EQ(list.entries.size(), 1u) << "the password file was not copied over";
}

TEST(HostCommands, DirListsLongWideAndPaged) {
  Rig r;
  const std::string t = r.call("DIR\rDIR /W\rDIR *.TXT\rDIR readme\rDIR SUB\rDIR nothing*\rDIR Long File Name.txt /w\r");
  EXPECT_TRUE(has(t, "\rVolume in drive C has no label\rDirectory of C:\\\r\r")) << t;
  // The name is padded to nine columns before the extension: "Readme" gets three spaces and
  // "inner" four. A longer name is not cut, so "Long File Name" runs straight into "txt".
  EXPECT_TRUE(has(t, "Readme   txt     12 28/12/26 03:00p")) << t;
  EXPECT_TRUE(has(t, "Long File Nametxt      5 ")) << "long names whole";
  EXPECT_TRUE(has(t, "SUB           <DIR> "));
  // DIR leaves out dot files, FIFOs and links that lead outside the area, so a caller does not
  // learn that they are there.
  EXPECT_FALSE(has(t, "secret"));
  EXPECT_FALSE(has(t, "pipe"));
  EXPECT_FALSE(has(t, "sibling"));
  EXPECT_FALSE(has(t, "etc"));
  EXPECT_TRUE(has(t, "[SUB]              ")) << "wide form";
  EXPECT_TRUE(has(t, "Directory of C:\\SUB\r\rinner    txt      6 "));
  EXPECT_TRUE(has(t, "File not found.\r"));
  EXPECT_TRUE(has(t, "Long File Name.txt \r")) << "the name lost its switch";
  // A folder of 50 files: 25 lines of two, one pause after 23.
  Rig p;
  for (int i = 0; i < 50; ++i) write(p.area + "/SUB/f" + std::to_string(100 + i) + ".dat", "x");
  // The space answers the one pause, and the CR after it is an empty line at the prompt. The
  // folder's 50 files of one byte each give the total of 50 bytes.
  const std::string pt = p.call("DIR SUB\\*.dat /P\r \r");
  EXPECT_EQ(count(pt, "Press any key to continue . . . "), 1u) << pt;
  EXPECT_TRUE(has(pt, "             50 file(s)  50 bytes\r"));
}

TEST(HostCommands, FindWalksWithoutFollowingLinks) {
  Rig r;
  write(r.area + "/SUB/LONGFILENAME.TXT", "x");
  write(r.area + "/SUB/LONGFI~1.TXT", "x");
  const std::string t = r.call("FIND *.txt\rFIND longfilename.txt\rFIND\rFIND none\rFIND ..\\*.txt\r");
  EXPECT_TRUE(has(t, "\rStarting search for *.txt from C:\\\rControl-C cancels search.\r")) << t;
  // Matches come in name order with case ignored, so inner.txt stands before LONGFILENAME.TXT, and
  // "~" sorts after the letters. The link linkin has no .txt in its own name and is not found.
  EXPECT_TRUE(has(t, "\rC:\\Long File Name.txt\rC:\\Readme.txt\rC:\\SUB\\inner.txt\rC:\\SUB\\LONGFILENAME.TXT\r"
                     "C:\\SUB\\LONGFI~1.TXT\r5 file(s) found.\r"))
      << t;
  // Only the full name matches. LONGFI~1.TXT is an ordinary file here, not a short form of the
  // longer name.
  EXPECT_TRUE(has(t, "\rC:\\SUB\\LONGFILENAME.TXT\r1 file(s) found.\r"));
  EXPECT_TRUE(has(t, "File name missing.\r"));
  EXPECT_TRUE(has(t, "\rNo file(s) found.\r"));
  EXPECT_TRUE(has(t, "\rInvalid search pattern."));
  EXPECT_FALSE(has(t, "other.txt"));
  // The walk goes 64 folders deep at most (the link "loop" to the area is not followed either).
  Rig d;
  std::string path = d.area + "/SUB";
  // i is the depth below the area. SUB is folder 1, so the loop starts at 2, and the files at 64
  // and 65 stand on either side of the limit.
  for (int i = 2; i <= 70; ++i) {
    path += "/d";
    ::mkdir(path.c_str(), 0755);
    if (i == 10 || i == 64 || i == 65) write(path + "/deep" + std::to_string(i) + ".txt", "x");
  }
  const std::string dt = d.call("FIND deep*\r");
  EXPECT_TRUE(has(dt, "deep10.txt")) << dt;
  EXPECT_TRUE(has(dt, "deep64.txt"));
  EXPECT_FALSE(has(dt, "deep65.txt"));
  EXPECT_TRUE(has(dt, "\r2 file(s) found.\r"));
}

TEST(HostCommands, CopyDeleteRenameAndFolders) {
  Rig r;
  ::mkdir((r.area + "/FULL").c_str(), 0755);
  write(r.area + "/FULL/a.txt", "a");
  // The answers after COPY, DEL and REN are lines of their own, so their number must fit the
  // questions asked. A missing source ends COPY at once and takes no destination line, while an
  // empty destination line is itself an answer.
  const std::string t = r.call(
      "MD SUB\rMD NOPE\\X\rMD ..\rRD FULL\rRD \\\rRD NONE\rRD etc\r"
      "COPY\rReadme.txt\rSUB\r"
      "COPY\rnothing.txt\r"
      "COPY\rSUB\\in*.txt\rcopy.txt\r"
      "COPY\rReadme.txt\r\r"
      "COPY\rReadme.txt\rlinkin\r"
      "DEL linkin\rDEL *.txt\rYES\r"
      "REN Readme.txt\rSUB\\inner.txt\r"
      "REN Readme.txt\rnew*.txt\r"
      "REN\rReadme.txt\rRenamed.txt\r"
      "REN missing\r"
      "cd SUB\rREN \\SUB\rOTHER\rcd \\\r"
      "DEL FULL\rY\rRD FULL\r");
  EXPECT_EQ(count(t, "\rDirectory already exists"), 1u) << t;
  EXPECT_EQ(count(t, "\rUnable to create directory"), 2u) << "a missing folder, the area's top";
  // The four are a folder that is not empty, the area's top, a missing folder and a link to a
  // folder outside.
  EXPECT_EQ(count(t, "\rInvalid path, not a directory,\ror directory not empty"), 4u);
  EXPECT_EQ(slurp(r.area + "/SUB/Readme.txt"), "hello there\n");
  EXPECT_TRUE(has(t, "\rSource file does not exist.\r"));
  EXPECT_TRUE(has(t, "Adding C:\\SUB\\inner.txt\r"));
  EXPECT_TRUE(has(t, "1 file(s) copied.\r"));
  EXPECT_TRUE(has(t, "\rInvalid command.")) << "no destination";
  EXPECT_TRUE(has(t, "Access denied.\r")) << "a link as the target";
  EXPECT_EQ(slurp(r.area + "/copy.txt"), "inner\n");
  // The three are Long File Name.txt, Readme.txt and the copy.txt made just before. Files in SUB
  // are not counted, as DEL does not go into subfolders.
  EXPECT_TRUE(has(t, "\r3 file(s) will be deleted!\rAre you sure (Y/N)?"));
  EXPECT_EQ(count(t, "Invalid command.\r"), 4u) << "no destination, an existing target, a wildcard, the working folder";
  EXPECT_TRUE(exists(r.area + "/SUB"));
  EXPECT_TRUE(exists(r.area + "/Renamed.txt"));
  EXPECT_FALSE(exists(r.area + "/Readme.txt"));
  EXPECT_EQ(slurp(r.area + "/SUB/inner.txt"), "inner\n");
  EXPECT_TRUE(has(t, "File not found.\r"));
  // DEL on a folder's name removes the files in it but not the folder, which is why RD FULL works
  // at the end after failing at the start.
  EXPECT_FALSE(exists(r.area + "/FULL"));
  EXPECT_FALSE(exists(r.area + "/linkin"));
  EXPECT_TRUE(exists(r.area + "/Renamed.txt")) << "the link went, not its target";
  EXPECT_TRUE(exists(r.area + "/Long File Name.txt")) << "YES is not Y";
  EXPECT_TRUE(exists("/etc/passwd"));
}

TEST(HostCommands, ChatGoesToTheLogOneEntryALine) {
  Rig r;
  const std::string longLine(300, 'x');
  // The literal is split after \x1b because C is a hexadecimal digit, and "\x1bCHAT" would be read
  // as one longer escape.
  const std::string t = r.call("CHAT\rhello, operator\r  second line\r" + longLine + "\r\x1b" "CHAT\r\x1b");
  EXPECT_TRUE(has(t, "\rPress ESC to cancel CHAT.\r")) << t;
  // The two chats' lines; the log-on's own lines come first.
  std::vector<std::string> chat;
  for (const std::string& l : r.api.logLines)
    if (l.rfind("Host:", 0) != 0) chat.push_back(l);
  ASSERT_EQ(chat.size(), 5u) << "the second chat ended at once and wrote nothing";
  EXPECT_EQ(chat[0], "hello, operator") << "a comma does not split the line";
  EXPECT_EQ(chat[1], "second line");
  // A long line is logged in pieces of at most 128 characters, so 300 become 128, 128 and 44 with
  // nothing lost.
  EXPECT_EQ(chat[2], longLine.substr(0, 128));
  EXPECT_EQ(chat[3], longLine.substr(128, 128));
  EXPECT_EQ(chat[4], longLine.substr(256));
  // Each chat begins one capture and makes one tvCaptureControl call, even the second chat, which
  // logged nothing.
  EXPECT_EQ(r.api.count("tvCaptureBegin"), 2);
  EXPECT_EQ(r.api.count("tvCaptureControl"), 2);
  EXPECT_FALSE(r.host->inChat());
  // The capture files are gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(r.dir.path + "/private"), {}), 0);
}

TEST(HostCommands, AFailedCaptureIsToldAndTheChatGoesOn) {
  Rig r;
  r.api.fail["tvCaptureBegin"] = -1;
  const std::string t = r.call("CHAT\rhi\r\x1bHELP\r");
  // The caller sees the usual chat text and still leaves with ESC, so HELP then arrives at the
  // prompt. What was typed without a capture is not logged.
  EXPECT_TRUE(has(t, "\rPress ESC to cancel CHAT.\r")) << t;
  EXPECT_TRUE(has(t, "QUIT --disconnect from host")) << "the prompt came back";
  for (const std::string& l : r.api.logLines) EXPECT_NE(l, "hi");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(r.dir.path + "/private"), {}), 0);
}

// Downloads: the files are chosen in the caller's area; the main program gets a list of plain
// absolute paths in the host's private folder, removed once the transfer is over.
TEST(HostTransfers, ZmodemDownloadOfAPatternAndOfATree) {
  Rig r;
  std::string t = r.call("ZDOWN *.TXT\r");
  EXPECT_TRUE(has(t, "Adding C:\\Long File Name.txt\rAdding C:\\Readme.txt\r")) << t;
  // 5 bytes of "long\n" and 12 of "hello there\n" make 17; with /S below, the 6 of "inner\n" bring
  // it to 23.
  EXPECT_TRUE(has(t, "2 file(s) found totalling 17 bytes.\rReady to download\r")) << t;
  EXPECT_TRUE(has(t, "Transfer successful.\r")) << t;
  EXPECT_EQ(r.api.sentList, r.area + "/Long File Name.txt\r\n" + r.area + "/Readme.txt\r\n");
  ASSERT_EQ(r.api.protocols.size(), 1u);
  EXPECT_EQ(r.api.protocols[0], 108);
  ASSERT_EQ(r.api.listFiles.size(), 1u);
  EXPECT_EQ(r.api.listFiles[0].rfind(r.dir.path + "/private/", 0), 0u);
  EXPECT_FALSE(exists(r.api.listFiles[0]));

  Rig s;
  t = s.call("zdown *.txt /S\r");
  // A search through subfolders reports only the totals and does not name each file.
  EXPECT_FALSE(has(t, "Adding")) << t;
  EXPECT_TRUE(has(t, "3 file(s) found totalling 23 bytes.")) << t;
  // The folder links (to the sibling, to /etc, to the area itself) are not followed.
  EXPECT_EQ(s.api.sentList,
            s.area + "/Long File Name.txt\r\n" + s.area + "/Readme.txt\r\n" + s.area + "/SUB/inner.txt\r\n");
}

TEST(HostCommands, KeysTypedAheadStartTheNextLine) {
  // Every key waits before the host looks: the look for ESC at the top of each command and the
  // one after a transfer find the caller's next line already there, and must not eat its start.
  Rig r;
  r.api.typedAhead = true;
  std::string t = r.call("ZDOWN *.TXT\rcd SUB\r");
  EXPECT_TRUE(has(t, "Transfer successful.\r")) << t;
  EXPECT_EQ(r.api.sentList, r.area + "/Long File Name.txt\r\n" + r.area + "/Readme.txt\r\n");
  EXPECT_TRUE(has(t, "[Telvane MAX Host] C:\\SUB>")) << t;
  EXPECT_FALSE(has(t, "Invalid command.")) << t;
  // The call ended at QUIT (a goodbye), not when the keys ran out.
  EXPECT_TRUE(has(t, "Thanks for calling...")) << t;

  // ESC or Control-C at the top of a command is still taken as a cancel and never reaches the line.
  Rig s;
  s.api.typedAhead = true;
  t = s.call("\x1b" "cd SUB\r\x03" "cd ..\r");
  EXPECT_FALSE(has(t, "Invalid command.")) << t;
  EXPECT_TRUE(has(t, "[Telvane MAX Host] C:\\SUB>")) << t;
  // The prompt before the first command and the one after "cd ..". A cancel key at the top of a
  // command does not bring a further prompt.
  EXPECT_EQ(count(t, "[Telvane MAX Host] C:\\>"), 2u) << t;
  EXPECT_TRUE(has(t, "Thanks for calling...")) << t;
}

TEST(HostTransfers, DownloadRefusalsSendNothing) {
  struct Case {
    std::string line, answer;
  };
  const std::vector<Case> cases = {
      {"ZDOWN", "File name missing."},
      {"QDOWN Readme.txt", "Invalid protocol selection"},
      {"ZDOWN Readme.txt /S /B", "The /S and /B options cannot be used together."},
      {"DOWN *.txt /S", "The /S and /B options cannot be used with DOWN."},
      {"ZDOWN ..\\..\\filesx\\other.txt", "File not found."},
      {"ZDOWN /etc/passwd", "File not found."},
      {"ZDOWN sibling\\other.txt", "File not found."},
      {"ZDOWN etc\\passwd", "File not found."},
      {"ZDOWN pipe", "File not found."},
      {"ZDOWN .secret", "File not found."},
      {"ZDOWN C:\\..\\zthost.pwd", "File not found."},
      {"ZDOWN *.none", "File not found."},
  };
  for (const Case& c : cases) {
    // For the password file the area is the host folder itself: the file is still refused.
    Rig r(PRIV_READ | PRIV_WRITE | PRIV_FILE_MANAGEMENT | PRIV_ACCESS_LIMITED,
          has(c.line, "zthost") ? kHostFolder : std::string());
    const std::string t = r.call(c.line + "\r");
    // The answer follows directly on the prompt's ">", because the typed command is not in the
    // transcript. This ties the answer to this command and not to a later one.
    EXPECT_TRUE(has(t, ">" + c.answer + "\r")) << c.line << "\n" << t;
    EXPECT_EQ(r.api.count("tvXferSendBatch"), 0) << c.line;
    EXPECT_EQ(r.api.count("tvTextSend"), 0) << c.line;
  }
}

TEST(HostTransfers, ACallersListIsCheckedEntryByEntryAndRewritten) {
  // The quoted line and the "+" pattern both give Long File Name.txt, yet it is sent once. The
  // pattern also adds Readme.txt, which the "-" line takes out again. inner.txt is looked up from
  // SUB, the working folder.
  Rig r;
  // Relative lines, a quoted name, a "+" pattern, a "-" line taking one out, blank lines.
  write(r.area + "/SUB/list.txt", "\"..\\Long File Name.txt\"\r\n\r\n+..\\*.txt\r\n-\\Readme.txt\r\ninner.txt\r\n");
  std::string t = r.call("cd SUB\rZDOWN list.txt /B\r");
  EXPECT_TRUE(has(t, "Ready to download\r")) << t;
  EXPECT_FALSE(has(t, "file(s) found")) << t;
  EXPECT_EQ(r.api.sentList, r.area + "/Long File Name.txt\r\n" + r.area + "/SUB/inner.txt\r\n");
  EXPECT_FALSE(exists(r.api.listFiles.at(0)));
  EXPECT_TRUE(exists(r.area + "/SUB/list.txt")) << "the caller's own list stays";

  // One entry outside the area refuses the whole list.
  for (const char* bad : {"/etc/passwd", "..\\..\\filesx\\other.txt", "sibling\\other.txt", "+/etc/*"}) {
    Rig s;
    // The good entry comes first, so the test shows that nothing already accepted is sent once a
    // later entry is refused.
    write(s.area + "/list.txt", std::string("Readme.txt\r\n") + bad + "\r\n");
    t = s.call("ZDOWN list.txt /B\r");
    EXPECT_TRUE(has(t, ">Access denied.\r")) << bad << "\n" << t;
    EXPECT_EQ(s.api.count("tvXferSendBatch"), 0) << bad;
  }
}

TEST(HostTransfers, NamesACommandWouldCutAreSkippedOrRefused) {
  Rig r;
  write(r.area + "/odd).txt", "x");
  write(r.area + "/report (1).txt", "y");
  std::string t = r.call("ZDOWN *.txt\rZDOWN odd).txt\rDOWN odd).txt\r");
  EXPECT_TRUE(has(t, "Skipped C:\\odd).txt\r")) << t;
  // 5, 12 and 1 bytes: report (1).txt is counted because its parentheses match, while odd).txt is
  // skipped and adds nothing.
  EXPECT_TRUE(has(t, "3 file(s) found totalling 18 bytes.")) << t;
  EXPECT_EQ(r.api.sentList,
            r.area + "/Long File Name.txt\r\n" + r.area + "/Readme.txt\r\n" + r.area + "/report (1).txt\r\n");
  EXPECT_EQ(r.api.count("tvXferSendBatch"), 1) << "the single odd name had nothing left to send";
  EXPECT_TRUE(has(t, ">Invalid command.\r")) << "text send of an odd name\n" << t;
  EXPECT_EQ(count(t, "Press ENTER to begin"), 0u) << t;

  EXPECT_TRUE(hostArgumentWhole("report (1).txt"));
  // Parentheses must pair in order, so "a)(b" fails although it has one of each. A CR or a double
  // quote is refused wherever it stands.
  for (const char* bad : {"a)", "(a", "a)(b", "a\rb", "a\"b"})
    EXPECT_FALSE(hostArgumentWhole(bad)) << bad;
}

TEST(HostTransfers, TheListGoesWhateverTheTransferGives) {
  // One round lets the transfer start and end with a bad status, the other makes the start itself
  // fail. Either way the caller gets the same message and the list file must be gone.
  for (const bool batchFails : {false, true}) {
    Rig r;
    r.api.finalStatus = 3;
    if (batchFails) r.api.fail["tvXferSendBatch"] = -14;
    const std::string t = r.call("XDOWN Readme.txt\r");
    EXPECT_TRUE(has(t, "Ready to download\rTransfer failed.\r")) << t;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(r.dir.path + "/private"), {}), 0) << batchFails;
  }
}

TEST(HostTransfers, DownloadAsText) {
  Rig r;
  // In the first DOWN the x is not accepted and the CR after it starts the sending. In the second,
  // ESC ends the command before anything is sent.
  const std::string t = r.call("DOWN Readme.txt\rx\r" "DOWN Readme.txt\r\x1b");
  EXPECT_TRUE(has(t, "Press ENTER to begin or ESC to cancel\b \a\b")) << "another key than ENTER\n" << t;
  EXPECT_EQ(count(t, "hello there\n"), 1u) << "ESC sends nothing\n" << t;
  EXPECT_EQ(count(t, "Transfer successful.\r"), 1u) << t;
}

// Uploads: the receive folder is the target folder of the area, the name checked there.
TEST(HostTransfers, ProtocolUploadsReceiveInsideTheArea) {
  Rig r;
  const std::string t = r.call("ZUP\rcd SUB\rhup new.bin\r");
  ASSERT_EQ(r.api.receives.size(), 2u) << t;
  // The receive text is the folder, a "|" and then the name. A bare ZUP leaves the name empty, so
  // the file arrives under the sender's name.
  EXPECT_EQ(r.api.receives[0], r.area + "/|");
  EXPECT_EQ(r.api.receives[1], r.area + "/SUB/|new.bin");
  EXPECT_EQ(r.api.xferParameters, (std::vector<int32_t>{0x3600, 0x1600}));
  EXPECT_EQ(r.api.protocols, (std::vector<int>{208, 201}));
  // The receive folder is changed only for the length of an upload. If it stayed changed, later
  // transfers of the session would land in the caller's area.
  EXPECT_EQ(r.api.xferFolder, "/session/receive/") << "the session's own folder is set again";
  EXPECT_EQ(count(t, "Ready to begin uploading...\rTransfer successful.\r"), 2u) << t;
}

TEST(HostTransfers, UploadRefusalsReceiveNothing) {
  struct Case {
    std::string line, answer;
    uint16_t privileges;
  };
  const uint16_t all = PRIV_READ | PRIV_WRITE | PRIV_OVERWRITE | PRIV_FILE_MANAGEMENT | PRIV_ACCESS_LIMITED;
  const uint16_t noOverwrite = all & ~PRIV_OVERWRITE;
  const std::vector<Case> cases = {
      {"XUP", "File name missing.", all},
      {"UP", "File name missing.", all},
      {"WUP x", "Invalid protocol selection", all},
      {"ZUP *.txt", "Invalid command.", all},
      {"ZUP x /O /N", "The /O and /N options are mutually exclusive.  Supply only one of these options.", all},
      {"ZUP Readme.txt /O", "Access denied.", noOverwrite},
      {"ZUP Readme.txt /N", "Access denied.", noOverwrite},
      {"ZUP x /P", "Access denied.", all},
      {"ZUP /etc/x", "Access denied.", all},
      {"ZUP sibling\\x", "Access denied.", all},
      {"ZUP linkin", "Access denied.", all},
      {"ZUP pipe", "Access denied.", all},
      {"ZUP .profile", "Access denied.", all},
      {"ZUP bad(.txt", "Invalid command.", all},
      {"ZUP Readme.txt", "\rTransfer canceled.", noOverwrite},
  };
  for (const Case& c : cases) {
    Rig r(c.privileges);
    // X answers the question asked in the last case. It is not one of the letters offered, so the
    // upload is canceled and not guessed at.
    const std::string t = r.call(c.line + "\rX\r");
    EXPECT_TRUE(has(t, c.answer + "\r")) << c.line << "\n" << t;
    EXPECT_EQ(r.api.count("tvXferReceive"), 0) << c.line;
    EXPECT_EQ(r.api.count("tvCaptureBegin"), 0) << c.line;
  }
}

TEST(HostTransfers, AnUploadOverAFileAsksWhatToDo) {
  struct Case {
    uint16_t privileges;
    std::string answer;
    // The bits the answer must set in the transfer parameter; 0x1000 is expected with each of
    // them, so "o" gives 0x1200.
    int32_t options;  // 0: canceled
  };
  const uint16_t all = PRIV_READ | PRIV_WRITE | PRIV_OVERWRITE | PRIV_ACCESS_LIMITED;
  const std::vector<Case> cases = {
      {all, "o", 0x200}, {all, "A", 0x100}, {all, "r", 0x600}, {all, "\x1b", 0}, {all, "Q", 0},
      {PRIV_READ | PRIV_WRITE | PRIV_ACCESS_LIMITED, "R", 0x600},
      {PRIV_READ | PRIV_WRITE | PRIV_ACCESS_LIMITED, "O", 0},
  };
  for (const Case& c : cases) {
    Rig r(c.privileges);
    // ESC acts as soon as it is pressed, while a letter needs ENTER.
    const std::string t = r.call("ZUP Readme.txt\r" + c.answer + (c.answer == "\x1b" ? "" : "\r"));
    EXPECT_TRUE(has(t, "\rFile already exists. Select:")) << t;
    EXPECT_EQ(has(t, "   O  to overwrite existing file,"), (c.privileges & PRIV_OVERWRITE) != 0) << t;
    if (c.options == 0) {
      EXPECT_TRUE(has(t, "\rTransfer canceled.\r")) << c.answer << "\n" << t;
      EXPECT_EQ(r.api.count("tvXferReceive"), 0);
      continue;
    }
    ASSERT_EQ(r.api.xferParameters.size(), 1u) << c.answer;
    EXPECT_EQ(r.api.xferParameters[0], c.options | 0x1000) << c.answer;
    ASSERT_EQ(r.api.receives.size(), 1u);
    EXPECT_EQ(r.api.receives[0], r.area + "/|Readme.txt") << "the file's own name";
  }
  // Options after the name leave it; /O with the privilege needs no question.
  Rig r;
  // The name has spaces and no quotes, so the option has to be taken off the end before the rest
  // can be used as the name.
  const std::string t = r.call("ZUP Long File Name.txt /O\r");
  EXPECT_FALSE(has(t, "File already exists")) << t;
}

TEST(HostTransfers, AFailedReceiveFolderEndsTheUpload) {
  Rig r;
  r.api.fail["tvSetXferDirectory"] = -2;
  const std::string t = r.call("ZUP\rHELP\r");
  EXPECT_TRUE(has(t, "Transfer failed.\r")) << t;
  // Going on after the failed call would store the caller's file in whatever folder was set
  // before, so the upload must stop before receiving.
  EXPECT_EQ(r.api.count("tvXferReceive"), 0) << "nothing lands in the session's own folder";
  // The operator is told which call failed, while the caller sees only the general message.
  ASSERT_FALSE(r.ui.boxes.empty());
  EXPECT_TRUE(has(r.ui.boxes[0].text, "tvSetXferDirectory"));
  EXPECT_TRUE(has(t, "QUIT --disconnect from host")) << "the host goes on";
}

TEST(HostTransfers, TextUploads) {
  {
    Rig r;
    const std::string t = r.call("UP notes.txt\rline one\r.\r");
    EXPECT_TRUE(has(t, "Ready to upload C:\\notes.txt\rEnter a period on a line by itself to end the file (or press ESC)\r"))
        << t;
    EXPECT_TRUE(has(t, "Transfer successful\r")) << t;
    // The closing period is part of what is captured, so it stays in the file together with its
    // CR.
    EXPECT_EQ(slurp(r.area + "/notes.txt"), "line one\r.\r");
  }
  {  // ESC, then ESC again: the new file goes; after an append the old text stays.
    Rig r(PRIV_READ | PRIV_WRITE | PRIV_OVERWRITE | PRIV_ACCESS_LIMITED);
    std::string t = r.call("UP fresh.txt\rabc\x1b\x1b" "UP Readme.txt\rA\rmore\x1b\x1b");
    EXPECT_EQ(count(t, "\rTransfer canceled\r"), 2u) << t;
    EXPECT_FALSE(exists(r.area + "/fresh.txt"));
    // A canceled append must also take back what was added: "more" is gone and the first 12 bytes
    // are as before.
    EXPECT_EQ(slurp(r.area + "/Readme.txt"), "hello there\n");
  }
  {  // ESC then ENTER keeps it; rename makes a new name.
    Rig r;
    const std::string t = r.call("UP Readme.txt\rR\rnew\x1b\r");
    EXPECT_TRUE(has(t, "Ready to upload C:\\Readme0.txt")) << t;
    // The new name puts a digit before the extension, and the ESC that ended the typing is not
    // stored with the text.
    EXPECT_EQ(slurp(r.area + "/Readme0.txt"), "new");
    EXPECT_EQ(slurp(r.area + "/Readme.txt"), "hello there\n");
  }
  {  // A failed capture ends the command, not the host.
    Rig r;
    r.api.fail["tvCaptureBegin"] = -1;
    const std::string t = r.call("UP notes.txt\rHELP\r");
    EXPECT_TRUE(has(t, "Transfer failed.\r")) << t;
    EXPECT_TRUE(has(t, "QUIT --disconnect from host")) << t;
  }
}

TEST(HostTransfers, ASilentCallerEndsATextUploadAtTheInactivityLimit) {
  Rig r;
  // This does not use call(), because its QUIT would end the silence the test needs.
  r.api.callers.push_back({"Ann Lee pw\rUP notes.txt\rsome text\r", true});
  r.host->hostMain("[TELVANE:7 1]");
  const std::string t = r.api.transcripts.back();
  // The open upload is closed with its own failure message, and the call itself then ends with the
  // time limit message.
  EXPECT_TRUE(has(t, "Transfer failed.\r")) << t;
  EXPECT_TRUE(has(t, "Time limit exceeded.")) << t;
}
