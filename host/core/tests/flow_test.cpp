// The host's flow against a scripted main program: start-up, the call loop, log-on and
// registration, call-back, log-off and the end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "host/folders.h"
#include "host/host.h"
#include "scripted_api.h"

using namespace host;
using namespace hosttest;

namespace {

// Runs a whole Host through hostMain against a scripted API and a recording UI, then checks what
// callers saw, which API calls were made and what the password file holds. A test builds a Rig,
// sets up callers, stored settings or failures before run(), and reads api, ui and host
// afterwards. Dates come from a fixed clock and time limits from the scripted clock in api, so
// long waits cost no real time. The host answers until something ends it: the Rig's idle hook
// presses hang-up once the callers are served, or the test makes the main program go.
const std::time_t kNow = 1798459200;  // a fixed moment for greetings and records

// The lambdas built in the constructor hold this, so a Rig has to stay where it was made. host is
// declared last and so is destroyed first, while the api, ui and folder it was built on still
// exist.
struct Rig {
  TempFolder dir;
  ScriptedApi api;
  RecordingUi ui;
  std::unique_ptr<Host> host;
  explicit Rig(bool stopWhenNoCallers = true) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::string error;
    // EXPECT and not ASSERT: a fatal gtest assertion returns from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(prepareHostFolder(dir.path, &error)) << error;
    ::mkdir((dir.path + "/private").c_str(), 0700);
    HostEnvironment env;
    env.hostFolder = dir.path;
    env.privateFolder = dir.path + "/private";
    // The moment is 20815 days and 43200 seconds after the epoch, noon on Dec 28, 2026 in the UTC
    // zone set above. The greeting checks depend on both the value and the zone.
    env.now = [] { return kNow; };
    // Read anew at each call, so the host's time limits follow the scripted clock.
    env.steadyMs = [this] { return api.clockMs; };
    host = std::make_unique<Host>(api, ui, env);
    // Without this hook a host that has served its last caller would go on waiting and run() would
    // not return. Tests that end the host by another way pass false, so that a hang-up cannot hide
    // what they check.
    if (stopWhenNoCallers)
      api.onIdle = [this] {
        // The operator presses Quit/Hangup once every caller has been served.
        if (api.callers.empty() && !host->callerOnLine() && host->keepAnswering() && api.status != 1)
          host->onHangup();
      };
  }
  // Returns hostMain's result: 0 for an ordinary end, something else when the start fails. The
  // default command line carries the token that binds the first connection.
  int run(const std::string& cmd = "[TELVANE:7 1]") { return host->hostMain(cmd); }
  // Sorts copies, so the order of ending does not matter but the number does: 1,2 against 2,1
  // passes, while 1,2 against 1,2,2 or against 1 fails.
  void allTerminated() {
    std::vector<int32_t> a = api.initialized, b = api.terminated;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "every connection made is terminated";
  }
  // Tests save a user list here before run() to have known callers, and load it afterwards to see
  // what was really stored.
  std::string pwdFile() { return dir.path + "/zthost.pwd"; }
};

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

TEST(HostStartup, BoundByTokenOrOpeningItsOwnSession) {
  {
    Rig r;
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.api.initialized.size(), 4u);
    // The token bound the first connection; three have their remote input released.
    EXPECT_EQ(r.api.count("tvReleaseRemoteInput"), 3);
    EXPECT_EQ(r.api.count("tvSetSession"), 0);
    EXPECT_EQ(r.api.count("scrIdleProc"), 4);
    r.allTerminated();
    EXPECT_TRUE(r.ui.endedCalled);
  }
  {
    Rig r;
    // With no bound session and an empty command line the host has to open a session itself and
    // then set it on all four connections, where the token start above sets none.
    r.api.boundSession = -5;
    EXPECT_EQ(r.run(""), 0);
    EXPECT_EQ(r.api.count("tvOpenSession"), 1);
    EXPECT_EQ(r.api.count("tvSetSession"), 4);
    r.allTerminated();
  }
}

// Each case breaks one step of the start. The first box must name that step, and connections made
// before the failure must still be terminated.
TEST(HostStartup, FailuresShowTheirBoxAndTerminateEveryConnection) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> setup;
    std::string caption, text;
  } cases[] = {
      {"old main program", [](Rig& r) { r.api.version = "6.5"; }, "Error",
       "This version of the Telvane/Host requires version 7.00 or greater of Quillon Telvane MAX"},
      {"no session file",
       [](Rig& r) {
         r.api.boundSession = -5;
         ::unlink((r.dir.path + "/zthost.zts").c_str());
       },
       "Session File Error", "Cannot locate ZTHOST.ZTS session file."},
      {"session not bound",
       [](Rig& r) {
         // tvSetSession is reached only when the token bound nothing, so the failure needs the
         // unbound session as well.
         r.api.boundSession = -5;
         r.api.fail["tvSetSession"] = -3;
       },
       "API ERROR", "API Call: tvSetSession returned -3\nBad Handle"},
      {"answer mode refused", [](Rig& r) { r.api.fail["tvConnectSession"] = -1; }, "API ERROR",
       "API Call: tvConnectSession returned -1\nBad Command"},
      {"data string unreadable", [](Rig& r) { r.api.fail["tvGetSessionDataString"] = -9; }, "API ERROR",
       "API Call: 1: tvGetSessionDataString returned -9\nBuffer Too Small"},
  };
  for (const Case& c : cases) {
    Rig r;
    c.setup(r);
    EXPECT_NE(r.run(), 0) << c.name;
    // ASSERT stops here when no box came, since front() on an empty vector is undefined.
    ASSERT_FALSE(r.ui.boxes.empty()) << c.name;
    EXPECT_EQ(r.ui.boxes.front().caption, c.caption) << c.name;
    EXPECT_EQ(r.ui.boxes.front().text, c.text) << c.name;
    r.allTerminated();
  }
  // The other side of the version limit: 6.5 is refused above, 7.0 is just enough and starts
  // without a box.
  Rig r;
  r.api.version = "7.0";
  EXPECT_EQ(r.run(), 0);
  EXPECT_TRUE(r.ui.boxes.empty());
}

TEST(HostStartup, FirstStartSettingsKeepNewCallersInTheFileArea) {
  Rig r;
  r.run();
  // Item 7 is the privilege number a new caller receives: the registration test finds the same 27
  // in the stored entry.
  EXPECT_EQ(r.api.data[11], "1:3,2:F,3:T,4:F,5:1,6:900,7:27,8:T");
  EXPECT_EQ(r.api.data[15], r.dir.path + "/files");
  EXPECT_EQ(r.api.data[13], r.dir.path + "/zthost.pwd");
  EXPECT_EQ(r.api.data[12], r.dir.path + "/welcome.txt");
  // Stored settings load as they are.
  Rig s;
  // All eight items differ from the first-start list, so a default written over any one of them
  // would show.
  s.api.data[11] = "1:1,2:T,3:F,4:T,5:3,6:60,7:11,8:F";
  s.run();
  EXPECT_EQ(s.api.data[11], "1:1,2:T,3:F,4:T,5:3,6:60,7:11,8:F");
  // The file area is filled in only on a first start; with settings already stored an empty one
  // stays empty.
  EXPECT_EQ(s.api.data[15], "");
  EXPECT_EQ(s.api.count("tvSizeTelvane"), 1) << "monitor only minimises the main program";
  EXPECT_EQ(s.api.count("tvCloseSession"), 0) << "the session stays open";
}

TEST(HostCall, RegistrationThreeFieldsOnOneLineThenPromptAndLogOff) {
  // No settings are stored, so this runs on the first-start ones, which let a new caller register.
  Rig r;
  // A new caller of an open system types all three fields at once, says yes, quits.
  r.api.callers.push_back({"Ann Smith s3cret\rY\rHELP\rQUIT\r"});
  EXPECT_EQ(r.run(), 0);
  const std::string t = r.api.transcript();
  EXPECT_TRUE(has(t, "Welcome to the Telvane host.")) << t;
  EXPECT_TRUE(has(t, "First name: "));
  EXPECT_FALSE(has(t, "Last name : ")) << "the line held the last name";
  EXPECT_FALSE(has(t, "Password  : ")) << "the line held the password";
  EXPECT_TRUE(has(t, "\rHello Ann.\rYou're connected on Mon, Dec 28, 2026 at ")) << t;
  EXPECT_TRUE(has(t, "This is your first call.\r"));
  EXPECT_TRUE(has(t, "\r[Telvane MAX Host] C:\\>")) << "the top of the area";
  EXPECT_TRUE(has(t, "QUIT --disconnect from host"));
  EXPECT_TRUE(has(t, "\rConnect time: 1:02:03\rThanks for calling...\r(click)\r"));
  EXPECT_FALSE(has(t, "s3cret"));
  EXPECT_EQ(r.host->callsReceived(), 1);
  ASSERT_EQ(r.host->users().entries.size(), 1u);
  const PasswordEntry& e = r.host->users().entries[0];
  EXPECT_EQ(e.FirstName, "Ann");
  EXPECT_EQ(e.LastName, "Smith");
  EXPECT_EQ(e.Privileges, 27);
  EXPECT_EQ(e.LimitedTo, r.dir.path + "/files");
  // The file and the list hold a hash, so the typed password can only be checked against it, not
  // compared as text.
  EXPECT_TRUE(isPasswordHash(e.Password));
  EXPECT_TRUE(checkPassword(e.Password, "s3cret"));
  struct stat st;
  ASSERT_EQ(::stat(r.pwdFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(r.ui.history.size(), 1u);
  EXPECT_TRUE(has(r.ui.history[0], "Ann Smith connected ")) << r.ui.history[0];
  EXPECT_TRUE(has(r.ui.history[0], ", 1:02:03"));
  // The downloads a caller could start stay refused until the call is over.
  std::vector<std::string> adl;
  for (const auto& c : r.api.calls)
    if (c.rfind("tvSetAdlOverride", 0) == 0) adl.push_back(c);
  ASSERT_EQ(adl.size(), 2u);
  EXPECT_EQ(adl[0], "tvSetAdlOverride 1 -1");
  EXPECT_EQ(adl[1], "tvSetAdlOverride 1 0");
  size_t off = 0, quit = 0;
  for (size_t i = 0; i < r.api.calls.size(); ++i) {
    if (r.api.calls[i] == "tvSetAdlOverride 1 0") off = i;
    // Keeps the first disconnect, which is the call's own hang-up. The host listens again after
    // the call and disconnects once more at its end, and that later one must not count.
    if (r.api.calls[i].rfind("tvDisconnectSession", 0) == 0 && !quit) quit = i;
  }
  // Lifting the refusal before the line is down would let the caller start a download in between.
  EXPECT_GT(off, quit);
}

TEST(HostCall, KnownCallerPromptsEditingAndTheNextCall) {
  Rig r;
  // The first call registers Bob Jones with pw1; the two later calls must find that entry and not
  // make another.
  r.api.callers.push_back({"Bob\rJones\rpw1\rY\rQUIT\r"});
  // Names in another case; DEL and BS edit; the password typed with a comma and a quote.
  r.api.callers.push_back({"bobx\x7f\rJONES\rp,w\"1\rQUIT\r"});
  // "rz" is no line: the prompt comes again.
  r.api.callers.push_back({"rz\rBob Jones pw1\rQUIT\r"});
  r.run();
  ASSERT_EQ(r.api.transcripts.size(), 3u);
  const std::string& second = r.api.transcripts[1];
  EXPECT_TRUE(has(second, "Hello Bob.\rYou're connected on Monday Dec 28, 2026 at ")) << second;
  EXPECT_TRUE(has(second, "Your last call was on 12/28/2026, ")) << second;
  EXPECT_TRUE(has(second, "\b \b")) << "DEL erases the x";
  // The label before and the line end after pin the count: five characters are typed and exactly
  // four stars come back, yet the password still matches pw1.
  EXPECT_TRUE(has(second, "Password  : ****\r")) << second;
  const std::string& third = r.api.transcripts[2];
  size_t prompts = 0;
  for (size_t at = third.find("First name: "); at != std::string::npos; at = third.find("First name: ", at + 1))
    ++prompts;
  EXPECT_EQ(prompts, 2u) << "First name: twice";
  EXPECT_EQ(r.host->users().entries.size(), 1u);
  // The registering call counts too: one registration and two log-ons make 3.
  EXPECT_EQ(r.host->users().entries[0].CallCount, 3);
  EXPECT_EQ(r.host->callsReceived(), 3);
  // The password never reaches the local terminal either: stars only.
  for (const auto& l : r.api.localText)
    if (l[0] != '\x1b') {
      // Lines that begin with an escape character are skipped as terminal control. An empty line
      // passes, since nothing in it differs from a star.
      EXPECT_EQ(l.find_first_not_of("*"), std::string::npos) << l;
    }
}

TEST(HostCall, BackspaceAtThePromptRingsAndRestoresItsLastCharacter) {
  Rig r;
  // The first backspace finds nothing to erase. Later two of them cut Ann to A, and the nn typed
  // next makes Ann again. N then declines to register, which ends in a refusal.
  r.api.callers.push_back({"\bAnn\b\bnn Lee x\rN\r"});
  // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
  // and the B would become part of it. Bo loses its o and becomes Bob.
  r.api.callers.push_back({"\x7f" "Bo\x7f" "ob Lee x\rN\r"});
  r.run();
  const std::string t = r.api.transcripts[0];
  EXPECT_TRUE(has(t, "First name:  \a")) << "the prompt's blank and a bell";
  EXPECT_TRUE(has(t, "NEW caller")) << "the names were read: Ann Lee";
  // DEL does not move the caller's cursor: at the start only a bell, later back, blank, back.
  const std::string d = r.api.transcripts[1];
  EXPECT_TRUE(has(d, "First name: \a")) << d;
  // One blank belongs to the prompt. A second would mean DEL was answered as backspace is, by
  // writing the blank back.
  EXPECT_FALSE(has(d, "First name:  \a"));
  EXPECT_TRUE(has(d, "\b \b"));
  ASSERT_EQ(r.api.logLines.size(), 2u);
  EXPECT_EQ(r.api.logLines[0], "Host: log-on refused for Ann Lee");
  EXPECT_EQ(r.api.logLines[1], "Host: log-on refused for Bob Lee");
}

TEST(HostCall, FourWrongPasswordsPauseAndHangUpThenTheNextCallerIsServed) {
  for (bool closed : {true, false}) {
    Rig r;
    // Item 2 decides whether the system is closed: T refuses unknown callers outright, F offers to
    // register them.
    r.api.data[11] = std::string("1:2,2:") + (closed ? "T" : "F") + ",3:T,4:F,5:1,6:900,7:27,8:F";
    PasswordEntry e;
    e.FirstName = "Cy";
    e.LastName = "Ray";
    e.Password = hashPassword("right");
    UserList l;
    l.entries.push_back(e);
    ASSERT_TRUE(saveUserFile(r.pwdFile(), defaultScrambleKey(), l, nullptr));
    std::string keys;
    // An open system asks after a failed log-on whether this is a new caller, so each try there
    // needs an N before the next names are read.
    for (int i = 0; i < 4; ++i) keys += closed ? "Cy Ray wrong\r" : "Cy Ray wrong\rN\r";
    r.api.callers.push_back({keys});
    r.api.callers.push_back({"Cy Ray right\rQUIT\r"});
    r.run();
    ASSERT_EQ(r.api.transcripts.size(), 2u);
    const std::string& t = r.api.transcripts[0];
    EXPECT_TRUE(has(t, "Contact your host operator if you are\rhaving difficulties logging on to this system.\r"));
    EXPECT_EQ(has(t, "NEW caller"), !closed);
    ASSERT_GE(r.api.sleeps.size(), 3u);
    // The pause doubles between tries: 1000, 2000, then 4000 ms. Only the first three sleeps are
    // compared, as later ones belong to the hang-up and the next call.
    std::vector<int32_t> pauses(r.api.sleeps.begin(), r.api.sleeps.begin() + 3);
    EXPECT_EQ(pauses, (std::vector<int32_t>{1000, 2000, 4000})) << "closed=" << closed;
    EXPECT_FALSE(has(t, "Thanks for calling")) << "a refused call gets no goodbye";
    EXPECT_TRUE(has(r.api.transcripts[1], "Hello Cy."));
    ASSERT_EQ(r.api.logLines.size(), 1u);
    EXPECT_EQ(r.api.logLines[0], "Host: log-on refused for Cy Ray");
    // A refused caller is not counted as a call received.
    EXPECT_EQ(r.host->callsReceived(), 1);
  }
}

TEST(HostCall, ASilentCallerIsDroppedAndTheLogOnHasATimeLimit) {
  {
    Rig r;  // nothing typed: the inactivity time ends the call
    r.api.callers.push_back({"", true});
    r.api.callers.push_back({"Di Fox pw\rY\rQUIT\r"});
    r.run();
    ASSERT_EQ(r.api.transcripts.size(), 2u);
    EXPECT_EQ(r.api.logLines.size(), 1u);
    EXPECT_TRUE(has(r.api.transcripts[1], "Hello Di."));
  }
  {
    Rig r;  // no inactivity limit: the log-on still ends after five minutes
    // Item 6 is the inactivity time in the list; 0 turns it off, so that only the log-on limit can
    // end this call.
    r.api.data[11] = "1:2,2:F,3:T,4:F,5:1,6:0,7:27,8:F";
    r.api.callers.push_back({"Ed\r", true});
    r.run();
    EXPECT_EQ(r.api.logLines.size(), 1u);
    EXPECT_GE(r.api.clockMs, 1000000u + 5 * 60 * 1000);
    // The call's hang-up, and the end's (the session was listening again).
    EXPECT_EQ(r.api.count("tvDisconnectSession"), 2);
  }
}

TEST(HostCall, CableWaitsForEnterAndHasNoLogOnTimeLimit) {
  Rig r;
  r.api.cabled = true;
  r.api.data[11] = "1:2,2:F,3:T,4:T,5:1,6:900,7:27,8:F";
  // The wait for Enter takes xyz and its line end; the log-on must start with the line after it.
  r.api.callers.push_back({"xyz\rEve Ng pw\rY\rQUIT\r"});
  r.run();
  EXPECT_TRUE(r.host->cableMode());
  EXPECT_EQ(r.ui.deviceLine, "Direct Connect (Cabled)");
  EXPECT_EQ(r.ui.settingsLine, "19200 bps, 8-N-1");
  EXPECT_TRUE(has(r.api.transcript(), "Hello Eve."));
  EXPECT_GE(r.api.count("tvWaitForString"), 1);
  // The reads of a cabled terminal wait without a limit.
  EXPECT_TRUE(std::find(r.ui.statuses.begin(), r.ui.statuses.end(), "Waiting for a direct connection") !=
              r.ui.statuses.end());
}

TEST(HostCall, CallBackDialsTheEntrysNumber) {
  Rig r;
  PasswordEntry e;
  e.FirstName = "Fay";
  e.LastName = "Wu";
  e.Password = hashPassword("pw");
  e.Callback = "5551234";
  e.Privileges = PRIV_READ | PRIV_CALLBACK;
  UserList l;
  l.entries.push_back(e);
  ASSERT_TRUE(saveUserFile(r.pwdFile(), defaultScrambleKey(), l, nullptr));
  r.api.callers.push_back({"Fay Wu pw\rQUIT\r"});
  r.run();
  const std::string t = r.api.transcript();
  EXPECT_TRUE(has(t, "\rPrepare your computer to answer a call.\rA callback to your number will be made"));
  EXPECT_EQ(r.api.count("tvConnectAndDial"), 1);
  // Built after the run because the handle of the remote connection is not known before it.
  const std::string dial = "tvConnectAndDial " + std::to_string(r.host->remote()) + " 3 5551234";
  EXPECT_TRUE(std::find(r.api.calls.begin(), r.api.calls.end(), dial) != r.api.calls.end());
  // The log-on goes on after the call-back, and the QUIT queued at the start is read then.
  EXPECT_TRUE(has(t, "Hello Fay."));
}

TEST(HostCall, LogOffStoresTheCallOnlyWhenTheEntryIsStillThere) {
  for (bool changed : {false, true}) {
    Rig r;
    PasswordEntry e;
    e.FirstName = "Gus";
    e.LastName = "Hale";
    e.Password = hashPassword("pw");
    e.CallCount = 5;
    UserList l;
    l.entries.push_back(e);
    ASSERT_TRUE(saveUserFile(r.pwdFile(), defaultScrambleKey(), l, nullptr));
    Caller c{"Gus Hale pw\rQUIT\r"};
    if (changed)  // the operator gives the entry a new password during the call
      c.atEnd = [&r] { r.host->users().entries[0].Password = hashPassword("other"); };
    r.api.callers.push_back(c);
    r.run();
    UserList back;
    ASSERT_EQ(loadUserFile(r.pwdFile(), defaultScrambleKey(), &back, nullptr), LoadResult::Ok);
    ASSERT_EQ(back.entries.size(), 1u);
    // The log-off adds one call to the stored 5. For a changed entry nothing is added, so the old
    // call cannot overwrite the operator's edit.
    EXPECT_EQ(back.entries[0].CallCount, changed ? 5 : 6);
  }
}

// Hosts answering from one folder share its password file: what another host stored during a
// call stays when this host stores its caller's call and when it registers the next caller.
TEST(HostCall, CallersAnotherHostStoredMeanwhileStay) {
  Rig r;
  auto entry = [](const char* first, const char* last, const char* password, int calls) {
    PasswordEntry e;
    e.FirstName = first;
    e.LastName = last;
    e.Password = hashPassword(password);
    e.CallCount = calls;
    return e;
  };
  UserList l;
  l.entries.push_back(entry("Gus", "Hale", "pw", 5));
  ASSERT_TRUE(saveUserFile(r.pwdFile(), defaultScrambleKey(), l, nullptr));
  // While Gus is on line, another host registers Ivy.
  r.api.callers.push_back(Caller{"Gus Hale pw\rQUIT\r", false, [&r, entry] {
                                   // Loads, inserts and saves as a second host would, without
                                   // touching the first host's list. A failing ASSERT here leaves
                                   // only this lambda, not the test.
                                   UserList other;
                                   ASSERT_EQ(loadUserFile(r.pwdFile(), defaultScrambleKey(), &other, nullptr),
                                             LoadResult::Ok);
                                   other.insert(entry("Ivy", "Lane", "ivy", 1));
                                   ASSERT_TRUE(saveUserFile(r.pwdFile(), defaultScrambleKey(), other, nullptr));
                                 }});
  r.api.callers.push_back(Caller{"Ann Smith s3cret\rY\rQUIT\r"});
  r.run();
  UserList back;
  ASSERT_EQ(loadUserFile(r.pwdFile(), defaultScrambleKey(), &back, nullptr), LoadResult::Ok);
  std::vector<std::string> names;
  for (const PasswordEntry& e : back.entries) names.push_back(e.FirstName + " " + std::to_string(e.CallCount));
  // Gus goes from 5 to 6 at log-off, Ivy keeps the 1 the other host stored, and Ann gets 1 for
  // registering. Hale, Lane, Smith is the order.
  EXPECT_EQ(names, (std::vector<std::string>{"Gus 6", "Ivy 1", "Ann 1"}));  // in the list's order, by last name
  EXPECT_EQ(r.host->users().entries.size(), 3u) << "the host holds the file as it stands";
}

TEST(HostCall, LongAndUnbalancedTextsGoAsAFile) {
  Rig r;
  std::string longLine(400, 'w');
  {
    std::ofstream w(r.dir.path + "/welcome.txt", std::ios::binary | std::ios::trunc);
    // Two reasons to avoid a plain command argument: a very long line, and a closing bracket with
    // no opening one.
    w << longLine << "\r\nA smile :)\r\n";
  }
  r.api.callers.push_back({"Hal Ito pw\rY\rQUIT\r"});
  r.run();
  const std::string t = r.api.transcript();
  EXPECT_TRUE(has(t, longLine + "\rA smile :)\r")) << "the welcome arrives whole";
  EXPECT_GE(r.api.count("tvTextSend"), 1);
  for (const auto& c : r.api.calls)
    if (c.rfind("tvTextSend", 0) == 0) {
      // 384 is octal 0600 in decimal, 6 * 64: only the owner may read the text file.
      EXPECT_TRUE(has(c, "mode=384")) << c;  // 0600
    }
  EXPECT_TRUE(r.ui.boxes.empty());
}

TEST(HostEnd, HangUpWaitsHaveALimit) {
  Rig r;
  r.api.neverHangsUp = true;
  r.api.callers.push_back({"Ida Ott pw\rY\rQUIT\r"});
  EXPECT_EQ(r.run(), 0);
  // Two waits of 30 s (the log-off's and the shutdown's), then the host goes on and ends.
  int32_t slept = 0;
  for (int32_t s : r.api.sleeps) slept += s;
  // Allows 65000 ms in all. A hang-up wait without a limit would never get here.
  EXPECT_LE(slept, 2000 + 32000 + 31000);
  EXPECT_GE(r.api.logLines.size(), 2u);
  r.allTerminated();
}

TEST(HostEnd, ACallThatFailsBecauseTheMainProgramWentEndsTheHostWithoutABox) {
  Rig r(false);
  // The main program goes as the call loop starts; the next call fails on its gone window. A box
  // would wait for an answer for ever.
  r.ui.onStatus = [&] {
    if (r.ui.statuses.back() == "Initializing Modem") r.api.mainGone = true;
  };
  // The same call failing at start-up shows an API ERROR box; here the main program is already
  // gone, and that must turn the failure into a quiet end.
  r.api.fail["tvConnectSession"] = -3;
  EXPECT_EQ(r.run(), 0);
  // The message is built only when the check fails, so front() is not taken from an empty list.
  EXPECT_TRUE(r.ui.boxes.empty()) << r.ui.boxes.front().text;
  EXPECT_EQ(r.api.count("tvConnectSession"), 1);
  r.allTerminated();
}

TEST(HostEnd, MainProgramGoneEndsTheHostWithoutTheHangUpWait) {
  Rig r(false);
  int ticks = 0;
  r.api.onIdle = [&] {
    // The monitor's clock runs inside the waits; the main program goes after a few ticks.
    if (++ticks == 3) r.api.mainGone = true;
    // The clock tick gives the host its chance to notice that the main program went, as no caller
    // or hang-up ends this run.
    r.host->onClockTick();
  };
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.api.count("tvCloseSession"), 1);
  r.allTerminated();
  int hangUpSleeps = 0;
  for (int32_t s : r.api.sleeps)
    if (s == 1000) ++hangUpSleeps;
  // Sleeps of 1000 ms stand for the hang-up wait. A wrong password pauses as long, but no caller
  // logs on here to add one.
  EXPECT_EQ(hangUpSleeps, 0);
}
