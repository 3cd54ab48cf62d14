// Command texts as the API library writes them, read back as the server reads them, and the
// conversions between the clients' numbers and the session's own values.
#include <gtest/gtest.h>

#include "autocore/protocol.h"

using namespace autocore;

TEST(CommandText, WordsNumbersAndTexts) {
  EXPECT_EQ(commandWord("GetVersion"), "GetVersion");
  EXPECT_EQ(commandWord("GetVersion("), "GetVersion");
  EXPECT_EQ(commandWord("SetPortPrefs<a|b|c>"), "SetPortPrefs");
  EXPECT_EQ(commandWord("WaitForString(1,10)a(b"), "WaitForString");

  EXPECT_EQ(argNumber("GetInput(80,0,1000,1000)", 0), 80);
  EXPECT_EQ(argNumber("GetInput(80,0,1000,1000)", 1), 0);
  EXPECT_EQ(argNumber("GetInput(80,0,1000,1000)", 3), 1000);
  EXPECT_EQ(argNumber("GetInput(80,0,1000,1000)", 4), std::nullopt);
  EXPECT_EQ(argNumber("SetSession(-12)", 0), -12);
  EXPECT_EQ(argNumber("GetVersion(", 0), 0);
  EXPECT_EQ(argNumber("GetVersion", 0), std::nullopt);
  EXPECT_EQ(argNumber("X(99999999999)", 0), 2147483647);

  // One text argument runs to the command's last ")", so a name with parentheses stays whole.
  EXPECT_EQ(argTextToLast("ReceiveW(report (1).txt)"), "report (1).txt");
  EXPECT_EQ(argTextToLast("TextSend(a)b)"), "a)b");
  EXPECT_EQ(argTextToLast("SetPortName(COM2", true), std::nullopt);
  EXPECT_EQ(argTextToLast("SetPortName(COM2"), "COM2");
  EXPECT_EQ(argTextToLast("ReceiveNW()"), "");
  EXPECT_EQ(argTextToLast("ReceiveNW"), "");

  // Nested: to the ")" that closes the command, parentheses inside counted.
  EXPECT_EQ(argTextNested("TypeText(a(b)c)"), "a(b)c");
  EXPECT_EQ(argTextNested("TypeText(a(b"), "a(b");
  EXPECT_EQ(argTextAfterComma("SetDataString(12,a,b(x))", 1), "a,b(x)");
  EXPECT_EQ(argTextAfterComma("SetDataString(3,)", 1), "");
  EXPECT_EQ(argTextAfterComma("SetDataString(3)", 1), std::nullopt);
}

TEST(CommandText, WaitStrings) {
  struct Case {
    const char* text;
    std::vector<std::string> strings;
  } cases[] = {
      {"WaitForString(2,1000)a|b", {"a", "b"}},
      {"WaitForString(1,1000)a||b", {"a|b"}},
      {"WaitForString(2,1000)a", {"a"}},
      {"WaitForString(1,1000)login:", {"login:"}},
      {"WaitForString(3,1000)a||b|c||", {"a|b", "c|"}},
      {"WaitForString(2,1000)a||", {"a|"}},
      {"WaitForString(2,1000)", {}},
      {"WaitForPrompt(2,500,1000)$ |# ", {"$ ", "# "}},
  };
  for (const auto& c : cases) EXPECT_EQ(waitStrings(c.text), c.strings) << c.text;
}

TEST(Conversions, ProtocolsCaptureAndViews) {
  const int engine[9] = {0, 3, 2, 4, 5, 1, 6, 7, 8};
  for (int a = 1; a <= 8; ++a) {
    EXPECT_EQ(protoEngineCode(a), uint32_t(engine[a]));
    EXPECT_EQ(protoAutomationCode(engine[a]), a);
  }
  EXPECT_EQ(protoEngineCode(9), 0u);
  EXPECT_EQ(protoAutomationCode(0), -2);
  EXPECT_EQ(protoAutomationCode(9), -2);

  EXPECT_EQ(captureWord(1, std::nullopt), 0x8201u);
  EXPECT_EQ(captureWord(1, 0), 0x8202u);
  EXPECT_EQ(captureWord(3, 9), 0x9002u);
  EXPECT_EQ(captureWord(4, 4), 0x8404u);
  EXPECT_EQ(captureWord(5, 1), std::nullopt);
  EXPECT_EQ(printerFlags(2, 1), 0x22u);
  EXPECT_EQ(printerFlags(3, 2), 0x41u);
  EXPECT_EQ(printerFlags(4, 1), std::nullopt);

  for (int v = 1; v <= 5; ++v) EXPECT_EQ(pbViewNumber(pbViewModeWord(v)), v);
  EXPECT_EQ(pbViewNumber(0x2000), 4);
  EXPECT_EQ(pbViewModeWord(6), 0);
}

TEST(Conversions, PortModeBits) {
  DeviceCommonSettings s{};
  s.dataBits = 7;
  s.parity = 2;
  s.stopBits = 0;
  EXPECT_EQ(portModeBits(s), TV_M_7_BIT | TV_M_E_PRTY | TV_M_1_STOP);
  // 130: 8 data bits and one stop bit; the parity stays.
  EXPECT_TRUE(applyPortModeBits(130, &s));
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.parity, 2);
  EXPECT_EQ(s.stopBits, 0);
  EXPECT_TRUE(applyPortModeBits(TV_M_S_PRTY | TV_M_2_STOP, &s));
  EXPECT_EQ(s.parity, 4);
  EXPECT_EQ(s.stopBits, 2);
  EXPECT_EQ(portModeBits(s), TV_M_8_BIT | TV_M_S_PRTY | TV_M_2_STOP);
  // Two parities at once name none of them.
  EXPECT_FALSE(applyPortModeBits(TV_M_E_PRTY | TV_M_O_PRTY, &s));
  s.stopBits = 1;  // one and a half has no bit
  EXPECT_EQ(portModeBits(s), std::nullopt);
}

TEST(Conversions, AsciiFlagsAndValues) {
  ztutil::AsciiOptions o;
  o.strip8thBit = o.remoteEcho = o.waitForChar = true;
  o.waitChar = 62;
  o.lineDelayMs = 40;
  o.wrapLines = true;
  // 21 = 16 + 4 + 1: LF and local echo on, every other switch off, 16 ignored.
  applyAsciiFlags(21, &o);
  EXPECT_EQ(asciiFlags(o), TV_AFS_LF | TV_AFS_ECHO);
  EXPECT_FALSE(o.wrapLines);
  EXPECT_EQ(o.waitChar, 62);
  EXPECT_EQ(o.lineDelayMs, 40);
  applyAsciiFlags(16, &o);
  EXPECT_EQ(asciiFlags(o), 0);
  applyAsciiFlags(TV_AFR_WRAP, &o);
  EXPECT_TRUE(o.wrapLines);
  EXPECT_EQ(asciiFlags(o), TV_AFR_WRAP);
  applyAsciiValue(TV_AI_LWAIT, 9000, &o);
  applyAsciiValue(TV_AI_OTABS, 4, &o);
  auto v = asciiValues(o);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[TV_AI_LWAIT], 5000);
  EXPECT_EQ(v[TV_AI_OTABS], 4);
  EXPECT_EQ(v[TV_AI_WFCHAR], 62);
}
