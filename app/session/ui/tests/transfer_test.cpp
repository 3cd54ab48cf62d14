// Transfers from the session window against the real engine: the status display, the Upload
// dialog and its requests, the protocol settings dialogs and their words, playback. The hosts
// are Debian's telnetd on 127.0.0.1 running lrzsz or C-Kermit, or a line this test holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QMovie>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <random>

#include "byte_diff.h"
#include "engine/transfer/xfer_status.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "qt_env.h"
#include "session/connsettings.h"
#include "session/initserv.h"
#include "session/msgwindow.h"
#include "session/record.h"
#include "session/save.h"
#include "sessionui/download.h"
#include "sessionui/icontimer.h"
#include "sessionui/install.h"
#include "sessionui/protocols.h"
#include "sessionui/receive.h"
#include "sessionui/sessdoc.h"
#include "sessionui/sessframe.h"
#include "sessionui/upload.h"
#include "sessionui/xfercommands.h"
#include "sessionui/xferdisplay.h"
#include "shell/controls.h"
#include "shell/filedlg.h"
#include "shell/globals.h"
#include "shell/mainframe.h"
#include "shell/neighbours.h"
#include "shell/startup.h"
#include "telnetd_host.h"
#include "ztsf/ztsf.h"
#include "ztutil/conn.h"
#include "ztutil/playback.h"
#include "ztutil/texts.h"

using namespace sessionui;
namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void writeRandom(const std::string& p, size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string data(n, '\0');
  for (char& ch : data) ch = char(rng());
  std::ofstream(p, std::ios::binary) << data;
}

void putText(SFHANDLE h, uint32_t item, const std::string& s) { sfPutSessionItem(h, item, uint32_t(s.size() + 1), s.c_str()); }

struct Transfers : ::testing::Test {
  void SetUp() override {
    testenv::app();
    home = testenv::freshHome().toStdString();
    shell::resetNeighbours();
    session::sessionServices() = session::SessionServices{};
    installSessionServices();
    CSessFrame::resetCascade();
    boxes.install();
    app = std::make_unique<shell::CZT32App>();
    app->instanceFolder = QString::fromStdString(home + "/instance");
    app->useQtMessageBoxes = false;
    ASSERT_TRUE(app->InitInstance({"ZT32"}));
  }
  void TearDown() override {
    for (session::SessionContext* c : std::vector<session::SessionContext*>(session::sessOpenSessions()))
      if (CSessDoc* d = sessDocument(c)) delete d->GetSessionFrame(), delete d;
    if (app) app->ExitInstance();
    app.reset();
    shell::resetNeighbours();
    session::sessionServices() = session::SessionServices{};
    sessDocHooks() = SessDocHooks{};
    shell::fdlgSetRunner(nullptr);
  }
  std::string folder(const std::string& name) {
    std::string f = home + "/" + name;
    fs::create_directories(f);
    return f;
  }
  // A session on a Telnet host of this test (or on no host at all).
  session::SessionContext* open(const telnettest::TelnetdHost* host) {
    const std::string path = home + "/host.zts";
    SFHANDLE h = sfOpenSessionFile(path.c_str());
    putText(h, session::ITEM_NAME, "Transfer host");
    if (host) {
      putText(h, session::ITEM_DEVICE, "Telnet");
      putText(h, session::ITEM_DESTINATION, "127.0.0.1 " + std::to_string(host->port));
    }
    sfCloseSessionFile(h);
    return sessOpen(shell::g_hwndMainFrame, {}, path, false, 1, 1);
  }
  bool connect(session::SessionContext* c) {
    frameOf(c)->onCommand(ID_CONNECT);
    return testenv::waitFor([&] { return sessConnectionState(*c) == 2; }, 30000);
  }
  // A line to a host end this test holds.
  int attachLine(session::SessionContext* c) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EQ(ztutil::portAttachFds(ztutil::linkPort(c->link), sv[0], sv[0], true), 0);
    return sv[1];
  }
  CSessFrame* frameOf(session::SessionContext* c) { return sessDocument(c)->GetSessionFrame(); }
  size_t boxesWith(const std::string& part) {
    size_t n = 0;
    for (auto& b : boxes.shown) n += b.text.find(part) != std::string::npos;
    return n;
  }
  std::string home;
  testenv::Boxes boxes;
  std::unique_ptr<shell::CZT32App> app;
};

// The sender starts when the receive sends its first byte: the session's ZMODEM autostart
// never sees it before the Download dialog has started the receive.
const std::string kSzAfterFirstByte = "stty raw -echo\nhead -c 1 >/dev/null\nexec sz -q ";

QString fieldText(XferStatusDialog* d, int id) { return d && d->text(id) ? d->text(id)->fieldText() : QString("<none>"); }

}  // namespace

// ---- the option words -------------------------------------------------------------------

TEST(ProtocolWords, DecodeAndEncodeAsTheDialogsShowThem) {
  // XMODEM: an empty word shows the defaults, and OK stores them in their fields, no choices.
  XmodemFields x = xmodemDecode(0);
  EXPECT_EQ(x.packetSeconds, 20u);
  EXPECT_EQ(x.byteSeconds, 3u);
  EXPECT_EQ(x.attempts, 5u);
  EXPECT_EQ(x.check, 0);
  EXPECT_EQ(xmodemEncode(x, true), 0x50D4u);
  struct {
    uint32_t word;
    bool xmodemForm;
    uint32_t back;
  } xm[] = {
      {0x15414A, true, 0x15414A},  // the session default
      {0x20000 | 0x50D4, false, 0x50D4},  // the YMODEM form writes no error-checking choice
      {0x80000 | 0x200000 | 0x50D4, true, 0x80000 | 0x200000 | 0x50D4},
  };
  for (auto& k : xm) EXPECT_EQ(xmodemEncode(xmodemDecode(k.word), k.xmodemForm), k.back) << std::hex << k.word;
  x.packetSeconds = 70;  // typed past its range: kept to the field's width
  EXPECT_EQ(xmodemEncode(x, true) & 0x3F, 70u & 0x3F);

  // Kermit: 9024 bytes a packet splits into 0x340 in bits 22-31 and 8 in bits 0-3.
  KermitFields k;
  k.maxPacket = 9024;
  k.windows = 40;
  uint32_t w[3] = {};
  kermitEncode(k, w);
  EXPECT_EQ(w[0] >> 22, 0x340u);
  EXPECT_EQ(w[0] & 0xF, 8u);
  EXPECT_EQ(w[2], 31u);  // 32 and more windows store 31
  EXPECT_EQ(kermitDecode(w).maxPacket, 9024u);
  for (uint32_t typed : {5u, 20000u}) {
    k.maxPacket = typed;
    kermitEncode(k, w);
    EXPECT_EQ(kermitDecode(w).maxPacket, typed < 20 ? 20u : 9024u);
  }
  const uint32_t kermitDefaults[3] = {session::kKermitDefault0, session::kKermitDefault1, session::kKermitDefault2};
  std::copy(kermitDefaults, kermitDefaults + 3, w);
  kermitEncode(kermitDecode(kermitDefaults), w);
  EXPECT_EQ(std::vector<uint32_t>(w, w + 3), std::vector<uint32_t>(kermitDefaults, kermitDefaults + 3));

  // ZMODEM: each upload recovery reads back as itself; a retry time out of range stores 15.
  for (int rec : {0, 1, 2}) {
    ZmodemFields z = zmodemDecode(session::kZmodemDefault);
    z.uploadRecovery = rec;
    EXPECT_EQ(zmodemDecode(zmodemEncode(z)).uploadRecovery, rec);
  }
  EXPECT_EQ(zmodemEncode(zmodemDecode(session::kZmodemDefault), session::kZmodemDefault), session::kZmodemDefault);
  ZmodemFields z;
  z.retrySeconds = 64;
  EXPECT_EQ((zmodemEncode(z) >> 20) & 0x3F, 15u);

  // ZezuvOraveviv: the arrows stop at 128 and 16384; a typed size never reaches the flag bits.
  struct {
    uint32_t size;
    int delta;
    uint32_t next;
  } arrows[] = {{2048, -1, 4096}, {2048, 1, 1024}, {16384, -1, 16384}, {128, 1, 128}, {8192, -1, 16384}};
  for (auto& a : arrows) EXPECT_EQ(zezuvArrow(a.size, a.delta), a.next) << a.size;
  ZezuvFields zz;
  for (auto& [typed, stored] : std::vector<std::pair<uint32_t, uint32_t>>{{70000, 16384}, {64, 128}, {4096, 4096}}) {
    zz.blockSize = typed;
    EXPECT_EQ(zezuvEncode(zz), stored | 0x10000u | 0x40000u) << typed;
  }
  EXPECT_EQ(zezuvDecode(0).blockSize, 2048u);
  EXPECT_TRUE(zezuvDecode(0x20000).crc);
  EXPECT_FALSE(zezuvDecode(0x30000).crc);
  EXPECT_FALSE(zezuvDecode(0x80000).compression);
}

TEST_F(Transfers, ProtocolDialogsRoundTripTheSessionWords) {
  session::SessionContext* c = open(nullptr);
  ASSERT_NE(c, nullptr);
  session::SessionRecord& r = *c->record;
  // Words as the dialogs write them (a stored ZezuvOraveviv size of 0 shows, and is kept, as 2048).
  session::srecSetZezuvParams(&r, 4096 | 0x20000 | 0x40000);
  struct {
    int protocol;
    const char* shot;
  } dialogs[] = {{5, "protocol-xmodem.png"}, {6, "protocol-ymodem.png"}, {3, "protocol-zezuv.png"},
                 {4, "protocol-kermit.png"}, {8, "protocol-zmodem.png"}};
  const uint32_t before[] = {session::srecGetXmodemParams(&r), session::srecGetYmodemParams(&r),
                             session::srecGetZezuvParams(&r), session::srecGetZmodemParams(&r)};
  uint32_t kermitBefore[3];
  session::srecGetKermitParams(&r, kermitBefore);
  r.changeBits = 0;
  for (auto& d : dialogs) {
    testenv::onNextModal([&](QWidget* w) {
      w->grab().save(testenv::screenshotDir() + "/" + d.shot);
      static_cast<QDialog*>(w)->accept();
    });
    EXPECT_EQ(shell::neighbours().xferShowProtocolSettings(frameOf(c), c, 1, d.protocol), 1) << d.protocol;
  }
  // OK with nothing changed stores nothing and marks nothing.
  EXPECT_EQ(session::srecGetXmodemParams(&r), before[0]);
  EXPECT_EQ(session::srecGetYmodemParams(&r), before[1]);
  EXPECT_EQ(session::srecGetZezuvParams(&r), before[2]);
  EXPECT_EQ(session::srecGetZmodemParams(&r), before[3]);
  uint32_t kermitAfter[3];
  session::srecGetKermitParams(&r, kermitAfter);
  EXPECT_EQ(std::vector<uint32_t>(kermitAfter, kermitAfter + 3), std::vector<uint32_t>(kermitBefore, kermitBefore + 3));
  EXPECT_EQ(r.changeBits, 0u);
  EXPECT_EQ(shell::neighbours().xferShowProtocolSettings(frameOf(c), c, 1, 9), -1);  // the text upload has none

  // ZMODEM: streaming disables the window size; one-time upload recovery comes back as such.
  session::srecSetZmodemParams(&r, (session::kZmodemDefault & ~0x180u) | 0x180);
  testenv::onNextModal([&](QWidget* w) {
    auto* dlg = static_cast<ProtocolDialog*>(w);
    EXPECT_TRUE(dlg->control<QRadioButton>(1825)->isChecked());
    dlg->control<QRadioButton>(1831)->setChecked(true);
    EXPECT_TRUE(dlg->control<QComboBox>(1832)->isEnabled());
    dlg->control<QRadioButton>(1826)->setChecked(true);
    EXPECT_FALSE(dlg->control<QComboBox>(1832)->isEnabled());
    dlg->accept();
  });
  xferShowProtocolSettings(nullptr, *c, true, 8);
  EXPECT_EQ(session::srecGetZmodemParams(&r) & 0x180, 0x180u);
  EXPECT_TRUE(session::srecGetZmodemParams(&r) & 0x800);

  // ZezuvOraveviv: the up arrow stops at 16384; a typed size past it is held there, with its flags.
  testenv::onNextModal([&](QWidget* w) {
    auto* dlg = static_cast<ProtocolDialog*>(w);
    QLineEdit* size = dlg->control<QLineEdit>(1459);
    size->setText("8192");
    QToolButton* up = dlg->findChild<QWidget*>("1458")->findChild<QToolButton*>("up");
    up->click();
    EXPECT_EQ(size->text(), "16384");
    up->click();
    EXPECT_EQ(size->text(), "16384");
    size->setText("70000");
    dlg->control<QRadioButton>(1456)->setChecked(true);
    dlg->accept();
  });
  xferShowProtocolSettings(nullptr, *c, false, 3);
  EXPECT_EQ(session::srecGetZezuvParams(&r), 16384u | 0x20000u | 0x40000u);
}

// ---- the status display, fed blocks of our own --------------------------------------------

namespace {

// A status block as the engine posts it: fields by their change bits.
plat::HGLOBAL block(std::initializer_list<std::pair<xfer::StatusField, uint32_t>> fields, bool last = false) {
  plat::HGLOBAL h = xfer::xferStatusAlloc();
  uint8_t* p = plat::globalLock(h);
  uint32_t mask = 0;
  for (auto& [f, v] : fields) {
    const xfer::FieldInfo& fi = xfer::statusFieldInfo(f);
    if (fi.size == 2) plat::putU16(p + fi.offset, uint16_t(v));
    else plat::putU32(p + fi.offset, v);
    mask |= fi.bit;
  }
  plat::putU32(p + 4, mask);
  if (last) plat::putU16(p, xfer::XFER_STATUS_RELEASE);
  plat::globalUnlock(h);
  return h;
}

}  // namespace

TEST_F(Transfers, StatusDisplayKeepsItsValuesAcrossLayouts) {
  session::SessionContext* c = open(nullptr);
  ASSERT_NE(c, nullptr);
  session::srecSetReceiveProtocol(*c->record, 8);
  session::srecSetTransferLargeView(*c->record, 0);
  c->record->sessionName = "Transfer host";
  plat::HWND display = xferCreateReceiveDisplayWindow(*c);
  ASSERT_NE(display, 0u);
  EXPECT_EQ(plat::windowClassName(display), kDisplayClass);
  XferStatusDialog* d = xferStatusDialog(*c);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->templateId(), 1980);  // ZMODEM receive, brief, single file
  EXPECT_EQ(c->transfer->displayMode, 6u);
  EXPECT_EQ(d->text(2008), nullptr);  // no file count in a single-file layout
  EXPECT_EQ(d->text(2037), nullptr);  // no throughput in a brief one
  EXPECT_TRUE(d->windowTitle().contains("ZMODEM"));

  // 100 MB, half done: the percentage needs more than 32 bits on the way. Both meters get
  // their range and position in one block; -5 seconds remaining shows as none.
  const uint32_t total = 100u << 20, half = 50u << 20;
  plat::HGLOBAL b1 = block({{xfer::SF_TOTAL_BYTES, total}, {xfer::SF_TOTAL_DONE, half}, {xfer::SF_FILE_SIZE, 4096},
                            {xfer::SF_FILE_DONE, 2049}, {xfer::SF_REMAINING, uint32_t(-5)}, {xfer::SF_ELAPSED, 3725},
                            {xfer::SF_FILE_NUMBER, 1}, {xfer::SF_NAME, 0}});
  const uint32_t filesBefore = c->usage.filesTransferred;
  plat::sendMessage(display, xfer::XFER_STATUS_MSG, 0, plat::LPARAM(b1));
  ASSERT_TRUE(testenv::waitFor([&] { return d->meter(2012)->first() == 2049; }));
  EXPECT_EQ(d->meter(2012)->range(), 4096u);
  EXPECT_EQ(d->meter(2041)->range(), total);
  EXPECT_EQ(d->meter(2041)->first(), half);
  EXPECT_EQ(fieldText(d, 2027), "00:00:00");
  EXPECT_EQ(fieldText(d, 2001), "01:02:05");
  uint32_t percent = 0;
  EXPECT_TRUE(c->transfer->getPercent(&percent));
  EXPECT_EQ(percent, 50u);
  EXPECT_EQ(c->transfer->bytesDone, uint64_t(half));
  EXPECT_EQ(c->usage.filesTransferred, filesBefore + 1);
  EXPECT_TRUE(d->animationStarted());
  EXPECT_TRUE(d->movie()->isValid());
  d->grab().save(testenv::screenshotDir() + "/status-brief-single.png");

  // A second file of three: the batch layout, the shown values kept.
  plat::HGLOBAL b2 = block({{xfer::SF_FILES, 3}, {xfer::SF_FILE_NUMBER, 2}});
  plat::sendMessage(display, xfer::XFER_STATUS_MSG, 0, plat::LPARAM(b2));
  ASSERT_TRUE(testenv::waitFor([&] { return xferStatusDialog(*c) && xferStatusDialog(*c)->templateId() == 1979; }));
  d = xferStatusDialog(*c);
  EXPECT_EQ(c->transfer->displayMode, 5u);
  EXPECT_EQ(d->meter(2012)->range(), 4096u);
  EXPECT_EQ(d->meter(2012)->first(), 2049u);
  EXPECT_EQ(d->meter(2041)->first(), half);
  EXPECT_EQ(fieldText(d, 2008), "2 of 3");
  EXPECT_EQ(c->usage.filesTransferred, filesBefore + 2);

  // Details, then No Details: back to the brief batch layout, the values still there.
  struct {
    int button;
    int wantTemplate;
    uint32_t wantMode, largeView;
  } steps[] = {{XFER_BTN_DETAILS, 1981, 3, 1}, {XFER_BTN_NO_DETAILS, 1979, 5, 0}, {XFER_BTN_DETAILS, 1981, 3, 1}};
  for (auto& s : steps) {
    xferStatusDialog(*c)->button(s.button)->click();
    d = xferStatusDialog(*c);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->templateId(), s.wantTemplate);
    EXPECT_EQ(c->transfer->displayMode, s.wantMode);
    EXPECT_EQ(session::srecGetTransferLargeView(*c->record), s.largeView);
    EXPECT_EQ(d->meter(2041)->first(), half);
    EXPECT_EQ(fieldText(d, 2008), "2 of 3");
  }
  EXPECT_EQ(fieldText(d, 2013), "4K");
  EXPECT_EQ(fieldText(d, 2010), "3K of 4K");
  EXPECT_EQ(fieldText(d, 2039), "51200K of 102400K");
  testenv::waitFor([] { return false; }, 100);
  d->grab().save(testenv::screenshotDir() + "/status-detailed-batch.png");

  // The last block is handed over: without closeOnDone the display goes with it.
  c->transfer->closeOnDone = 0;
  plat::HGLOBAL last = block({{xfer::SF_STATUS, 0}}, true);
  plat::sendMessage(display, xfer::XFER_STATUS_MSG, 1, plat::LPARAM(last));
  EXPECT_FALSE(plat::isWindow(display));
  EXPECT_EQ(c->transfer->displayWindow, 0u);
  EXPECT_EQ(plat::globalLock(last), nullptr);  // freed
  for (plat::HGLOBAL h : {b1, b2}) plat::globalFree(h);
}

// The icon timer: one use per holder whatever the number of calls, each given back once; the
// timer runs while any use is held. Steps: +/- take/give back, a/b the session, F frame,
// D display, M main frame (the marked use).
TEST_F(Transfers, IconTimerCountsOneUsePerHolder) {
  session::SessionContext a, b;
  struct Step {
    char op;  // '+' take, '-' give back, 'x' the session closes (all its uses), 'r' main restored
    char who;
    char holder;
    int answer;
    uint32_t users;
    bool mainUse;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"two sessions share one timer", {{'+', 'a', 'F', 1, 1, false}, {'+', 'b', 'F', 1, 2, false},
                                        {'-', 'a', 'F', 1, 1, false}, {'-', 'b', 'F', 1, 0, false}}},
      {"minimised twice takes one use", {{'+', 'a', 'F', 1, 1, false}, {'+', 'a', 'F', 1, 1, false},
                                         {'-', 'a', 'F', 1, 0, false}, {'-', 'a', 'F', 0, 0, false}}},
      {"a marked release before any marked use", {{'+', 'a', 'F', 1, 1, false}, {'-', 'a', 'M', 0, 1, false},
                                                  {'-', 'a', 'F', 1, 0, false}}},
      {"the marked use clears when given back", {{'+', 'a', 'M', 1, 1, true}, {'+', 'b', 'M', 1, 2, true},
                                                 {'r', 0, 0, 1, 0, false}}},
      {"closing gives back every use of the session", {{'+', 'a', 'F', 1, 1, false}, {'+', 'a', 'D', 1, 2, false},
                                                       {'+', 'a', 'M', 1, 3, true}, {'+', 'b', 'F', 1, 4, true},
                                                       {'x', 'a', 0, 1, 1, false}, {'x', 'b', 0, 1, 0, false}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    for (const Step& st : k.steps) {
      session::SessionContext& c = st.who == 'b' ? b : a;
      const IconHolder h = st.holder == 'D' ? IconHolder::Display : st.holder == 'M' ? IconHolder::MainFrame : IconHolder::Frame;
      int answer = 1;
      switch (st.op) {
        case '+': answer = xferAcquireIconTimer(c, h); break;
        case '-': answer = xferReleaseIconTimer(c, h); break;
        case 'x': xferReleaseIconTimerUses(c); break;
        case 'r': xferReleaseIconTimerMainUses(); break;
      }
      EXPECT_EQ(answer, st.answer) << st.op << st.who << st.holder;
      EXPECT_EQ(xferIconTimerUsers(), st.users) << st.op << st.who << st.holder;
      EXPECT_EQ(xferIconTimerMainFrameUse(), st.mainUse) << st.op << st.who << st.holder;
      EXPECT_EQ(xferIconTimerRunning(), st.users > 0);
    }
  }
  // The timer ticks while a use is held.
  ASSERT_EQ(xferAcquireIconTimer(a, IconHolder::MainFrame), 1);
  EXPECT_TRUE(testenv::waitFor([] { return xferIconTimerTicks() >= 3; }, 30000));
  xferReleaseIconTimerUses(a);
  EXPECT_FALSE(xferIconTimerRunning());
  // A minimised frame shows the percentage when the total is known, else the kilobytes.
  a.transfer = std::make_unique<session::TransferState>();
  a.transfer->state = 1;
  a.transfer->bytesDone = 5000;
  EXPECT_EQ(xferMinimisedText(a), "5k");
  a.transfer->totalSize = 10000;
  a.transfer->setPercent(50);
  EXPECT_EQ(xferMinimisedText(a), "50%");
  a.transfer->state = 0;
  EXPECT_EQ(xferMinimisedText(a), "");
}

// ---- end to end ---------------------------------------------------------------------

TEST_F(Transfers, DownloadFromSzShowsTheStatusAndClosesItAtTheEnd) {
  const std::string source = folder("outgoing") + "/big.bin";
  writeRandom(source, 8u << 20, 15);  // the 50 MB run is the benchmark's
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start(kSzAfterFirstByte + source + "\n"));
  session::SessionContext* c = open(&host);
  ASSERT_NE(c, nullptr);
  const std::string inbox = folder("inbox");
  session::srecSetReceiveProtocol(*c->record, 8);
  session::srecSetUseReceivedNames(*c->record, 1);
  const uint32_t filesBefore = c->usage.filesTransferred;
  ASSERT_TRUE(connect(c));
  frameOf(c)->onCommand(ID_DOWNLOAD);
  DownloadDialog* dl = sessDownloadDialog(*c);
  ASSERT_NE(dl, nullptr);
  dl->target()->setEditText(QString::fromStdString(inbox));
  ASSERT_TRUE(dl->download());
  // Mid-transfer: the dialog shows the file and a part of it.
  ASSERT_TRUE(testenv::waitFor([&] {
    XferStatusDialog* d = xferStatusDialog(*c);
    return d && d->isVisible() && d->meter(2012) && d->meter(2012)->first() > 0 &&
           d->meter(2012)->first() < d->meter(2012)->range();
  }, 60000));
  const plat::HWND display = c->transfer->displayWindow;
  EXPECT_TRUE(fieldText(xferStatusDialog(*c), 2019).contains("big.bin"));
  // The display outlives the last block and goes with the transfer-done notification.
  ASSERT_TRUE(testenv::waitFor([&] { return c->transfer->state == 0; }, 300000));
  EXPECT_EQ(c->transfer->finalStatus, 0u);
  EXPECT_FALSE(plat::isWindow(display));
  EXPECT_EQ(xferStatusDialog(*c), nullptr);
  EXPECT_EQ(testsupport::byteDiff(readAll(inbox + "/big.bin"), readAll(source)), "");
  EXPECT_EQ(c->usage.filesTransferred, filesBefore + 1);
  ASSERT_EQ(session::sessSave(*c, session::SAVE_NO_ASK | session::SAVE_EVERYTHING), 0);
  SFHANDLE h = sfOpenSessionFileEx((home + "/host.zts").c_str(), SF_OPEN_READONLY);
  uint8_t b[4] = {};
  uint32_t n = 4;
  ASSERT_EQ(sfGetSessionItem(h, 86, &n, b), SF_OK);
  EXPECT_EQ(plat::getU32(b), filesBefore + 1);
  sfCloseSessionFile(h);
}

// While the sender has not begun, the status window says what it waits for and its elapsed
// time goes on; Cancel ends the wait.
TEST_F(Transfers, TheStatusWindowTellsWhatItWaitsFor) {
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("stty raw -echo\nwhile :; do sleep 1 & wait $!; done\n"));  // a host that never sends
  session::SessionContext* c = open(&host);
  ASSERT_NE(c, nullptr);
  session::srecSetReceiveProtocol(*c->record, 8);  // ZMODEM: the receiver waits for the sender
  session::srecSetTransferLargeView(*c->record, 1);
  ASSERT_TRUE(connect(c));
  frameOf(c)->onCommand(ID_DOWNLOAD);
  DownloadDialog* dl = sessDownloadDialog(*c);
  ASSERT_NE(dl, nullptr);
  dl->target()->setEditText(QString::fromStdString(folder("inbox")));
  ASSERT_TRUE(dl->download());
  ASSERT_TRUE(testenv::waitFor([&] { return xferStatusDialog(*c) && xferStatusDialog(*c)->isVisible(); }, 30000));
  XferStatusDialog* d = xferStatusDialog(*c);
  EXPECT_EQ(fieldText(d, 2033), "Waiting for the sender");
  EXPECT_EQ(fieldText(d, 2005), "Transfer started");
  EXPECT_EQ(fieldText(d, 2017), "Cancel stops the wait");
  EXPECT_EQ(fieldText(d, 2015), "None");
  EXPECT_EQ(fieldText(d, 2001), "00:00:00");
  // The time goes on while nothing arrives.
  ASSERT_TRUE(testenv::waitFor([&] { return fieldText(xferStatusDialog(*c), 2001) != "00:00:00"; }, 30000));
  d = xferStatusDialog(*c);
  d->adjustSize();
  d->grab().save(testenv::screenshotDir() + "/transfer-status-waiting.png");
  boxes.answers = {plat::IDYES};
  d->button(XFER_BTN_CANCEL)->click();
  ASSERT_TRUE(testenv::waitFor([&] { return c->transfer->state == 0 && !xferStatusDialog(*c); }, 60000));
}

// A sender killed in the middle of a download sends nothing more, and the host's next program
// (here one that echoes the line, as the raw terminal sz leaves behind does) sends back only
// what the receiver sent: the user is told that the other end no longer answers, not a
// failure without a reason, and no part of the file is left.
TEST_F(Transfers, AKilledSenderIsToldAsNoLongerAnswering) {
  // Large enough to be still under way when the test sees it begin (a sparse file of zeros).
  const std::string source = folder("outgoing") + "/huge.bin";
  { std::ofstream(source, std::ios::binary); }
  fs::resize_file(source, uintmax_t(3) << 29);
  telnettest::TelnetdHost host;
  ASSERT_TRUE(host.start("echo $$ > '" + host.dir + "/sh.pid'\nstty raw -echo\nhead -c 1 >/dev/null\nsz -q " +
                         source + "\nexec cat\n"));
  session::SessionContext* c = open(&host);
  ASSERT_NE(c, nullptr);
  const std::string inbox = folder("inbox-killed");
  session::srecSetReceiveProtocol(*c->record, 8);
  session::srecSetUseReceivedNames(*c->record, 1);
  ASSERT_TRUE(connect(c));
  frameOf(c)->onCommand(ID_DOWNLOAD);
  DownloadDialog* dl = sessDownloadDialog(*c);
  ASSERT_NE(dl, nullptr);
  dl->target()->setEditText(QString::fromStdString(inbox));
  ASSERT_TRUE(dl->download());
  ASSERT_TRUE(testenv::waitFor([&] {
    XferStatusDialog* d = xferStatusDialog(*c);
    return d && d->meter(2012) && d->meter(2012)->first() > 0;
  }, 60000));
  // sz is the host shell's only child.
  const std::string sh = telnettest::readText(host.dir + "/sh.pid");
  const std::string children = telnettest::readText("/proc/" + std::to_string(std::atoi(sh.c_str())) + "/task/" +
                                                    std::to_string(std::atoi(sh.c_str())) + "/children");
  const pid_t sz = std::atoi(children.c_str());
  ASSERT_GT(sz, 0) << sh << "|" << children;
  boxes.shown.clear();
  ASSERT_EQ(kill(sz, SIGKILL), 0);
  ASSERT_TRUE(testenv::waitFor([&] { return c->transfer->state == 0 && !xferStatusDialog(*c); }, 300000));
  EXPECT_EQ(c->transfer->finalStatus, 5u);
  bool told = false;
  for (auto& b : boxes.shown) told |= b.text == "The transfer failed: No response from the other end";
  EXPECT_TRUE(told) << (boxes.shown.empty() ? std::string("no box") : boxes.shown.back().text);
  EXPECT_TRUE(fs::is_empty(inbox));
  QPointer<CSessFrame> guard(frameOf(c));
  boxes.answers = {plat::IDOK, plat::IDNO};
  guard->close();
  ASSERT_TRUE(testenv::waitFor([&] { return guard.isNull(); }, 30000));
}

// A download that ends early, by the user's Cancel or by a host that hangs up, tells the user
// why and leaves nothing in the receive folder: no part of the file under its name, no
// temporary file.
TEST_F(Transfers, DownloadCancelledOrCutOffLeavesNoFile) {
  // The sender reads a pipe that this test feeds and never closes while the download runs: the
  // download cannot finish, so the Cancel or the hang-up always comes first.
  const std::string source = folder("outgoing") + "/large.bin";
  ASSERT_EQ(mkfifo(source.c_str(), 0600), 0);
  signal(SIGPIPE, SIG_IGN);  // the sender goes away with the pipe still open here
  const struct {
    const char* name;
    bool hangUp;
    const char* told;  // the reason in the failure report
  } cases[] = {{"cancel", false, "The transfer failed: Cancelled"}, {"hang-up", true, "The transfer failed: Carrier lost"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    telnettest::TelnetdHost host;
    ASSERT_TRUE(host.start(kSzAfterFirstByte + source + "\n"));
    session::SessionContext* c = open(&host);
    ASSERT_NE(c, nullptr);
    const std::string inbox = folder(std::string("inbox-") + k.name);
    session::srecSetReceiveProtocol(*c->record, 8);
    session::srecSetUseReceivedNames(*c->record, 1);
    ASSERT_TRUE(connect(c));
    frameOf(c)->onCommand(ID_DOWNLOAD);
    DownloadDialog* dl = sessDownloadDialog(*c);
    ASSERT_NE(dl, nullptr);
    dl->target()->setEditText(QString::fromStdString(inbox));
    ASSERT_TRUE(dl->download());
    // Fed a chunk at a time once the sender opens the pipe (never blocking this thread).
    int feed = -1;
    size_t fed = 0;
    const std::string chunk(65536, 'z');
    auto pump = [&] {
      if (feed < 0) feed = ::open(source.c_str(), O_WRONLY | O_NONBLOCK);
      if (feed >= 0 && fed < (4u << 20)) {
        const ssize_t n = ::write(feed, chunk.data(), chunk.size());
        if (n > 0) fed += size_t(n);
      }
    };
    // The sender announces no size for a pipe: the download is under way once it has taken a
    // megabyte, more than the pipe and the line hold between them.
    ASSERT_TRUE(testenv::waitFor([&] {
      pump();
      return fed >= (1u << 20) && c->transfer->state == 1 && xferStatusDialog(*c);
    }, 60000)) << fed;
    if (!k.hangUp) {
      // Minimised, the frame hides the dialog and holds one use of the icon timer, however often
      // it is minimised; restored, the dialog is back and the use given back.
      CSessFrame* f = frameOf(c);
      ASSERT_NE(xferStatusDialog(*c), nullptr);
      for (int i = 0; i < 2; ++i) {
        f->showMinimized();
        ASSERT_TRUE(testenv::waitFor([&] { return f->isMinimized(); }));
        EXPECT_FALSE(xferStatusDialog(*c)->isVisible());
        EXPECT_EQ(xferIconTimerUsers(), 1u);
      }
      f->showNormal();
      ASSERT_TRUE(testenv::waitFor([&] { return !f->isMinimized(); }));
      EXPECT_TRUE(xferStatusDialog(*c)->isVisible());
      EXPECT_FALSE(xferIconTimerRunning());
    }
    boxes.shown.clear();
    if (k.hangUp) {
      host.stop();
    } else {
      boxes.answers = {plat::IDYES};
      xferStatusDialog(*c)->button(XFER_BTN_CANCEL)->click();
    }
    ASSERT_TRUE(testenv::waitFor([&] { return c->transfer->state == 0; }, 60000));
    if (feed >= 0) ::close(feed);
    EXPECT_NE(c->transfer->finalStatus, 0u);
    EXPECT_EQ(xferStatusDialog(*c), nullptr);
    bool told = false;
    for (auto& b : boxes.shown) told |= b.text == k.told;
    EXPECT_TRUE(told);
    EXPECT_TRUE(fs::is_empty(inbox));
    if (k.hangUp) {
      EXPECT_TRUE(testenv::waitFor([&] { return sessConnectionState(*c) == 0; }, 30000));
    }
    QPointer<CSessFrame> guard(frameOf(c));
    boxes.answers = {plat::IDOK, plat::IDNO};
    guard->close();
    ASSERT_TRUE(testenv::waitFor([&] { return guard.isNull(); }, 30000));
  }
}

namespace {

struct Receiver {
  const char* name;
  uint32_t protocol;
  const char* command;  // run in the host's receive folder
};

}  // namespace

TEST_F(Transfers, UploadsThreeFilesToRealReceivers) {
  const Receiver receivers[] = {{"rz", 8, "rz -q -y"}, {"kermit", 4, "kermit -Y -q -i -r"}};
  for (const Receiver& rc : receivers) {
    SCOPED_TRACE(rc.name);
    const std::string out = folder(std::string("out-") + rc.name), in = folder(std::string("in-") + rc.name);
    const size_t sizes[] = {150000, 1, 70000};
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
      names.push_back("file" + std::to_string(i) + ".bin");
      writeRandom(out + "/" + names.back(), sizes[i], 40u + unsigned(i));
    }
    telnettest::TelnetdHost host;
    ASSERT_TRUE(host.start("cd " + in + "\nstty raw -echo\nexec " + rc.command + "\n"));
    session::SessionContext* c = open(&host);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(connect(c));
    CSessFrame* f = frameOf(c);
    ASSERT_TRUE(f->commandEnabled(ID_UPLOAD));
    f->onCommand(ID_UPLOAD);
    UploadDialog* u = sessUploadDialog(*c);
    ASSERT_NE(u, nullptr);
    EXPECT_FALSE(f->commandEnabled(ID_UPLOAD));  // one Upload dialog a session
    EXPECT_EQ(u->protocols()->count(), 8);
    u->selectProtocol(rc.protocol);
    u->folder()->setText(QString::fromStdString(out));
    u->fileName()->setEditText("*.bin");
    EXPECT_EQ(u->addToBatch(), 3);
    u->fileName()->setEditText("file0.bin");
    EXPECT_EQ(u->addToBatch(), -1);  // listed once: nothing added, and the user is told
    EXPECT_EQ(u->list()->count(), 3);
    EXPECT_EQ(u->total()->text(), "215K");  // 220,001 bytes
    if (rc.protocol == 8) {
      ASSERT_TRUE(testenv::waitFor([&] { return u->isVisible(); }));
      u->grab().save(testenv::screenshotDir() + "/upload.png");
    }
    ASSERT_TRUE(u->upload());
    EXPECT_EQ(c->transfer->state, 1u);
    EXPECT_EQ(c->transfer->uploadDialog, 0u);
    ASSERT_NE(xferStatusDialog(*c), nullptr);
    ASSERT_TRUE(testenv::waitFor([&] { return c->transfer->state == 0; }, 120000));
    EXPECT_EQ(c->transfer->finalStatus, 0u);
    EXPECT_EQ(c->transfer->displayWindow, 0u);
    for (const std::string& n : names) EXPECT_EQ(testsupport::byteDiff(readAll(in + "/" + n), readAll(out + "/" + n)), "") << n;
    QPointer<CSessFrame> guard(f);
    boxes.answers = {plat::IDOK, plat::IDNO};
    f->close();
    ASSERT_TRUE(testenv::waitFor([&] { return guard.isNull(); }, 30000));
  }
}

TEST_F(Transfers, UploadRefusalsKeepTheBatchAndTheSessionFree) {
  session::SessionContext* c = open(nullptr);
  ASSERT_NE(c, nullptr);
  int hostEnd = attachLine(c);
  ASSERT_TRUE(connect(c));
  const std::string out = folder("out");
  for (const char* n : {"a.txt", "b.txt"}) std::ofstream(out + "/" + n) << "some text\n";
  std::ofstream(out + "/empty.txt");
  fs::create_directories(out + "/sub");
  std::ofstream(out + "/sub/c.txt") << std::string(2049, 'c');
  frameOf(c)->onCommand(ID_UPLOAD);
  UploadDialog* u = sessUploadDialog(*c);
  ASSERT_NE(u, nullptr);
  u->folder()->setText(QString::fromStdString(out));

  // Patterns: with subfolders every non-empty text file below the folder, logged with "*".
  u->subfolders()->setChecked(true);
  u->fileName()->setEditText("*.txt");
  EXPECT_EQ(u->addToBatch(), 3);
  EXPECT_EQ(c->transfer->batchLog.back(), "*" + out + "/*.txt");
  u->subfolders()->setChecked(false);
  u->fileName()->setEditText("nothing-*.dat");
  EXPECT_EQ(u->addToBatch(), -1);
  EXPECT_EQ(boxesWith("No file matches"), 1u);

  // XMODEM sends one file: two listed are refused, and the list stays.
  u->selectProtocol(5);
  EXPECT_FALSE(u->upload());
  EXPECT_EQ(boxesWith(ztutil::utilText(1077)), 1u);
  EXPECT_EQ(u->list()->count(), 3);
  EXPECT_EQ(c->transfer->state, 0u);

  // A saved batch restored later re-adds the patterns and removes what was removed.
  u->list()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  const std::string removed = u->list()->item(0)->text().toStdString();
  EXPECT_EQ(u->removeSelected(), 1);
  const std::string batchFile = home + "/upload.lst";
  ASSERT_TRUE(u->saveBatch(batchFile));
  u->list()->selectAll();
  u->removeSelected();
  EXPECT_TRUE(u->count()->isHidden());  // the drag-and-drop hint is back
  EXPECT_FALSE(u->button(1724)->isEnabled());
  ASSERT_TRUE(u->restoreBatch(batchFile));
  std::vector<std::string> back = u->files();
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(std::count(back.begin(), back.end(), removed), 0);

  // An engine that has a receive set up takes no files: the user hears of it, nothing runs,
  // the batch stays listed.
  // (The host end says nothing: the ZMODEM receive waits for its sender for many seconds.)
  session::srecSetReceiveProtocol(*c->record, 8);
  ASSERT_EQ(engStartReceive(*c, folder("in") + "/", 1, RECV_REQUEST, 0), 1);
  c->transfer->state = 0;  // as a script would find it: the Upload dialog is the one to ask
  xferDestroyDisplayWindow(*c);
  u->selectProtocol(8);
  const size_t refusedBefore = boxesWith("could not be started");
  EXPECT_FALSE(u->upload());
  EXPECT_EQ(boxesWith("could not be started"), refusedBefore + 1);
  EXPECT_EQ(u->list()->count(), 2);
  EXPECT_EQ(c->transfer->state, 0u);
  EXPECT_EQ(c->transfer->displayWindow, 0u);
  // The send request alone, with no batch in the engine, is refused the same way.
  EXPECT_NE(engStartSend(*c, 1, 100, XFER_DONE_NOTIFY, 0), 1);
  EXPECT_EQ(c->transfer->state, 0u);
  EXPECT_EQ(c->transfer->displayWindow, 0u);
  EXPECT_EQ(plat::findWindow(kDisplayClass), 0u);
  // The words of the requests: sizes past 32 bits carry 0xFFFFFFFF; the count is what was taken.
  std::vector<uint8_t> add = xferAddFileRequest("/srv/big.iso", 5ull << 30);
  EXPECT_EQ(plat::getU32(add.data() + 4), 0xFFFFFFFFu);
  std::vector<uint8_t> send = xferSendRequest(*c, 2, 6ull << 30, 0x81, 77, 0);
  EXPECT_EQ(plat::getU32(send.data() + 16), 77u);
  EXPECT_EQ(plat::getU32(send.data() + 20), 2u);
  EXPECT_EQ(plat::getU32(send.data() + 24), 0xFFFFFFFFu);
  EXPECT_EQ(plat::getU32(send.data() + 28) & 0xF, 8u);
  // A path longer than the request holds is refused before anything is sent.
  const std::string longName = out + "/" + std::string(200, 'n') + "/" + std::string(120, 'm');
  fs::create_directories(fs::path(longName).parent_path());
  std::ofstream(longName) << "x";
  EXPECT_EQ(engAddSendFile(*c, longName), 0);
  EXPECT_EQ(boxesWith("longer than 259"), 1u);
  // The receive set up above still waits for its sender: cancelled, it ends at once.
  c->transfer->finalStatus = 999;
  uint8_t cancel[8];
  plat::putU32(cancel, 8);
  plat::putU32(cancel + 4, 1);
  session::engSendRequest(c->channel, cancel, sizeof cancel);
  EXPECT_TRUE(testenv::waitFor([&] { return c->transfer->finalStatus != 999; }, 30000));
  u->close();
  close(hostEnd);
}

// The text protocol sends each file's text through the link in batch order, with its own
// status display that goes when the last byte has left.
TEST_F(Transfers, TextUploadSendsTheFilesInOrder) {
  session::SessionContext* c = open(nullptr);
  ASSERT_NE(c, nullptr);
  int hostEnd = attachLine(c);
  ASSERT_TRUE(connect(c));
  const std::string out = folder("text-out");
  std::string expected;
  for (int f = 0; f < 2; ++f) {
    std::ofstream o(out + "/part" + std::to_string(f) + ".txt", std::ios::binary);
    for (int i = 0; i < 400; ++i) {
      const std::string line = "file " + std::to_string(f) + " line " + std::to_string(i);
      o << line << "\r";
      expected += line;
    }
  }
  frameOf(c)->onCommand(ID_UPLOAD);
  UploadDialog* u = sessUploadDialog(*c);
  ASSERT_NE(u, nullptr);
  u->selectProtocol(PROTO_TEXT);
  u->folder()->setText(QString::fromStdString(out));
  u->fileName()->setEditText("part*.txt");
  ASSERT_TRUE(u->upload());
  EXPECT_EQ(c->transfer->state, 1u);
  EXPECT_NE(c->transfer->displayWindow, 0u);
  // What the host gets, without the line ends the session may add or change.
  std::string got;
  ASSERT_TRUE(testenv::waitFor([&] {
    char buf[4096];
    ssize_t n;
    while ((n = recv(hostEnd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
      for (ssize_t i = 0; i < n; ++i)
        if (buf[i] != '\r' && buf[i] != '\n') got += buf[i];
    return got.size() >= expected.size() && c->transfer->state == 0;
  }, 60000));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(c->transfer->finalStatus, 0u);
  EXPECT_TRUE(testenv::waitFor([&] { return c->transfer->displayWindow == 0u; }));
  close(hostEnd);
}

TEST_F(Transfers, CancelAsksAndSkipDoesNot) {
  const std::string out = folder("out"), in = folder("in");
  for (int i = 0; i < 3; ++i) writeRandom(out + "/part" + std::to_string(i) + ".bin", 12u << 20, 70u + unsigned(i));
  telnettest::TelnetdHost host;
  // A slow receiver: the transfer is still running when the buttons are pressed.
  ASSERT_TRUE(host.start("cd " + in + "\nstty raw -echo\nexec rz -q -y\n"));
  session::SessionContext* c = open(&host);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(connect(c));
  frameOf(c)->onCommand(ID_UPLOAD);
  UploadDialog* u = sessUploadDialog(*c);
  ASSERT_NE(u, nullptr);
  u->selectProtocol(8);
  u->folder()->setText(QString::fromStdString(out));
  u->fileName()->setEditText("part*.bin");
  ASSERT_TRUE(u->upload());
  auto dialog = [&] { return xferStatusDialog(*c); };
  // The batch layout (it has Skip File) once the first file's data moves.
  ASSERT_TRUE(testenv::waitFor([&] {
    return dialog() && dialog()->button(XFER_BTN_SKIP) && dialog()->meter(2012)->first() > 0;
  }, 60000));
  // Cancel asks; No keeps the transfer.
  boxes.answers = {plat::IDNO};
  dialog()->button(XFER_BTN_CANCEL)->click();
  EXPECT_EQ(boxesWith(ztutil::utilText(2080)), 1u);
  testenv::waitFor([] { return false; }, 300);
  EXPECT_EQ(c->transfer->state, 1u);
  // Skip File never asks; the engine ends the file (this ZMODEM sender ends the batch with it).
  ASSERT_NE(dialog(), nullptr);
  const size_t asked = boxes.shown.size();
  dialog()->button(XFER_BTN_SKIP)->click();
  EXPECT_EQ(boxes.shown.size(), asked);
  ASSERT_TRUE(testenv::waitFor([&] { return c->transfer->state == 0; }, 60000));
  // The skipped first file was not stored whole.
  EXPECT_NE(readAll(in + "/part0.bin"), readAll(out + "/part0.bin"));
}

TEST_F(Transfers, PlaybackFeedsTheFileAsIfReceived) {
  session::SessionContext* c = open(nullptr);
  ASSERT_NE(c, nullptr);
  int hostEnd = attachLine(c);
  ASSERT_TRUE(connect(c));
  CSessFrame* f = frameOf(c);
  const std::string file = home + "/recorded.txt";
  {
    std::ofstream o(file, std::ios::binary);
    for (int i = 0; i < 3000; ++i) o << "recorded line " << i << "\r\n";
    o << "The end of the recording\r\n";
  }
  int done = 0;
  auto events = session::sessionServices().connectionEvent;
  session::sessionServices().connectionEvent = [&](session::SessionContext& s, uint16_t code, uint32_t v) {
    if (code == ztutil::CNCT_NOTIFY_PLAYBACK_DONE) ++done;
    if (events) events(s, code, v);
  };
  shell::fdlgSetRunner([&](const shell::FileDialogRequest& r) {
    EXPECT_EQ(r.title.toStdString(), ztutil::utilText(560));
    return QStringList{QString::fromStdString(file)};
  });
  ASSERT_TRUE(f->commandEnabled(ID_PLAYBACK));
  f->onCommand(ID_PLAYBACK);
  EXPECT_FALSE(f->commandEnabled(ID_PLAYBACK));  // one playback at a time
  ASSERT_TRUE(testenv::waitFor([&] { return done == 1; }, 60000));
  ASSERT_TRUE(testenv::waitFor([&] { return f->view()->toPlainText().contains("The end of the recording"); }));
  EXPECT_TRUE(f->commandEnabled(ID_PLAYBACK));
  EXPECT_EQ(ztutil::linkPlayback(c->link, home + "/missing.txt"), 1);
  close(hostEnd);
}
