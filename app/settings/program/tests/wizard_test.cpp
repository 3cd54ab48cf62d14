// The Global Defaults wizard: page sequencing, the Finish step over real session files of a
// phonebook, the pages' items, and the set-up run of "-SETUP".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "pb_fixture.h"
#include "phonebook/document.h"
#include "phonebook/install.h"
#include "phonebook/listview.h"
#include "progsettings/changelog.h"
#include "progsettings/folderlist.h"
#include "progsettings/install.h"
#include "progsettings/wizard.h"
#include "progsettings/wizardpages.h"
#include "qt_env.h"
#include "settings/devicelist.h"
#include "shell/filedlg.h"
#include "shell/neighbours.h"
#include "shell/startup.h"
#include "utility/logfont.h"
#include "ztmutili/modem.h"
#include "ztutil/texts.h"

using namespace progsettings;
using namespace pbtest;

namespace {

std::string shots() {
  QDir().mkpath(TV_SCREENSHOT_DIR);
  return TV_SCREENSHOT_DIR;
}

// Asks twice: the first call, without a buffer, gives the size, the second fills the bytes. A
// missing item comes back empty.
Bytes item(SFHANDLE h, uint32_t n) {
  uint32_t size = 0;
  if (sfGetSessionItem(h, n, &size, nullptr) != SF_OK) return {};
  Bytes b(size);
  sfGetSessionItem(h, n, &size, b.data());
  return b;
}
// Opens the file anew and read-only, so it sees what was saved on disk, and it does not create a
// missing file. That gives empty bytes too, so an empty result alone does not tell a missing item
// from a missing file.
Bytes fileItem(const std::string& path, uint32_t n) {
  SFHANDLE h = sfOpenSessionFileEx(path.c_str(), SF_OPEN_READONLY | SF_OPEN_EXISTING);
  if (!h) return {};
  Bytes b = item(h, n);
  sfCloseSessionFile(h);
  return b;
}
// The low byte comes first: 2400 is stored as 96, 9, 0, 0, and 96 + 9 * 256 = 2400. Fewer than
// four bytes give 0. The top byte is widened before its shift, because shifting it as an int could
// run into the sign bit.
uint32_t asU32(const Bytes& b) { return b.size() >= 4 ? uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24) : 0; }

void saveModem(uint32_t number, const char* name, uint16_t kind, const char* device) {
  CModemData m;
  m.number = number;
  m.name = name;
  m.kind = kind;
  m.type = kind == 2 ? "TAPI" : "Standard";
  m.device = device;
  // Cuts off the five characters of "/dev/", so "/dev/ttyS7" becomes "ttyS7". The device has to be
  // a path of that form; substr throws on one shorter than five characters.
  m.portName = std::string(device).substr(5).c_str();
  ASSERT_TRUE(duSaveModem(m));
}

// A phonebook of its own over real session files, with its list view.
struct Env {
  QString home = testenv::freshHome();
  DataFolder data;
  testenv::Boxes boxes;
  std::unique_ptr<phonebook::ZTPhonebook> pb;
  std::unique_ptr<phonebook::ZTPhoneView> view;
  // The paths the chooser hooks report as open. A test may fill this after construction, since the
  // hooks read it at each call.
  std::vector<std::string> openPaths;
  int openContext = 0;

  // The preferences, the folder list and the session files are set up before the phonebook is
  // built over them. A session written later needs a Refresh(), as the Finish test does for its
  // host.zts.
  explicit Env(const std::vector<std::string>& names, const std::vector<std::string>& extraFolders = {}) {
    testenv::app();
    boxes.install();
    shell::g_prefs = new shell::ProgramPrefs;
    shell::g_prefs->viewMode = phonebook::PB_MODE_DETAILS;
    // The list is global and is kept from test to test: made once, then emptied for each
    // environment.
    if (!shell::g_pbFolders) shell::g_pbFolders = ztutil::listCreate();
    ztutil::listClear(shell::g_pbFolders);
    ztutil::listAppendText(shell::g_pbFolders, data.path.c_str());
    for (auto& f : extraFolders) ztutil::listAppendText(shell::g_pbFolders, data.mkdir(f).c_str());
    // Each session starts with 2400 in item 22. The tests use this as the mark of an untouched
    // file: whatever the baud page wrote shows another value.
    for (auto& n : names) writeSession(data.file(n), {{49, text(n)}, {22, u32(2400)}});
    auto& h = shell::sessionChooserHooks();
    h = {};
    h.openSessions = [this] {
      std::vector<void*> v;
      // A session's context is a made-up pointer that carries its index: the second open path gets
      // &openContext + 1. It is a token, and the hooks do not read through it.
      for (size_t i = 0; i < openPaths.size(); ++i) v.push_back(&openContext + i);
      return v;
    };
    // Turns the token back into its index by subtracting the base address. at() throws on a
    // context that did not come from openSessions.
    h.sessionPath = [this](void* c) { return openPaths.at(size_t(static_cast<int*>(c) - &openContext)); };
    pb = std::make_unique<phonebook::ZTPhonebook>();
    view = std::make_unique<phonebook::ZTPhoneView>(pb.get());
    view->resize(600, 300);
    view->show();
  }
  // The view was built on the phonebook and goes first; the preferences both may use are freed
  // after them.
  ~Env() {
    view.reset();
    pb.reset();
    shell::prefsFree(shell::g_prefs);
    shell::sessionChooserHooks() = {};
  }
  // Names are relative to the data folder and must be in the phonebook already, because the result
  // of FindEntry is passed on without a check.
  void select(const std::vector<std::string>& names) {
    std::vector<int> e;
    for (auto& n : names) e.push_back(pb->FindEntry(data.file(n)));
    view->selectEntries(e);
  }
};

QPushButton* next(CDefaultsWizard& w) { return w.nextButton(); }

struct Buttons {
  int page;
  bool back, next, finish;
};
Buttons state(CDefaultsWizard& w) {
  return {w.currentIndex(), w.backButton()->isEnabled(), w.nextButton()->isEnabled(), w.finishButton()->isEnabled()};
}
void expectState(CDefaultsWizard& w, Buttons want, const std::string& what) {
  Buttons got = state(w);
  EXPECT_EQ(got.page, want.page) << what;
  EXPECT_EQ(got.back, want.back) << what;
  EXPECT_EQ(got.next, want.next) << what;
  EXPECT_EQ(got.finish, want.finish) << what;
}

// The flags follow the order of the wizard pages 2 to 6: connection, baud, dialing, folders, font.
// The control ids do not run in that order, so the id table must keep its sequence.
void setChecks(CDefaultsWizard& w, std::array<bool, 5> on) {
  const int ids[] = {1450, 1449, 1451, 1453, 1452};
  for (int i = 0; i < 5; ++i) w.findChild<QCheckBox*>(QString::number(ids[i]))->setChecked(on[size_t(i)]);
}

// Finds a device by its name and also selects it, which is what many callers want it for: the
// connection page then takes over the device. An unknown name gives null and leaves the selection
// alone.
QTreeWidgetItem* deviceItem(CDefaultsWizard& w, const QString& name) {
  auto* list = w.findChild<QTreeWidget*>("1089");
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(0) == name) {
      list->setCurrentItem(list->topLevelItem(i));
      return list->topLevelItem(i);
    }
  return nullptr;
}

TEST(Wizard, ButtonsFollowTheActivePages) {
  Env env({"a.zts"});
  // The third argument decides the pages: kind 2 is a modem line, which has no baud page, and kind
  // 1 is a serial port, which has one but skips dialing.
  saveModem(1, "Line modem", 2, "/dev/ttyS7");
  saveModem(2, "Port modem", 1, "/dev/ttyS8");
  std::vector<DefaultsTarget> targets = {{env.data.file("a.zts"), 1}};
  struct Step {
    const char* what;
    std::function<void(CDefaultsWizard&)> act;
    Buttons want;
  };
  auto all = [](CDefaultsWizard& w) { setChecks(w, {true, true, true, true, true}); };
  struct Run {
    const char* what;
    std::vector<Step> steps;
  } runs[] = {
      {"every page",
       {{"start", nullptr, {0, false, true, false}},
        {"to selection", [](CDefaultsWizard& w) { next(w)->click(); }, {1, true, true, false}},
        {"to connection", [&](CDefaultsWizard& w) { all(w), next(w)->click(); }, {2, true, true, false}},
        {"telnet skips baud and dialing",
         [](CDefaultsWizard& w) { deviceItem(w, "Telnet"); }, {2, true, true, false}},
        {"a port modem takes the baud page again",
         [](CDefaultsWizard& w) { deviceItem(w, "Port modem"); }, {2, true, true, false}},
        {"to baud", [](CDefaultsWizard& w) { next(w)->click(); }, {3, true, true, false}},
        {"dialing skipped for a port: folders", [](CDefaultsWizard& w) { next(w)->click(); }, {5, true, true, false}},
        {"font is last", [](CDefaultsWizard& w) { next(w)->click(); }, {6, true, false, true}},
        {"back", [](CDefaultsWizard& w) { w.backButton()->click(); }, {5, true, true, false}}}},
      {"connection and baud only",
       {{"to selection", [](CDefaultsWizard& w) { next(w)->click(); }, {1, true, true, false}},
        {"to connection", [](CDefaultsWizard& w) { setChecks(w, {true, true, false, false, false}), next(w)->click(); },
         {2, true, true, false}},
        {"telnet: connection is last",
         [](CDefaultsWizard& w) { deviceItem(w, "Telnet"); }, {2, true, false, true}},
        {"a serial port: baud again", [](CDefaultsWizard& w) { deviceItem(w, "Port modem"); },
         {2, true, true, false}},
        {"a line modem: no baud page, no dialing chosen",
         [](CDefaultsWizard& w) { deviceItem(w, "Line modem"); }, {2, true, false, true}}}},
      {"nothing chosen",
       {{"to selection", [](CDefaultsWizard& w) { next(w)->click(); }, {1, true, true, false}},
        {"selection is last", [](CDefaultsWizard& w) {
           setChecks(w, {false, false, false, false, false});
           // Makes the page take over its check boxes without leaving it. With none ticked no page
           // follows, so Next goes off and Finish comes on while the index stays 1.
           w.page(1)->OnKillActive();
         }, {1, true, false, true}}}},
  };
  for (auto& run : runs) {
    // Each run gets a new wizard, while the steps inside a run carry on from one another, so a
    // step can't be moved or dropped on its own.
    CDefaultsWizard w(&targets, 0, "Global Defaults");
    w.show();
    for (auto& s : run.steps) {
      // A step without an action just checks the state the wizard opens in.
      if (s.act) s.act(w);
      expectState(w, s.want, std::string(run.what) + ": " + s.what);
    }
    w.reject();
  }
}

// The Connection page lists what Session Properties lists, in its words, and records a device as
// it does: the store's modems, Telnet, and the machine's serial ports no modem is on.
TEST(Wizard, TheConnectionPageListsTheDevicesSessionPropertiesLists) {
  Env env({"a.zts"});
  saveModem(1, "Line modem", 2, "/dev/ttyS7");
  saveModem(2, "Port modem", 1, "/dev/ttyS8");
  // Two ports in place of the machine's own. The first belongs to the modem saved above, the
  // second to none, so one of them should be listed as a port.
  settings::deviceSourceOverrides().serialPorts = [] { return std::vector<std::string>{"/dev/ttyS8", "/dev/ttyS9"}; };
  std::vector<DefaultsTarget> targets = {{env.data.file("a.zts"), 1}};
  CDefaultsWizard w(&targets, 0, "Global Defaults");
  w.show();
  next(w)->click();
  setChecks(w, {true, false, false, false, false});
  next(w)->click();
  auto* list = w.findChild<QTreeWidget*>("1089");
  ASSERT_NE(list, nullptr);
  std::map<QString, QString> shown;
  // Collected by name, so the comparison does not depend on the order of the rows.
  for (int i = 0; i < list->topLevelItemCount(); ++i) shown[list->topLevelItem(i)->text(0)] = list->topLevelItem(i)->text(1);
  const std::map<QString, QString> want = {
      {"Line modem", "Modem line"}, {"Port modem", "Serial port"}, {"Telnet", "TCP/IP"}, {"ttyS9", "Serial port"}};
  EXPECT_EQ(shown, want);  // ttyS8 is the port modem's: not listed twice
  ASSERT_NE(deviceItem(w, "ttyS9"), nullptr);
  auto* page = qobject_cast<CDefaultsConnectionPage*>(w.page(2));
  ASSERT_NE(page, nullptr);
  // Selecting the row is enough to fill the page's fields; no Next is needed for the device to be
  // recorded.
  EXPECT_EQ(page->portText, "/dev/ttyS9");
  EXPECT_EQ(page->setupModule, "ZTXWSTD.DLL");
  EXPECT_EQ(page->displayName, "Standard Com Port");
  EXPECT_EQ(page->portLabel, "COM2");
  EXPECT_EQ(page->linkType, 1u);
  w.reject();
  // The override is shared by the whole process and would otherwise feed these ports to later
  // tests.
  settings::deviceSourceOverrides() = {};
}

TEST(Wizard, TargetsAreTheListedItemsWithEverySelectionMarked) {
  std::vector<std::string> names;
  for (int i = 0; i < 70; ++i) names.push_back(QString::asprintf("s%02d.zts", i).toStdString());
  names.push_back("hidden.zts");
  Env env(names);
  // Two free slots in the table, then a filter that hides one file: entry indexes and list
  // rows part ways.
  ASSERT_EQ(env.pb->DeleteEntry(env.pb->FindEntry(env.data.file("s00.zts")), false, true), 0);
  ASSERT_EQ(env.pb->DeleteEntry(env.pb->FindEntry(env.data.file("s01.zts")), false, true), 0);
  // The filter takes effect together with the display mode set below, and the list follows once it
  // is rebuilt.
  env.pb->setEntryFilter([](const phonebook::PhoneEntry& e) { return e.path().find("hidden") == std::string::npos; });
  shell::g_prefs->displayMode = 33126;  // the filtered display
  env.pb->Rebuild(0);
  std::vector<std::string> chosen;
  // Starts at 2 because the first two sessions were deleted; 62 - 2 = 60 sessions are selected,
  // the number checked at the end.
  for (int i = 2; i < 62; ++i) chosen.push_back(names[size_t(i)]);
  env.select(chosen);
  std::vector<DefaultsTarget> targets;
  ASSERT_TRUE(gdefCollectTargets(&targets));
  // Compared with the rows of the view, since the targets have to be the items on display and not
  // all entries of the table.
  ASSERT_EQ(targets.size(), size_t(env.view->model()->rowCount()));
  int selected = 0;
  for (auto& t : targets) {
    EXPECT_EQ(t.path.find("hidden"), std::string::npos);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(t.path))) << t.path;
    selected += t.selected;
  }
  EXPECT_EQ(selected, 60);
  for (auto& t : targets)
    if (t.selected) {
      // A target holds a full path, so it is cut down to the part after the last slash. With the
      // count of 60 this shows that the marks sit on the chosen files and have not slipped to
      // their neighbours.
      EXPECT_NE(std::find(chosen.begin(), chosen.end(), t.path.substr(t.path.rfind('/') + 1)), chosen.end());
    }
}

TEST(Wizard, FinishWritesTheChosenSettingsIntoTheSelectedFiles) {
  // Each name has a part to play: two plain files, one open elsewhere, one that vanishes, one with
  // the Telnet name and one left unselected. The extra folder differs from "telnet.zts" in letter
  // case alone, so the test needs a file system that keeps the two apart.
  Env env({"one.zts", "two.zts", "open.zts", "gone.zts", "telnet.zts", "other.zts"}, {"TELNET.ZTS"});
  writeSession(env.data.file("TELNET.ZTS/host.zts"), {{49, text("host")}});
  // host.zts was written after the phonebook was built; without the refresh it could not be found
  // and selected below.
  env.pb->Refresh();
  saveModem(1, "Port modem", 1, "/dev/ttyS8");
  env.select({"one.zts", "two.zts", "open.zts", "gone.zts", "telnet.zts", "TELNET.ZTS/host.zts"});
  env.openPaths = {env.data.file("open.zts")};
  std::vector<DefaultsTarget> targets;
  ASSERT_TRUE(gdefCollectTargets(&targets));
  CDefaultsWizard w(&targets, 0, "Global Defaults");
  // The wizard is given its own test for open sessions, which here matches the one path reported
  // as open.
  w.isOpen = [&env](const std::string& p) { return p == env.openPaths[0]; };
  w.show();
  next(w)->click();  // Info: the selected sessions
  EXPECT_FALSE(w.allSessions);
  setChecks(w, {true, true, true, true, true});
  next(w)->click();
  deviceItem(w, "Port modem");
  next(w)->click();
  w.findChild<QComboBox*>("1159")->setCurrentText("57600");
  // Goes from the baud page straight to the folders, page 5, because a port modem skips the
  // dialing page.
  next(w)->click();
  w.findChild<QLineEdit*>("1162")->setText("received");  // relative: the data folder's
  w.findChild<QLineEdit*>("1177")->setText(QString::fromStdString(env.data.file("up")));
  next(w)->click();
  ASSERT_EQ(w.currentIndex(), 6);
  auto* font = qobject_cast<CDefaultsFontPage*>(w.page(6));
  // A fixed resolution makes the stored height independent of the display: 12 points * 96 / 72 =
  // 16, stored as -16.
  font->dpi = 96;
  font->size->setCurrentText("12");
  // The file disappears after the list was taken: it is not made again.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(env.data.file("gone.zts"))));
  w.finishButton()->click();
  const auto& r = w.finishResult();
  EXPECT_EQ(r.pageFailed, -1);
  EXPECT_EQ(r.notOpened, std::vector<std::string>{env.data.file("gone.zts")});
  EXPECT_EQ(r.openSkipped, std::vector<std::string>{env.data.file("open.zts")});
  // Six sessions were selected; the missing one and the open one are left out, so four are
  // changed. Neither counts as a failed page, which is why pageFailed stays -1.
  EXPECT_EQ(r.changed, 4);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(env.data.file("gone.zts"))));
  ASSERT_FALSE(env.boxes.shown.empty());
  const std::string box = env.boxes.shown.back().text;
  EXPECT_NE(box.find(env.data.file("gone.zts")), std::string::npos) << box;
  EXPECT_NE(box.find(env.data.file("open.zts")), std::string::npos) << box;

  const std::string received = env.data.file("received");
  // The relative name was resolved against the data folder, and the folder itself was made, as
  // nothing in the test creates it.
  EXPECT_TRUE(QDir(QString::fromStdString(received)).exists());
  for (const char* n : {"one.zts", "two.zts", "telnet.zts", "TELNET.ZTS/host.zts"}) {
    const std::string p = env.data.file(n);
    // Compares the whole relative name, so host.zts in the folder TELNET.ZTS is expected to be
    // treated like any other session.
    const bool telnetName = std::string(n) == "telnet.zts";
    // The Telnet file gets the new baud rate too; its exception covers the connection items alone.
    EXPECT_EQ(asU32(fileItem(p, 22)), 57600u) << n;
    EXPECT_TRUE(fileItem(p, 797).empty()) << n;  // a serial port takes no dialing method
    // The Connection page leaves a file named TELNET.ZTS alone, not one in such a folder.
    EXPECT_EQ(fileItem(p, 832), telnetName ? Bytes{} : text("ttyS8")) << n;
    EXPECT_EQ(fileItem(p, 16), telnetName ? Bytes{} : u32(1)) << n;
    SFHANDLE h = sfOpenSessionFileEx(p.c_str(), SF_OPEN_READONLY);
    FolderList dl, ul;
    dl.load(h, kDownloadFolderList);
    ul.load(h, kUploadFolderList);
    sfCloseSessionFile(h);
    ASSERT_EQ(dl.entries().size(), 1u) << n;
    EXPECT_EQ(dl.entries()[0].text(), received) << n;  // the folder that was tested
    EXPECT_EQ(ul.entries()[0].text(), env.data.file("up")) << n;
    utility::LogFont lf;
    Bytes rec = fileItem(p, 527);
    ASSERT_TRUE(utility::logFontDecode(rec.data(), rec.size(), &lf)) << n;
    EXPECT_EQ(lf.height, -16) << n;  // 12 points at 96 DPI
    EXPECT_EQ(lf.italic, 0) << n;     // the plain style comes first
    EXPECT_EQ(fileItem(p, 519), u16(1)) << n;
  }
  // One file was skipped because it is open, the other was not selected. Both must still have the
  // 2400 they were made with.
  for (const char* n : {"open.zts", "other.zts"}) {
    EXPECT_EQ(asU32(fileItem(env.data.file(n), 22)), 2400u) << n;
    EXPECT_TRUE(fileItem(env.data.file(n), 797).empty()) << n;
  }
  DString stored;
  // The download folder is also kept outside the sessions, and in its resolved form rather than as
  // it was typed.
  duReadString(stored, DU_TEXT_TYPE, 5100, 5337);
  EXPECT_STREQ(stored.c_str(), received.c_str());
}

TEST(Wizard, APageThatFailsStopsAllFurtherWritingAndSaysWhere) {
  Env env({"a.zts", "b.zts", "c.zts", "d.zts"});
  std::vector<DefaultsTarget> targets;
  for (const char* n : {"a.zts", "b.zts", "c.zts", "d.zts"}) targets.push_back({env.data.file(n), 1});
  std::vector<std::string> calls;
  // Indexed by wizard page. The entries left empty stand for pages that were not chosen, so each
  // file goes through page 3 and then page 5.
  std::array<PageApply, kWizardPages> pages{};
  pages[3] = [&](SFHANDLE h) {
    calls.push_back("baud");
    return sfPutSessionItem(h, 22, 4, u32(9600).data()) == SF_OK;
  };
  pages[5] = [&](SFHANDLE h) {
    calls.push_back("folders");
    std::string path = sfGetSessionFileName(h);
    // b.zts cannot be saved: its name is now a folder with something in it.
    if (path.find("b.zts") != std::string::npos) {
      // The write to the open handle still works; the save fails later, since a file can't take
      // the place of a folder that is not empty.
      QFile::remove(QString::fromStdString(path));
      QDir().mkpath(QString::fromStdString(path + "/keep"));
    }
    // Fails for c.zts, the third file, so there is one target left that must stay untouched.
    return path.find("c.zts") == std::string::npos;
  };
  FinishResult r = gdefApplyToTargets(targets, false, pages, nullptr);
  // Two calls each for a, b and c, none for d. The failed save of b.zts does not end the run,
  // while the failed page in c.zts does.
  EXPECT_EQ(calls, (std::vector<std::string>{"baud", "folders", "baud", "folders", "baud", "folders"}));
  EXPECT_EQ(r.pageFailed, 5);
  EXPECT_EQ(r.pageFailedIn, env.data.file("c.zts"));
  EXPECT_EQ(r.notSaved, std::vector<std::string>{env.data.file("b.zts")});
  EXPECT_FALSE(r.ok());
  // What was saved before the failure stays: a.zts is not put back to its old rate.
  EXPECT_EQ(asU32(fileItem(env.data.file("a.zts"), 22)), 9600u);
  EXPECT_EQ(asU32(fileItem(env.data.file("d.zts"), 22)), 2400u);  // nothing after the failure
  std::string text = gdefFailureText(r);
  // The failure text has to name both files, each with its own message: the page that failed in
  // c.zts and the save that failed for b.zts.
  EXPECT_NE(text.find(ztutil::utilFormatText(5321, env.data.file("c.zts").c_str())), std::string::npos);
  EXPECT_NE(text.find(ztutil::utilFormatText(5311, env.data.file("b.zts").c_str())), std::string::npos);
}

TEST(Wizard, TelnetByFileNameOnly) {
  struct {
    const char* path;
    bool telnet;
  } cases[] = {{"/d/TELNET.ZTS", true},        {"/d/telnet.zts", true},       {"TELNET.ZTS", true},
               {"/d/TELNET.ZTS/host.zts", false}, {"/d/MYTELNET.ZTS", false}, {"/d/telnet.zts.bak", false}};
  // The last part of the path must match as a whole, in either letter case. A folder of that name,
  // a longer name that ends in it and a name with something added behind it do not count.
  for (auto& c : cases) EXPECT_EQ(gdefIsTelnetSession(c.path), c.telnet) << c.path;
}

TEST(Wizard, PagesAsShown) {
  Env env({"a.zts", "b.zts"});
  saveModem(1, "USB modem", 2, "/dev/ttyUSB0");
  saveModem(2, "Office line", 1, "/dev/ttyS0");
  env.select({"a.zts"});
  std::vector<DefaultsTarget> targets;
  ASSERT_TRUE(gdefCollectTargets(&targets));
  CDefaultsWizard w(&targets, 0, "Global Defaults");
  w.show();
  const char* names[] = {"global-defaults-wizard", "global-defaults-selection", "global-defaults-connection",
                         "global-defaults-baud-rate", "global-defaults-dialing-method",
                         "global-defaults-transfer-folders", "global-defaults-font"};
  auto* info = w.findChild<QRadioButton*>("1171");
  EXPECT_EQ(info->text(), "&Selected sessions only [1]");
  // The test wrote two sessions and the total is three, so the phonebook lists one more than those
  // named above.
  EXPECT_EQ(w.findChild<QRadioButton*>("1172")->text(), "&All phonebook sessions [3]");
  for (int i = 0; i < kWizardPages; ++i) {
    // Jumps to each page directly, so pages that Next would skip for the chosen device are
    // pictured as well.
    w.SetActivePage(i);
    if (i == 2) deviceItem(w, "Office line");
    w.grab().save(QString::fromStdString(shots() + "/" + names[i] + ".png"));
  }
  // No system telephony: the program's own dialing rules are the one method.
  EXPECT_FALSE(w.findChild<QRadioButton*>("1176")->isEnabled());
  EXPECT_TRUE(w.findChild<QRadioButton*>("1160")->isChecked());
  auto* fontPage = qobject_cast<CDefaultsFontPage*>(w.page(6));
  // The limit is in UTF-8 bytes, not characters: a name with accented letters reaches it sooner.
  for (const QString& f : CDefaultsFontPage::fixedFamilies()) EXPECT_LE(f.toUtf8().size(), 31);
  // The machine may have no fixed-width family at all, so the size list is checked only when there
  // is one.
  if (fontPage->family->count() && fontPage->family->currentData().toInt() == 4) {
    EXPECT_EQ(fontPage->size->itemText(2), "12");  // sizes sorted as texts: 10, 11, 12, ...
  }
  w.reject();
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Wizard, SetupRunWritesTheLogAndSaysItIsSetUp) {
  Env env({});
  std::vector<std::string> seen;
  bool drove = false;
  // gdefRunWizard does not return while the wizard is up, so the timer has to be running before
  // the call and works the wizard from inside its event loop.
  auto* t = new QTimer;
  t->setInterval(10);
  QObject::connect(t, &QTimer::timeout, [t, &drove, &env] {
    for (QWidget* m : QApplication::topLevelWidgets()) {
      auto* w = qobject_cast<CDefaultsWizard*>(m);
      // The wizard may not be up at the first ticks; the timer then simply tries again 10 ms
      // later.
      if (!w || !w->isVisible()) continue;
      // Stopped before the first click, because Finish shows a message and may run events, and
      // another tick would drive the wizard a second time. deleteLater is used since the timer is
      // still sending its signal.
      t->stop();
      t->deleteLater();
      EXPECT_EQ(w->mode(), 1);
      w->nextButton()->click();
      // Folders and font alone are chosen, so the next click goes from page 1 to page 5, and page
      // 6 is the last.
      setChecks(*w, {false, false, false, true, true});
      w->nextButton()->click();
      EXPECT_EQ(w->currentIndex(), 5);
      w->nextButton()->click();
      EXPECT_EQ(w->currentIndex(), 6);
      EXPECT_TRUE(w->finishButton()->isEnabled());
      EXPECT_FALSE(w->nextButton()->isEnabled());
      w->finishButton()->click();
      drove = true;
      return;
    }
  });
  t->start();
  EXPECT_EQ(gdefRunWizard(1), 1);
  // Shows that the steps in the timer really ran; the return value alone would not prove it.
  EXPECT_TRUE(drove);
  ASSERT_FALSE(env.boxes.shown.empty());
  EXPECT_EQ(env.boxes.shown.back().text, ztutil::utilText(5314));
  const std::string def = shell::g_dataFolder + "/default.zts";
  // The download list holds one folder although none was typed: the page's own entry was written.
  EXPECT_EQ(fileItem(def, kDownloadFolderList), u16(1));
  EXPECT_EQ(fileItem(def, 527).size(), utility::kLogFontSize);
  // The start line and nothing else, so no failure was logged for this run.
  EXPECT_EQ(slurp(gdefLogPath()), std::string(ztutil::utilText(5308)) + "\n");
  // A normal run leaves the log alone.
  auto* c = new QTimer;
  c->setInterval(10);
  QObject::connect(c, &QTimer::timeout, [c] {
    for (QWidget* m : QApplication::topLevelWidgets())
      if (auto* w = qobject_cast<CDefaultsWizard*>(m); w && w->isVisible()) {
        c->stop();
        c->deleteLater();
        // Cancels the second wizard. gdefRunWizard still returns 1, so that value does not mean
        // that anything was written.
        w->reject();
      }
  });
  c->start();
  EXPECT_EQ(gdefRunWizard(0), 1);
  EXPECT_EQ(slurp(gdefLogPath()), std::string(ztutil::utilText(5308)) + "\n");
}

}  // namespace
