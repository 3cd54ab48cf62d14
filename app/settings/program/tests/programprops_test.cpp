// Program Properties: the password dialog, the sound flags and mappings, the phonebook
// folders and the data folder moves; Dialing Properties and the modem set-up.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTextStream>

#include "pb_fixture.h"
#include "phonebook/document.h"
#include "platform/system.h"
#include "progsettings/dialingprops.h"
#include "progsettings/programprops.h"
#include "qt_env.h"
#include "shell/filedlg.h"
#include "shell/prefs.h"
#include "shell/sounds.h"
#include "ztmutilc/dialsetup.h"
#include "ztmutili/dialing.h"
#include "ztutil/texts.h"

using namespace progsettings;

namespace {

// QWidget::grab().save() does not make folders, so the picture folder is made here on first use;
// mkpath also succeeds when it is already there.
std::string shots() {
  QDir().mkpath(TV_SCREENSHOT_DIR);
  return TV_SCREENSHOT_DIR;
}

// Gives a test a fresh home and new preferences, with message boxes caught by boxes. home is a
// member initializer and so is set before the constructor body starts the application and makes
// the preferences.
struct Prefs {
  QString home = testenv::freshHome();
  testenv::Boxes boxes;
  Prefs() {
    testenv::app();
    boxes.install();
    shell::g_prefs = new shell::ProgramPrefs;
  }
  // Frees whatever g_prefs points to at the end, so a test may put other preferences there if it
  // frees the first ones itself. The hooks are cleared because a test may have set one that refers
  // to its own locals.
  ~Prefs() {
    shell::prefsFree(shell::g_prefs);
    shell::sessionChooserHooks() = {};
  }
};

TEST(PasswordDialog, OkFollowsTheEntries) {
  struct Case {
    const char* what;
    const char* current;  // the program password before, empty for none
    const char *oldText, *newText, *confirm;
    bool okEnabled;
    bool oldEnabled;
  } cases[] = {
      {"no password, new equals confirmation", "", "", "Secret", "secret", true, false},
      {"no password, confirmation differs", "", "", "Secret", "Other", false, false},
      {"old matches in other letter case", "Gate7", "gATE7", "new", "NEW", true, true},
      {"old does not match", "Gate7", "Gate8", "new", "new", false, true},
      {"removing it", "Gate7", "gate7", "", "", true, true},
  };
  for (const auto& c : cases) {
    // A new environment for each case, so that a password set by one case is not the current
    // password of the next.
    Prefs env;
    if (*c.current) shell::prefsSetPassword(shell::g_prefs, c.current);
    CSetupPasswordDialog d;
    // The old password can be typed only when there is one to check: the field is off in the two
    // cases that start without a password.
    EXPECT_EQ(d.oldPassword->isEnabled(), c.oldEnabled) << c.what;
    for (QLineEdit* e : {d.oldPassword, d.newPassword, d.confirm}) EXPECT_EQ(e->echoMode(), QLineEdit::Password) << c.what;
    d.oldPassword->setText(c.oldText);
    d.newPassword->setText(c.newText);
    d.confirm->setText(c.confirm);
    // Marks the entries as changed by hand. The General page test shows what happens without it:
    // accept() then leaves the password as it was.
    d.changed = 1;
    // Both comparisons ignore letter case: "Secret" is confirmed by "secret", and "gATE7" matches
    // the current "Gate7".
    EXPECT_EQ(d.entriesCheckOut(), c.okEnabled) << c.what;
    if (!c.okEnabled) continue;
    d.accept();
    // Two empty new entries count as equal, so with the right old password they remove the current
    // one, and the preferences then report 0.
    EXPECT_EQ(shell::prefsHasPassword(shell::g_prefs), *c.newText ? 1 : 0) << c.what;
    if (*c.newText) {
      EXPECT_EQ(shell::prefsCheckPassword(shell::g_prefs, c.newText), 1) << c.what;
      // Only the salted hash is kept, never the text.
      EXPECT_EQ(shell::g_prefs->password.find(c.newText), std::string::npos) << c.what;
    }
  }
}

TEST(GeneralPage, ProtectFollowsWhetherAPasswordIsSet) {
  Prefs env;
  ztmutilc::CTvcPropertySheet sheet("Program Properties");
  auto* page = new CSetupProgramGeneralPage;
  sheet.AddPage(page);
  sheet.show();
  auto* protect = page->findChild<QCheckBox*>("1534");
  EXPECT_FALSE(protect->isEnabled());
  struct Step {
    const char* what;
    // The steps share one page and build on each other: the third expects the password set by the
    // second to be still there.
    std::function<void(CSetupPasswordDialog*)> fill;
    bool enabled;
  } steps[] = {
      {"OK without typing: nothing changes", [](CSetupPasswordDialog* d) { d->accept(); }, false},
      {"a new password", [](CSetupPasswordDialog* d) {
         d->newPassword->setText("pw");
         d->confirm->setText("pw");
         d->changed = 1;
         d->accept();
       }, true},
      {"OK without typing keeps the password", [](CSetupPasswordDialog* d) { d->accept(); }, true},
  };
  for (auto& s : steps) {
    // The handler has to be in place before changePassword(), which does not return until its
    // modal dialog is closed. By the check below, the step has filled in and accepted the dialog.
    testenv::onNextModal([&s](QWidget* w) { s.fill(qobject_cast<CSetupPasswordDialog*>(w)); });
    page->changePassword();
    EXPECT_EQ(protect->isEnabled(), s.enabled) << s.what;
  }
}

// Sound flags and mappings reach the preferences and "telvane.ini" from either window, and
// after Apply then Cancel.
TEST(SoundPage, FlagsAreMarkedForSavingFromEitherWindow) {
  struct Case {
    const char* what;
    bool apply;  // Apply, then Cancel; else OK
  } cases[] = {{"OK", false}, {"Apply then Cancel", true}};
  for (auto& c : cases) {
    Prefs env;
    ztmutilc::CTvcPropertySheet sheet("Program Properties");
    auto* page = new CSetupSoundPage;
    sheet.AddPage(page);
    sheet.show();
    // One click on each of the two boxes is expected to arrive in soundOptions as 3, the values 1
    // and 2 together.
    page->findChild<QCheckBox*>("1544")->click();
    page->findChild<QCheckBox*>("1545")->click();
    auto* edit = page->findChild<QLineEdit*>("1546");
    edit->setText("/snd/a,b.wav");
    // QLineEdit::setText clears the modified mark, so it is set again here to make the text look
    // typed by the user.
    edit->setModified(true);
    page->findChild<QListWidget*>("1543")->setCurrentRow(1);  // the edit is kept for event 0
    if (c.apply) {
      ASSERT_TRUE(sheet.OnApplyNow());
      // The Cancel comes after a successful Apply, so it must not take back what was applied; the
      // checks below are the same as for OK.
      sheet.OnCancel();
    } else {
      ASSERT_TRUE(sheet.OnOK());
    }
    EXPECT_EQ(shell::g_prefs->soundOptions, 3) << c.what;
    EXPECT_TRUE(shell::g_prefs->changeBits & shell::PCB_SOUNDS) << c.what;
    EXPECT_EQ(shell::soundFileFor(shell::SND_DISCONNECT), "/snd/a,b.wav") << c.what;
  }
}

TEST(SoundPage, TheShellReadsCommaPathsWrittenEitherWay) {
  Prefs env;
  const QString ini = QString::fromStdString(plat::configFolder() + "/telvane.ini");
  QDir().mkpath(QString::fromStdString(plat::configFolder()));
  struct {
    const char* raw;  // the line as it stands in the file
    const char* file;
  } cases[] = {
      {"TelvaneConnect=/w/a.wav,Telvane Connect", "/w/a.wav"},
      {"TelvaneConnect=/w/a,b.wav,Telvane Connect", "/w/a,b.wav"},
      {"TelvaneConnect=\"/w/x,y,z.wav,Telvane Connect\"", "/w/x,y,z.wav"},
      {"TelvaneConnect=/w/plain.wav", "/w/plain.wav"},
      {"TelvaneConnect=,Telvane Connect", ""},
  };
  for (auto& c : cases) {
    QFile f(ini);
    // Truncate leaves each case alone in the file, and the close below puts the line on disk
    // before the shell reads it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream(&f) << "[Sounds]\n" << c.raw << "\n";
    f.close();
    // The last comma ends the path, not the first: "/w/a,b.wav,Telvane Connect" gives
    // "/w/a,b.wav". Quotes around the value are dropped, a value without a comma is all path, and
    // nothing before the comma means no file.
    EXPECT_EQ(shell::soundFileFor(shell::SND_CONNECT), c.file) << c.raw;
  }
  // What the page writes reads back the same.
  ASSERT_TRUE(writeSoundMapping(shell::SND_CONNECT, "/w/q,r.wav"));
  EXPECT_EQ(shell::soundFileFor(shell::SND_CONNECT), "/w/q,r.wav");
}

TEST(SoundPage, TestPlaysThroughTheEventPlayerWithAnAbsolutePath) {
  Prefs env;
  shell::g_prefs->soundOptions = 3;
  std::vector<std::string> played;
  // Stands in for the real output and reports success. It refers to the local vector, so the
  // output has to be reset before the test returns.
  shell::soundOutput().playFile = [&](const std::string& f) {
    played.push_back(f);
    return true;
  };
  ztmutilc::CTvcPropertySheet sheet("Program Properties");
  auto* page = new CSetupSoundPage;
  sheet.AddPage(page);
  sheet.show();
  // A relative name that starts with a dash. Made absolute from the current folder it starts with
  // a slash, so the player is not handed a name that looks like an option.
  page->findChild<QLineEdit*>("1546")->setText("-n.wav");
  page->findChild<QPushButton*>("1547")->click();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0], QDir::currentPath().toStdString() + "/-n.wav");
  shell::resetSoundOutput();
}

TEST(PhonebookPage, AddAndRemoveFolders) {
  Prefs env;
  // The folder list is global and may be left from an earlier test, so it is emptied if it exists
  // and made if not.
  ztutil::listClear(shell::g_pbFolders ? shell::g_pbFolders : (shell::g_pbFolders = ztutil::listCreate()));
  for (const char* f : {"/a", "/b", "/c", "/d", "/e"}) ztutil::listAppendText(shell::g_pbFolders, f);
  ztmutilc::CTvcPropertySheet sheet("Program Properties");
  auto* page = new CSetupPhoneDirPage;
  sheet.AddPage(page);
  sheet.show();
  EXPECT_FALSE(page->addFolder("/C"));  // already listed, other letter case
  env.boxes.answers = {plat::IDNO};
  EXPECT_FALSE(page->addFolder("/"));   // the root is asked about: No
  // A count of one shows two things: the root was asked about, and the duplicate "/C" before it
  // was turned down without a question.
  ASSERT_EQ(env.boxes.shown.size(), 1u);
  env.boxes.answers = {plat::IDYES};
  EXPECT_TRUE(page->addFolder("/"));
  EXPECT_TRUE(page->addFolder("/f/"));
  auto* list = page->list();
  std::vector<std::string> texts;
  for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
  // The root was added after five others and still stands first, and "/f/" has lost its closing
  // slash.
  EXPECT_EQ(texts, (std::vector<std::string>{"/", "/a", "/b", "/c", "/d", "/e", "/f"}));
  list->clearSelection();
  // Rows 2 and 3 are "/b" and "/c", since the root has moved the others down by one.
  list->item(2)->setSelected(true);
  list->item(3)->setSelected(true);
  page->removeSelected();
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(list->selectedItems()[0]->text(), "/d");  // the item that followed them
  ASSERT_TRUE(sheet.OnOK());
  EXPECT_EQ(ztutil::listTexts(shell::g_pbFolders), (std::vector<std::string>{"/", "/a", "/d", "/e", "/f"}));
  EXPECT_TRUE(shell::g_prefs->changeBits & shell::PCB_FOLDERS);
}

// The Startup page moves the data folder: the profile there is taken, or the current one is
// carried there; never while a session is open.
TEST(StartupPage, MovesTheDataFolder) {
  struct Case {
    const char* what;
    bool hasProfile;
    bool sessionOpen;
    bool moved;
  } cases[] = {{"to a folder with a profile", true, false, true},
               {"to a folder without one", false, false, true},
               {"refused with a session open", false, true, false}};
  for (auto& c : cases) {
    Prefs env;
    pbtest::DataFolder oldData;
    QTemporaryDir newDir;
    const std::string nd = newDir.path().toStdString();
    // Both folders get a default session, because the Startup page does not let go of a data
    // folder that has none.
    pbtest::writeSession(oldData.file("default.zts"), {{49, pbtest::text("Default")}});
    pbtest::writeSession(nd + "/default.zts", {{49, pbtest::text("Default")}});
    // The second item is a text led by its length word: 6, 0, then the six characters of "/viewr".
    // Finding that viewer later proves that the preferences were read from the new folder's
    // profile.
    if (c.hasProfile) pbtest::writeSession(nd + "/TELVANE.PRF", {{(5000u << 16) | 5021, pbtest::u16(0)}, {(5000u << 16) | 5022, {6, 0, '/', 'v', 'i', 'e', 'w', 'r'}}});
    SFHANDLE profile = sfOpenSessionFile(oldData.file("TELVANE.PRF").c_str());
    shell::g_profileHandle = &profile;
    // The preferences made by Prefs are replaced by ones loaded from this profile, and freed first
    // because g_prefs is their only owner here.
    shell::prefsFree(shell::g_prefs);
    shell::ProgramPrefs* p = nullptr;
    ASSERT_EQ(shell::prefsLoad(profile, &p), 0);
    shell::g_prefs = p;
    // A changed viewer that is not saved yet. Moving to a folder without a profile has to carry it
    // along; moving to one with a profile has to replace it.
    shell::g_prefs->textViewer = "/old/viewer";
    shell::g_prefs->changeBits |= shell::PCB_VIEWER;
    int ctx = 0;
    // The address of ctx serves as the one open session. The hook refers to a local of this pass,
    // so it is cleared at the end of the loop body.
    if (c.sessionOpen) shell::sessionChooserHooks().openSessions = [&ctx] { return std::vector<void*>{&ctx}; };
    ztmutilc::CTvcPropertySheet sheet("Program Properties");
    auto* page = new CSetupStartupPage;
    sheet.AddPage(page);
    sheet.show();
    page->findChild<QLineEdit*>("1551")->setText(QString::fromStdString(nd));
    EXPECT_EQ(sheet.OnOK(), c.moved) << c.what;
    EXPECT_EQ(shell::g_dataFolder, c.moved ? nd : oldData.path) << c.what;
    if (c.sessionOpen) {
      EXPECT_EQ(env.boxes.shown.back().text, ztutil::utilText(1032)) << c.what;
    }
    if (c.moved) {
      // The handle is the one opened in the old folder, yet it now names the file in the new one:
      // the move rebinds the open profile, and holders of the handle can go on using it.
      EXPECT_EQ(sfGetSessionFileName(profile), nd + "/TELVANE.PRF") << c.what;
      EXPECT_EQ(shell::g_prefs->textViewer, c.hasProfile ? "/viewr" : "/old/viewer") << c.what;
      EXPECT_TRUE(QFile::exists(QString::fromStdString(nd + "/TELVANE.PRF"))) << c.what;
      DString stored;
      duReadString(stored, DU_TEXT_TYPE, 5200, 5203);
      EXPECT_STREQ(stored.c_str(), nd.c_str()) << c.what;
    }
    shell::sessionChooserHooks() = {};
    sfCloseSessionFile(profile);
    // The pointer refers to a local variable of this pass and must not outlive it.
    shell::g_profileHandle = nullptr;
  }
}

TEST(StartupPage, AnEmptyFolderIsTheDefaultDataFolder) {
  Prefs env;
  EXPECT_EQ(CSetupStartupPage::effectiveFolder(""), plat::dataFolder());
  EXPECT_EQ(CSetupStartupPage::effectiveFolder("/x/y/"), "/x/y");
}

TEST(ProgramProperties, PagesAsShown) {
  Prefs env;
  pbtest::DataFolder data;
  // The Startup page lets go only of a data folder with the default session in it.
  ASSERT_TRUE(pbtest::writeSession(shell::g_dataFolder + "/default.zts", {{22, pbtest::u16(0)}}));
  ztmutilc::CTvcPropertySheet sheet("Program Properties");
  sheet.AddPage(new CSetupProgramGeneralPage);
  sheet.AddPage(new CSetupStartupPage);
  sheet.AddPage(new CSetupPhoneDirPage);
  sheet.AddPage(new CSetupSoundPage);
  sheet.resize(520, 380);
  sheet.show();
  auto* tabs = sheet.findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  const char* names[] = {"general", "startup", "phonebook", "sound"};
  for (int i = 0; i < 4; ++i) {
    tabs->setCurrentIndex(i);
    // A page that refuses to be left keeps the index where it was, so the pages are also checked
    // for letting go. The message adds the text of the last box, which is where a refusal gives
    // its reason.
    ASSERT_EQ(sheet.GetActiveIndex(), i) << names[i] << " " << (env.boxes.shown.empty() ? std::string() : env.boxes.shown.back().text);
    sheet.grab().save(QString::fromStdString(shots() + "/program-properties-" + names[i] + ".png"));
  }
  sheet.reject();
}

TEST(DialingProperties, GeneralPageStoresTheDetectOptions) {
  Prefs env;
  ztmutilc::CTvcPropertySheet sheet("Dialing Properties");
  auto* general = new CSetupDialingGeneral;
  sheet.AddPage(general);
  sheet.AddPage(new ztmutilc::CDialingRulesPage);
  sheet.resize(560, 420);
  sheet.show();
  // Both detect options are on before anything is stored. One is switched off, so the saved rules
  // must differ in detectBusy alone.
  EXPECT_TRUE(general->findChild<QCheckBox*>("1412")->isChecked());
  EXPECT_TRUE(general->findChild<QCheckBox*>("1413")->isChecked());
  general->findChild<QCheckBox*>("1412")->setChecked(false);
  auto* tabs = sheet.findChild<QTabWidget*>();
  tabs->setCurrentIndex(1);
  auto* rules = sheet.GetPage(1);
  rules->findChild<QLineEdit*>("area")->setText("206");
  rules->findChild<QLineEdit*>("localOutside")->setText("9");
  sheet.grab().save(QString::fromStdString(shots() + "/dialing-properties.png"));
  ASSERT_TRUE(sheet.OnOK());
  DialingRules r = dialLoadRules();
  EXPECT_EQ(r.detectBusy, 0);
  EXPECT_EQ(r.detectDialTone, 1);
  EXPECT_EQ(r.areaCode, "206");
  // The number's area code is the caller's own, 206, so it is dialed as a local call: the outside
  // digit 9, a comma, then the number without its hyphen.
  EXPECT_EQ(dialTranslate(r, 1, "206", "555-0100", 0), "9,5550100");
  // A rule that is not dial text keeps the page and stores nothing.
  rules->findChild<QLineEdit*>("localOutside")->setText("9\rATH");
  // A carriage return ends a modem command, so the text after it would be taken as a command of
  // its own. The refusal has to come before the save: the stored rule below is still "9".
  EXPECT_FALSE(sheet.OnOK());
  EXPECT_EQ(dialLoadRules().localOutside, "9");
}

TEST(ModemSetup, ListAndModemDialog) {
  Prefs env;
  CModemData m;
  m.number = 1;
  m.name = "Office modem";
  m.kind = 2;
  m.device = "/dev/ttyS0";
  ASSERT_TRUE(duSaveModem(m));
  ztmutilc::CModemSetupDialog list(nullptr, true);
  list.show();
  ASSERT_EQ(list.list()->count(), 1);
  EXPECT_NE(list.findChild<QWidget*>("sessionsOpen"), nullptr);
  list.grab().save(QString::fromStdString(shots() + "/modems.png"));
  // The two paths are the ports offered for choice; the modem's own is one of them and is still
  // its device after the accept.
  ztmutilc::CModemDialog d(m, nullptr, {"/dev/ttyS0", "/dev/ttyUSB0"});
  d.show();
  d.grab().save(QString::fromStdString(shots() + "/modem-properties.png"));
  d.findChild<QLineEdit*>("init")->setText("ATZ\rATDT911");
  d.accept();
  EXPECT_TRUE(d.isVisible());  // refused: a command is one printable line
  ASSERT_FALSE(env.boxes.shown.empty());
  d.findChild<QLineEdit*>("init")->setText("AT&F");
  d.accept();
  // The refused text has left no trace: the dialog hands back the second command, with the device
  // unchanged.
  EXPECT_STREQ(d.modem().initCommand.c_str(), "AT&F");
  EXPECT_STREQ(d.modem().device.c_str(), "/dev/ttyS0");
}

}  // namespace
