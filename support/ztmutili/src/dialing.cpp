// The dialing rules and the dial-string translation.
#include "ztmutili/dialing.h"

#include <string_view>

#include "ztmutili/country.h"
#include "ztmutili/settings.h"

namespace {

// Characters that carry meaning in a dial string: digits, the tone keys, the pause, wait and
// flash characters. Formatting ("-", "(", ")", blanks, "+") is dropped from numbers.
bool isDialChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'D')) return true;
  return std::string_view("*#,;!@Ww").find(c) != std::string_view::npos;
}

// Strips a number to what can be dialed: "(030) 12-34" becomes "0301234", while a pause or tone
// key such as "," or "#" stays.
std::string dialChars(const std::string& s) {
  std::string out;
  for (char c : s)
    if (isDialChar(c)) out += c;
  return out;
}

// Stricter than dialChars: pauses and tone keys go too, so area codes compare as plain digits.
std::string digits(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// The fallback stays in v when the setting is missing. A stored empty text passes the check and is
// kept, so a cleared prefix does not return to its default; a text that breaks the rule gives the
// fallback.
std::string readText(uint32_t key, const std::string& fallback) {
  DString v(fallback);
  duReadString(v, DU_TEXT_TYPE, DU_DIALING_SECTION, key);
  return dialIsRuleText(v.c_str()) ? std::string(v.c_str()) : fallback;
}

int readFlag(uint32_t key, int fallback) {
  uint16_t v = uint16_t(fallback);
  duReadWord(&v, 2, DU_DIALING_SECTION, key);
  return v ? 1 : 0;
}

// A prefix that waits for the next dial tone after it.
void addPrefix(std::string& out, const std::string& prefix) {
  if (prefix.empty()) return;
  out += prefix;
  // "9" becomes "9,", while "9," stays as it is and does not get a second pause.
  if (prefix.back() != ',') out += ',';
}

}  // namespace

bool dialIsRuleText(const std::string& text) {
  if (text.size() > kDialRuleMax) return false;
  for (char c : text)
    if (!isDialChar(c)) return false;
  return true;
}

DialingRules dialLoadRules() {
  DialingRules r;
  uint16_t country = 0;
  // A stored 0 counts as not chosen, the same as a missing setting.
  if (duReadWord(&country, 2, DU_DIALING_SECTION, DIAL_KEY_COUNTRY) && country) {
    r.countryCode = country;
  } else if (const Country* own = countryByIndex(countrySystemIndex())) {
    // Until a country is chosen the rules are the system's (its locale's country).
    r.countryCode = own->code;
    r.countryIndex = countrySystemIndex();
  }
  // 0xFFFF is what dialSaveRules writes for no entry. It fails the countryCount test, which must
  // come before countryByIndex is dereferenced.
  uint16_t index = 0xFFFF;
  // The chosen entry counts only while it is an entry of the stored code.
  if (duReadWord(&index, 2, DU_DIALING_SECTION, DIAL_KEY_COUNTRY_INDEX) && index < countryCount() &&
      countryByIndex(index)->code == r.countryCode)
    r.countryIndex = index;
  r.areaCode = digits(readText(DIAL_KEY_AREA, ""));
  r.localOutside = readText(DIAL_KEY_LOCAL_OUTSIDE, "");
  r.longDistanceOutside = readText(DIAL_KEY_LD_OUTSIDE, "");
  r.longDistancePrefix = readText(DIAL_KEY_LD_PREFIX, r.longDistancePrefix);
  r.internationalPrefix = readText(DIAL_KEY_INTL_PREFIX, r.internationalPrefix);
  r.pulse = readFlag(DIAL_KEY_PULSE, 0);
  r.callWaiting = readText(DIAL_KEY_CALL_WAITING, "");
  r.detectBusy = readFlag(DIAL_KEY_DETECT_BUSY, 1);
  r.detectDialTone = readFlag(DIAL_KEY_DETECT_DIALTONE, 1);
  return r;
}

// Every text is checked before the first write, so a bad one leaves the store untouched.
bool dialSaveRules(const DialingRules& r) {
  for (const std::string* t : {&r.areaCode, &r.localOutside, &r.longDistanceOutside, &r.longDistancePrefix,
                               &r.internationalPrefix, &r.callWaiting})
    if (!dialIsRuleText(*t)) return false;
  if (r.areaCode != digits(r.areaCode)) return false;
  bool ok = duWriteWord(r.countryCode, 2, DU_DIALING_SECTION, DIAL_KEY_COUNTRY) != 0;
  const bool indexOk = r.countryIndex >= 0 && r.countryIndex < countryCount() &&
                       countryByIndex(r.countryIndex)->code == r.countryCode;
  // ok stands last in each && so that a failed write does not skip the later ones; a false answer
  // can therefore leave some settings written.
  ok = duWriteWord(indexOk ? uint16_t(r.countryIndex) : uint16_t(0xFFFF), 2, DU_DIALING_SECTION,
                   DIAL_KEY_COUNTRY_INDEX) && ok;
  ok = duWriteString(DU_TEXT_TYPE, DU_DIALING_SECTION, DIAL_KEY_AREA, r.areaCode.c_str()) && ok;
  ok = duWriteString(DU_TEXT_TYPE, DU_DIALING_SECTION, DIAL_KEY_LOCAL_OUTSIDE, r.localOutside.c_str()) && ok;
  ok = duWriteString(DU_TEXT_TYPE, DU_DIALING_SECTION, DIAL_KEY_LD_OUTSIDE, r.longDistanceOutside.c_str()) && ok;
  ok = duWriteString(DU_TEXT_TYPE, DU_DIALING_SECTION, DIAL_KEY_LD_PREFIX, r.longDistancePrefix.c_str()) && ok;
  ok = duWriteString(DU_TEXT_TYPE, DU_DIALING_SECTION, DIAL_KEY_INTL_PREFIX, r.internationalPrefix.c_str()) && ok;
  ok = duWriteWord(r.pulse ? 1 : 0, 2, DU_DIALING_SECTION, DIAL_KEY_PULSE) && ok;
  ok = duWriteString(DU_TEXT_TYPE, DU_DIALING_SECTION, DIAL_KEY_CALL_WAITING, r.callWaiting.c_str()) && ok;
  ok = duWriteWord(r.detectBusy ? 1 : 0, 2, DU_DIALING_SECTION, DIAL_KEY_DETECT_BUSY) && ok;
  ok = duWriteWord(r.detectDialTone ? 1 : 0, 2, DU_DIALING_SECTION, DIAL_KEY_DETECT_DIALTONE) && ok;
  return ok;
}

// Builds outside-line prefix, long-distance or international prefix, codes and number. With own
// country 1, area 425, outside "9" and prefix "1", number 555-0100 in area 206 gives
// "9,12065550100"; in area 425, or with no area, it takes the local branch.
std::string dialTranslate(const DialingRules& r, uint16_t countryCode, const std::string& areaCode,
                          const std::string& number, uint32_t flags) {
  const std::string local = dialChars(number);
  // A number without a digit gives an empty text, so prefixes are never dialed alone.
  if (digits(local).empty()) return {};
  const std::string area = digits(areaCode);
  std::string out;
  if (r.pulse) out += 'P';
  if ((flags & DIAL_FLAG_CANCEL_CALL_WAITING) && !r.callWaiting.empty()) addPrefix(out, dialChars(r.callWaiting));
  // Country code 0 stands for the own country and stays out of this branch.
  if (countryCode != 0 && countryCode != r.countryCode) {
    addPrefix(out, dialChars(r.longDistanceOutside));
    out += dialChars(r.internationalPrefix) + std::to_string(countryCode) + area + local;
  } else if ((!area.empty() && area != r.areaCode) || (flags & DIAL_FLAG_FORCE_LONG_DISTANCE)) {
    addPrefix(out, dialChars(r.longDistanceOutside));
    // A forced long-distance call without an area uses the own area code.
    out += dialChars(r.longDistancePrefix) + (area.empty() ? r.areaCode : area) + local;
  } else {
    addPrefix(out, dialChars(r.localOutside));
    out += local;
  }
  // A longer string is refused whole, because a cut one would dial another number.
  if (out.size() > 64) return {};
  return out;
}

// These are the Hayes result-code levels: X3 reports busy without waiting for a dial tone, X2 does
// the reverse.
std::string dialDetectCommand(const DialingRules& r) {
  if (r.detectBusy && r.detectDialTone) return "X4";
  if (r.detectBusy) return "X3";
  if (r.detectDialTone) return "X2";
  return "X1";
}
