// The program's key code of Qt key events (a key-down and a character message each), the key
// filter's questions to the key map and the emulation, caret notation and key names.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "qt_env.h"
#include "shell/globals.h"
#include "shell/keycode.h"
#include "shell/keys.h"
#include "shell/keytext.h"
#include "shell/neighbours.h"

using namespace shell;

namespace {

constexpr auto kNone = Qt::NoModifier;
constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;
constexpr auto kPad = Qt::KeypadModifier;

// X key codes are the input scan codes plus 8; 0 stands for an event without a position.
QKeyEvent press(int key, Qt::KeyboardModifiers mods, quint32 scan, const QString& text) {
  // The native virtual key and modifiers stay 0, so a code can come only from the key, modifiers,
  // position and text.
  return QKeyEvent(QEvent::KeyPress, key, mods, scan ? scan + 8 : 0, 0, 0, text);
}

// Only its address matters, as the identity compared with a pane's property.
int g_session;  // stands for the active session's context

}  // namespace

TEST(KeyCode, KeyEventsAsTheirTwoMessages) {
  testenv::app();
  // Codes with 0x8000 set name keys, the others characters. Above the low byte, 0x0100 means Alt,
  // 0x0200 Ctrl and 0x0400 Shift, while 0x0800 marks keys such as the grey arrows, keypad Enter
  // and keypad divide. Ctrl+Shift+F1 is 0x8000 + 0x0200 + 0x0400 + 0x70 = 0x8670. Ctrl+Insert on
  // the keypad and the grey one differ by 0x0800 alone: 0x822D and 0x8A2D. Text beyond ASCII
  // becomes one byte other than its Unicode value: e acute gives 0x82.
  struct {
    const char* what;
    int key;
    Qt::KeyboardModifiers mods;
    quint32 scan;
    QString text;
    // At most one of keyDown and character is set in a row. A key that types still has a code for
    // the key map: "a" gives the character 0x0061 but is looked up as 0x8041. Shift and Ctrl alone
    // give nothing, while Alt alone gives 0xFFFF.
    uint16_t keyDown, character, filterCode;  // filterCode: the key-down code the key map is asked with
  } cases[] = {
      {"F8", Qt::Key_F8, kNone, 66, "", 0x8077, 0, 0x8077},
      {"Ctrl+Insert on the keypad", Qt::Key_Insert, kCtrl | kPad, 82, "", 0x822D, 0, 0x822D},
      {"Ctrl+Insert, grey", Qt::Key_Insert, kCtrl, 110, "", 0x8A2D, 0, 0x8A2D},
      {"Shift+PageUp on the keypad", Qt::Key_PageUp, kShift | kPad, 73, "", 0x8421, 0, 0x8421},
      {"Up, grey", Qt::Key_Up, kNone, 103, "", 0x8826, 0, 0x8826},
      {"Num Lock", Qt::Key_NumLock, kPad, 69, "", 0x8890, 0, 0x8890},
      {"a", Qt::Key_A, kNone, 30, "a", 0, 0x0061, 0x8041},
      {"Ctrl+A", Qt::Key_A, kCtrl, 30, "\x01", 0, 0x0001, 0x8241},
      {"Alt+x", Qt::Key_X, kAlt, 45, "x", 0, 0x0178, 0x8158},
      {"Shift alone", Qt::Key_Shift, kShift, 42, "", 0, 0, 0},
      {"Ctrl alone", Qt::Key_Control, kCtrl, 29, "", 0, 0, 0},
      {"Alt alone", Qt::Key_Alt, kAlt, 56, "", 0xFFFF, 0, 0xFFFF},
      {"Ctrl+Shift+F1", Qt::Key_F1, kCtrl | kShift, 59, "", 0x8670, 0, 0x8670},
      {"Shift+Tab", Qt::Key_Backtab, kShift, 15, "", 0, 0x8409, 0x8409},
      {"keypad 5, Num Lock on", Qt::Key_5, kPad, 76, "5", 0, 0x0035, 0x8065},
      {"keypad 5, Num Lock off", Qt::Key_Clear, kPad, 76, "", 0x800C, 0, 0x800C},
      {"keypad Home, Num Lock off", Qt::Key_Home, kPad, 71, "", 0x8024, 0, 0x8024},
      {"keypad Enter", Qt::Key_Enter, kPad, 96, "\r", 0, 0x080D, 0x880D},
      {"keypad divide", Qt::Key_Slash, kPad, 98, "/", 0, 0x082F, 0x886F},
      {"keypad minus", Qt::Key_Minus, kPad, 74, "-", 0, 0x002D, 0x806D},
      {"Backspace", Qt::Key_Backspace, kNone, 14, "\b", 0, 0x0008, 0x8008},
      {"Delete types nothing", Qt::Key_Delete, kNone, 111, "\x7f", 0x882E, 0, 0x882E},
      {"Pause", Qt::Key_Pause, kNone, 119, "", 0x8013, 0, 0x8013},
      {"Ctrl+Pause is Break", Qt::Key_Pause, kCtrl, 119, "", 0x8A03, 0, 0x8A03},
      {"F24", Qt::Key_F24, kNone, 194, "", 0x8087, 0, 0x8087},
      {"; by its position", Qt::Key_Semicolon, kNone, 39, ";", 0, 0x003B, 0x80BA},
      {"Ctrl+; without a character", Qt::Key_Semicolon, kCtrl, 39, "", 0x82BA, 0, 0x82BA},
      {"German sharp s on the - key", Qt::Key_ssharp, kNone, 12, QString::fromUtf8("\xC3\x9F"), 0, 0x00E1, 0x80BD},
      {"' without a position", Qt::Key_Apostrophe, kNone, 0, "'", 0, 0x0027, 0x80DE},
      {"e acute", Qt::Key_Eacute, kNone, 0, QString::fromUtf8("\xC3\xA9"), 0, 0x0082, 0},
      {"euro sign: no byte, nothing sent", Qt::Key_unknown, kNone, 0, QString::fromUtf8("\xE2\x82\xAC"), 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    QKeyEvent e = press(c.key, c.mods, c.scan, c.text);
    KeyMessages m = keyReadEvent(nullptr, &e);
    EXPECT_EQ(m.keyDown, c.keyDown);
    EXPECT_EQ(m.character, c.character);
    EXPECT_EQ(keyCodeOf(&e), c.filterCode);
    // Without a pane the character wins, and the key-down code is used only when there is none.
    EXPECT_EQ(keyTranslateMessage(nullptr, nullptr, &e), c.character ? c.character : c.keyDown);
  }
}

TEST(KeyCode, BreakBackspaceAndKeypadAreKeysInTheActiveSessionsPane) {
  testenv::app();
  QWidget pane, otherPane;
  // A pane carries its session's address as a property. Only where that equals g_activeContext do
  // these keys stay keys: keypad 5 is 0x8065 in this pane, but the character 0x0035 in otherPane
  // or without a pane.
  pane.setProperty(kPaneSessionProperty, QVariant::fromValue(reinterpret_cast<quintptr>(&g_session)));
  int another = 0;
  otherPane.setProperty(kPaneSessionProperty, QVariant::fromValue(reinterpret_cast<quintptr>(&another)));
  g_activeContext = &g_session;
  struct {
    int key;
    Qt::KeyboardModifiers mods;
    quint32 scan;
    QString text;
    uint16_t inPane;  // the key-down code there; elsewhere the character below
    uint16_t elsewhere;
  } cases[] = {
      {Qt::Key_Backspace, kNone, 14, "\b", 0x8008, 0x0008},
      {Qt::Key_5, kPad, 76, "5", 0x8065, 0x0035},
      {Qt::Key_Asterisk, kPad, 55, "*", 0x806A, 0x002A},
      {Qt::Key_Plus, kPad, 78, "+", 0x806B, 0x002B},
      {Qt::Key_Minus, kPad, 74, "-", 0x806D, 0x002D},
      {Qt::Key_Period, kPad, 83, ".", 0x806E, 0x002E},
      {Qt::Key_Slash, kPad, 98, "/", 0x082F, 0x082F},  // divide is not among them
      {Qt::Key_Enter, kPad, 96, "\r", 0x080D, 0x080D},
      {Qt::Key_A, kNone, 30, "a", 0x0061, 0x0061},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.key);
    QKeyEvent e = press(c.key, c.mods, c.scan, c.text);
    EXPECT_EQ(keyTranslateMessage(nullptr, &pane, &e), c.inPane);
    EXPECT_EQ(keyTranslateMessage(nullptr, &otherPane, &e), c.elsewhere);
    EXPECT_EQ(keyTranslateMessage(nullptr, nullptr, &e), c.elsewhere);
  }
  g_activeContext = nullptr;
  QKeyEvent bs = press(Qt::Key_Backspace, kNone, 14, "\b");
  EXPECT_EQ(keyTranslateMessage(nullptr, &pane, &bs), 0x0008) << "no active session";
}

TEST(KeyCode, TheFilterAsksTheKeyMapWithTheKeyDownAndTheEmulationWithBothMessages) {
  testenv::app();
  QWidget window;  // a window with no focus widget in it takes the keys itself
  // The cases call eventFilter directly, so its answer can be read and no event has to be
  // dispatched.
  QObject* filter = installKeyFilter(qApp);
  std::vector<uint16_t> asked, claimedAsked, ran, sunk;
  uint16_t mapped = 0, claimed = 0;
  Neighbours& n = neighbours();
  n.kbmIsMapped = [&](void*, uint16_t k) {
    asked.push_back(k);
    return k == mapped;
  };
  n.kbmRunMappedKey = [&](void*, uint16_t k) {
    ran.push_back(k);
    return uint16_t(0);
  };
  n.temuIsEmulationKey = [&](uint16_t k) {
    claimedAsked.push_back(k);
    return k == claimed;
  };
  // The sink captures nothing and reaches the vector through this static pointer. The pointer is
  // set again on each run, and the sink is removed before the vector goes away.
  static std::vector<uint16_t>* sinkOut = nullptr;
  sinkOut = &sunk;
  setMappedKeySink([](QObject*, uint16_t k) { sinkOut->push_back(k); });
  g_activeContext = &g_session;
  // The key map is asked first, with the key-down code. A mapped key goes to the sink and the
  // emulation is not asked. Otherwise the emulation gets the message the key produces, 0x0061 for
  // "a" but 0x8826 for Up, and a key it claims goes to the sink too. A key that nobody wants is
  // left unhandled, and Shift alone asks nobody.
  struct {
    int key;
    Qt::KeyboardModifiers mods;
    quint32 scan;
    QString text;
    uint16_t mappedCode, claimedCode;
    std::vector<uint16_t> wantAsked, wantClaimedAsked, wantSunk;
    bool handled;
  } cases[] = {
      {Qt::Key_A, kNone, 30, "a", 0, 0, {0x8041}, {0x0061}, {}, false},
      {Qt::Key_Up, kNone, 103, "", 0, 0x8826, {0x8826}, {0x8826}, {0x8826}, true},
      {Qt::Key_F1, kCtrl, 59, "", 0x8270, 0, {0x8270}, {}, {0x8270}, true},
      {Qt::Key_A, kAlt, 30, "a", 0x8141, 0, {0x8141}, {}, {0x8141}, true},  // a mapped key that types
      {Qt::Key_Shift, kShift, 42, "", 0, 0, {}, {}, {}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.key);
    asked.clear(), claimedAsked.clear(), sunk.clear();
    mapped = c.mappedCode, claimed = c.claimedCode;
    QKeyEvent e = press(c.key, c.mods, c.scan, c.text);
    bool handled = filter->eventFilter(&window, &e);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(asked, c.wantAsked);
    EXPECT_EQ(claimedAsked, c.wantClaimedAsked);
    EXPECT_EQ(sunk, c.wantSunk);
  }
  // A mapped key is claimed before a menu shortcut on the same key can take it (F1 is Help's);
  // an unmapped one is left to the shortcut.
  for (uint16_t m : {uint16_t(0x8070), uint16_t(0)}) {
    mapped = m;
    QKeyEvent over(QEvent::ShortcutOverride, Qt::Key_F1, kNone, 59 + 8, 0x70, 0, "");
    // Ignored first, so that an accepted event can only be the filter's doing.
    over.ignore();
    filter->eventFilter(&window, &over);
    EXPECT_EQ(over.isAccepted(), m != 0) << m;
  }
  // Without an active session a mapped key runs at once.
  g_activeContext = nullptr;
  mapped = 0x8270;
  QKeyEvent f1 = press(Qt::Key_F1, kCtrl, 59, "");
  EXPECT_TRUE(filter->eventFilter(&window, &f1));
  // ran is not cleared between the cases, so a single entry also shows that none of the mapped
  // keys pressed with an active session was run directly.
  EXPECT_EQ(ran, std::vector<uint16_t>{0x8270});
  setMappedKeySink(nullptr);
  removeKeyFilter(filter);
  // The functions set above refer to this test's locals, so they have to go before it returns.
  resetNeighbours();
}

TEST(CaretNotation, BothWays) {
  // A control character is shown as ^ and its value plus 64: 13 becomes M (77), and 127 becomes
  // 191, which is 0xBF. A ^ is doubled so that it can be read back. The size includes the
  // terminator, and a pair is written whole or not at all: "x" and a return in 3 bytes leave just
  // "x".
  struct {
    std::string bytes;
    size_t size;
    std::string shown;
  } escapes[] = {
      {"\rA\x1b", 64, "^MA^["},
      {"a^b", 64, "a^^b"},
      {"\rx", 3, "^M"},          // a pair fits, then no room for the next byte
      {"\rx", 2, ""},            // no room for a pair
      {"x\r", 3, "x"},
      {"\x7f", 64, "^\xbf"},     // 127 is a control character too
      {"\x01\x1f", 64, "^A^_"},
      {"\xe9\xff", 64, "\xe9\xff"},  // bytes from 128 stay
      {"abc", 1, ""},
  };
  for (auto& e : escapes) {
    SCOPED_TRACE(e.shown);
    EXPECT_EQ(keyEscapeControls(e.bytes, e.size), e.shown);
    // Filled with Z, so the terminator that ends the compared text can only come from the call.
    std::vector<char> buf(e.size, 'Z');
    keyEscapeControls(e.bytes.c_str(), buf.data(), e.size);
    EXPECT_EQ(std::string(buf.data()), e.shown);
  }
  // The character after a ^ is raised to upper case and lowered by 64, modulo 256: m is read as M,
  // 77 - 64 = 13, while 1 gives 49 - 64 = -15, which is 241 or 0xF1. A doubled ^ gives one, and a
  // lone ^ at the end is dropped. The size counts the terminator here too.
  struct {
    std::string shown;
    size_t size;
    std::string bytes;
  } unescapes[] = {
      {"^m^^x^", 64, "\r^x"},
      {"ab^@cd", 64, "ab"},        // ^@ ends the text
      {"^[[0m", 64, "\x1b[0m"},
      {"^1", 64, "\xf1"},          // bytes below 64 wrap round
      {"^ ", 64, "\xe0"},
      {"^\xbf", 64, "\x7f"},       // back to 127
      {"^a^b", 2, "\x01"},
      {"abc", 3, "ab"},
      {"^", 64, ""},
  };
  for (auto& u : unescapes) {
    SCOPED_TRACE(u.shown);
    EXPECT_EQ(keyUnescapeControls(u.shown, u.size), u.bytes);
  }
}

TEST(KeyNames, SequencesAsText) {
  int ctx = 0;
  const std::string ctrl = "Ctrl+", alt = "Alt+", shift = "Shift+";
  // Plain characters stand for themselves and keys appear by name in angle brackets, with the
  // modifiers as Ctrl, Alt, Shift whatever the order of their bits: 0x8770 holds all three over
  // 0x70, which is F1. Control characters are named as well, 13 as Enter and 1 as Ctrl+A.
  struct {
    std::vector<uint16_t> keys;
    size_t size;
    std::string text;
  } cases[] = {
      {{'a', 'b'}, 64, "ab"},
      {{13}, 64, "<Enter>"},
      {{1}, 64, "<" + ctrl + "A>"},
      {{0x8770}, 64, "<" + ctrl + alt + shift + "F1>"},
      {{0x8409}, 64, "<" + shift + "Tab>"},
      {{0x8060, 0x807F}, 64, "<Num 0><F16>"},
      {{0x8090}, 64, "<Num Lock>"},        // keys from 128 have names of their own
      {{0x8091}, 64, "<Scroll Lock>"},
      {{0x80BA, 0x80DE}, 64, "<;><'>"},
      {{0x8080, 0x8087}, 64, "<F17><F24>"},
      {{0x80E2, 0x8005}, 64, "<Key><Key>"},  // keys without a name
      {{'a', 0x8070}, 4, "a<"},              // the name does not fit: the text ends before it
      {{'a'}, 1, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> buf(c.size, 'Z');
    uint16_t n = keyCodesToText(&ctx, c.keys.data(), c.keys.size(), buf.data(), c.size);
    EXPECT_EQ(std::string(buf.data()), c.text);
    // The answer is the length of the text actually written, without the terminator, so a text cut
    // short counts only what fitted.
    EXPECT_EQ(n, c.text.size());
  }
  char buf[8] = "x";
  uint16_t k = 'a';
  EXPECT_EQ(keyCodesToText(nullptr, &k, 1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "x");  // a null context writes nothing
}
