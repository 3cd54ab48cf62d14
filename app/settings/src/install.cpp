// Hands the settings dialogs to the shell, the session core and the drivers.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <map>

#include "drvcommon/page.h"
#include "pages.h"
#include "session/msgwindow.h"
#include "session/save.h"
#include "session/terminal_standin.h"
#include "termdialogs/colour_dialog.h"
#include "termdialogs/emulation_dialogs.h"
#include "termsvc/entry.h"
#include "settings/props.h"
#include "shell/neighbours.h"
#include "ztutil/conn.h"

namespace settings {
namespace {

// The drivers' settings pages in a Qt dialog: one field per value the page gives.
class QtPageHost : public drv::PageHost {
 public:
  // Runs the page as a modal dialog and returns 1 when it was accepted and 0 otherwise. The fields
  // appear in ascending id order, because the map from page.load is sorted by id.
  int run(drv::DevicePage& page, uint32_t) override {
    std::map<uint32_t, std::string> fields;
    page.load(fields);
    QDialog d;
    d.setWindowTitle(QString::fromUtf8(page.caption()));
    auto* form = new QFormLayout(&d);
    std::map<uint32_t, QLineEdit*> edits;
    for (const auto& [id, text] : fields) {
      auto* e = new QLineEdit(QString::fromStdString(text), &d);
      e->setObjectName(QString::number(id));
      const std::string label = page.label(id);
      form->addRow(label.empty() ? QString() : QString::fromStdString(label), e);
      edits[id] = e;
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(box);
    QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    // The handler may capture locals by reference, since it runs inside d.exec() while they all
    // still exist.
    QObject::connect(box, &QDialogButtonBox::accepted, &d, [&] {
      std::map<uint32_t, std::string> out;
      for (const auto& [id, e] : edits) out[id] = e->text().toStdString();
      uint32_t focus = 0;
      std::string error;
      // The dialog closes only when the page accepts the values. On a refusal it stays open with
      // the typed texts, and the focus goes to the field the page named, if there is one with that
      // id.
      if (page.store(out, &focus, &error)) {
        d.accept();
        return;
      }
      if (!error.empty()) ztutil::utilShowText(0, 16, error);
      if (auto it = edits.find(focus); it != edits.end()) it->second->setFocus();
    });
    return d.exec() == QDialog::Accepted ? 1 : 0;
  }
};

session::SessionContext* ctxOf(void* p) { return static_cast<session::SessionContext*>(p); }

}  // namespace

DocumentHooks& documentHooks() {
  static DocumentHooks hooks;
  return hooks;
}

// Fills the tables through which the shell, the session core and the Terminal page reach these
// dialogs. The shell passes the session as an untyped pointer, so whatever it hands over must
// really be a SessionContext.
void install() {
  auto& n = shell::neighbours();
  n.propShowSessionProperties = [](int saveOnOk, void* ctx, int startPage, int newSession) {
    return propShowSessionProperties(saveOnOk, ctxOf(ctx), startPage, newSession);
  };
  n.propRenameSession = [](void* ctx, int isNew, const std::string& title, const std::string&) {
    return propRenameSession(0, ctxOf(ctx), isNew, title);
  };
  n.propSaveSessionAs = [](void* ctx, int interactive) { return propSaveSessionAs(ctxOf(ctx), interactive); };
  // Until the terminal window saves its own settings, the terminal settings are written here.
  auto& parts = session::sessionParts();
  // A saveChanged function that is already set is kept, and then saveAll is left alone too. The
  // replacements below treat c.terminal as a TerminalStandIn, so they fit only sessions whose
  // terminal is one; with no terminal they return 0 and save nothing.
  if (!parts.terminal.saveChanged) {
    parts.terminal.saveChanged = [](session::SessionContext& c) {
      auto* t = static_cast<session::TerminalStandIn*>(c.terminal);
      return t ? utility::temuSaveSettings(&t->settings) : 0;
    };
    parts.terminal.saveAll = [](session::SessionContext& c) {
      auto* t = static_cast<session::TerminalStandIn*>(c.terminal);
      return t ? utility::temuSaveAllSettings(&t->settings) : 0;
    };
  }
  // The Terminal page's dialogs: the emulation's own settings, Color Setup and ASCII Setup.
  auto& th = terminalHooks();
  th.emulationDialog = [](QWidget* owner, session::SessionContext& c) {
    return termdialogs::tdlgRunEmulationDialog(c, owner);
  };
  th.colorDialog = [](QWidget* owner, session::SessionContext& c) { return termdialogs::tdlgRunColourSetup(c, owner); };
  th.asciiDialog = [](QWidget* owner, session::SessionContext& c) { return termsvc::tdlgRunAsciiSetup(c, owner); };
  // Static because its address is handed over and has to stay valid after install() has returned.
  static QtPageHost host;
  ztutil::portSetPageHost(&host);
}

}  // namespace settings
