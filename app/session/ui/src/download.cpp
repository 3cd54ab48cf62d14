#include "sessionui/download.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <map>

#include "platform/msgbox.h"
#include "platform/system.h"
#include "platform/window.h"
#include "dialog_standin.h"
#include "sessionui/protocols.h"
#include "sessionui/receive.h"
#include "sessionui/sessframe.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/neighbours.h"
#include "ztutil/conn.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace sessionui {

// Pairs of protocol code and message text, in the list's order. The last entry is also what
// selectProtocol() falls back to, so reordering changes that default.
const ProtocolEntry kDownloadProtocols[7] = {{1, 528}, {3, 525}, {4, 526}, {5, 527}, {6, 529}, {7, 530}, {8, 531}};

namespace {

constexpr uint32_t kDownloadHelp = 53298, kNameHelp = 53299;
constexpr const char* kDialogClass = "ZTTransferDialog";

std::map<plat::HWND, DownloadDialog*>& openDialogs() { return DialogStandIns<DownloadDialog>::open(); }
plat::HWND makeStandIn(DownloadDialog* d) { return DialogStandIns<DownloadDialog>::make(d, kDialogClass, "Download"); }

// Cuts to MAX characters first, then drops leading blanks; trailing blanks stay, so "  /tmp/a "
// gives "/tmp/a ". Text of blanks alone gives "".
std::string trimmedLeft(const QString& s, int max) {
  std::string t = s.left(max).toStdString();
  size_t i = t.find_first_not_of(" \t");
  return i == std::string::npos ? std::string() : t.substr(i);
}

// For "  ab " a is 2 and b is 3, so two characters from index 2 remain. Testing a alone is enough,
// as both searches fail together.
std::string trimmed(std::string t) {
  size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

// Empty when the user cancels, and also when the name was left blank; download() treats both as a
// stop.
std::string askName(QWidget* owner, int templateId, const std::string& folder, uint32_t text) {
  DownloadNameDialog d(templateId, folder, text, owner);
  if (shell::uiDoDialog(&d, QString::number(templateId), owner) != QDialog::Accepted) return {};
  return d.path();
}

}  // namespace

// Can be replaced to answer without a dialog; download() goes back to askName if it has been
// emptied.
std::function<std::string(QWidget*, int, const std::string&, uint32_t)> DownloadDialog::g_askName = askName;

DownloadDialog::DownloadDialog(session::SessionContext& c, QWidget* parent) : ZTDialog(kTemplate, parent), c_(c) {
  setWindowTitle("Download");
  // Closing deletes the dialog, so it must be made with new, and pointers to it are not to be kept
  // past close().
  setAttribute(Qt::WA_DeleteOnClose);
  auto* grid = new QGridLayout(this);
  auto* targetLabel = new QLabel("&File name or folder to download into:");
  target_ = new QComboBox;
  target_->setObjectName("1639");
  target_->setEditable(true);
  target_->setMinimumWidth(320);
  targetLabel->setBuddy(target_);
  auto* browse = new QPushButton("B&rowse...");
  browse->setObjectName("1637");
  auto* protoLabel = new QLabel("&Protocol:");
  protocols_ = new QComboBox;
  protocols_->setObjectName("1640");
  protoLabel->setBuddy(protocols_);
  auto* settings = new QPushButton("&Settings...");
  settings->setObjectName("1641");
  auto* ok = new QPushButton("Download");
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName("2");
  auto* advanced = new QPushButton("&Advanced...");
  advanced->setObjectName("1642");
  grid->addWidget(targetLabel, 0, 0, 1, 2);
  grid->addWidget(target_, 1, 0);
  grid->addWidget(browse, 1, 1);
  grid->addWidget(protoLabel, 2, 0, 1, 2);
  grid->addWidget(protocols_, 3, 0);
  grid->addWidget(settings, 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(advanced);
  grid->addLayout(buttons, 4, 0, 1, 2);
  // The code travels as item data, so selection works by protocol code and not by list position.
  for (const ProtocolEntry& p : kDownloadProtocols) protocols_->addItem(ztutil::utilText(p.text), p.code);
  connect(ok, &QPushButton::clicked, this, [this] { download(); });
  connect(cancel, &QPushButton::clicked, this, &DownloadDialog::reject);
  connect(advanced, &QPushButton::clicked, this, [this] { this->advanced(); });
  connect(settings, &QPushButton::clicked, this, [this] {
    xferShowProtocolSettings(this, c_, true, int(selectedProtocol()));
    // Help returns to this dialog's page, whatever the settings dialog left there.
    shell::g_helpContext = kDownloadHelp;
  });
  connect(browse, &QPushButton::clicked, this, [this] {
    // Browsing starts in the active receive folder, else in the record's own folder, and with an
    // empty start when the session has no record.
    std::string start = c_.record ? session::srecGetActiveReceiveFolder(*c_.record) : std::string();
    if (start.empty() && c_.record) start = c_.record->folder;
    if (char* f = shell::fdlgChooseFolder(this, &c_, start.c_str())) {
      target_->setEditText(QString::fromStdString(f));
      // The chooser hands over a malloc'd string that is ours to free; null leaves the typed
      // target alone.
      std::free(f);
    }
  });
  savedHelp_ = shell::g_helpContext;
  shell::g_helpContext = kDownloadHelp;
  if (c_.transfer) c_.transfer->downloadDialog = makeStandIn(this);
}

DownloadDialog::~DownloadDialog() { finish(); }

// Runs its body once, though closing can reach it several times: reject() calls it and then
// close(), whose event calls it again. A second pass would put the old help context over one set
// since.
void DownloadDialog::finish() {
  if (finished_) return;
  finished_ = true;
  if (c_.transfer && c_.transfer->downloadDialog) {
    // The handle is the table's key and the window to destroy, so the field is zeroed last.
    openDialogs().erase(c_.transfer->downloadDialog);
    plat::destroyWindow(c_.transfer->downloadDialog);
    c_.transfer->downloadDialog = 0;
  }
  shell::g_helpContext = savedHelp_;
  shell::uiUnregisterModeless(this);
}

bool DownloadDialog::OnInitDialog() {
  fill();
  return ZTDialog::OnInitDialog();
}

// Also called after the properties dialog, hence the clear() first. Without a record the target
// stays empty and the protocol is not touched.
void DownloadDialog::fill() {
  target_->clear();
  if (c_.record) {
    for (int i = 0; i < 2; ++i) {
      const std::string& f = session::srecGetSavedReceiveFolders(*c_.record).text(i);
      if (!f.empty()) target_->addItem(QString::fromStdString(f));
    }
    std::string active = session::srecGetActiveReceiveFolder(*c_.record);
    if (active.empty()) active = plat::dataFolder();
    if (active.empty()) active = shell::g_startFolder;
    // Set after the items, because the first item added to an empty combo box becomes its current
    // text.
    target_->setEditText(QString::fromStdString(active));
    selectProtocol(session::srecGetReceiveProtocol(*c_.record));
  }
}

// Remembers the protocol, and the typed folder when the target is not a file. The two saved
// folders run newest first: with A, B saved, typing C leaves C, A. Typing A again changes nothing
// and marks nothing.
void DownloadDialog::keepChoices(bool isFile, uint32_t protocol) {
  if (!c_.record) return;
  if (!isFile) {
    session::NameObject& list = session::srecGetSavedReceiveFolders(*c_.record);
    std::string typed = trimmed(target_->currentText().toStdString());
    if (list.text(0) != typed) {
      // The old first entry must move down before the next line overwrites it.
      list.setText(list.text(0), 1);
      list.setText(typed, 0);
      session::srecMarkReceiveFolderChanged(*c_.record);
    }
  }
  if (session::srecGetReceiveProtocol(*c_.record) != protocol) session::srecSetReceiveProtocol(*c_.record, protocol);
}

// Stores the typed choices before the properties open, since fill() then reloads the controls from
// the record and would lose them. With a blank target nothing is stored, not even the protocol.
void DownloadDialog::advanced() {
  std::string text = trimmedLeft(target_->currentText(), int(kTransferPathMax));
  std::string full;
  const bool isFile = !text.empty() && xferResolveReceivePath(c_, text, &full) == 1;
  if (!text.empty()) keepChoices(isFile, selectedProtocol());
  shell::neighbours().propShowSessionProperties(0, &c_, 3, 0);
  shell::g_helpContext = kDownloadHelp;
  fill();
}

uint32_t DownloadDialog::selectedProtocol() const { return protocols_->currentData().toUInt(); }

// A code the list lacks selects the last entry, code 8.
void DownloadDialog::selectProtocol(uint32_t code) {
  int i = protocols_->findData(code);
  protocols_->setCurrentIndex(i >= 0 ? i : protocols_->count() - 1);
}

// True when the receive has started and the dialog is closing; on false the dialog stays open for
// another try. The connection is tested here because it can change while a modeless dialog is
// open.
bool DownloadDialog::download() {
  if (sessConnectionState(c_) != 2) {
    plat::messageBox(c_.ownerWindow, ztutil::utilText(3128), ztutil::utilErrorCaption(), plat::MB_ICONEXCLAMATION);
    return false;
  }
  std::string text = trimmedLeft(target_->currentText(), int(kTransferPathMax));
  if (text.empty()) {
    ztutil::utilErrorReport(c_.ownerWindow, plat::MB_ICONEXCLAMATION, 1031);
    target_->setFocus();
    return false;
  }
  std::string full;
  const bool isFile = xferResolveReceivePath(c_, text, &full) == 1;
  const uint32_t protocol = selectedProtocol();
  // "/home/u/a.txt" splits into "/home/u/" and "a.txt". Without a slash, npos + 1 wraps to 0, so
  // the folder is empty and the whole text is the name.
  std::string folder = isFile ? full.substr(0, full.find_last_of('/') + 1) : full;
  std::string name;
  if (isFile) {
    name = full.substr(folder.size());
  } else if (protocol == 1 || protocol == 5) {
    // The answer may name another folder, so both parts are taken from it again. An empty answer
    // stops before keepChoices(), leaving the record unchanged.
    std::string asked = (g_askName ? g_askName : askName)(this, 1890, folder, 0);
    if (asked.empty()) return false;
    folder = asked.substr(0, asked.find_last_of('/') + 1);
    name = asked.substr(folder.size());
  }
  // The other protocols send each file's name: a folder is all they need, and no name is asked
  // for that the sender would give anyway.
  keepChoices(isFile, protocol);
  // The choices are already stored by now, so they survive a refusal by the engine.
  if (folder.empty() && c_.record) folder = c_.record->folder + "/";
  const std::string path = folder + name;
  // Result 1 means started. For a result of 0 with a path over kTransferPathMax no message is
  // shown here.
  int rc = engStartReceive(c_, path, XFER_DONE_NOTIFY, RECV_REQUEST, 0);
  if (rc != 1) {
    // The engine did not take the request: the user hears of it and the dialog stays.
    if (rc != 0 || path.size() <= kTransferPathMax)
      plat::messageBox(c_.ownerWindow, "The download could not be started.", ztutil::utilErrorCaption(),
                       plat::MB_ICONEXCLAMATION);
    return false;
  }
  // From here sessDownloadDialog() answers null for this session. After close() the object is due
  // for deletion, so nothing more may rely on it.
  finish();
  close();
  return true;
}

void DownloadDialog::reject() {
  finish();
  ZTDialog::reject();
  close();
}

void DownloadDialog::closeEvent(QCloseEvent* e) {
  finish();
  ZTDialog::closeEvent(e);
}

// Template 1890 explains why a name is needed; 1891 shows the message TEXT instead, when it is not
// 0.
DownloadNameDialog::DownloadNameDialog(int templateId, const std::string& folder, uint32_t text, QWidget* parent)
    : ZTDialog(templateId, parent) {
  setWindowTitle("Download File Name");
  auto* v = new QVBoxLayout(this);
  if (templateId == 1890)
    v->addWidget(new QLabel("Xmodem never sends a file name, so you must specify a file name for storing the downloaded file."));
  auto* form = new QFormLayout;
  folder_ = new QLineEdit(QString::fromStdString(folder));
  folder_->setObjectName("1645");
  name_ = new QLineEdit;
  name_->setObjectName("1644");
  form->addRow("F&older:", folder_);
  form->addRow("File &name:", name_);
  v->addLayout(form);
  if (templateId == 1891 && text) {
    auto* note = new QLabel(ztutil::utilText(text));
    note->setObjectName("1643");
    v->addWidget(note);
  }
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(box);
}

// A name starting with "/" wins over the folder; otherwise "/a" and "b" give "/a/b". An empty
// folder gives the bare name.
std::string DownloadNameDialog::path() const {
  std::string n = name_->text().left(260).trimmed().toStdString();
  if (n.empty()) return {};
  if (!n.empty() && n.front() == '/') return n;
  std::string f = folder_->text().trimmed().toStdString();
  if (!f.empty() && f.back() != '/') f += '/';
  return f + n;
}

// Looks the handle up in the table of open dialogs, so a handle that is not there gives null.
DownloadDialog* sessDownloadDialog(const session::SessionContext& c) {
  if (!c.transfer || !c.transfer->downloadDialog) return nullptr;
  auto it = openDialogs().find(c.transfer->downloadDialog);
  return it == openDialogs().end() ? nullptr : it->second;
}

// One dialog a session: null when one is open already or none could be made.
DownloadDialog* sessOpenDownloadDialog(session::SessionContext& c, QWidget* owner) {
  if (sessDownloadDialog(c)) return nullptr;
  QWidget* w = shell::uiCreateModeless([&]() -> QWidget* { return new DownloadDialog(c, owner); }, "1889");
  if (w) w->show();
  return qobject_cast<DownloadDialog*>(w);
}

}  // namespace sessionui
