/*
 * Drives a phonebook view over session files in a scratch folder: the phonebook turns the files
 * into entries, the view's model maps entries to rows, and the tests read back widgets, headers,
 * flags, order and drag data. Session files are written before the phonebook is constructed. The
 * column tests need no view: they edit plain column vectors and pass them through the settings,
 * except the header drag, which checks that the view stores the same 'D' set.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>
#include <QListView>
#include <QTreeView>

#include "pb_fixture.h"
#include "phonebook/document.h"
#include "phonebook/listview.h"
#include "qt_env.h"
#include "shell/filedlg.h"
#include "ztmutili/settings.h"

using namespace phonebook;
using namespace pbtest;

namespace {

// Declare this before the phonebook and the view: locals are destroyed in reverse order, so the
// global preferences outlive both. The hooks are cleared at both ends because a test may install
// lambdas that capture its own locals.
struct Env {
  DataFolder data;
  testenv::Boxes boxes;
  Env() {
    testenv::app();
    boxes.install();
    shell::g_prefs = new shell::ProgramPrefs;
    shell::sessionChooserHooks() = {};
  }
  ~Env() {
    shell::prefsFree(shell::g_prefs);
    shell::sessionChooserHooks() = {};
  }
};

// Twenty sessions of every link type, called now and then.
void twentySessions(const DataFolder& data) {
  const char* names[] = {"Aurora BBS", "bell labs", "City Library", "Dial-a-Joke", "Echo Net", "Fido Hub",
                         "Gopher Hole", "Harbour Net", "Iris", "Juno Mail", "Kestrel", "Lighthouse",
                         "Mainframe", "Night Owl", "Orbit", "Pine Valley", "Quasar", "Relay 9", "Sunset", "Tundra"};
  for (int i = 0; i < 20; ++i) {
    // Indexes 0 to 3 give links 2, 4, 1, 1, so of the twenty sessions five have link 2, five link
    // 4 and ten link 1.
    uint32_t link = i % 4 == 0 ? 2 : i % 4 == 1 ? 4 : 1;
    Items items = {{49, text(names[i])}, {16, u32(link)}, {22, u32(i % 2 ? 57600 : 9600)},
                   {18, u16(8)}, {19, u16(0)}, {20, u16(0)}, {21, raw("y")}, {23, text(i % 3 ? "VT100" : "ANSI")},
                   {25, text("COM")}, {26, text("ttyS" + std::to_string(i % 4))},
                   {784, text("555-01" + std::to_string(10 + i))}, {794, text(i % 2 ? "212" : "")},
                   {50, u16(uint16_t(17000 + i % 33))}, {81, u32(1600000000 + 86400 * i)}};
    // Sessions 2, 5, 8, 11, 14 and 17 get no call data, which leaves six never called. Session 3,
    // for example, gets 185 under id 84, 10925 under id 85 and 4 under id 87.
    if (i % 3 != 2)
      for (auto it : Items{{83, u32(1700000000 + 3600 * i)}, {84, u32(60 * i + 5)}, {85, u32(3600 * i + 125)},
                           {87, u32(i + 1)}})
        items.push_back(it);
    writeSession(data.file("s" + std::to_string(i) + ".zts"), items);
  }
}

void shoot(QWidget& w, const char* name) {
  w.resize(760, 420);
  w.show();
  // The condition is never true, so the wait runs to its limit and the shown widget has time to
  // paint before it is grabbed.
  testenv::waitFor([] { return false; }, 100);
  EXPECT_TRUE(w.grab().save(testenv::screenshotDir() + "/" + name)) << name;
}

TEST(PhonebookView, ModesAndScreenshots) {
  Env env;
  twentySessions(env.data);
  int session = 0;
  std::string open = env.data.file("s3.zts");
  // The address of a local int serves as the session handle; that is enough because the path hook
  // ignores its argument and answers s3.zts. Both hooks are set before Refresh so that it can see
  // the open session.
  shell::sessionChooserHooks().openSessions = [&] { return std::vector<void*>{&session}; };
  shell::sessionChooserHooks().sessionPath = [&](void*) { return open; };
  ZTPhonebook pb;
  pb.Refresh();
  ZTPhoneView view(&pb);
  PhoneListModel* m = view.model();
  // Twenty files and the default session make 21 rows.
  EXPECT_EQ(m->rowCount(), 21);

  pb.SetMode(PB_MODE_DETAILS);
  EXPECT_EQ(view.currentWidget(), view.reportView());
  std::vector<QString> headers;
  for (int c = 0; c < m->columnCount(); ++c) headers.push_back(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
  EXPECT_EQ(headers, (std::vector<QString>{"Name", "Phone number", "Speed", "Settings", "Port type", "Port", "Emulation"}));
  shoot(view, "phonebook-details.png");

  pb.SetMode(PB_MODE_STATISTICS);
  headers.clear();
  for (int c = 0; c < m->columnCount(); ++c) headers.push_back(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
  EXPECT_EQ(headers, (std::vector<QString>{"Name", "Last call", "Duration", "Calls", "Total time", "Created", "Changed"}));
  shoot(view, "phonebook-statistics.png");

  pb.SetMode(PB_MODE_LARGE_ICONS);
  EXPECT_EQ(view.currentWidget(), view.iconView());
  EXPECT_EQ(view.iconView()->viewMode(), QListView::IconMode);
  shoot(view, "phonebook-large-icons.png");

  // The icon and list modes share one widget and the two tables share the other, so the current
  // widget alone does not identify the mode.
  struct {
    uint16_t mode;
    QWidget* shown;
  } modes[] = {{PB_MODE_SMALL_ICONS, view.iconView()}, {PB_MODE_LIST, view.iconView()},
               {PB_MODE_DETAILS, view.reportView()},   {PB_MODE_STATISTICS, view.reportView()},
               {0x6000, view.iconView()}};
  for (auto& c : modes) {
    pb.SetMode(c.mode);
    EXPECT_EQ(view.currentWidget(), c.shown) << c.mode;
  }
  EXPECT_EQ(view.mode(), PB_MODE_LARGE_ICONS);  // 0x6000 comes round to the first mode
}

TEST(PhonebookView, LinkedEntryCannotBeSelected) {
  Env env;
  writeSession(env.data.file("a.zts"), {{49, text("A")}});
  ZTPhonebook pb;
  ZTPhoneView view(&pb);
  PhoneListModel* m = view.model();
  int i = pb.FindEntry(env.data.file("a.zts"));
  // Rows are sorted, so an entry's index is not its row and must be mapped. A negative row would
  // make the later index calls meaningless, hence the assertion.
  int row = m->rowOfEntry(i);
  ASSERT_GE(row, 0);
  EXPECT_TRUE(m->flags(m->index(row, 0)) & Qt::ItemIsSelectable);
  int ctx = 0;
  // No refresh follows: the model has to report the changed flag as soon as the link is set.
  pb.SetLink(i, &ctx);
  EXPECT_FALSE(m->flags(m->index(row, 0)) & Qt::ItemIsSelectable);
  EXPECT_TRUE(m->flags(m->index(row, 0)) & Qt::ItemIsEnabled);  // it can still be current
}

TEST(PhonebookView, SortIsStableByTheColumnsKind) {
  Env env;
  struct {
    const char* file;
    const char* name;
    uint32_t lastCall;
  } files[] = {{"a.zts", "beta", 0}, {"b.zts", "Alpha", 300}, {"c.zts", "alpha", 100}, {"d.zts", "Gamma", 200}};
  for (auto& f : files) writeSession(env.data.file(f.file), {{49, text(f.name)}, {83, u32(f.lastCall)}});
  ZTPhonebook pb;
  ZTPhoneView view(&pb);
  PhoneListModel* m = view.model();
  // Reads the names in row order, going from each row back to its entry.
  auto order = [&] {
    std::vector<std::string> out;
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(pb.entry(m->entryIndex(r))->text(PE_NAME));
    return out;
  };
  m->sortBySlot(PE_LAST_CALL);  // newest first, never called last (the default file too)
  EXPECT_EQ(order(), (std::vector<std::string>{"Alpha", "Gamma", "alpha", "beta", "Default Session"}));
  // The sort before this one left "Alpha" ahead of "alpha". The ties must now follow the entries'
  // order in the phonebook, not that previous row order.
  m->sortBySlot(PE_NAME);
  std::vector<std::string> byName = order();
  // "Alpha" and "alpha" compare equal: they keep the order of the table.
  int alphaUpper = int(std::find(byName.begin(), byName.end(), "Alpha") - byName.begin());
  int alphaLower = int(std::find(byName.begin(), byName.end(), "alpha") - byName.begin());
  EXPECT_EQ(std::abs(alphaUpper - alphaLower), 1);
  // The order of the two entries in the phonebook is looked up, not assumed, so the test holds
  // whichever file was read first.
  EXPECT_EQ(pb.FindEntry(env.data.file("b.zts")) < pb.FindEntry(env.data.file("c.zts")), alphaUpper < alphaLower);
  EXPECT_EQ(byName.back(), "Gamma");
}

}  // namespace

namespace {

// Ids of the shown columns in the order of the vector, which is the order on screen; hidden ones
// are skipped.
std::vector<uint32_t> shownIds(const std::vector<PhoneColumn>& c) {
  std::vector<uint32_t> out;
  for (auto& col : c)
    if (col.flags & PC_SHOWN) out.push_back(col.id);
  return out;
}

TEST(PhonebookColumns, MoveAndToggle) {
  // The built-in 'D' set shows 1, 2, 5, 6, 7, 8, 9. Moving 0 to 2 puts id 1 in front of id 5,
  // giving 2, 1, 5. A move onto itself, or to a target past the end such as 9, changes nothing.
  struct {
    int from, to;
    std::vector<uint32_t> shown;
  } moves[] = {
      {0, 2, {2, 1, 5, 6, 7, 8, 9}},  // in front of the target
      {3, 0, {6, 1, 2, 5, 7, 8, 9}},
      {0, 0, {1, 2, 5, 6, 7, 8, 9}},
      {0, 9, {1, 2, 5, 6, 7, 8, 9}},
  };
  for (auto& m : moves) {
    auto c = builtInColumns('D');
    moveShownColumn(c, m.from, m.to);
    EXPECT_EQ(shownIds(c), m.shown) << m.from << "->" << m.to;
  }
  auto c = builtInColumns('S');
  // Here k counts hidden columns too. Toggling leaves the columns in place, so id 1 is still at
  // index 1 afterwards.
  for (size_t k = 0; k < c.size(); ++k) {
    if (c[k].id != 1 && (c[k].flags & PC_SHOWN)) {
      EXPECT_TRUE(toggleColumn(c, k));
    }
  }
  EXPECT_EQ(shownIds(c), std::vector<uint32_t>{1});
  EXPECT_FALSE(toggleColumn(c, 1));  // the last shown column stays
  EXPECT_EQ(shownIds(c), std::vector<uint32_t>{1});
  EXPECT_TRUE(toggleColumn(c, 0));  // the path column can be shown
  EXPECT_FALSE(toggleColumn(c, 99));
}

TEST(PhonebookColumns, StoredSetsAreReadBounded) {
  testenv::app();
  testenv::freshHome();
  auto d = builtInColumns('D');
  moveShownColumn(d, 0, 3);
  // Both widths are set alike, so the check after loading does not depend on which of them is
  // stored.
  d[3].width = d[3].savedWidth = 222;
  saveColumnSet('D', d);
  auto back = loadColumnSet('D');
  EXPECT_EQ(shownIds(back), shownIds(d));
  EXPECT_EQ(back[3].width, 222);
  EXPECT_EQ(shownIds(loadColumnSet('S')), shownIds(builtInColumns('S')));  // nothing stored
  // A hostile list: 200 words, unknown and repeated ids, nothing shown.
  std::vector<uint8_t> words;
  for (int i = 0; i < 200; ++i) {
    uint16_t w = uint16_t(i % 3 == 0 ? 0x3063 : 0x3001);  // id 99 and id 1, never shown
    // Each word goes low byte first: 0x3063 becomes 0x63, 0x30.
    words.push_back(uint8_t(w));
    words.push_back(uint8_t(w >> 8));
  }
  duWriteBinary(words.data(), uint32_t(words.size()), 5100, 5149);
  // Unknown ids are dropped, repeats count once and absent columns are filled in, so the size
  // matches the built-in set. Id 1 is shown although its words hide it, since a set keeps at least
  // one shown column.
  auto s = loadColumnSet('S');
  EXPECT_EQ(s.size(), builtInColumns('S').size());
  EXPECT_EQ(shownIds(s), std::vector<uint32_t>{1});
}

TEST(PhonebookColumns, HeaderDragIsStored) {
  testenv::app();
  testenv::freshHome();
  Env env;
  writeSession(env.data.file("a.zts"), {{49, text("A")}});
  ZTPhonebook pb;
  pb.SetMode(PB_MODE_DETAILS);
  ZTPhoneView view(&pb);
  view.resize(700, 300);
  view.show();
  QHeaderView* h = view.reportView()->header();
  // The drop follows the rule of moveShownColumn: id 1 lands in front of id 6, giving 2, 5, 1, 6.
  h->moveSection(0, 3);
  // Wait until the model has reordered its columns. Only then is section 0 id 2; resizing earlier
  // would give the width to id 1.
  ASSERT_TRUE(testenv::waitFor([&] { return view.model()->headerData(0, Qt::Horizontal, Qt::DisplayRole) == "Phone number"; }));
  h->resizeSection(0, 177);
  auto stored = loadColumnSet('D');
  EXPECT_EQ(shownIds(stored), (std::vector<uint32_t>{2, 5, 1, 6, 7, 8, 9}));
  EXPECT_EQ(stored[size_t(std::find_if(stored.begin(), stored.end(), [](auto& c) { return c.id == 2; }) - stored.begin())].width, 177);
}

}  // namespace

namespace {

TEST(PhonebookView, DraggedEntriesBecomeLaunchers) {
  testenv::app();
  testenv::freshHome();
  Env env;
  writeSession(env.data.file("a.zts"), {{49, text("Alpha")}});
  writeSession(env.data.file("b.zts"), {{49, text("Beta")}});
  ZTPhonebook pb;
  ZTPhoneView view(&pb);
  PhoneListModel* m = view.model();
  EXPECT_EQ(m->supportedDragActions(), Qt::CopyAction | Qt::MoveAction);
  QModelIndexList rows = {m->index(m->rowOfEntry(pb.FindEntry(env.data.file("a.zts"))), 0),
                          m->index(m->rowOfEntry(pb.FindEntry(env.data.file("b.zts"))), 0)};
  // The caller owns what mimeData returns.
  std::unique_ptr<QMimeData> mime(m->mimeData(rows));
  ASSERT_TRUE(mime);
  QStringList names;
  for (const QUrl& u : mime->urls()) names << QFileInfo(u.toLocalFile()).fileName();
  // The launchers are named after the sessions, not after a.zts and b.zts, and keep the order of
  // the rows passed in.
  EXPECT_EQ(names, (QStringList{"Alpha.desktop", "Beta.desktop"}));
  // The launchers are made elsewhere, so dragging leaves the session folder as it was.
  EXPECT_EQ(QDir(QString::fromStdString(env.data.path)).entryList({"*.desktop"}).size(), 0);
}

}  // namespace
