// Host commands: control codes, macros, variables (a fixed clock and zone), pick lists,
// define-variable, queries, file queries, block mode and scenes.
#include <gtest/gtest.h>

#include "scene_support.h"

using riptest::b36;
using riptest::Rig;

namespace {

// Sends command texts and whole command lines into a core and compares what it sends back, and
// what it asks of the host, with tables of expected results. This helper empties the record of
// sent bytes first, so its result belongs to one call alone. Macros, variables and window settings
// last as long as the Rig, so some tests build on earlier calls and others take a new Rig for each
// case. Answers to prompts and pick lists have to be queued in the host before the command that
// asks for them.
std::string run(Rig& r, const std::string& text) {
  r.host.sent.clear();
  r.core->RunHostCommand(text, false);
  return r.host.sent;
}

}  // namespace

TEST(RipHostCommands, ControlCodesTable) {
  struct Case {
    // A caret or backquote turns the next letter, of either case, into its control code: M is
    // 0x4D, whose low five bits give 0x0D. A character without a control code goes out as itself,
    // and a caret at the end is dropped.
    std::string text, sent;
  } cases[] = {
      {"^M", "\r"}, {"^m", "\r"}, {"`M", "\r"}, {"^1", "1"}, {"a^", "a"}, {"^[x", "\x1bx"},
      {"^@", std::string(1, '\0')}, {"plain", "plain"},
  };
  for (const Case& c : cases) {
    Rig r;
    EXPECT_EQ(run(r, c.text), c.sent) << c.text;
  }
}

TEST(RipHostCommands, MacrosTable) {
  Rig r;
  EXPECT_EQ(run(r, "[A:]go $?$"), "");
  // The text after the brackets takes the place of $?$ in the macro, so "go $?$" with "home" gives
  // "go home".
  EXPECT_EQ(run(r, "[A]home"), "go home");
  EXPECT_EQ(run(r, "[AB]home"), "");  // B is not defined
  EXPECT_EQ(run(r, "[Q:]query^M"), "");
  // The macro was stored with its ^M unconverted; the control code is made when the text is sent.
  EXPECT_EQ(run(r, "say $?Q$"), "say query\r");
  // A macro's own macros go in as they stand.
  run(r, "[X:]x=$?Y$");
  run(r, "[Y:]y=$?X$");
  // Y's text goes in with its own $?X$ left unexpanded, so two macros that name each other cannot
  // go on for ever.
  EXPECT_EQ(run(r, "$?X$"), "x=y=$?X$");
  EXPECT_EQ(run(r, "$?Z$ and $bad"), " and $bad");
}

TEST(RipHostCommands, MacroDoublingIsCapped) {
  Rig r;
  run(r, "[D:]$?$$?$");
  // Forty doublings of two characters would give 2^41 bytes; the result stops exactly at the
  // limit.
  std::string out = run(r, "[" + std::string(40, 'D') + "]ab");
  EXPECT_EQ(out.size(), rip::RipCore::kExpansionLimit);
}

TEST(RipHostCommands, VariablesWithAFixedClock) {
  Rig r;
  r.host.useFixedTime = true;
  // tm_year counts from 1900, and tm_mon and tm_yday from 0. That is why month 11 is December and
  // day 361 is sent as 362.
  r.host.fixedTime.tm_year = 126;  // 2026-12-28 09:05:07, a Monday
  r.host.fixedTime.tm_mon = 11;
  r.host.fixedTime.tm_mday = 28;
  r.host.fixedTime.tm_hour = 9;
  r.host.fixedTime.tm_min = 5;
  r.host.fixedTime.tm_sec = 7;
  r.host.fixedTime.tm_wday = 1;
  r.host.fixedTime.tm_yday = 361;
  r.host.zone = "CET";
  // Position 123, 45 is sent with four digits each, and the three flags after it come out as 010.
  r.host.mouseState = {123, 45, false, true, false, true};
  struct Case {
    const char* text;
    std::string sent;
  } cases[] = {
      {"$DATE$", "12/28/26"},       {"$date$", "12/28/26"},   {"$TIME$", "09:05:07"},  {"$AMPM$", "AM"},
      {"$DOW$", "Monday"},          {"$ADOW$", "Mon"},         {"$FYEAR$", "2026"},     {"$MONTH$", "December"},
      {"$DOY$", "362"},             {"$TIMEZONE$", "CET"},     {"$RIPVER$", "RIPSCRIP015400"},
      {"$DATETIME$", "Mon Dec 28 09:05:07 2026\n"},          {"$M$", "010"},          {"$X$", "0123"},
      {"$XYM$", "0123:0045:010"}, {"$STATBAR$", "YES"},      {"$TWIN$", "YES"},       {"$TWW$", "80"},
      {"$TWH$", "43"},              {"$CURSOR$", "YES"},       {"$ALARM$$BLIP$", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(run(r, c.text), c.sent) << c.text;
  r.host.zone = "";
  EXPECT_EQ(run(r, "$TIMEZONE$"), "NONE");
  // Variables take effect from left to right: the window is already off when $TWIN$ and $TWW$ are
  // read.
  EXPECT_EQ(run(r, "$DTW$$TWIN$ $TWW$"), "NO 0");
  EXPECT_EQ(run(r, "$COFF$$CURSOR$"), "NO");
  r.host.events.clear();
  run(r, "$BEEP$");
  EXPECT_EQ(r.host.events, std::vector<std::string>{"beep"});
}

TEST(RipHostCommands, UnknownAndUserVariables) {
  Rig r;
  // No value stands for a cancelled prompt; the variable then becomes empty text.
  r.host.textAnswers = {std::nullopt};
  EXPECT_EQ(run(r, "<$foo$>"), "<>");
  ASSERT_EQ(r.host.prompts.size(), 1u);
  EXPECT_EQ(r.host.prompts[0], "Please enter: \"FOO\"||60");
  // An entry in the user's database comes before the built-in variable of the same name.
  r.core->userDatabase().Set("TIME", "user time", true);
  EXPECT_EQ(run(r, "$time$"), "user time");
}

TEST(RipHostCommands, PickListsTable) {
  std::string many;
  // One choice more than a list takes: the case below expects 20 items, and index 19 sends "20".
  for (int i = 1; i <= 21; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
  struct Case {
    std::string text;
    std::vector<int> answers;
    // What goes to the host is the part before the @, while the label shown is the part after it.
    // Without an @ the choice serves as both, but the marker is left out of the label: "_Save" is
    // shown as "Save".
    std::string sent;
    size_t items;
    std::string firstLabel, event;
  } cases[] = {
      {"((Choose::yes@Yes,no@No))", {1}, "no", 2, "Yes", "pick Choose"},
      {"((*Choose::a,b))", {}, "", 2, "a", "pick Choose (no cancel)"},
      {"((Q::_Save,~Tilde))", {0}, "_Save", 2, "Save", "pick Q"},
      {"((Q::" + many + "))", {19}, "20", 20, "1", "pick Q"},
      {"((no choices)) ((x", {}, "((no choices)) ((x", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rig r;
    r.host.pickAnswers = c.answers;
    EXPECT_EQ(run(r, c.text), c.sent);
    if (c.items == 0) {
      // Without "::" or a closing "))" the text is no list, so it goes out as it stands and nobody
      // is asked.
      EXPECT_TRUE(r.host.picks.empty());
      continue;
    }
    ASSERT_EQ(r.host.picks.size(), 1u);
    EXPECT_EQ(r.host.picks[0].size(), c.items);
    EXPECT_EQ(r.host.picks[0][0].label, c.firstLabel);
    EXPECT_EQ(r.host.events.back(), c.event);
  }
}

TEST(RipHostCommands, ManyOpeningsCostLinearTime) {
  Rig r;
  // If each opening searched to the end for its close, this would take about 1.8 thousand million
  // steps.
  std::string text(60000, '(');
  EXPECT_EQ(run(r, text), text);
  std::string dollars(60000, '$');
  EXPECT_EQ(run(r, dollars), dollars);
}

TEST(RipHostCommands, DefineVariableTable) {
  struct Case {
    std::string line;
    std::vector<std::optional<std::string>> answers;
    // At most 12 characters, not starting with a digit. A line that breaks this or lacks its colon
    // stores nothing and does not ask.
    std::string name;
    std::optional<std::string> value;
    // Question, default and length limit as the host saw them. The limit is 60 unless the name
    // carries one: "CITY,5" cuts "Lyonnais" to "Lyonn".
    std::string prompt;
  } cases[] = {
      {"!|1D00000NAME:?Your name?Bob\r", {"Ann"}, "NAME", "Ann", "Your name|Bob|60"},
      {"!|1D00000CITY,5:Paris\r", {"Lyonnais"}, "CITY", "Lyonn", "Please enter: \"CITY\"|Paris|5"},
      {"!|1D00000NOANSWER:x\r", {std::nullopt}, "NOANSWER", std::nullopt, "Please enter: \"NOANSWER\"|x|60"},
      {"!|1D00000THIRTEENCHARS:x\r", {"y"}, "THIRTEENCHARS", std::nullopt, ""},
      {"!|1D000001BAD:x\r", {"y"}, "1BAD", std::nullopt, ""},
      {"!|1D00000NOCOLON\r", {"y"}, "NOCOLON", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Rig r;
    r.host.textAnswers = c.answers;
    r.feed(c.line);
    const std::string* v = r.core->userDatabase().Lookup(c.name);
    // A null pointer becomes an empty optional, so "not stored" is compared like any other result.
    EXPECT_EQ(v ? std::optional<std::string>(*v) : std::nullopt, c.value);
    EXPECT_EQ(r.host.prompts.empty() ? "" : r.host.prompts[0], c.prompt);
  }
}

TEST(RipHostCommands, DefineWithFlagFourReplacesWithoutAsking) {
  Rig r;
  r.core->userDatabase().Set("COLOUR", "red", false);
  r.feed("!|1D00400COLOUR:blue\r");
  EXPECT_EQ(*r.core->userDatabase().Lookup("COLOUR"), "blue");
  EXPECT_TRUE(r.host.prompts.empty());
}

TEST(RipHostCommands, FileQueriesTable) {
  Rig r;
  r.ripFolder.put("BIG.DAT", std::string(1234, 'x'));
  r.ripFolder.accessTime = 86400 * 365;  // 1971-01-01 00:00:00
  // Long enough to show that the reply is not cut to a small fixed length.
  std::string longName(3000, 'N');
  r.ripFolder.put(longName + ".TXT", "hi");
  struct Case {
    // The two digits after 1F choose how much is told: 00 only whether the file exists, 01 adds a
    // CR, 02 the size, 03 the date and time, 04 the name in front. A missing file gives 0, and 05
    // no reply at all.
    std::string line, sent;
  } cases[] = {
      {"!|1F000000big.dat\r", "1"},
      {"!|1F010000big.dat\r", "1\r"},
      {"!|1F020000big.dat\r", "1.1234\r"},
      {"!|1F030000big.dat\r", "1.1234.01/01/71.00:00:00\r"},
      {"!|1F040000c:\\\\x\\\\big.dat.\r", "1.big.dat.1234.01/01/71.00:00:00\r"},
      {"!|1F000000missing\r", "0"},
      {"!|1F020000missing\r", "0\r"},
      {"!|1F050000big.dat\r", ""},
      {"!|1F040000" + longName + ".txt\r", "1." + longName + ".txt.2.01/01/71.00:00:00\r"},
  };
  for (const Case& c : cases) {
    r.host.sent.clear();
    r.feed(c.line);
    EXPECT_EQ(r.host.sent, c.sent) << c.line.substr(0, 30);
  }
}

TEST(RipHostCommands, QueriesAndClickQueries) {
  Rig r;
  r.feed("!|1\x1b" "0000now\r");
  EXPECT_EQ(r.host.sent, "now");
  // Mode 1 keeps the text for clicks on the graphics and mode 2 for clicks on the text window.
  // Variables in it are read at the click, so the mouse position set below is the one sent.
  r.feed("!|1\x1b" "1000graphics $X$\r");
  r.feed("!|1\x1b" "2000text $X$\r");
  r.host.sent.clear();
  r.host.mouseState.x = 100;
  EXPECT_TRUE(r.core->OnMouseButton(true, 100, 100));
  r.core->OnMouseButton(false, 100, 100);
  EXPECT_EQ(r.host.sent, "graphics 0100");
  // The viewport shrinks to (0, 0)-(10, 10), so the same click now lies outside it and falls to
  // the text window.
  r.feed("!|v00000A0A\r");
  r.host.sent.clear();
  EXPECT_TRUE(r.core->OnMouseButton(true, 100, 100));
  // In a text query $X$ is a column: 100 / 8 = 12.
  EXPECT_EQ(r.host.sent, "text 12");
  r.core->OnMouseButton(false, 100, 100);
  r.feed("!|1\x1b" "2000$off$\r");
  EXPECT_TRUE(r.core->textQuery().empty());
}

TEST(RipHostCommands, BlockModeTable) {
  struct Case {
    std::string line;
    int confirm;
    bool answer;
    std::vector<std::string> events;
    // Ten Ctrl-X characters tell the host that the upload was turned down.
    std::string sent;
  } cases[] = {
      {"!|9\x1b" "07000000file.zip<>\r", 0, true, {"download 8 file.zip RIP\\ICONS"}, ""},
      {"!|9\x1b" "00000000\r", 0, true, {}, ""},
      {"!|9\x1b" "05000000\r", 0, true, {"download 6  RIP\\ICONS"}, ""},
      {"!|9\x1b" "14000000C:\\\\up\\\\doc.txt\r", 0, true, {"upload Kermit doc.txt RIP\\ICONS"}, ""},
      {"!|9\x1b" "17000000doc.txt\r", 1, false, {"confirm doc.txt"}, std::string(10, '\x18')},
      {"!|9\x1b" "27000000doc.txt\r", 0, true, {}, ""},
      {"!|9\x1b" "08000000doc.txt\r", 0, true, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Rig r;
    rip::RipOptions o = r.core->GetOptions();
    // With 1 the user is asked before an upload starts; with 0 it starts at once.
    o.confirm = c.confirm;
    r.core->SetOptions(o);
    r.host.uploadAnswer = c.answer;
    r.feed(c.line);
    EXPECT_EQ(r.host.events, c.events);
    EXPECT_EQ(r.host.sent, c.sent);
  }
}

TEST(RipHostCommands, ScenesPlayFromTheRipFolder) {
  Rig r;
  r.ripFolder.put("INTRO.RIP", "!|c0E|L0000100000\r\x1a");
  EXPECT_EQ(run(r, "a$>intro$b"), "ab");
  EXPECT_EQ(r.at(5, 0), 14);
  // A scene that plays itself stops after ten levels.
  r.ripFolder.put("SELF.RIP", "!|1R00000000self|X" + b36(0) + b36(10) + "\r");
  r.feed("!|c0F|1R00000000self\r");
  // The pixel comes after the command that plays the scene again, so it shows that the rest of the
  // file still runs once the nesting has stopped.
  EXPECT_EQ(r.at(0, 10), 15);
  // A Ctrl-Z inside the file is passed; only a last one is dropped.
  r.ripFolder.put("Z.RIP", "\x1a!|c0C\r");
  r.feed("!|1R00000000z\r");
  EXPECT_EQ(r.core->drawingColour(), 12);
}

TEST(RipHostCommands, OnePlayParsesAtMost16MiB) {
  Rig r;
  // Each level plays the next scene twice: ten levels would be 2^10 plays of 1 MiB.
  std::string filler(1 << 20, ' ');
  r.ripFolder.put("DEEP.RIP", "!|1R00000000deep\r!|1R00000000deep\r" + filler);
  r.feed("!|1R00000000deep\r");
  // State 5 with an empty line is how a finished command leaves the parser, so a play that was cut
  // short leaves no half command for the host's next bytes.
  EXPECT_EQ(r.core->parserState(), 5);
  EXPECT_EQ(r.core->lineLength(), 0u);
}

TEST(RipHostCommands, WholePictureWorkInScenesCountsAgainstTheBudget) {
  Rig r;
  // Two reads of itself and a flood fill: 2^10 fills without a bound, at most 256 with it.
  r.ripFolder.put("FILL.RIP", "!|1R00000000fill\r!|1R00000000fill\r!|F0A0A0F\r");
  r.host.flushes = 0;
  r.feed("!|1R00000000fill\r");
  // The lower bound shows that the fills did run, so that the upper bound below means something.
  EXPECT_GT(r.host.flushes, 10);
  // Two flushes for each of 256 fills, with 20 to spare.
  EXPECT_LE(r.host.flushes, 2 * 256 + 20);
  // The next command of the host has a budget of its own.
  int before = r.host.flushes;
  r.feed("!|1R00000000fill\r");
  EXPECT_GT(r.host.flushes - before, 10);
}
