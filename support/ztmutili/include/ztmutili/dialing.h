// This machine's dialing rules, and the translation of a session's number into the string a
// modem dials. The rules live in the numbered settings of section DU_DIALING_SECTION, one
// setting per rule (keys below). There is no system telephony here, so these rules are the
// program's own.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t DU_DIALING_SECTION = 5610;

// Keys of the rules in DU_DIALING_SECTION.
enum : uint32_t {
  DIAL_KEY_COUNTRY = 1,          // 16-bit country calling code of this location
  DIAL_KEY_AREA = 2,             // text: this location's area code
  DIAL_KEY_LOCAL_OUTSIDE = 3,    // text: dialed first to reach an outside line for local calls
  DIAL_KEY_LD_OUTSIDE = 4,       // text: the same for long-distance calls
  DIAL_KEY_LD_PREFIX = 5,        // text: the long-distance prefix ("1")
  DIAL_KEY_INTL_PREFIX = 6,      // text: the international prefix ("011")
  DIAL_KEY_PULSE = 7,            // 16-bit: 1 pulse dialing, 0 tone
  DIAL_KEY_CALL_WAITING = 8,     // text: the code that disables call waiting ("*70")
  DIAL_KEY_DETECT_BUSY = 9,      // 16-bit: the modem listens for a busy tone
  DIAL_KEY_DETECT_DIALTONE = 10, // 16-bit: the modem waits for a dial tone
  DIAL_KEY_COUNTRY_INDEX = 11,   // 16-bit: the country table entry chosen (codes are shared)
};

// Translation flags (the values of the telephony translate options).
enum : uint32_t {
  DIAL_FLAG_CANCEL_CALL_WAITING = 0x2,  // dial the call-waiting code first
  DIAL_FLAG_FORCE_LONG_DISTANCE = 0x8,  // dial as a long-distance call even in the same area
};

struct DialingRules {
  uint16_t countryCode = 1;
  // The country table entry the location names (several countries share a code); -1 for the
  // first entry of countryCode.
  int countryIndex = -1;
  std::string areaCode;
  std::string localOutside;
  std::string longDistanceOutside;
  std::string longDistancePrefix = "1";
  std::string internationalPrefix = "011";
  int pulse = 0;
  std::string callWaiting;
  int detectBusy = 1;
  int detectDialTone = 1;
};

// The longest text a rule may hold.
constexpr size_t kDialRuleMax = 15;

// Reads the rules (a missing setting keeps its default).
DialingRules dialLoadRules();
// Stores the rules; false (nothing written) when a rule is not a valid dial text: every text
// may hold only the characters of a dial string and at most kDialRuleMax of them.
bool dialSaveRules(const DialingRules& rules);
// True when the text is a valid rule text (empty is valid).
bool dialIsRuleText(const std::string& text);

// The dial string for a number: the number's own dial characters (others dropped), behind the
// prefixes the rules ask for:
//  - another country (countryCode not 0 and not this location's): the long-distance outside
//    line, the international prefix, the country code, the area code, the number;
//  - another area code, or DIAL_FLAG_FORCE_LONG_DISTANCE: the long-distance outside line, the
//    long-distance prefix, the area code, the number;
//  - else the local outside line and the number.
// An outside-line prefix and the call-waiting code are each followed by ',' (a pause for the
// next dial tone); pulse dialing puts 'P' in front. Empty when the number has no digit or the
// result would not be a dial string a modem line accepts (at most 64 characters).
std::string dialTranslate(const DialingRules& rules, uint16_t countryCode, const std::string& areaCode,
                          const std::string& number, uint32_t flags);

// The modem command that sets the call-progress detection of the rules: "X4" both, "X3" busy
// only, "X2" dial tone only, "X1" neither.
std::string dialDetectCommand(const DialingRules& rules);
