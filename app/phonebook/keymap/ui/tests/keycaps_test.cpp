// A key cap made from a scan code stands for the code the shell's key filter reports when
// that key is pressed: the key event Qt delivers for it (its key, native scan code and
// keysym) goes through the filter's conversion and must give the cap's code.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

#include <QGuiApplication>
#include <QKeyEvent>

#include "keymapui/keysyms.h"
#include "shell/keys.h"

using namespace keymapui;

namespace {
// One application for the whole program: key events need Qt's input devices.
QGuiApplication* app() {
  static QGuiApplication* a = [] {
    static int argc = 1;
    static char name[] = "keycaps_test";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return a;
}
}  // namespace

TEST(KeyCaps, CapCodeIsTheKeyFiltersCode) {
  struct {
    const char* layout;
    uint16_t scan;
    int qtKey;  // what Qt reports for the key pressed alone
  } cases[] = {
      {"us", 16, Qt::Key_Q},         {"fr", 16, Qt::Key_A},        {"de", 21, Qt::Key_Z},
      {"fr", 30, Qt::Key_Q},         {"us", 2, Qt::Key_1},         {"fr", 2, Qt::Key_Ampersand},
      {"us", 1, Qt::Key_Escape},     {"us", 14, Qt::Key_Backspace}, {"us", 15, Qt::Key_Tab},
      {"us", 59, Qt::Key_F1},        {"de", 88, Qt::Key_F12},      {"us", 70, Qt::Key_ScrollLock},
      {"us", 39, Qt::Key_Semicolon}, {"de", 12, Qt::Key_ssharp},   {"us", 28, Qt::Key_Return},
  };
  app();
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " scan " + std::to_string(c.scan));
    auto l = keymap::KbdLayout::fromNames(c.layout);
    ASSERT_NE(l, nullptr);
    uint32_t sym = l->keysymOf(c.scan, 0);
    EXPECT_EQ(qtKeyOfKeysym(sym), c.qtKey);
    uint16_t vk = l->virtualKeyOf(c.scan, vkOfKeysym);
    uint16_t capCode = vk ? uint16_t(0x8000 | vk) : 0;
    QKeyEvent press(QEvent::KeyPress, c.qtKey, Qt::NoModifier, quint32(c.scan + 8), sym, 0);
    EXPECT_EQ(shell::keyCodeOf(&press), capCode);
  }
}

TEST(KeyCaps, LayoutInUseWithoutAnXServerIsTheSystemLayout) {
  app();
  auto l = layoutInUse();
  ASSERT_NE(l, nullptr);
  std::string upper, lower;
  l->labelsOf(2, upper, lower);
  EXPECT_FALSE(upper.empty());
}
