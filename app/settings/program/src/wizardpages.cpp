/*
 * Builds the wizard's seven pages and turns their choices into items of a session file. The usual
 * path runs from the controls into members when a page is left, and from the members into the file
 * when ApplyToSessionFile is called. The selection page records the ticks in both active and
 * chosen; the connection page then narrows active to the pages that suit the device, while chosen
 * keeps the ticks so that another device can bring a page back. The baud and folder pages also
 * store their values as program settings, which become the starting values of a later run.
 */
#include "progsettings/wizardpages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/msgbox.h"
#include "platform/system.h"
#include "progsettings/dialingprops.h"
#include "progsettings/folderlist.h"
#include "settings/devicelist.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "utility/filesys.h"
#include "ztmutili/serialports.h"
#include "ztmutili/settings.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace progsettings {
namespace {

QLabel* text(QWidget* parent, const QString& t) {
  auto* l = new QLabel(t, parent);
  l->setWordWrap(true);
  return l;
}

// Every page shows the picture frame 1031 at its left edge, then its own controls.
QVBoxLayout* pageLayout(QWidget* page) {
  auto* row = new QHBoxLayout(page);
  auto* picture = new QLabel(page);
  picture->setObjectName("1031");
  picture->setFixedWidth(96);
  picture->setFrameStyle(QFrame::Box | QFrame::Plain);
  picture->hide();
  row->addWidget(picture);
  auto* col = new QVBoxLayout;
  row->addLayout(col, 1);
  return col;
}

// Sets the control's number as its object name and returns the same pointer, so a control can be
// created, named and stored in one expression.
template <class T>
T* named(T* w, int id) {
  w->setObjectName(QString::number(id));
  return w;
}

// The stored length includes the closing null: "COM3" takes 5 bytes and an empty text takes 1.
bool putText(SFHANDLE h, uint32_t item, const std::string& s) {
  return sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()) == SF_OK;
}
bool put32(SFHANDLE h, uint32_t item, uint32_t v) {
  // The bytes are laid out low byte first by hand, so the file does not depend on the host's byte
  // order: 115200 (0x1C200) becomes 00 C2 01 00.
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return sfPutSessionItem(h, item, 4, b) == SF_OK;
}
bool put16(SFHANDLE h, uint32_t item, uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  return sfPutSessionItem(h, item, 2, b) == SF_OK;
}

// The result of the read is dropped, so callers judge by the text: defaultFolder takes an empty
// one as not set, and the baud page keeps its preset index when no speed matches.
std::string readSetting(uint32_t key) {
  DString v;
  duReadString(v, DU_TEXT_TYPE, 5100, key);
  return v.c_str();
}

void box(uint32_t style, const char* t) { plat::messageBox(0, t, "Telvane", style); }

}  // namespace

// ---- 0 General Information

CDefaultsInfoPage::CDefaultsInfoPage(int* allSessions, int selected, int total)
    : CDefaultsWizardPage(1923, tr("General Information")), selectedCount(selected), totalCount(total), all_(allSessions) {
  // With nothing selected, the first choice would have no targets, so the flag is forced to all
  // sessions here and OnInitDialog disables that button.
  if (selectedCount == 0) *all_ = 1;
  auto* col = pageLayout(this);
  col->addWidget(text(this, tr("This wizard helps you set default settings for Telvane.\n \nTo begin, click Next.")));
  col->addSpacing(12);
  col->addWidget(text(this, tr("Apply these changes to:")));
  selected_ = named(new QRadioButton(tr("&Selected sessions only [%d]"), this), 1171);
  every_ = named(new QRadioButton(tr("&All phonebook sessions [%d]"), this), 1172);
  col->addWidget(selected_);
  col->addWidget(every_);
  col->addStretch();
}

bool CDefaultsInfoPage::OnInitDialog() {
  // The count goes in after translation: with 3 selected, "[%d]" becomes "[3]". The placeholder is
  // then gone, which fits the base class calling this only once.
  selected_->setText(selected_->text().replace("%d", QString::number(selectedCount)));
  every_->setText(every_->text().replace("%d", QString::number(totalCount)));
  selected_->setEnabled(selectedCount != 0);
  (*all_ ? every_ : selected_)->setChecked(true);
  return true;
}

bool CDefaultsInfoPage::OnKillActive() {
  *all_ = every_->isChecked() ? 1 : 0;
  return true;
}

// ---- 1 Selection

CDefaultsSelectPage::CDefaultsSelectPage(std::array<int, kWizardPages>* active, std::array<int, kWizardPages>* chosen)
    : CDefaultsWizardPage(1854, tr("Selection")), active_(active), chosen_(chosen) {
  auto* col = pageLayout(this);
  col->addWidget(text(this, tr("Choose the items you want to change for the selected Phonebook entries.")));
  auto* group = new QGroupBox(tr("Items to change"), this);
  auto* g = new QVBoxLayout(group);
  // The control numbers do not follow the page order, so the table pairs each box with its page
  // index. That index is also the slot in boxes_ and in active.
  const struct {
    int id, page;
    const char* caption;
  } boxes[] = {{1450, 2, "&Connection"},
               {1449, 3, "&Baud rate (Standard COM devices only)"},
               {1451, 4, "&Dialing method (Windows modems only)"},
               {1453, 5, "&Transfer folders"},
               {1452, 6, "&Fonts"}};
  for (auto& b : boxes) {
    boxes_[size_t(b.page)] = named(new QCheckBox(tr(b.caption), group), b.id);
    g->addWidget(boxes_[size_t(b.page)]);
  }
  col->addWidget(group);
  col->addStretch();
}

// Pages 0 and 1 have no box and give null, as does an index outside the wizard.
QCheckBox* CDefaultsSelectPage::box(int page) const { return page >= 2 && page < kWizardPages ? boxes_[size_t(page)] : nullptr; }

bool CDefaultsSelectPage::OnSetActive() {
  CDefaultsWizardPage::OnSetActive();
  // Read on every activation, not just the first, because the connection page may have cleared
  // entries 3 or 4 since; a page the device ruled out then shows unticked.
  for (int i = 2; i < kWizardPages; ++i) boxes_[size_t(i)]->setChecked((*active_)[size_t(i)] != 0);
  return true;
}

bool CDefaultsSelectPage::OnKillActive() {
  // Entries 0 and 1 are left alone, so these choices cannot remove the first two pages from the
  // path. The copy in chosen is what the connection page restores from.
  for (int i = 2; i < kWizardPages; ++i) (*active_)[size_t(i)] = boxes_[size_t(i)]->isChecked() ? 1 : 0;
  *chosen_ = *active_;
  if (wizard()) wizard()->updateButtons();
  return true;
}

// ---- 2 Connection

CDefaultsConnectionPage::CDefaultsConnectionPage(std::array<int, kWizardPages>* active,
                                                 std::array<int, kWizardPages>* chosen, int mode)
    : CDefaultsWizardPage(1920, tr("Connection")), active_(active), chosen_(chosen), mode_(mode) {
  auto* col = pageLayout(this);
  col->addWidget(text(this, tr("Choose the device the sessions connect through.")));
  list_ = named(new QTreeWidget(this), 1089);
  list_->setColumnCount(2);
  list_->setHeaderHidden(true);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSortingEnabled(true);
  list_->sortByColumn(0, Qt::AscendingOrder);
  col->addWidget(list_, 1);
  setup_ = named(new QPushButton(tr("Setup &Connections"), this), 1158);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(setup_);
  col->addLayout(row);
  // The item whose selection changed becomes the current entry; clearing the selection keeps it.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) takeItem(item);
  });
  connect(setup_, &QPushButton::clicked, this, [this] {
    propShowModemSetup(0);
    fill();
  });
}

bool CDefaultsConnectionPage::OnInitDialog() {
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // The type column is as wide as its longest type, the name takes the rest.
  list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  // An empty result opens the modem setup once without asking; after that the user is asked again
  // until a device counts or the answer is no.
  int count = fill();
  if (count == 0) {
    propShowModemSetup(0);
    count = fill();
    while (count == 0 &&
           plat::messageBox(0, "You should have at least one modem.  Do you want to add one now?", "Telvane",
                            plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES) {
      propShowModemSetup(0);
      count = fill();
    }
  }
  // This goes by rows, not by count: a list holding only the Telnet entry counts 0 but still hides
  // the button.
  setup_->setVisible(list_->topLevelItemCount() == 0);
  return true;
}

int CDefaultsConnectionPage::fill() {
  // Clearing can report a null current item, which the handler ignores, so the chosen device
  // outlives a refill.
  list_->clear();
  // The devices Session Properties lists, in its words: the store's modems, the modem line's
  // modems, the other drivers and the serial ports no modem is on.
  devices_ = settings::DeviceList();
  devices_.fill();
  int count = 0;
  for (size_t i = 0; i < devices_.entries().size(); ++i) {
    const settings::DeviceEntry& e = devices_.entries()[i];
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, QString::fromUtf8(e.modem.name.c_str()));
    item->setText(1, QString::fromStdString(settings::shownPortType(e)));
    // The list sorts itself, so a row's position does not tell its entry. The item carries the
    // index into devices_, which stays valid because both are rebuilt together.
    item->setData(0, Qt::UserRole, int(i));
    // The Telnet entry is listed, not counted: sessions need a modem or a port of their own.
    if (!(e.origin == settings::DeviceOrigin::Driver && e.modem.kind == settings::DEVICE_KIND_TELNET)) ++count;
  }
  // The recorded texts and the active pages are worked out again from current_, if a device has
  // been chosen.
  reapply();
  return count;
}

void CDefaultsConnectionPage::takeItem(QTreeWidgetItem* item) {
  int i = item ? item->data(0, Qt::UserRole).toInt() : -1;
  if (i < 0 || size_t(i) >= devices_.entries().size()) return;
  // A copy, not a pointer, because fill() replaces the whole device list.
  current_ = devices_.entries()[size_t(i)];
  hasCurrent_ = true;
  const CModemData& m = current_.modem;
  // The telephony test comes first. Type 4 allows the dialing page, type 1 the baud page, and type
  // 2, Telnet, neither.
  linkType = settings::isTapiEntry(m) ? 4 : m.kind == settings::DEVICE_KIND_TELNET ? 2 : 1;
  reapply();
}

void CDefaultsConnectionPage::reapply() {
  // Until a device is chosen, the user's ticks in active stand as they are.
  if (!hasCurrent_) return;
  // The entry is recorded as Session Properties records it.
  const std::optional<settings::DeviceAssignment> a = settings::assignmentFor(current_);
  recordable_ = a.has_value();
  // A device without an assignment yields blank texts, so nothing of an earlier device lingers;
  // recordable_ then keeps them out of the session file.
  settings::DeviceAssignment d = a.value_or(settings::DeviceAssignment{});
  portText = d.portText;
  displayName = d.displayName;
  portLabel = d.portLabel;
  setupModule = d.setupModule;
  // Besides the line number, the link type decides pages 3 and 4. With both ticked and type 4,
  // active[3] becomes 0 and active[4] becomes 1, so Next leads from page 2 to page 4.
  lineId = linkType == 4 ? current_.modem.lineId : 0;
  (*active_)[3] = linkType == 1 ? (*chosen_)[3] : 0;
  (*active_)[4] = linkType == 4 ? (*chosen_)[4] : 0;
  if (wizard()) wizard()->updateButtons();
}

// The checks are made here and not in OnKillActive, so a user without a device can still go back.
// Only mode 1 insists on a selected row.
bool CDefaultsConnectionPage::OnNextPressed() {
  if (list_->topLevelItemCount() == 0) {
    box(plat::MB_ICONSTOP, "You must install at least one modem.");
    return false;
  }
  if (mode_ == 1 && list_->selectedItems().isEmpty()) {
    box(plat::MB_ICONSTOP, "You must select a modem.");
    return false;
  }
  return true;
}

bool CDefaultsConnectionPage::ApplyToSessionFile(SFHANDLE h) {
  // A driver without a set-up module of its own cannot be recorded: the sessions keep theirs.
  if (!hasCurrent_ || !recordable_) return true;
  bool ok = putText(h, 832, portText);
  // The call stands before "&& ok" on purpose: each item is attempted even after an earlier one
  // failed, and a single failure still makes the result false.
  ok = putText(h, 833, setupModule) && ok;
  ok = putText(h, 835, displayName) && ok;
  ok = putText(h, 834, portLabel) && ok;
  const uint8_t zero = 0;
  ok = sfPutSessionItem(h, 4096, 1, &zero) == SF_OK && ok;
  // Name and label go out a second time under 25 and 26, from the same members as 835 and 834,
  // which keeps both pairs equal.
  ok = putText(h, 25, displayName) && ok;
  ok = putText(h, 26, portLabel) && ok;
  // For other link types these two items are not written, so the values already in the file
  // remain.
  if (linkType == 4) {
    ok = put32(h, 4241, 0) && ok;
    ok = put32(h, 4245, lineId) && ok;
  }
  ok = put32(h, 16, linkType) && ok;
  return ok;
}

// ---- 3 Baud Rate

const uint32_t CDefaultsBaudPage::kSpeeds[] = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 0};

CDefaultsBaudPage::CDefaultsBaudPage() : CDefaultsWizardPage(1919, tr("Baud Rate")) {
  auto* col = pageLayout(this);
  col->addWidget(text(this, tr("Select the baud rate to use with your modem or external device.")));
  combo_ = named(new QComboBox(this), 1159);
  col->addWidget(combo_);
  col->addWidget(text(this, tr("NOTE: This page is applicable for sessions that have 'Standard COM Port' Device type only.")));
  col->addStretch();
}

bool CDefaultsBaudPage::OnInitDialog() {
  const std::string stored = readSetting(5339);
  // Index 6 is 19200, the choice when the stored text is missing or equals none of the speeds.
  selected = 6;
  // The closing 0 ends the loop and is never offered, so a combo index is also an index into
  // kSpeeds.
  for (int i = 0; kSpeeds[i]; ++i) {
    combo_->addItem(QString::number(kSpeeds[i]));
    if (std::to_string(kSpeeds[i]) == stored) selected = i;
  }
  combo_->setCurrentIndex(selected);
  return true;
}

bool CDefaultsBaudPage::OnKillActive() {
  // An index of -1, no choice, keeps the earlier value, so selected always names a table entry.
  if (combo_->currentIndex() >= 0) selected = combo_->currentIndex();
  return true;
}

bool CDefaultsBaudPage::ApplyToSessionFile(SFHANDLE h) {
  const uint32_t speed = kSpeeds[selected];
  bool ok = put32(h, 22, speed);
  // Kept as decimal text, the form OnInitDialog compares with: index 9 is stored as "115200". It
  // is written whether or not the session item was.
  duWriteString(DU_TEXT_TYPE, 5100, 5339, std::to_string(speed).c_str());
  return ok;
}

// ---- 4 Dialing Method

CDefaultsDialingPage::CDefaultsDialingPage() : CDefaultsWizardPage(1921, tr("Dialing Method")) {
  auto* col = pageLayout(this);
  col->addWidget(text(this, tr("Select the dialing method you wish to use when connecting to systems using modems that "
                               "you have defined for Windows.")));
  windows_ = named(new QRadioButton(tr("&Windows dialing"), this), 1176);
  own_ = named(new QRadioButton(tr("&Quillon dialing"), this), 1160);
  col->addWidget(windows_);
  col->addWidget(own_);
  col->addWidget(text(this, tr("Windows dialing is the same method used by most communication applications in Windows. "
                               "\n\nQuillon dialing is automatically selected for sessions that use a 'Standard COM "
                               "Port' connection.")));
  col->addStretch();
  connect(own_, &QRadioButton::clicked, this, [this] { windowsDialing = 0; });
}

bool CDefaultsDialingPage::OnInitDialog() {
  // There is no system telephony here: the program's own dialing rules are the method.
  windows_->setEnabled(false);
  own_->setChecked(true);
  windowsDialing = 0;
  return true;
}

bool CDefaultsDialingPage::OnKillActive() {
  windowsDialing = windows_->isChecked() ? 1 : 0;
  return true;
}

// The item takes 4 for Windows dialing and 2 for the program's own. With the Windows button
// disabled and the other one checked, OnKillActive yields 0 and so 2 is written.
bool CDefaultsDialingPage::ApplyToSessionFile(SFHANDLE h) { return put32(h, 797, windowsDialing ? 4 : 2); }

// ---- 5 Transfer Folders

namespace {
// A stored folder wins. Otherwise the text is appended to the data folder with a slash added if
// needed: "/srv/telv" and "in" give "/srv/telv/in".
std::string defaultFolder(uint32_t key, uint32_t text) {
  std::string stored = readSetting(key);
  if (!stored.empty()) return stored;
  std::string data = shell::g_dataFolder;
  if (data.empty() || data.back() != '/') data += '/';
  return data + ztutil::utilText(text);
}
}  // namespace

CDefaultsFoldersPage::CDefaultsFoldersPage() : CDefaultsWizardPage(1924, tr("Transfer Folders")) {
  auto* col = pageLayout(this);
  col->addWidget(text(this, tr("Telvane uses the default transfer folders shown below when uploading and downloading "
                               "files.\n\nTo use different folders, type different paths.")));
  auto row = [this, col](int edit, int browse, const QString& label, const QString& browseText) {
    auto* l = new QLabel(label, this);
    col->addWidget(l);
    auto* r = new QHBoxLayout;
    auto* e = named(new QLineEdit(this), edit);
    l->setBuddy(e);
    auto* b = named(new QPushButton(browseText, this), browse);
    r->addWidget(e, 1);
    r->addWidget(b);
    col->addLayout(r);
    connect(b, &QPushButton::clicked, this, [this, e] {
      // The returned string belongs to the caller and is freed here. Null leaves the edit
      // unchanged, and std::free accepts null.
      char* f = shell::fdlgChooseFolder(this, nullptr, shell::g_startFolder.c_str());
      if (f) e->setText(QString::fromUtf8(f));
      std::free(f);
    });
    return e;
  };
  download_ = row(1162, 4001, tr("&Download folder:"), tr("&Browse..."));
  upload_ = row(1177, 4000, tr("&Upload folder:"), tr("B&rowse..."));
  col->addStretch();
  // Read in the constructor, so the members hold folders before the page is first shown;
  // OnInitDialog only copies them into the edits.
  download = defaultFolder(5337, 5301);
  upload = defaultFolder(5338, 5302);
}

bool CDefaultsFoldersPage::OnInitDialog() {
  download_->setText(QString::fromStdString(download));
  upload_->setText(QString::fromStdString(upload));
  return true;
}

// Returns whether the typed folder can be used and puts its final form in tested. Blank input is
// accepted and leaves tested empty, while a refusal also leaves it empty, so only the return value
// tells them apart. A missing folder is created as part of the test.
bool CDefaultsFoldersPage::testFolder(const std::string& typed, std::string* tested) {
  std::string t = QString::fromStdString(typed).trimmed().toStdString();
  tested->clear();
  if (t.empty()) return true;
  // A relative folder is the data folder's.
  std::string abs = t;
  if (t.front() != '/') {
    std::string data = shell::g_dataFolder.empty() ? plat::dataFolder() : shell::g_dataFolder;
    abs = (data.back() == '/' ? data : data + "/") + t;
  }
  // The limit applies to the full path, after the data folder has been put in front: 259 bytes
  // pass and 260 are refused.
  if (abs.size() >= 260) return false;
  std::string norm;
  utility::flNormalizeFolder(nullptr, abs, norm);
  if (norm.empty()) norm = abs;
  if (utility::flIsFolder(nullptr, norm) != 1 && !plat::ensureFolder(norm, 0755)) return false;
  // The second look confirms that a folder really stands there after ensureFolder reported
  // success.
  if (utility::flIsFolder(nullptr, norm) != 1) return false;
  // The folder that was tested is the one stored, so every session resolves it alike.
  *tested = norm;
  return true;
}

bool CDefaultsFoldersPage::OnKillActive() {
  // Both folders are tested into locals first, so a bad upload folder leaves both members as they
  // were, even though the download folder may already have been created.
  std::string d, u;
  if (!testFolder(download_->text().toStdString(), &d)) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 5303);
    download_->setFocus();
    return false;
  }
  if (!testFolder(upload_->text().toStdString(), &u)) {
    ztutil::utilErrorReport(0, plat::MB_ICONSTOP, 5305);
    upload_->setFocus();
    return false;
  }
  download = d;
  upload = u;
  return true;
}

bool CDefaultsFoldersPage::ApplyToSessionFile(SFHANDLE h) {
  bool ok = true;
  // Each round ties a folder list to its folder and to the setting that defaultFolder reads for
  // it.
  for (auto [base, folder, key] : {std::tuple{kDownloadFolderList, &download, 5337u}, std::tuple{kUploadFolderList, &upload, 5338u}}) {
    // gdefPushFolder takes no file handle: it works on the list loaded just before. Load, push and
    // save must therefore stay in this order, and one list must be saved before the next is
    // loaded.
    gdefLoadFolderList(h, base);
    gdefPushFolder(*folder);
    ok = gdefSaveFolderList(h, base) && ok;
    // An empty folder is stored as empty text, which makes defaultFolder fall back to the data
    // folder in a later run.
    duWriteString(DU_TEXT_TYPE, 5100, key, folder->c_str());
  }
  return ok;
}

// ---- 6 Font

CDefaultsFontPage::CDefaultsFontPage() : CDefaultsWizardPage(1922, tr("Font")) {
  auto* col = pageLayout(this);
  auto* form = new QHBoxLayout;
  auto labelled = [this, form](int id, const QString& label) {
    auto* c = new QVBoxLayout;
    auto* l = new QLabel(label, this);
    c->addWidget(l);
    auto* combo = named(new QComboBox(this), id);
    l->setBuddy(combo);
    c->addWidget(combo);
    form->addLayout(c, id == 1170 ? 2 : 1);
    return combo;
  };
  family = labelled(1170, tr("&Font:"));
  style = labelled(1168, tr("Font st&yle:"));
  size = labelled(1164, tr("&Size:"));
  col->addLayout(form);
  adjust_ = named(new QCheckBox(tr("&Automaticaly adjust font size to session window size"), this), 1163);
  col->addWidget(adjust_);
  auto* snap = new QGroupBox(tr("Snap window to font size"), this);
  auto* s = new QHBoxLayout(snap);
  snapOff_ = named(new QRadioButton(tr("&Off"), snap), 1166);
  snapOn_ = named(new QRadioButton(tr("O&n"), snap), 1167);
  snapHorizontal_ = named(new QRadioButton(tr("&Horizontal only"), snap), 1165);
  for (auto* r : {snapOff_, snapOn_, snapHorizontal_}) s->addWidget(r);
  col->addWidget(snap);
  col->addStretch();
  font.faceName = "TelvFont  Lt.";
  connect(family, &QComboBox::currentIndexChanged, this, [this] { fillStylesAndSizes(); });
}

std::vector<QString> CDefaultsFontPage::fixedFamilies() {
  std::vector<QString> out;
  for (const QString& f : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(f) || QFontDatabase::isPrivateFamily(f)) continue;
    // The length is counted in UTF-8 bytes, not characters, so a name with accented letters
    // reaches the limit sooner.
    if (f.toUtf8().size() > int(utility::kLogFontFaceMax)) continue;  // the record cannot name it
    out.push_back(f);
  }
  return out;
}

bool CDefaultsFontPage::OnInitDialog() {
  dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
  // Signals stay blocked while the list is filled and the choice is set; otherwise the change
  // handler would rebuild styles and sizes along the way. One explicit call at the end does it
  // instead.
  family->blockSignals(true);
  auto families = fixedFamilies();
  std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  // The item data marks a scalable family with 4 and one of fixed sizes with 1. fillStylesAndSizes
  // and OnKillActive both branch on it.
  for (const QString& f : families) family->addItem(f, QFontDatabase::isSmoothlyScalable(f) ? 4 : 1);
  int sel = -1;
  // The first family that begins with the preset face name is taken, whatever the case of its
  // letters. Without a match the first family is chosen, and with no families at all nothing is.
  for (int i = 0; i < family->count() && sel < 0; ++i)
    if (family->itemText(i).startsWith(QString::fromStdString(font.faceName), Qt::CaseInsensitive)) sel = i;
  family->setCurrentIndex(sel >= 0 ? sel : (family->count() ? 0 : -1));
  family->blockSignals(false);
  adjust_->setChecked(autoAdjust != 0);
  (autoSnap == 0 ? snapOff_ : autoSnap == 2 ? snapHorizontal_ : snapOn_)->setChecked(true);
  fillStylesAndSizes();
  return true;
}

void CDefaultsFontPage::fillStylesAndSizes() {
  size->clear();
  style->clear();
  const QString f = family->currentText();
  // Without a family this is 0, neither branch runs, and the lists stay empty; OnKillActive then
  // refuses to leave the page.
  const int type = family->currentData().toInt();
  QStringList sizes;
  if (type == 4) {
    for (const QString& st : QFontDatabase::styles(f)) style->addItem(st);
    for (int p : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 36, 48, 72}) sizes << QString::number(p);
  } else if (type == 1) {
    for (const char* st : {"Regular", "Italic", "Bold", "Bold Italic"}) style->addItem(st);
    for (int p : QFontDatabase::pointSizes(f)) {
      // Padding to four places makes the text sort follow the numbers: "   8" comes before "  10".
      QString label = QString::asprintf("% 4d", p);
      if (!sizes.contains(label)) sizes << label;
    }
  }
  // The size list is sorted by its text, as the family list is.
  sizes.sort();
  size->addItems(sizes);
  // The plain style is chosen first: upright, of the weight nearest to normal (the first
  // listed when every style is slanted).
  int plain = style->count() ? 0 : -1;
  if (type == 4) {
    int best = INT_MAX;
    for (int i = 0; i < style->count(); ++i) {
      // The 12 points are only a probe size; just the slant and the weight of the result are used.
      const QFont q = QFontDatabase::font(f, style->itemText(i), 12);
      if (q.style() != QFont::StyleNormal) continue;  // italic or oblique
      const int off = std::abs(int(q.weight()) - int(QFont::Normal));
      // Strictly less, so the first listed style wins a tie. With weights 300, 400 and 500 the
      // distances are 100, 0 and 100, and the middle one is chosen.
      if (off < best) {
        best = off;
        plain = i;
      }
    }
  }
  style->setCurrentIndex(plain);
  // The third size is preset. The scalable sizes are unpadded and sort as 10, 11, 12 and so on
  // with 8 and 9 last, so index 2 gives 12 points.
  size->setCurrentIndex(size->count() > 2 ? 2 : (size->count() ? 0 : -1));
}

bool CDefaultsFontPage::OnKillActive() {
  autoAdjust = adjust_->isChecked() ? 1 : 0;
  // 0 is off, 2 is horizontal only and 1 is on, the same values OnInitDialog uses to check a
  // button.
  autoSnap = snapOff_->isChecked() ? 0 : snapHorizontal_->isChecked() ? 2 : 1;
  const QString f = family->currentText();
  if (f.isEmpty() || style->currentIndex() < 0 || size->currentIndex() < 0) {
    box(plat::MB_ICONSTOP, "Choose a font, a style and a size.");
    return false;
  }
  const int type = family->currentData().toInt();
  // Trimmed because the sizes of non-scalable fonts are padded with spaces.
  const int points = size->currentText().trimmed().toInt();
  utility::LogFont lf;
  lf.faceName = f.toUtf8().toStdString();
  lf.pitchAndFamily = utility::kFixedPitch | 0x30;  // fixed pitch, modern family
  // The record holds the character height at the screen's logical resolution, negative.
  lf.height = utility::logFontHeightForPoints(points, dpi);
  if (type == 4) {
    const QString st = style->currentText();
    // An oblique style is slanted as an italic one is.
    const QFont q = QFontDatabase::font(f, st, points);
    lf.weight = int(q.weight());
    lf.italic = q.style() != QFont::StyleNormal ? 1 : 0;
    lf.outPrecision = utility::kOutTrueTypePrecision;
  } else {
    // The index follows the fixed order Regular, Italic, Bold, Bold Italic from
    // fillStylesAndSizes. Index 3 gives weight 400 * 7 / 4 = 700 with italic set; changing that
    // order would break both tests.
    const int s = style->currentIndex();
    lf.weight = (s == 2 || s == 3) ? 400 * 7 / 4 : 400;
    lf.italic = (s == 1 || s == 3) ? 1 : 0;
  }
  // Assigned only once the record is complete, so a refused choice leaves the previous font in
  // place.
  font = lf;
  return true;
}

bool CDefaultsFontPage::ApplyToSessionFile(SFHANDLE h) {
  auto rec = utility::logFontEncode(font);
  // Unlike the connection page, this one stops at the first failed item, so the snap and adjust
  // values are not written after a font record that failed.
  if (sfPutSessionItem(h, 527, uint32_t(rec.size()), rec.data()) != SF_OK) return false;
  if (!put16(h, 520, uint16_t(autoSnap))) return false;
  return put16(h, 519, uint16_t(autoAdjust));
}

}  // namespace progsettings
