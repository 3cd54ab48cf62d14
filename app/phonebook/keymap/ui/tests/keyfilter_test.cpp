// Keys pressed with the key maps installed in the program, through the shell's key filter to a
// line's far end: a typed character goes once (as the pane sends it), a key the VT100 claims
// goes once as its sequence, a mapped key sends its macro text, and with no session active the
// global map's menu command reaches the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <filesystem>

#include "keymap/sesskeymap.h"
#include "keymapui/install.h"
#include "platform/window.h"
#include "session/save.h"
#include "session_line.h"
#include "shell/globals.h"
#include "shell/keycode.h"
#include "shell/keys.h"
#include "shell/neighbours.h"
#include "ztutil/conn.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

QApplication* app() {
  static QApplication* a = [] {
    static int argc = 1;
    static char name[] = "keyfilter_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return a;
}

QKeyEvent press(int key, Qt::KeyboardModifiers mods, quint32 scan, const QString& text) {
  return QKeyEvent(QEvent::KeyPress, key, mods, scan + 8, 0, 0, text);
}

session::SessionContext* g_ctx = nullptr;

// What the terminal pane does with message 1444: the mapped action, or the key to the host.
void paneMappedKey(QObject*, uint16_t code) {
  uint16_t rest = keymap::kbmRunMappedKey(g_ctx, code);
  if (rest) {
    uint8_t b[2] = {uint8_t(rest), uint8_t(rest >> 8)};
    ztutil::linkSendText(g_ctx->link, b, 1, ztutil::LINK_SRC_KEYCODES);
  }
}

plat::LRESULT quietProc(plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) {
  return plat::defWindowProc(h, m, w, l);
}

}  // namespace

TEST(KeyFilter, KeysThroughTheFilterReachTheLineOnce) {
  app();
  std::string dir = std::filesystem::temp_directory_path() / "keyfilter-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir.data()));
  keymapui::installKeyMaps();
  std::string globalName;
  keymap::keyMapServices().globalFileName = [&] { return globalName; };
  keymap::keyMapServices().dataFolder = [&] { return dir; };
  std::unique_ptr<session::SessionContext> slot;
  testline::SessionLine line;
  g_ctx = line.open(slot);
  ASSERT_TRUE(g_ctx);
  ASSERT_TRUE(line.selectEmulation(111));
  ASSERT_TRUE(line.keysToEmulation());
  keymap::KeyList keys;
  keys.push_back(std::make_unique<keymap::SessMappedKey>(int16_t(0x8071), keymap::MKA_SEND_TEXT, "mapped\r", -1));
  static_cast<keymap::CSessKeyMap*>(g_ctx->keyMap)->setKeys(std::move(keys));

  QWidget pane;  // a window with no focus widget in it takes the keys itself
  pane.setProperty(shell::kPaneSessionProperty, QVariant::fromValue(reinterpret_cast<quintptr>(g_ctx)));
  QObject* filter = shell::installKeyFilter(qApp);
  shell::setMappedKeySink(paneMappedKey);
  shell::g_activeContext = g_ctx;
  struct {
    int key;
    Qt::KeyboardModifiers mods;
    quint32 scan;
    QString text;
    bool handled;     // by the filter; otherwise the pane sends its key code
    std::string sent;
  } cases[] = {
      {Qt::Key_A, Qt::NoModifier, 30, "a", false, "a"},
      {Qt::Key_Up, Qt::NoModifier, 103, "", true, "\033[A"},
      {Qt::Key_F2, Qt::NoModifier, 60, "", true, "mapped\r"},
      {Qt::Key_5, Qt::KeypadModifier, 76, "5", false, "5"},  // numeric keypad mode
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.sent);
    QKeyEvent e = press(c.key, c.mods, c.scan, c.text);
    bool handled = filter->eventFilter(&pane, &e);
    EXPECT_EQ(handled, c.handled);
    if (!handled) {
      uint16_t code = shell::keyTranslateMessage(g_ctx, &pane, &e);
      uint8_t b[2] = {uint8_t(code), uint8_t(code >> 8)};
      ztutil::linkSendText(g_ctx->link, b, 1, ztutil::LINK_SRC_KEYCODES);
    }
    EXPECT_EQ(line.received(c.sent.size()), c.sent);
  }

  // No session active: the global map's menu command goes to the main window.
  std::vector<uint8_t> file;
  {
    keymap::ZTKBMapping m;
    keymap::KeyList g;
    g.push_back(std::make_unique<keymap::SessMappedKey>(int16_t(0x8274), keymap::MKA_MENU_COMMAND, "&Edit|&Copy", 33148));
    m.setKeys(std::move(g));
    m.store(file);
  }
  globalName = dir + "/global.kbm";
  FILE* f = fopen(globalName.c_str(), "wb");
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  keymap::kbmFreeGlobalMap();
  plat::registerClass({"KeyFilterTestFrame", quietProc, 0});
  plat::HWND frame = plat::createWindow("KeyFilterTestFrame");
  shell::g_hwndMainFrame = frame;
  shell::g_activeContext = nullptr;
  QKeyEvent ctrlF5 = press(Qt::Key_F5, Qt::ControlModifier, 63, "");
  EXPECT_TRUE(filter->eventFilter(&pane, &ctrlF5));
  plat::Msg m;
  ASSERT_TRUE(plat::peekMessage(m, frame));
  EXPECT_EQ(m.message, plat::WM_COMMAND);
  EXPECT_EQ(m.wParam, 33148u);
  EXPECT_EQ(line.received(0), "") << "nothing reaches the line";

  shell::setMappedKeySink(nullptr);
  shell::removeKeyFilter(filter);
  shell::g_hwndMainFrame = 0;
  plat::destroyWindow(frame);
  line.close();
  session::sessFreeContext(slot);
  keymap::kbmFreeGlobalMap();
  shell::resetNeighbours();
  session::keyMapHooks() = session::KeyMapHooks{};
  session::sessionParts() = session::SessionParts{};
  std::filesystem::remove_all(dir);
}
