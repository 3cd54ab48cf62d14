// The Session Properties sheet on real session files: naming and Save As, the destination
// round trip, the device recording, the event order and the holds, and the pages' rules.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>
#include <memory>

#include "connprops.h"
#include "pages.h"
#include "platform/system.h"
#include "qt_env.h"
#include "session/connsettings.h"
#include "session/context.h"
#include "session/save.h"
#include "session/terminal_standin.h"
#include "settings/props.h"
#include "settings/testing.h"
#include "telnetd_host.h"
#include "shell/filedlg.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"
#include "ztutil/sessfile.h"

using namespace settings;

namespace {

struct Item {
  uint32_t item;
  std::string text;
};

// A session file with the given text items (each with its terminating zero) and 32-bit items.
void writeSession(const std::string& path, const std::vector<Item>& texts, const std::vector<std::pair<uint32_t, uint32_t>>& words = {}) {
  ztutil::SessionFileHandle h = 0;
  // A failed ASSERT leaves this helper but not the test that called it, so the test goes on and
  // fails later on the file's content.
  ASSERT_EQ(ztutil::utilOpenSessionFile(nullptr, 0, path.c_str(), &h), 0);
  for (const auto& t : texts) ztutil::utilWriteSessionItem(h, t.item, uint32_t(t.text.size() + 1), t.text.c_str());
  for (auto [item, v] : words) {
    // The 32-bit items are stored low byte first, so the bytes are laid out by hand and do not
    // depend on the machine.
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    ztutil::utilWriteSessionItem(h, item, 4, b);
  }
  ASSERT_EQ(ztutil::utilCloseSessionFile(h), 0);
}

// Failures come back as marker texts instead of an empty string, so a comparison tells a missing
// file, a missing item and an empty item apart.
std::string readText(const std::string& path, uint32_t item) {
  ztutil::SessionFileHandle h = 0;
  if (ztutil::utilOpenSessionFile(nullptr, ztutil::SESSFILE_READONLY | ztutil::SESSFILE_EXISTING, path.c_str(), &h))
    return "<no file>";
  char buf[1024] = {};
  // One byte is kept back so that the buffer stays zero-terminated. The text ends at its first
  // zero, and the longest one read here, nine numbers of 79 digits, has 719 bytes.
  uint32_t size = sizeof buf - 1;
  const int rc = ztutil::utilReadSessionItem(h, item, &size, buf);
  ztutil::utilCloseSessionFile(h);
  return rc ? "<missing>" : std::string(buf, strnlen(buf, size));
}

// Shared ground for the sheet tests: a fresh home with a session folder, one open context, the
// caught message boxes and the trace of sheet events. Tests write a file, open it, drive the sheet
// through run and then look at the record, the connection or the file.
struct Sheet : ::testing::Test {
  void SetUp() override {
    testenv::app();
    home = testenv::freshHome().toStdString();
    folder = home + "/pb";
    plat::ensureFolder(folder);
    boxes.install();
    setPropsTrace([this](const std::string& s) { log.push_back(s); });
  }
  void TearDown() override {
    // The trace function holds a pointer to this fixture, so it has to be taken out before the
    // fixture goes away.
    setPropsTrace({});
    close();
  }
  void open(const std::string& path) {
    // The old context goes first, so opening the same path again shows what the file holds and not
    // what was still in memory.
    close();
    ctx = session::sessCreateContext(0, path, false);
    ASSERT_TRUE(ctx);
  }
  void close() {
    // The context is handed over by reference and has to come back empty, because TearDown calls
    // close again after tests that have already closed their session.
    if (ctx) session::sessFreeContext(ctx);
  }
  // A modem session: three numbers, area code 01, the program's own dialing rules.
  std::string modemSession(const char* name = "Quiz line") {
    const std::string p = folder + "/quiz.zts";
    writeSession(p,
                 {{49, name}, {25, "Standard Com Port"}, {833, "ZTXWSTD.DLL"}, {832, "/dev/ttyS0"}, {26, "COM1"},
                  {29, "5551234\xFF" "5559876\xFF" "0800100"}, {794, "01"}, {795, "44"}},
                 {{797, 2}, {796, 0}});
    return p;
  }
  // Runs the sheet; act gets the sheet when it shows and ends it.
  int run(int saveOnOk, int startPage, const std::function<void(CSessPropertySheet*)>& act) {
    // The handler is registered first, since the next call blocks until the sheet ends. act must
    // therefore close the sheet on each path, by OK (result 1) or Cancel (result 2).
    testenv::onNextModal([act](QWidget* w) { act(qobject_cast<CSessPropertySheet*>(w)); });
    return propShowSessionProperties(saveOnOk, ctx.get(), startPage, 0);
  }
  template <typename W>
  static W* find(QWidget* w, int id) {
    // Each control's object name is its number as text. A wrong number gives null, which press
    // would then dereference.
    return w->findChild<W*>(QString::number(id));
  }
  static void press(QWidget* sheet, int id) { find<QPushButton>(sheet, id)->click(); }
  std::string home, folder;
  std::unique_ptr<session::SessionContext> ctx;
  testenv::Boxes boxes;
  std::vector<std::string> log;
};

TEST_F(Sheet, DestinationAndNameRoundTripThroughTheFile) {
  const std::string path = modemSession();
  open(path);
  const int rc = run(1, 0, [](CSessPropertySheet* s) {
    ASSERT_TRUE(s);
    auto* num = find<QComboBox>(s, 1570);
    // The file holds three numbers, but the list has nine slots and shows the unused ones as a
    // bare prefix.
    ASSERT_EQ(num->count(), 9);
    const char* want[] = {"1:5551234", "2:5559876", "3:0800100", "4:", "5:", "6:", "7:", "8:", "9:"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(num->itemText(i).toStdString(), want[i]);
    EXPECT_EQ(num->currentText(), "5551234");  // the slot prefix is not in the edit
    EXPECT_EQ(find<QLineEdit>(s, 1568)->text(), "01");
    EXPECT_TRUE(find<QRadioButton>(s, 2051)->isChecked());   // own dialing rules
    EXPECT_FALSE(find<QRadioButton>(s, 2052)->isEnabled());  // no system translation here
    EXPECT_EQ(find<QComboBox>(s, 1569)->currentText(), "United Kingdom");
    // The colon and the question mark could not stay in a file name made from this text. The
    // session already has its file, so the name changes and the path does not.
    find<QLineEdit>(s, 1587)->setText("Pub: Quiz?");
    press(s, 1);
  });
  EXPECT_EQ(rc, 1);
  // Saved with save-on-OK: the file has the name and the same destination.
  EXPECT_EQ(readText(path, 49), "Pub: Quiz?");
  EXPECT_EQ(readText(path, 29), "5551234\xFF" "5559876\xFF" "0800100");
  EXPECT_EQ(readText(path, 794), "01");
  EXPECT_EQ(readText(path, 795), "44");
  open(path);
  EXPECT_EQ(session::srecGetSessionName(*ctx->record), "Pub: Quiz?");
  EXPECT_EQ(ctx->connSettings.destination.size(), 0u);  // read when the line is linked or the sheet opens
}

TEST_F(Sheet, NineLongNumbersAreAllKept) {
  const std::string path = modemSession();
  open(path);
  run(1, 0, [](CSessPropertySheet* s) {
    auto* num = find<QComboBox>(s, 1570);
    for (int i = 0; i < 9; ++i) {
      // Choosing a row decides which slot the following edit goes to, so the text typed for one
      // slot must survive the move to the next.
      num->setCurrentIndex(i);  // as a choice in the list
      EXPECT_EQ(find<QLabel>(s, 1584)->text(), QString("#%1:").arg(i + 1));
      num->setEditText(QString(79, QChar('0' + i)));
    }
    press(s, 1);
  });
  const std::string d = readText(path, 29);
  // Nine numbers of 79 digits with eight separators between them make 711 + 8 = 719 bytes. The
  // last slot was filled with the digit 8, so a cut or shifted list would show at the end.
  EXPECT_EQ(d.size(), 9u * 79 + 8);
  EXPECT_EQ(d.substr(d.size() - 79), std::string(79, '8'));
}

TEST_F(Sheet, DialingLooksKeepTheirFlags) {
  // In flags, 2 stands for the own dialing rules (radio 2051) and 8 for long distance, so both
  // together give 10. A null country leaves the field alone, and the code stays the 44 from the
  // file.
  struct Case { int radio; bool longDistance; const char* country; uint16_t flags; uint16_t code; };
  const Case cases[] = {
      {2050, true, nullptr, 8, 44},  // None keeps the long-distance bit though the box is disabled
      {2050, false, nullptr, 0, 44},
      {2051, true, "44", 10, 44},    // a typed code not in the list: a one-country list of 44
      {2051, false, "+49", 2, 49},
  };
  for (const auto& c : cases) {
    const std::string path = modemSession();
    open(path);
    // The link has no port, which is enough here because no call is made. The connection exists so
    // that the sheet has an object to put its flags and country code into.
    ztutil::LinkObject* link = ztutil::linkCreate(nullptr, {});
    ztutil::ConnectionObject* k = nullptr;
    ASSERT_EQ(ztutil::cnctCreate(link, &k), 0);
    ctx->connection = k;
    // Brings the file's dialing settings into the connection before the sheet opens.
    session::sessLoadConnectionSettings(*ctx);
    run(0, 0, [&](CSessPropertySheet* s) {
      // The box is set before the radio button is clicked, because choosing None disables it.
      find<QCheckBox>(s, 1571)->setChecked(c.longDistance);
      find<QRadioButton>(s, c.radio)->click();
      if (c.country) find<QComboBox>(s, 1569)->setEditText(c.country);
      press(s, 1);
    });
    EXPECT_EQ(ztutil::cnctQueryTranslation(k), c.flags) << c.radio;
    EXPECT_EQ(ztutil::cnctCountryCode(k), c.code) << c.radio;
    // The sheet puts holds on the connection while it is open, and each of them must have been
    // released when it ends.
    EXPECT_EQ(holdDepth(k), 0);
    // The test owns the connection, so the context has to let go of it before it is freed.
    // Otherwise the next open would close a context that still points to it. The link goes last
    // because the connection was made on it.
    ctx->connection = nullptr;
    ztutil::cnctFree(k);
    ztutil::linkFree(link);
  }
}

TEST_F(Sheet, TelnetHostIsThePlainDestination) {
  const std::string path = folder + "/host.zts";
  writeSession(path, {{49, "Host"}, {25, "Telnet"}, {833, "ZTXWWS.DLL"}, {832, "Telnet"}, {29, "127.0.0.1 2323"}});
  open(path);
  run(1, 0, [](CSessPropertySheet* s) {
    // isVisibleTo asks whether the control would show inside the sheet, whatever the state of the
    // sheet's own window. A Telnet session swaps the list of numbers for a single host field.
    EXPECT_TRUE(find<QLineEdit>(s, 1574)->isVisibleTo(s));
    EXPECT_FALSE(find<QComboBox>(s, 1570)->isVisibleTo(s));
    EXPECT_EQ(find<QLineEdit>(s, 1574)->text(), "127.0.0.1 2323");
    find<QLineEdit>(s, 1574)->setText("::1 2424");
    press(s, 1);
  });
  // The host text is stored as typed, with the port after a space and without the separators of a
  // number list.
  EXPECT_EQ(readText(path, 29), "::1 2424");
  EXPECT_EQ(readText(path, 832), "Telnet");
}

TEST_F(Sheet, EventOrderAndHoldsForEveryWayOut) {
  struct Case {
    const char* what;
    int startPage;
    std::function<void(CSessPropertySheet*)> act;
    int result;
    std::vector<std::string> want;  // in this order (other entries may come between)
  };
  const Case cases[] = {
      {"OK", 0, [](CSessPropertySheet* s) { press(s, 1); }, 1,
       {"general.init", "general.active", "sheet.ok", "general.kill", "general.update", "launcher.ok", "launcher.save"}},
      {"Apply then Cancel", 0, [](CSessPropertySheet* s) {
         find<QLineEdit>(s, 1587)->setText("Applied");
         s->OnApplyNow();
         press(s, 2);
       }, 2, {"sheet.apply", "general.update", "sheet.cancel", "general.cancel", "launcher.cancel", "launcher.save"}},
      {"Cancel", 0, [](CSessPropertySheet* s) { press(s, 2); }, 2, {"sheet.cancel", "general.cancel", "launcher.cancel"}},
      {"empty name", 2, [](CSessPropertySheet* s) {
         s->SetActivePage(0);
         find<QLineEdit>(s, 1587)->clear();
         EXPECT_FALSE(s->OnApplyNow());
         EXPECT_EQ(s->GetActiveIndex(), 0);
         press(s, 2);
       }, 2, {"terminal.init", "general.init", "sheet.apply", "sheet.cancel"}},
      {"start page 3", 3, [](CSessPropertySheet* s) {
         EXPECT_EQ(s->GetActiveIndex(), 3);
         press(s, 1);
       }, 1, {"download.init", "sheet.ok", "download.update", "launcher.ok", "launcher.save"}},
      {"connection page, then General", 1, [](CSessPropertySheet* s) {
         s->SetActivePage(0);
         press(s, 1);
       }, 1, {"connection.init", "connection.kill", "general.init", "sheet.ok", "general.kill", "launcher.ok"}},
  };
  for (const auto& c : cases) {
    const std::string path = modemSession();
    open(path);
    ztutil::LinkObject* link = ztutil::linkCreate(nullptr, {});
    ztutil::ConnectionObject* k = nullptr;
    ASSERT_EQ(ztutil::cnctCreate(link, &k), 0);
    ctx->connection = k;
    // Drops the entries of the case before, so that the search below cannot match an old event.
    log.clear();
    EXPECT_EQ(run(1, c.startPage, c.act), c.result) << c.what;
    // Looks for the wanted names as a subsequence: each hit moves the start behind itself, so a
    // name found earlier in the log does not count. A miss leaves the start where it was, and the
    // remaining names are still checked.
    size_t at = 0;
    for (const auto& w : c.want) {
      auto it = std::find(log.begin() + long(at), log.end(), w);
      EXPECT_NE(it, log.end()) << c.what << ": " << w;
      if (it != log.end()) at = size_t(it - log.begin()) + 1;
    }
    // Save-on-OK is on in this run too, so the missing save comes from nothing having been
    // applied.
    if (std::string(c.what) == "Cancel") {
      EXPECT_EQ(std::count(log.begin(), log.end(), "launcher.save"), 0);
    }
    EXPECT_EQ(holdDepth(k), 0) << c.what;
    EXPECT_EQ(g_sessionPropsOpen, 0);
    ctx->connection = nullptr;
    ztutil::cnctFree(k);
    ztutil::linkFree(link);
  }
  // Apply Now then Cancel with save-on-OK: what was applied is on disk.
  EXPECT_EQ(readText(folder + "/quiz.zts", 49), "Quiz line");  // the last case saved the original name
}

TEST_F(Sheet, ApplyThenCancelIsSaved) {
  const std::string path = modemSession();
  open(path);
  // The result is that of Cancel although the file is written: an earlier Apply is enough for the
  // save. Compare the plain Cancel case above.
  EXPECT_EQ(run(1, 0, [](CSessPropertySheet* s) {
              find<QLineEdit>(s, 1587)->setText("Applied");
              s->OnApplyNow();
              press(s, 2);
            }), 2);
  EXPECT_EQ(readText(path, 49), "Applied");
  // Without save-on-OK nothing is written.
  open(path);
  // The applied name may reach the record, but the file must keep the text from the first half of
  // the test.
  run(0, 0, [](CSessPropertySheet* s) {
    find<QLineEdit>(s, 1587)->setText("Not saved");
    s->OnApplyNow();
    press(s, 2);
  });
  EXPECT_EQ(readText(path, 49), "Applied");
}

TEST_F(Sheet, DeviceChoiceIsRecordedAndReopened) {
  const std::string path = folder + "/dev.zts";
  // Item 835 is not in this file, so finding it afterwards shows that the sheet recorded the
  // device.
  writeSession(path, {{49, "Dev"}, {25, "Telnet"}, {833, "ZTXWWS.DLL"}, {832, "Telnet"}, {29, "localhost"}});
  open(path);
  run(1, 1, [](CSessPropertySheet* s) {
    auto* view = find<QTreeWidget>(s, 1089);
    ASSERT_TRUE(view);
    ASSERT_FALSE(view->selectedItems().isEmpty());
    auto* page = dynamic_cast<CSetupConnectionPage*>(s->GetPage(1));
    // The row carries its index into the device list as user data, so the lookup does not depend
    // on the order in which the rows are shown.
    const int sel = view->selectedItems().front()->data(0, Qt::UserRole).toInt();
    EXPECT_EQ(page->deviceList().entries()[size_t(sel)].modem.kind, DEVICE_KIND_TELNET);
    EXPECT_FALSE(find<QWidget>(s, 1414)->isEnabled());  // retries mean nothing for Telnet
    press(s, 1);
  });
  EXPECT_EQ(readText(path, 835), "Telnet");
  EXPECT_EQ(readText(path, 833), "ZTXWWS.DLL");
  EXPECT_EQ(readText(path, 25), "Telnet");
}

TEST_F(Sheet, RenameAndSaveAsNames) {
  struct Case { const char* name; const char* file; };
  const Case cases[] = {
      {"Pub: Quiz?", "Pub_ Quiz_.zts"}, {"a/b\\c|d", "a_b_c_d.zts"}, {"..", "Session.zts"},
      {"  tabs\tand\x01", "tabs_and_.zts"}, {"", "PoliticallyCorrectTempName.zts"},
  };
  for (const auto& c : cases) {
    const std::string src = folder + "/src.zts";
    writeSession(src, {{49, "Source"}});
    open(src);
    // With no file name in the record, Save As has to make one from the session's name. Characters
    // that do not fit become underscores, leading blanks go, and a name like \"..\" falls back to
    // Session.
    ctx->record->fileName.clear();  // a session not named yet
    ASSERT_EQ(propRenameSession(0, ctx.get(), 1, c.name), 1) << c.name;
    ASSERT_EQ(propSaveSessionAs(ctx.get(), 0), 1) << c.name;
    EXPECT_EQ(ctx->record->fileName, c.file);
    EXPECT_EQ(ctx->path, folder + "/" + c.file);
    // Only the file name is cleaned: the stored session name keeps its characters. The empty name
    // is the exception and is replaced by the placeholder.
    EXPECT_EQ(readText(ctx->path, 49), c.name[0] ? c.name : "PoliticallyCorrectTempName");
    std::string ztb = c.file;
    // The backscroll file follows the new file name: the four characters of .zts are cut off and
    // .ZTB is put in their place.
    EXPECT_EQ(ctx->record->backscrollFile.text(), ztb.substr(0, ztb.size() - 4) + ".ZTB");
    // The session is closed before its file is removed. A file left behind could push a later save
    // to a numbered name, as the next test shows.
    close();
    ::unlink((folder + "/" + c.file).c_str());
  }
}

TEST_F(Sheet, SaveAsWithoutAskingNeverReplacesAnotherSessionsFile) {
  const std::string other = folder + "/Quiz.zts";
  writeSession(other, {{49, "Someone else"}});
  const std::string src = folder + "/src.zts";
  writeSession(src, {{49, "Quiz"}});
  open(src);
  // Without this the session would still have its own file name. Cleared, the name Quiz leads to
  // Quiz.zts, which is taken, and so to the number 2.
  ctx->record->fileName.clear();
  ASSERT_EQ(propSaveSessionAs(ctx.get(), 0), 1);
  EXPECT_EQ(ctx->record->fileName, "Quiz (2).zts");
  EXPECT_EQ(readText(other, 49), "Someone else");
  EXPECT_EQ(readText(folder + "/Quiz (2).zts", 49), "Quiz");
}

TEST_F(Sheet, SaveAsTheBoxReplacesTheTargetWhole) {
  const std::string target = folder + "/target.zts";
  // Item 4321 exists in the target alone, so it shows whether the save merges into the old file or
  // replaces it.
  writeSession(target, {{49, "Old"}, {4321, "left over"}});
  const std::string src = folder + "/src.zts";
  writeSession(src, {{49, "New"}, {29, "x"}});
  open(src);
  shell::FileDialogRequest seen;
  // The runner answers in place of the file dialog and keeps the request for the checks below. It
  // refers to local variables, so it is taken out right after the call.
  shell::fdlgSetRunner([&](const shell::FileDialogRequest& r) {
    seen = r;
    return QStringList{QString::fromStdString(target)};
  });
  EXPECT_EQ(propSaveSessionAs(ctx.get(), 1), 1);
  shell::fdlgSetRunner({});
  EXPECT_TRUE(seen.save);
  EXPECT_EQ(readText(target, 49), "New");
  EXPECT_EQ(readText(target, 4321), "<missing>");
  EXPECT_EQ(readText(src, 49), "New");  // the old file stays as it was
}

TEST_F(Sheet, RenameAnswersNoneAfterAFailedSave) {
  const std::string src = folder + "/src.zts";
  writeSession(src, {{49, "Source"}});
  open(src);
  // The file now writes into a folder that does not exist.
  sfSetSessionFileName(ctx->sessionFile, (home + "/missing/dir/x.zts").c_str());
  // Both the session file and the context get the bad path, so they agree on where the save goes.
  ctx->path = home + "/missing/dir/x.zts";
  EXPECT_EQ(propRenameSession(1, ctx.get(), 0, "Renamed"), 0);
  // The rename in memory stands even though the save failed: the result 0 speaks of the file and
  // not of the record.
  EXPECT_EQ(session::srecGetSessionName(*ctx->record), "Renamed");
}

TEST_F(Sheet, PasswordStaysHiddenAndOutOfThePlainField) {
  // Hidden unless the session's flags reveal it (bit 2); the hidden field alone holds it then.
  struct Case { uint32_t flags; bool hidden; };
  // Both starting states are run. With flag value 2 the plain field 1576 holds the text at first,
  // with 0 the hidden field 1575 does.
  for (const Case c : {Case{0, true}, Case{2, false}}) {
    const std::string src = folder + "/pw.zts";
    writeSession(src, {{49, "Secret"}});
    open(src);
    // The logon data is a copy, so the changes take effect when it is set back.
    session::LogonData d = session::srecGetLogonData(*ctx->record);
    d.password.set("hunter2");
    d.logonFlags = c.flags;
    session::srecSetLogonData(*ctx->record, d);
    run(0, 0, [&](CSessPropertySheet* s) {
      auto* shown = find<QLineEdit>(s, c.hidden ? 1575 : 1576);
      auto* other = find<QLineEdit>(s, c.hidden ? 1576 : 1575);
      EXPECT_EQ(shown->text(), "hunter2") << c.flags;
      EXPECT_TRUE(other->text().isEmpty()) << c.flags;
      EXPECT_FALSE(other->isVisibleTo(s)) << c.flags;
      EXPECT_EQ(find<QLineEdit>(s, 1575)->echoMode(), QLineEdit::Password);
      if (!c.hidden) press(s, 1567);  // hiding asks nothing
      // After hiding, the text must be gone from the plain field and not merely out of sight.
      EXPECT_TRUE(find<QLineEdit>(s, 1576)->text().isEmpty()) << c.flags;
      press(s, 1);
    });
    EXPECT_EQ(session::srecGetLogonData(*ctx->record).password.get(), "hunter2");
    // The flag is clear in both cases: in the first it was not set, in the second the button
    // cleared it before OK.
    EXPECT_EQ(session::srecGetLogonData(*ctx->record).logonFlags & 2, 0u) << c.flags;
  }
  // The sheet's trace is collected in log for the whole test, so the password must not turn up in
  // any entry.
  for (const auto& line : log) EXPECT_EQ(line.find("hunter2"), std::string::npos);
}

TEST_F(Sheet, TerminalPageRanges) {
  // The first five texts are typed into the page, leaves says whether OK accepts them, and the
  // rest is what must be stored. In the second row 3000 lines between sessions are cut to the 1000
  // kept during one, and 60 rows become 24 while 100 columns stay.
  struct Case { const char* jump; const char* during; const char* between; const char* rows; const char* cols;
                bool leaves; int32_t wantDuring, wantBetween; int wantRows, wantCols; };
  const Case cases[] = {
      {"25", "250", "250", "24", "80", false, 0, 0, 0, 0},  // message 1090 with 24
      {"12", "1000", "3000", "60", "100", true, 1000, 1000, 24, 100},
      {"0", "5000", "0", "50", "132", true, 5000, 0, 50, 132},
  };
  for (const auto& c : cases) {
    const std::string path = modemSession();
    open(path);
    // Boxes pile up over the cases, so the list is emptied to make the last box this case's own.
    boxes.shown.clear();
    run(0, 2, [&](CSessPropertySheet* s) {
      find<QLineEdit>(s, 1608)->setText(c.jump);
      find<QLineEdit>(s, 1602)->setText(c.during);
      find<QLineEdit>(s, 1600)->setText(c.between);
      find<QLineEdit>(s, 1598)->setText(c.rows);
      find<QLineEdit>(s, 1597)->setText(c.cols);
      // OnOK is called directly to see its answer. The sheet is then ended by hand: by Cancel
      // after a refusal, by done(1) otherwise.
      EXPECT_EQ(s->OnOK(), c.leaves);
      if (!c.leaves) {
        ASSERT_FALSE(boxes.shown.empty());
        EXPECT_NE(boxes.shown.back().text.find("24"), std::string::npos);
        press(s, 2);
      } else {
        s->done(1);
      }
    });
    if (!c.leaves) continue;
    EXPECT_EQ(session::srecGetBackscrollLines(*ctx->record), c.wantDuring);
    EXPECT_EQ(session::srecGetSavedBackscrollLines(*ctx->record), c.wantBetween);
    auto* t = static_cast<session::TerminalStandIn*>(ctx->terminal);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->settings.working.rows(), c.wantRows);
    EXPECT_EQ(t->settings.working.columns(), c.wantCols);
  }
}

TEST_F(Sheet, DownloadEnablingFollowsTheProtocol) {
  const std::string path = modemSession();
  open(path);
  // Set before the sheet opens, because the page takes its first state from the record. Protocol 5
  // sends neither name nor date, so the controls that depend on them start disabled.
  session::srecSetReceiveProtocol(*ctx->record, 5);
  session::srecSetUseReceivedNames(*ctx->record, 1);
  run(0, 3, [](CSessPropertySheet* s) {
    for (int id : {1062, 1059, 1050}) EXPECT_FALSE(find<QWidget>(s, id)->isEnabled()) << id;
    auto* proto = find<QComboBox>(s, 1128);
    EXPECT_EQ(proto->findData(9), -1);  // code 9 is for sending only
    // The row is looked up by protocol code, since codes and row numbers differ. Code 6 brings
    // names but no dates, so 1059 comes on and 1050 stays off.
    proto->setCurrentIndex(proto->findData(6));  // YMODEM
    EXPECT_TRUE(find<QWidget>(s, 1059)->isEnabled());
    EXPECT_FALSE(find<QWidget>(s, 1050)->isEnabled());
    EXPECT_EQ(propIsDatelessProtocol(s->GetPage(3), 1128), 1);
    EXPECT_EQ(propIsNamelessProtocol(s->GetPage(3), 1128), 0);
    press(s, 1);
  });
  // The choice reaches the record even without save-on-OK, which governs the file alone.
  EXPECT_EQ(session::srecGetReceiveProtocol(*ctx->record), 6u);
}

TEST(ProtocolTable, RowsAndKinds) {
  const ProtocolRow* t = propProtocolTable();
  const ProtocolRow want[] = {{528, 1}, {525, 3}, {526, 4}, {527, 5}, {529, 6}, {530, 7}, {531, 8}, {3368, 9}};
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(t[i].text, want[i].text);
    EXPECT_EQ(t[i].code, want[i].code);
  }
  // A row with text 0 ends the table, so code that walks it needs no count.
  EXPECT_EQ(t[std::size(want)].text, 0);
  // The range also covers 0 and 2, which have no row in the table and must be neither nameless nor
  // dateless.
  for (uint32_t code = 0; code < 10; ++code) {
    EXPECT_EQ(protocolIsNameless(code), code == 1 || code == 5) << code;
    EXPECT_EQ(protocolIsDateless(code), code == 6 || code == 7) << code;
  }
  EXPECT_EQ(propIsNamelessProtocol(nullptr, 1128), 0);
}

}  // namespace

namespace {

// A session whose line is the serial driver on a real pseudo-terminal (no engine thread).
struct SerialLine : Sheet {
  void SetUp() override {
    Sheet::SetUp();
    // openpty also fills in the slave's device name, which then serves as the port in the list, in
    // the file and for the driver.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // The machine's ports as the list sees them: the pseudo-terminal is the one serial port.
    deviceSourceOverrides().serialPorts = [this] { return std::vector<std::string>{name}; };
    const std::string path = folder + "/serial.zts";
    writeSession(path, {{49, "Serial"}, {25, "Standard Com Port"}, {833, "ZTXWSTD.DLL"}, {832, name}, {26, "COM1"}});
    open(path);
    // Each step needs the one before: the driver goes on the port, the port is activated under the
    // device name, the link is made on the port and the connection on the link.
    port = ztutil::portCreate(0);
    ASSERT_EQ(ztutil::portAttachDriver(port, "ZTCWSTD.DLL"), 0);
    ASSERT_EQ(ztutil::portActivate(port, name), 0);
    link = ztutil::linkCreate(port, {});
    ASSERT_EQ(ztutil::cnctCreate(link, &k), 0);
    ctx->link = link;
    ctx->connection = k;
    session::sessLoadConnectionSettings(*ctx);
  }
  void TearDown() override {
    // The context lets go of the objects first, so that closing it in Sheet::TearDown cannot touch
    // them after they are freed. They then go in the reverse order of their making.
    if (ctx) {
      ctx->connection = nullptr;
      ctx->link = nullptr;
    }
    ztutil::cnctFree(k);
    ztutil::linkFree(link);
    ztutil::portFree(port);
    // The override refers to this fixture's name buffer and would outlive it, so the default
    // sources are put back.
    deviceSourceOverrides() = DeviceSources{};
    ::close(slave);
    ::close(master);
    Sheet::TearDown();
  }
  std::string query(const char* command) {
    // The buffer starts as zeros and holds short answers such as 0 or 1. A failed query gives a
    // marker that matches no expected answer.
    char answer[8] = {};
    return ztutil::portSpecial(port, command, answer, sizeof answer) == 0 ? answer : "<failed>";
  }
  int master = -1, slave = -1;
  char name[64] = {};
  PortObject* port = nullptr;
  ztutil::LinkObject* link = nullptr;
  ztutil::ConnectionObject* k = nullptr;
};

TEST_F(SerialLine, AutoDetectGoesToTheDriver) {
  struct Case { const char* before; bool tick; const char* after; };
  const Case cases[] = {{"SET AUTODETECT= 1", false, "0"}, {"SET AUTODETECT= 0", true, "1"}};
  for (const auto& c : cases) {
    // The driver starts in the opposite state to the wanted one, so the box must first show what
    // the driver says and then change it.
    ASSERT_EQ(ztutil::portSpecial(port, c.before, nullptr, 0), 0);
    run(0, 1, [&](CSessPropertySheet* s) {
      auto* view = find<QTreeWidget>(s, 1089);
      ASSERT_FALSE(view->selectedItems().isEmpty());
      EXPECT_EQ(view->selectedItems().front()->text(1).toStdString(), "Serial port");  // the one port of the list
      auto* box = find<QCheckBox>(s, 1038);
      EXPECT_TRUE(box->isEnabled());
      EXPECT_EQ(box->isChecked(), !c.tick);
      box->setChecked(c.tick);
      press(s, 1);
    });
    EXPECT_EQ(query("Query AutoDetect"), c.after);
    EXPECT_EQ(holdDepth(k), 0);
  }
}

TEST_F(SerialLine, ConnectionPropertiesAndTheSpeedWarning) {
  struct Case { const char* typed; int answer; bool stored; uint32_t speed; int warnings; };
  // The rows share one port and build on each other: the third asks nothing because the second
  // left 14400, and the last expects the 7200 stored by the fourth.
  const Case cases[] = {
      {"28800", -1, true, 38400, 1},  // the next higher rate
      {"14400", -2, true, 14400, 1},  // keep it
      {"14400", 0, true, 14400, 0},   // unchanged since opening: no question
      {"7200", 0, true, 7200, 0},     // not in the list: as typed
      {"28800", 2, false, 7200, 1},   // cancelled: nothing stored
  };
  for (const auto& c : cases) {
    int warnings = 0;
    // The hook answers instead of the warning dialog: -1 takes the next higher rate, -2 keeps the
    // typed one and 2 cancels. It counts its calls in a local variable, so it is removed at the
    // end of each round.
    speedWarningHook() = [&](uint32_t) {
      ++warnings;
      return c.answer;
    };
    bool closed = false;
    testenv::onNextModal([&](QWidget* w) {
      auto* d = dynamic_cast<CSetupCommunications*>(w);
      ASSERT_TRUE(d);
      auto* speed = find<QComboBox>(d, 1366);
      ASSERT_TRUE(speed->isEnabled());
      speed->setEditText(c.typed);
      find<QLineEdit>(d, 1370)->setText("ATX4");
      d->OnOK();
      // A cancelled warning leaves the dialog open, which is how the test tells stored from not
      // stored. The dialog then has to be cancelled, or the call that opened it would not return.
      closed = !d->isVisible();
      if (!closed) {
        d->grab().save(testenv::screenshotDir() + "/connection-properties.png");
        d->OnCancel();
      }
    });
    propShowConnectionProperties(nullptr, ctx.get());
    speedWarningHook() = {};
    EXPECT_EQ(closed, c.stored) << c.typed;
    EXPECT_EQ(warnings, c.warnings) << c.typed;
    DeviceCommonSettings s{};
    ASSERT_EQ(ztutil::portGetCommon(port, &s), 0);
    EXPECT_EQ(s.speed, c.speed) << c.typed;
    EXPECT_EQ(holdDepth(k), 0) << c.typed;
  }
  EXPECT_EQ(ztutil::cnctExtraModemCommands(k), "ATX4");
}

}  // namespace

namespace {

TEST_F(Sheet, PathTestChecksWhatIsStoredAndLeavesNothing) {
  const std::string path = modemSession();
  open(path);
  const std::string other = home + "/elsewhere";
  plat::ensureFolder(other);
  plat::ensureFolder(folder + "/adir");
  plat::ensureFolder(folder + "/logs.d");
  std::ofstream(folder + "/tool") << "#!/bin/sh\n";
  ::symlink((home + "/target-of-link").c_str(), (folder + "/dangling.log").c_str());
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // From here a name resolved against the process's folder would leave its file in elsewhere,
  // which is checked below. The working folder belongs to the whole process, so the last line puts
  // it back.
  ASSERT_EQ(chdir(other.c_str()), 0);  // relative names are the session folder's, not the process's
  struct Case { const char* text; bool program; uint32_t ext; bool write; bool ok; const char* stored; };
  const Case cases[] = {
      {"newlog", false, 779, true, true, "newlog.log"},     // tested with the extension it is stored with
      {"adir", false, 0, true, false, "adir"},              // a folder
      {"tool /Q", true, 0, false, true, "tool"},            // the program without its arguments
      {"dangling", false, 779, true, false, "dangling.log"},  // a link is not followed or removed
      {"adir", false, 779, true, true, "adir.log"},         // what is stored is adir.log, not the folder
  };
  for (const auto& c : cases) {
    // The path is worked out first and then tested, so the test touches exactly the file that
    // would be stored. Extension 779 adds .log, and 0 adds nothing.
    const std::string stored = storedFileOf(*ctx, c.text, c.program, c.ext);
    EXPECT_EQ(stored, folder + "/" + c.stored) << c.text;
    EXPECT_EQ(pathUsable(stored, c.write), c.ok) << c.text;
  }
  EXPECT_EQ(::access((folder + "/newlog.log").c_str(), F_OK), -1);  // the test file is gone again
  EXPECT_EQ(::access((other + "/newlog").c_str(), F_OK), -1);       // and nothing was made here
  EXPECT_EQ(::access((home + "/target-of-link").c_str(), F_OK), -1);
  // Through the page: a log file that names a folder keeps the page with message 5357.
  run(0, 5, [&](CSessPropertySheet* s) {
    // This name already has an extension, so .log is not added and the folder itself is tested.
    find<QComboBox>(s, 1564)->setEditText("logs.d");
    EXPECT_FALSE(s->OnOK());
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, ztutil::utilErrorText(5357, nullptr));
    find<QComboBox>(s, 1564)->setEditText("calls");
    press(s, 1);
  });
  EXPECT_EQ(session::srecGetLogFile(*ctx->record).text(), "calls.log");
  EXPECT_EQ(chdir(cwd), 0);
}

}  // namespace

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include "platform/window.h"
#include "session/connect.h"
#include "session/link.h"
#include "session/msgwindow.h"

namespace {

// A free port on 127.0.0.1 (bound once and let go).
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port in the zeroed address is 0, which lets the system choose one. getsockname then tells
  // which it was, in network byte order.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The Telnet device chosen and the host typed in the sheet; the session opened again from its
// file connects to a socat listener on 127.0.0.1 and shows what the host sends.
TEST_F(Sheet, ATelnetDeviceRecordedHereConnects) {
  const int port = freePort();
  const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr";
  const pid_t socat = fork();
  if (socat == 0) {
    execlp("socat", "socat", listen.c_str(), "SYSTEM:echo Welcome to the quiz line; sleep 5", nullptr);
    // Reached when socat cannot be started. _exit ends the child at once, so it does not run on as
    // a second copy of the test.
    _exit(127);
  }
  ASSERT_GT(socat, 0);
  const std::string path = modemSession();
  open(path);
  run(1, 1, [&](CSessPropertySheet* s) {
    auto* view = find<QTreeWidget>(s, 1089);
    ASSERT_TRUE(view);
    const auto rows = view->findItems("Telnet", Qt::MatchExactly, 0);
    ASSERT_FALSE(rows.isEmpty());
    // The file starts as a serial modem session. Choosing Telnet here must make the General page
    // offer the host field instead of the numbers.
    view->setCurrentItem(rows.front());
    s->SetActivePage(0);
    auto* host = find<QLineEdit>(s, 1574);
    ASSERT_TRUE(host && host->isVisibleTo(s));
    host->setText(QString("127.0.0.1 %1").arg(port));
    press(s, 1);
  });
  // Closing first makes sure that the connection below uses what the file says and nothing left in
  // memory.
  close();
  ctx = session::sessCreateContext(0, path, false);
  ASSERT_TRUE(ctx);
  ASSERT_EQ(session::sessStartLink(*ctx), 1);
  EXPECT_EQ(session::sessGetConnectionSettings(*ctx).device, "Telnet");
  // The listener may need a moment to stand; a refused call is tried again.
  auto pump = [&](const std::function<bool()>& done, int ms) {
    const uint64_t end = plat::nowMs() + uint64_t(ms);
    // done is asked before the clock, so a condition that already holds succeeds even with no time
    // left. The wait of 20 ms keeps the loop from spinning.
    while (!done()) {
      if (plat::nowMs() >= end) return false;
      plat::Msg m;
      while (plat::peekMessage(m, ctx->msgWindow)) plat::dispatchMessage(m);
      plat::waitMessage(20);
    }
    return true;
  };
  auto banner = [&] {
    for (const auto& row : session::termScreenRows(*ctx))
      if (row.find("Welcome to the quiz line") != std::string::npos) return true;
    return false;
  };
  bool shown = false;
  for (int round = 0; round < 5 && !shown; ++round) {
    // Dials again only when the line is idle, so a call still being set up is not started twice.
    // Five rounds of up to 3 seconds give the listener time to stand.
    if (ctx->connState == 0) {
      EXPECT_EQ(session::sessConnect(*ctx), 0);
    }
    shown = pump(banner, 3000);
  }
  EXPECT_TRUE(shown) << ztutil::cnctLastErrorText(ctx->connection);
  ztutil::cnctHangUp(ctx->connection);
  // Messages are pumped until the line is idle, so the hang-up is finished before the link is
  // stopped. The message window goes last because the pump reads from it.
  pump([&] { return ctx->connState == 0; }, 5000);
  session::sessStopLink(*ctx);
  session::sessDestroyMsgWindow(*ctx);
  kill(socat, SIGTERM);
  // Collects the ended child so that it does not stay behind as a zombie.
  waitpid(socat, nullptr, 0);
}

}  // namespace

namespace {

// Pumps the session's messages (and Qt's) until done, or the safety net of ms passes.
bool pumpSession(session::SessionContext& c, const std::function<bool()>& done, int ms = 30000) {
  // Messages are handled before done is asked, so the condition sees their effect in the same
  // round.
  return testenv::waitFor(
      [&] {
        plat::Msg m;
        while (plat::peekMessage(m, c.msgWindow)) plat::dispatchMessage(m);
        return done();
      },
      ms);
}

bool screenHas(session::SessionContext& c, const std::string& text) {
  // Looks at one row at a time, so a text that wraps onto the next row is not found.
  for (const auto& row : session::termScreenRows(c))
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// The destination forms of a Telnet session as the driver's Connect takes them.
TEST(TelnetDestination, Forms) {
  // A single colon is taken as the start of a port and becomes a space. An address with several
  // colons and no brackets stays whole, since its last part could not be told from a port.
  // Brackets are removed and outer blanks trimmed.
  const struct {
    const char* typed;
    const char* sent;
  } cases[] = {
      {"host.example", "host.example"},          {"host.example 2323", "host.example 2323"},
      {"host.example:2323", "host.example 2323"}, {"127.0.0.1:2323", "127.0.0.1 2323"},
      {"[::1]:2323", "::1 2323"},                 {"[::1] 2323", "::1 2323"},
      {"[fe80::1]", "fe80::1"},                   {"2001:db8::7", "2001:db8::7"},
      {"  host.example:23  ", "host.example 23"}, {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ztutil::cnctTelnetConnectText(c.typed), c.sent) << c.typed;
}

// "HOST:PORT" and "[::1]:PORT" reach a real host: telnetd on 127.0.0.1, and a plain TCP server
// on ::1 (telnetd's socat line listens on IPv4).
TEST_F(Sheet, TelnetDestinationsWithAPortConnect) {
  telnettest::TelnetdHost host;
  // The sleep keeps the host's side open, so the line does not drop before the banner is read.
  ASSERT_TRUE(host.start("echo 'Colon port host'\nsleep 30\n"));
  // ::1 through socat: its log names the port it listens on.
  const std::string log = folder + "/socat6.log";
  const pid_t socat = fork();
  if (socat == 0) {
    if (!freopen(log.c_str(), "w", stderr)) _exit(126);
    // Port 0 lets the system choose, and -d -d makes socat write the chosen address to stderr,
    // which now goes to the log.
    execlp("socat", "socat", "-d", "-d", "TCP6-LISTEN:0,bind=[::1],reuseaddr", "SYSTEM:echo Bracket port host; sleep 30",
           nullptr);
    _exit(127);
  }
  ASSERT_GT(socat, 0);
  int port6 = 0;
  ASSERT_TRUE(testenv::waitFor([&] {
    std::ifstream f(log);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    const size_t at = text.find("listening on AF=10 [0000:0000:0000:0000:0000:0000:0000:0001]:");
    if (at == std::string::npos) return false;
    // Skips the two characters after the address and reads the digits behind them. If the number
    // is not written yet, atoi gives 0 and the wait goes on.
    port6 = std::atoi(text.c_str() + text.find("]:", at) + 2);
    return port6 != 0;
  }));
  const struct {
    std::string destination, banner;
  } cases[] = {
      {"127.0.0.1:" + std::to_string(host.port), "Colon port host"},
      {"[::1]:" + std::to_string(port6), "Bracket port host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    const std::string path = folder + "/colon.zts";
    // The destination is written to the file as a user would have typed it, so the change to the
    // driver's form has to happen on the way to the connection.
    writeSession(path, {{49, "Colon"}, {25, "Telnet"}, {833, "ZTXWWS.DLL"}, {26, "Telnet"}, {29, c.destination}});
    open(path);
    ASSERT_EQ(session::sessStartLink(*ctx), 1);
    EXPECT_EQ(session::sessConnect(*ctx), 0);
    EXPECT_TRUE(pumpSession(*ctx, [&] { return screenHas(*ctx, c.banner); })) << ztutil::cnctLastErrorText(ctx->connection);
    ztutil::cnctHangUp(ctx->connection);
    pumpSession(*ctx, [&] { return ctx->connState == 0; }, 5000);
    session::sessStopLink(*ctx);
    session::sessDestroyMsgWindow(*ctx);
    // Ends this session before the next round writes the same file again.
    close();
  }
  kill(socat, SIGTERM);
  waitpid(socat, nullptr, 0);
}

}  // namespace
