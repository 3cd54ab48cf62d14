/*
 * Holds the shell's dialog base class, its help window, the modal and modeless dialog bookkeeping,
 * and the password and About dialogs. F1, right clicks and what's-this clicks turn a widget into a
 * context number, 0x50000 plus a control id or 0x10000 plus a command id, and uiShowHelp opens the
 * matching page in the one shared HelpWindow. g_helpContext is the topic used when no control
 * supplies one. Modal dialogs run through uiDoDialog, which counts nesting, while modeless ones
 * are listed in a registry that exists just while it has entries.
 */
#include "shell/dialogs.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <QHelpEvent>
#include <QMenu>
#include <QToolButton>
#include <QAction>
#include <QIcon>
#include <algorithm>

#include "platform/msgbox.h"
#include "platform/system.h"
#include "platform/window.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/prefs.h"
#include "ztutil/errorreport.h"
#include "ztutil/texts.h"

namespace shell {

// ---- ZTDialog

ZTDialog::ZTDialog(int templateId, QWidget* parent) : QDialog(parent), templateId_(templateId) {
  // The template id doubles as the object name, so controlId finds it for controls that have no
  // number of their own.
  setObjectName(QString::number(templateId));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
}
ZTDialog::ZTDialog(const QString& templateName, QWidget* parent) : QDialog(parent) {
  setObjectName(templateName);
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
}

bool ZTDialog::OnInitDialog() { return true; }

// Climbs from the widget to its window and returns the first object name that is a number. The
// window is tested too before the loop stops. An unnamed label in dialog 1869 therefore gives
// 1869, and a chain without numbers gives 0.
int ZTDialog::controlId(const QWidget* w) {
  for (; w; w = w->parentWidget()) {
    bool ok = false;
    int id = w->objectName().toInt(&ok);
    if (ok) return id;
    if (w->isWindow()) break;
  }
  return 0;
}

// Control 1523 asks for topic 0x50000 + 1523, which is 329203. A null control, the dialog itself
// or an id of 0 falls back to g_helpContext.
bool ZTDialog::OnHelp(QWidget* control) {
  int id = control && control != this ? controlId(control) : 0;
  uiShowHelp(id ? 0x50000u + uint32_t(id) : g_helpContext, true);
  return true;
}

bool ZTDialog::OnContextMenu(QWidget* control) { return OnHelp(control); }

void ZTDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // OnInitDialog is virtual and so cannot reach a derived class from the constructor. It runs at
  // the first show, and hiding and showing again does not repeat it.
  if (!inited_) {
    inited_ = true;
    OnInitDialog();
  }
}

// The application-wide filter is put in place when the mode is first entered; later entries find
// it installed.
bool ZTDialog::event(QEvent* e) {
  // The caption's question mark enters the what's-this mode; the next click on a control
  // comes back as a what's-this request for that control.
  if (e->type() == QEvent::EnterWhatsThisMode) installContextHelp();
  return QDialog::event(e);
}

void ZTDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1) {
    OnHelp(focusWidget());
    return;
  }
  QDialog::keyPressEvent(e);
}

void ZTDialog::contextMenuEvent(QContextMenuEvent* e) {
  QWidget* w = childAt(e->pos());
  // Over bare dialog area childAt gives null, and passing the dialog itself makes OnHelp choose
  // the general topic.
  OnContextMenu(w ? w : this);
}

// ---- help window

namespace {
// Created by instance() and deleted by destroyInstance(), which resets it so that a later
// instance() builds a new window.
HelpWindow* g_help = nullptr;
}

HelpWindow::HelpWindow() {
  setObjectName("HelpWindow");
  setWindowTitle(QObject::tr("Telvane Help"));
  setWindowIcon(QIcon(QString::fromStdString(plat::programFolder()) + "/icons/telvane.png"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  auto* row = new QHBoxLayout;
  auto button = [&](const char* name, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  QPushButton* contents = button("contents", tr("&Contents"));
  QPushButton* index = button("index", tr("&Index"));
  QPushButton* back = button("back", tr("&Back"));
  QPushButton* forward = button("forward", tr("&Forward"));
  row->addStretch();
  QPushButton* close = button("close", tr("Clo&se"));
  lay->addLayout(row);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("page");
  browser_->setOpenLinks(true);
  lay->addWidget(browser_);
  // There is no history yet. From here on the browser's own signals switch these two buttons.
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(contents, &QPushButton::clicked, this, [this] { showContext(0); });
  connect(index, &QPushButton::clicked, this, [this] { showIndex(); });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  // Following a link changes the page without going through showContext, so the title is tied to
  // the browser's source instead.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    QString t = browser_->documentTitle();
    setWindowTitle(t.isEmpty() ? tr("Telvane Help") : tr("Telvane Help - %1").arg(t));
  });
  resize(600, 500);
}

HelpWindow* HelpWindow::instance() {
  if (!g_help) g_help = new HelpWindow;
  return g_help;
}

void HelpWindow::destroyInstance() {
  delete g_help;
  g_help = nullptr;
}

// Takes the folder of g_helpFile, or of help/index.html under the program folder when none is set.
// The file itself is not looked up here.
QString HelpWindow::helpFolder() {
  QString f = QString::fromStdString(g_helpFile);
  if (f.isEmpty()) f = QString::fromStdString(g_programFolder) + "/help/index.html";
  return QFileInfo(f).absolutePath();
}

// Goes from the most specific page to the most general and returns the first that exists. For
// 329203 the order is 329203.html, controls.html, index.html; for 0 it is 0.html, index.html. An
// empty result means that none was found.
QString HelpWindow::pageFor(uint32_t ctx) {
  QString dir = helpFolder();
  QStringList tries = {QString::number(ctx) + ".html"};
  if (ctx >= 0x50000 && ctx < 0x60000) tries << "controls.html";
  if (ctx >= 0x10000 && ctx < 0x20000) tries << "commands.html";
  tries << "index.html";
  for (const auto& t : tries)
    if (QFileInfo::exists(dir + "/" + t)) return dir + "/" + t;
  return {};
}

bool HelpWindow::showContext(uint32_t ctx, bool) {
  QString page = pageFor(ctx);
  if (page.isEmpty()) return false;
  QUrl url = QUrl::fromLocalFile(page);
  // A shared page needs an anchor to reach the topic: 329203 becomes c1523, and command 33188,
  // context 98724, becomes m33188. A topic with its own page, or one that fell back to the index,
  // gets no anchor.
  if (ctx >= 0x50000 && ctx < 0x60000 && page.endsWith("controls.html")) url.setFragment(QString("c%1").arg(ctx - 0x50000));
  if (ctx >= 0x10000 && ctx < 0x20000 && page.endsWith("commands.html")) url.setFragment(QString("m%1").arg(ctx - 0x10000));
  browser_->setSource(url);
  shown_ = ctx;
  show();
  raise();
  return true;
}

// Without a keywords page this returns false and leaves the window and its present page as they
// were.
bool HelpWindow::showIndex() {
  QString page = helpFolder() + "/keywords.html";
  if (!QFileInfo::exists(page)) return false;
  browser_->setSource(QUrl::fromLocalFile(page));
  shown_ = 0;
  show();
  raise();
  return true;
}

// ---- What's This

uint32_t helpContextOf(const QWidget* w, const QPoint& at) {
  if (!w) return 0;
  // A menu is asked for the item under the point, given in the menu's own coordinates. The item's
  // object name must be a positive number; otherwise the result is 0, with no search through the
  // parents.
  if (auto* menu = qobject_cast<const QMenu*>(w)) {
    const QAction* a = menu->actionAt(at);
    bool ok = false;
    int cmd = a ? a->objectName().toInt(&ok) : 0;
    return ok && cmd > 0 ? 0x10000u + uint32_t(cmd) : 0;
  }
  // A tool button bound to an action is identified by its command. If that action has no usable
  // number, the control search below still gets its turn.
  if (auto* b = qobject_cast<const QToolButton*>(w); b && b->defaultAction()) {
    bool ok = false;
    int cmd = b->defaultAction()->objectName().toInt(&ok);
    if (ok && cmd > 0) return 0x10000u + uint32_t(cmd);
  }
  int id = ZTDialog::controlId(w);
  return id > 0 ? 0x50000u + uint32_t(id) : 0;
}

namespace {
// Sees the events of the whole application, so it must return false for everything but the two
// what's-this types, or it would swallow normal input.
class ContextHelpFilter : public QObject {
 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::WhatsThis && e->type() != QEvent::QueryWhatsThis) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !w->whatsThis().isEmpty()) return false;  // a widget with its own text keeps it
    auto* he = static_cast<QHelpEvent*>(e);
    uint32_t ctx = helpContextOf(w, he->pos());
    if (e->type() == QEvent::QueryWhatsThis) {
      e->setAccepted(true);  // the what's-this cursor over every control
      return true;
    }
    // A control without a topic still opens the general one.
    if (!ctx) ctx = g_helpContext;
    uiShowHelp(ctx, true);
    e->accept();
    // One click, one topic: the mode ends once the click is through (not inside the mode's
    // own event handling, which is still running).
    QMetaObject::invokeMethod(
        qApp, [] { if (QWhatsThis::inWhatsThisMode()) QWhatsThis::leaveWhatsThisMode(); }, Qt::QueuedConnection);
    return true;
  }
};
}  // namespace

void installContextHelp() {
  static ContextHelpFilter* filter = nullptr;
  // Without an application object nothing is installed and a later call can try again. Once the
  // filter exists, further calls do nothing, so a click is not handled twice.
  if (filter || !qApp) return;
  filter = new ContextHelpFilter;
  filter->setParent(qApp);
  qApp->installEventFilter(filter);
}

bool uiShowHelp(uint32_t ctx, bool popup) { return HelpWindow::instance()->showContext(ctx, popup); }

// Returns 1 when the known help file exists or the user picks one, and 0 when the choice is
// cancelled. fdlgChooseFile hands over a buffer that must be released with free once it has been
// copied.
int uiLocateHelpFile(QWidget* owner) {
  if (!g_helpFile.empty() && QFileInfo::exists(QString::fromStdString(g_helpFile))) return 1;
  char* chosen = fdlgChooseFile(owner, ztutil::utilText(595), g_programFolder.c_str(), ztutil::utilText(596));
  if (!chosen) return 0;
  g_helpFile = chosen;  // kept for this run only
  std::free(chosen);
  return 1;
}

// ---- dialog runner

namespace {
int g_modalDepth = 0;
}

int uiModalDepth() { return g_modalDepth; }

// Runs the dialog without taking ownership, so the caller deletes it. The depth is raised for the
// whole run and counts nested dialogs. The code -1 stands for a dialog that could not be run and
// brings up the error box, so a dialog must not finish with -1 as an ordinary result.
int uiDoDialog(QDialog* dialog, const QString& templateName, QWidget* owner) {
  ++g_modalDepth;
  int code = -1;
  if (dialog) {
    // The window flags are passed along because setParent without them would turn the dialog into
    // a child embedded in its owner.
    if (owner && !dialog->parentWidget()) dialog->setParent(owner, dialog->windowFlags());
    code = dialog->exec();
  }
  --g_modalDepth;
  if (code == -1) {
    QString text = QString("Couldn't load %1. (%2, %3)").arg(templateName, "utility/dodialog", "70");
    plat::messageBox(0, text.toStdString(), "Internal Error", plat::MB_ICONSTOP);
  }
  return code;
}

// Handles the waiting Qt events first and then empties the platform queue. The result counts the
// platform messages dispatched, not the Qt events.
int uiDrainMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  int n = 0;
  plat::Msg m;
  while (plat::peekMessage(m, 0, 0, 0, plat::PM_REMOVE)) {
    if (m.message == plat::WM_QUIT) {
      // The quit message has been taken off the queue, so it is posted again for the outer loop to
      // see; stopping here keeps this loop from fetching it once more.
      plat::postQuitMessage(int(m.wParam));
      break;
    }
    plat::dispatchMessage(m);
    ++n;
  }
  return n;
}

// ---- modeless registry

namespace {
std::vector<QWidget*>* g_modeless = nullptr;  // null while no dialog is registered
}

QWidget* uiCreateModeless(const std::function<QWidget*()>& make, const QString& templateName) {
  QWidget* w = make ? make() : nullptr;
  if (!w) {
    ztutil::utilShowText(g_hwndMainFrame, plat::MB_ICONSTOP,
                         ztutil::utilFormatText(3360, templateName.toUtf8().constData(), "utility/domdless", 84));
  }
  uiRegisterModeless(w, templateName);
  return w;
}

// Stores the pointer without owning the dialog. Duplicates are not filtered, so a dialog
// registered twice has to be unregistered twice.
int uiRegisterModeless(QWidget* dialog, const QString&) {
  if (!g_modeless) g_modeless = new std::vector<QWidget*>;
  g_modeless->push_back(dialog);
  return 1;
}

int uiUnregisterModeless(QWidget* dialog) {
  if (!g_modeless) return 0;
  auto it = std::find(g_modeless->begin(), g_modeless->end(), dialog);
  if (it == g_modeless->end()) return 0;
  g_modeless->erase(it);
  // Dropping the empty list keeps the rule that a null pointer means no dialogs, which
  // uiModelessCount relies on.
  if (g_modeless->empty()) {
    delete g_modeless;
    g_modeless = nullptr;
  }
  return 1;
}

int uiDestroyModeless(QWidget* dialog) {
  if (!g_modeless) return 0;
  // The entry goes before the dialog is deleted, so the registry does not keep a pointer to a dead
  // widget. A dialog that was not listed is still deleted, with result 0; with no registry at all
  // nothing is deleted.
  int r = uiUnregisterModeless(dialog);
  delete dialog;
  return r;
}

// Gives -1, not 0, when nothing is registered, because the list is removed together with its last
// entry.
int uiModelessCount() { return g_modeless ? int(g_modeless->size()) : -1; }

// ---- password dialogs

PasswordPromptDialog::PasswordPromptDialog(int attempts, QWidget* parent) : ZTDialog(1869, parent), attempts_(attempts) {
  setWindowTitle("Password");
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel("Type your Telvane &password:", this));
  edit_ = new QLineEdit(this);
  edit_->setObjectName("1523");
  // The typed password is hidden.
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setMaxLength(25);
  // The label was made before the field, so the link is added now. It is fetched as layout item 0
  // and must therefore stay the first item.
  static_cast<QLabel*>(lay->itemAt(0)->widget())->setBuddy(edit_);
  lay->addWidget(edit_);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setObjectName("1");
  box->button(QDialogButtonBox::Cancel)->setObjectName("2");
  lay->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &PasswordPromptDialog::onOK);
  connect(box, &QDialogButtonBox::rejected, this, [this] { done(0); });
  edit_->setFocus();
}

// Finishes with 1 for a match, or at once if no password is set. With 3 attempts, two wrong
// entries keep the dialog open and the third closes it with 0; a starting value of 1 or less
// closes it at the first mistake.
void PasswordPromptDialog::onOK() {
  if (!prefsHasPassword(g_prefs)) {
    done(1);
    return;
  }
  QByteArray typed = edit_->text().left(63).toUtf8();
  if (prefsCheckPassword(g_prefs, typed.constData())) {
    done(1);
    return;
  }
  QApplication::beep();
  ztutil::utilErrorReport(g_hwndMainFrame, plat::MB_ICONEXCLAMATION, 1080);
  if (--attempts_ > 0) {
    edit_->selectAll();
    edit_->setFocus();
  } else {
    done(0);
  }
}

PasswordConfirmDialog::PasswordConfirmDialog(const QString& expected, QWidget* parent)
    : ZTDialog(1863, parent), expected_(expected), savedContext_(g_helpContext) {
  // The old context was saved in the initialiser list, before this change, and the destructor puts
  // it back. Dialogs that overlap must be destroyed in reverse order for the right value to
  // return.
  g_helpContext = 53289;
  setWindowTitle("Password");
  auto* lay = new QVBoxLayout(this);
  auto* label = new QLabel("Enter your current &password:", this);
  lay->addWidget(label);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("1503");
  // The typed password is hidden.
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setMaxLength(255);
  label->setBuddy(edit_);
  lay->addWidget(edit_);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  lay->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &PasswordConfirmDialog::onOK);
  connect(box, &QDialogButtonBox::rejected, this, [this] { done(0); });
}

PasswordConfirmDialog::~PasswordConfirmDialog() { g_helpContext = savedContext_; }

// Unlike the prompt above, this one does not count attempts: it stays open until the text matches
// exactly or the user cancels.
void PasswordConfirmDialog::onOK() {
  if (edit_->text().left(255) == expected_) {
    done(1);
    return;
  }
  QApplication::beep();
  ztutil::utilErrorReport(g_hwndMainFrame, plat::MB_ICONEXCLAMATION, 1080);
}

int appAskPassword(QWidget* frame, int attempts) {
  if (!prefsHasPassword(g_prefs)) return 0;
  auto* dlg = new PasswordPromptDialog(attempts, frame);
  int r = uiDoDialog(dlg, "1869", frame);
  delete dlg;
  // The meaning is turned round: the dialog's 1 becomes 0 for passed, while a cancel, too many
  // mistakes or a failed run all become 1. With no password set the result is 0 and no dialog
  // appears.
  return r == 1 ? 0 : 1;
}

// ---- About

QImage aboutBannerImage() {
  QImage img(418, 196, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 418, 196);
  g.setColorAt(0, QColor(0, 40, 110));
  g.setColorAt(1, QColor(0, 120, 160));
  p.fillRect(img.rect(), g);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPointSize(28);
  f.setBold(true);
  p.setFont(f);
  // Cutting 40 from the bottom moves the centre from 98 up to 78; the second text starts 80 down
  // and is centred at 138, so the two lines do not overlap.
  p.drawText(img.rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, "Telvane");
  f.setPointSize(11);
  f.setBold(false);
  p.setFont(f);
  p.drawText(img.rect().adjusted(0, 80, 0, 0), Qt::AlignCenter, "Data communications");
  return img;
}

QImage aboutCreditsImage() {
  QImage img(120, 80, QImage::Format_RGB32);
  img.fill(QColor(230, 230, 210));
  QPainter p(&img);
  p.setPen(QPen(QColor(0, 80, 140), 3));
  // drawArc counts sixteenths of a degree, so 16 * 360 is a full ellipse. They shrink from 100 by
  // 60 to 36 by 28 around the same centre, (60, 40), because each position moves by half of what
  // the size loses.
  for (int i = 0; i < 5; ++i) p.drawArc(10 + i * 8, 10 + i * 4, 100 - i * 16, 60 - i * 8, 0, 16 * 360);
  return img;
}

QString AboutDialog::buildDateText(const char* d) {
  // The compiler's date is "Mmm dd yyyy" with the day padded by a blank, as shown.
  return QString::fromLatin1(d);
}

namespace {
// Draws its image either stretched to the widget or at its own size in the middle. With
// drawPicture off the box keeps its place but stays blank.
class PictureBox : public QWidget {
 public:
  PictureBox(int id, QImage img, bool stretch, QWidget* parent) : QWidget(parent), img_(std::move(img)), stretch_(stretch) {
    setObjectName(QString::number(id));
  }
  bool drawPicture = true;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!drawPicture) return;
    QPainter p(this);
    if (stretch_) {
      p.drawImage(rect(), img_);
    } else {
      QPoint at(rect().left() + (rect().width() - img_.width()) / 2, rect().top() + (rect().height() - img_.height()) / 2);
      p.drawImage(at, img_);
    }
  }

 private:
  QImage img_;
  bool stretch_;
};
bool g_aboutInfoView = true;
bool g_aboutDrawCredits = false;  // kept between uses
}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : ZTDialog(1833, parent) {
  setWindowTitle("About Telvane MAX");
  auto* lay = new QVBoxLayout(this);
  banner_ = new PictureBox(1218, aboutBannerImage(), true, this);
  banner_->setFixedSize(418, 160);
  lay->addWidget(banner_);
  auto* infoBox = new QGroupBox(this);
  infoBox->setObjectName("1224");
  auto* il = new QVBoxLayout(infoBox);
  auto mk = [&](int id, const QString& text, QWidget* parentW, QLayout* l) {
    auto* lab = new QLabel(text, parentW);
    lab->setObjectName(QString::number(id));
    l->addWidget(lab);
    return lab;
  };
  // A braced list is evaluated from left to right, so the labels enter the layout in the order
  // written. info_ holds the box and its labels, which toggleView shows and hides together.
  info_ = {infoBox, mk(1233, "Telvane 0.1", infoBox, il), mk(1219, "Data communications for Linux", infoBox, il),
           mk(1223, "Terminal, transfers, capture, logs and scripts", infoBox, il),
           mk(1222, buildDateText(__DATE__), infoBox, il)};
  // The two views share one place, sized for the larger, so switching never resizes the box.
  auto* views = new QGridLayout;
  views->setContentsMargins(0, 0, 0, 0);
  views->addWidget(infoBox, 0, 0);
  lay->addLayout(views);
  auto* creditsBox = new QGroupBox("Production team", this);
  creditsBox->setObjectName("1220");
  auto* cl = new QGridLayout(creditsBox);
  creditsPicture_ = new PictureBox(1226, aboutCreditsImage(), false, creditsBox);
  creditsPicture_->setMinimumSize(130, 90);
  // The picture spans the five rows that the team labels fill in column 1; adding a label means
  // raising this span too.
  cl->addWidget(creditsPicture_, 0, 0, 5, 1);
  credits_ = {creditsBox, creditsPicture_};
  const char* cols[] = {"Design", "Engine", "Transfers", "Drivers", "Shell"};
  int ids[] = {1227, 1228, 1234, 1235, 1236};
  for (int i = 0; i < 5; ++i) {
    auto* lab = new QLabel(cols[i], creditsBox);
    lab->setObjectName(QString::number(ids[i]));
    cl->addWidget(lab, i, 1);
    credits_.push_back(lab);
  }
  views->addWidget(creditsBox, 0, 0);
  for (QWidget* box : {static_cast<QWidget*>(infoBox), static_cast<QWidget*>(creditsBox)}) {
    QSizePolicy sp = box->sizePolicy();
    // A hidden widget normally gives up its space in the layout, and the shared cell would then
    // shrink to the visible view.
    sp.setRetainSizeWhenHidden(true);
    box->setSizePolicy(sp);
  }
  auto* row = new QHBoxLayout;
  auto* close = new QPushButton("&Close", this);
  close->setObjectName("1");
  close->setDefault(true);
  creditsButton_ = new QPushButton(ztutil::utilText(3370), this);
  creditsButton_->setObjectName("1221");
  row->addStretch();
  row->addWidget(close);
  row->addWidget(creditsButton_);
  lay->addLayout(row);
  connect(close, &QPushButton::clicked, this, [this] { done(1); });
  connect(creditsButton_, &QPushButton::clicked, this, &AboutDialog::toggleView);
  // The size fits both views (measured while neither is hidden) and stays.
  setFixedSize(sizeHint());
  // Initialisation: the information view, the credits hidden, centred on the screen.
  for (auto* w : credits_) w->setVisible(false);
  // The flag is shared by all About dialogs and outlives them, so each new one sets it back to
  // match the view it starts with.
  g_aboutInfoView = true;
  creditsBox->setVisible(false);
  if (auto* s = QGuiApplication::primaryScreen()) {
    QRect d = s->geometry();
    // Needs the final size, which setFixedSize has already settled above.
    move((d.width() - width()) / 2, (d.height() - height()) / 2);
  }
}

bool AboutDialog::infoView() const { return g_aboutInfoView; }

// Flips the flag first and derives everything else from it: both groups of widgets, the picture
// and the button text, which is 3370 in the information view and 3369 in the credits view.
void AboutDialog::toggleView() {
  g_aboutInfoView = !g_aboutInfoView;
  for (auto* w : info_) w->setVisible(g_aboutInfoView);
  for (auto* w : credits_) w->setVisible(!g_aboutInfoView);
  g_aboutDrawCredits = !g_aboutInfoView;
  static_cast<PictureBox*>(creditsPicture_)->drawPicture = g_aboutDrawCredits;
  creditsButton_->setText(ztutil::utilText(g_aboutInfoView ? 3370 : 3369));
  update();
}

void AboutDialog::paintEvent(QPaintEvent* e) { ZTDialog::paintEvent(e); }

// The caller runs the dialog, and also deletes it when parent is null. OK ends it through accept,
// so exec returns QDialog::Accepted.
QDialog* makePlainAboutDialog(QWidget* parent) {
  auto* d = new QDialog(parent);
  d->setObjectName("1834");
  d->setWindowTitle("About TELVANE");
  auto* lay = new QVBoxLayout(d);
  lay->addWidget(new QLabel("Telvane Version 0.1", d));
  lay->addWidget(new QLabel("Data communications for Linux", d));
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, d);
  lay->addWidget(box);
  QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  return d;
}

}  // namespace shell
