// Host commands: the expansion (control codes, scenes, macros, variables, pick lists), the
// built-in text variables, define-variable, queries, file queries and block mode.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "ripcore/ripcore.h"

namespace rip {
namespace {

// Expands command text and acts on it. RunHostCommand defines or applies macros and sends the
// result; ExpandHostCommand decodes control codes, then expandPass2 replaces scenes, macros,
// variables and pick lists. Variables are looked up in userDb_ before the built-in names, and some
// built-in names act on the screen or mouse, so expanding a text twice repeats its effects.
// expansionGuard_ is shared by the expanding methods and holds macros to one level. Variable
// definitions, file queries and block mode also talk to the user and the remote side through
// host_.
const auto upper = ripUpper;

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// builtinVariable uses binary search, so the list must stay in byte order, with digits before
// letters: "RESTORE9" comes before "RESTOREALL". A name out of place may be missed and then
// treated as unknown.
const char* const kBuiltins[] = {
    "ADOW",     "ALARM",    "AMPM",     "APP0",     "APP1",     "APP2",      "APP3",     "APP4",     "APP5",
    "APP6",     "APP7",     "APP8",     "APP9",     "BEEP",     "BLIP",      "COFF",     "CON",      "CURSOR",
    "CURX",     "CURY",     "DATE",     "DATETIME", "DAY",      "DOW",       "DOY",      "DTW",      "DWAYOFF",
    "DWAYON",   "EGW",      "ETW",      "FYEAR",    "HKEYOFF",  "HKEYON",    "HOUR",     "M",        "MHOUR",
    "MIN",      "MKILL",    "MONTH",    "MONTHNUM", "MSTAT",    "MUSIC",     "PCB",      "PHASER",   "RCB",
    "RESET",    "RESTORE",  "RESTORE0", "RESTORE1", "RESTORE2", "RESTORE3",  "RESTORE4", "RESTORE5", "RESTORE6",
    "RESTORE7", "RESTORE8", "RESTORE9", "RESTOREALL", "REVPHASER", "RIPVER", "RMF",      "RTW",      "SAVE",
    "SAVE0",    "SAVE1",    "SAVE2",    "SAVE3",    "SAVE4",    "SAVE5",     "SAVE6",    "SAVE7",    "SAVE8",
    "SAVE9",    "SAVEALL",  "SBAROFF",  "SBARON",   "SCB",      "SEC",       "SMF",      "STATBAR",  "STW",
    "TABOFF",   "TABON",    "TIME",     "TIMEZONE", "TWFONT",   "TWH",       "TWIN",     "TWW",      "TWX0",
    "TWX1",     "TWY0",     "TWY1",     "VT102OFF", "VT102ON",  "WDAY",      "WOY",      "WOYM",     "X",
    "XY",       "XYM",      "Y",        "YEAR"};

// Text past the cap is dropped: a macro chain cannot grow a host command without bound.
void capped(std::string& s) {
  if (s.size() > RipCore::kExpansionLimit) s.resize(RipCore::kExpansionLimit);
}

// f must hold exactly one unsigned conversion. Output longer than 31 characters is cut.
std::string fmtU(const char* f, unsigned v) {
  char b[32];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

}  // namespace

// The tests form a chain: names with text return at once, while names that only act fall through
// to the empty string at the end. known stays true for those, so ExpandTextVariable does not ask
// the user for a value.
std::string RipCore::builtinVariable(const std::string& n, bool inCells, bool& known) {
  known = std::binary_search(std::begin(kBuiltins), std::end(kBuiltins), n,
                             [](const std::string& a, const std::string& b) { return a < b; });
  if (!known) return {};
  static const std::pair<const char*, const char*> kTime[] = {
      {"ADOW", "%a"},  {"AMPM", "%p"},      {"DATE", "%m/%d/%y"}, {"DAY", "%d"},  {"DOW", "%A"},   {"DOY", "%j"},
      {"FYEAR", "%Y"}, {"HOUR", "%I"},      {"MHOUR", "%H"},      {"MIN", "%M"},  {"MONTH", "%B"}, {"MONTHNUM", "%m"},
      {"SEC", "%S"},   {"TIME", "%H:%M:%S"}, {"WDAY", "%w"},       {"WOY", "%U"},  {"WOYM", "%W"},  {"YEAR", "%y"},
      {"DATETIME", "%a %b %e %H:%M:%S %Y\n"}};
  for (auto& [name, f] : kTime)
    if (n == name) {
      std::tm t = host_.localTime(host_.now());
      char buf[128];
      size_t len = std::strftime(buf, sizeof buf, f, &t);
      // Built from the returned length, so an empty result, such as %p in a locale without AM and
      // PM, gives empty text.
      return std::string(buf, len);
    }
  if (n == "TIMEZONE") {
    std::string z = host_.zoneName();
    return z.empty() ? "NONE" : z;
  }
  if (n == "BEEP") host_.beep();
  if (n == "COFF" || n == "CON") {
    // Remembered so that CURSOR can report it later.
    cursorSuppressed_ = n == "COFF";
    SetCursorState(cursorSuppressed_ ? 3 : 2);
  }
  if (n == "CURSOR") return cursorSuppressed_ ? "NO" : "YES";
  if (n == "CURX") return fmtU("%u", static_cast<unsigned>(curCol_));
  if (n == "CURY") return fmtU("%u", static_cast<unsigned>(curRow_));
  if (n == "DTW") {
    SetCursorState(3);
    tw_.shown = false;
  }
  if (n == "EGW") EraseViewport();
  if (n == "ETW") EraseTextWindow();
  if (n == "HKEYOFF" || n == "HKEYON") options_.buttonHotKeys = n == "HKEYON";
  if (n == "TABOFF" || n == "TABON") options_.tabAndEnter = n == "TABON";
  if (n == "VT102OFF" || n == "VT102ON") vt102_ = n == "VT102ON";
  RipMouseState m = host_.mouse();
  // Each button fills its own decimal digit, so left and right held together read "101".
  unsigned buttons = (m.left ? 100u : 0u) + (m.middle ? 10u : 0u) + (m.right ? 1u : 0u);
  if (n == "M") return fmtU("%03u", buttons);
  if (n == "MKILL") KillMouseFields();
  if (n == "MSTAT") return m.present ? "YES" : "NO";
  // Nothing is drawn while clip_ is empty. The far corner of the update rectangle is inclusive,
  // hence the - 1.
  if (n == "PCB" && clip_) {
    PutImage(*clip_, clipX_, clipY_, 0);
    AddUpdateRect(clipX_, clipY_, clipX_ + clip_->width - 1, clipY_ + clip_->height - 1);
  }
  if (n == "RCB") RestoreClipboard();
  if (n == "SCB") SaveClipboard();
  if (n == "RESET") ResetWindows();
  if (n == "RESTORE") RestoreScreen(-1);
  if (n == "SAVE") SaveScreen(-1);
  // Exactly one digit must follow the word: "RESTORE3" calls RestoreScreen(3), while the plain
  // name passes -1.
  if (n.size() == 8 && n.compare(0, 7, "RESTORE") == 0 && std::isdigit(static_cast<unsigned char>(n[7]))) RestoreScreen(n[7] - '0');
  if (n.size() == 5 && n.compare(0, 4, "SAVE") == 0 && std::isdigit(static_cast<unsigned char>(n[4]))) SaveScreen(n[4] - '0');
  if (n == "SAVEALL") {
    SaveTextWindow();
    SaveClipboard();
    SaveMouseFields();
    SaveScreen(-1);
  }
  if (n == "RESTOREALL") {
    RestoreTextWindow();
    RestoreClipboard();
    RestoreMouseFields();
    RestoreScreen(-1);
  }
  if (n == "RIPVER") return "RIPSCRIP015400";
  if (n == "RMF") RestoreMouseFields();
  if (n == "SMF") SaveMouseFields();
  if (n == "RTW") RestoreTextWindow();
  if (n == "STW") SaveTextWindow();
  if (n == "STATBAR") return "YES";
  if (n == "TWIN") return tw_.shown ? "YES" : "NO";
  // A hidden text window reports 0 for its size, corners, width and height.
  auto twv = [&](int v) { return fmtU("%u", tw_.shown ? static_cast<unsigned>(v) : 0u); };
  if (n == "TWFONT") return twv(tw_.size);
  if (n == "TWX0") return twv(tw_.x0);
  if (n == "TWY0") return twv(tw_.y0);
  if (n == "TWX1") return twv(tw_.x1);
  if (n == "TWY1") return twv(tw_.y1);
  // Both edges belong to the window, so edges 0 and 79 make a width of 80.
  if (n == "TWW") return twv(tw_.x1 - tw_.x0 + 1);
  if (n == "TWH") return twv(tw_.y1 - tw_.y0 + 1);
  if (n == "X" || n == "Y" || n == "XY" || n == "XYM") {
    // Clamped before the division below, so that cell positions stay within the picture as well.
    unsigned x = static_cast<unsigned>(std::clamp(m.x, 0, kRipWidth - 1));
    unsigned y = static_cast<unsigned>(std::clamp(m.y, 0, kRipHeight - 1));
    if (inCells) {
      // A cell size of 0 counts as 1 to avoid a division by zero. An x of 123 with cells 8 wide
      // gives "15", against "0123" in pixels.
      x /= static_cast<unsigned>(std::max(cellW_, 1));
      y /= static_cast<unsigned>(std::max(cellH_, 1));
    }
    const char* f = inCells ? "%02u" : "%04u";
    if (n == "X") return fmtU(f, x);
    if (n == "Y") return fmtU(f, y);
    std::string xy = fmtU(f, x) + ":" + fmtU(f, y);
    return n == "XY" ? xy : xy + ":" + fmtU("%03u", buttons);
  }
  return {};
}

// A stored variable hides the built-in one of the same name, along with its action. The user is
// asked if the name is unknown, or if a stored value is found while options_.confirm is set.
std::string RipCore::ExpandTextVariable(const std::string& name, bool inCells) {
  std::string n = upper(name);
  std::string value;
  bool ask = false;
  if (const std::string* v = userDb_->Lookup(n)) {
    value = *v;
    ask = options_.confirm != 0;
  } else {
    bool known = false;
    value = builtinVariable(n, inCells, known);
    ask = !known;
  }
  if (ask) {
    std::string answer;
    // The return value is not used. answer starts empty, so a prompt that leaves it empty gives
    // empty text even where a stored value was offered. The answer is used once and not put into
    // userDb_.
    host_.queryText("Please enter: \"" + n + "\"", value, 60, false, answer);
    value = answer;
  }
  return value;
}

// Splits choices at commas into value@label items and returns the chosen value: "r@_Red,b@_Blue"
// shows Red and Blue and gives "r" or "b". An item without @ serves as both.
std::string RipCore::QueryPick(const std::string& question, const std::string& choices) {
  std::string title = question;
  // A leading * tells the host to refuse cancelling and is not part of the title shown.
  bool refuse = !title.empty() && title[0] == '*';
  if (refuse) title.erase(0, 1);
  std::string text = choices;
  std::replace(text.begin(), text.end(), '\t', ' ');
  std::vector<RipPickItem> items;
  size_t from = 0;
  // Items after the twentieth are dropped. Empty choices still give one empty item, so the host
  // gets a list with at least one entry.
  while (items.size() < 20) {
    size_t comma = text.find(',', from);
    std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    RipPickItem it;
    size_t at = item.find('@');
    it.value = at == std::string::npos ? item : item.substr(0, at);
    std::string label = at == std::string::npos ? item : item.substr(at + 1);
    // Only the label loses _ and ~; the returned value keeps them.
    for (char c : label)
      if (c != '_' && c != '~') it.label += c;
    items.push_back(std::move(it));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  int chosen = host_.queryPick(title, items, refuse);
  // A cancelled pick and an index outside the list both give empty text.
  if (chosen < 0 || static_cast<size_t>(chosen) >= items.size()) return {};
  return items[static_cast<size_t>(chosen)].value;
}

// Scans s once from left to right. Inserted text goes straight to out and is not scanned again
// here, so a $ inside a variable's value stays plain. An opening without its close reaches the
// last two lines of the loop and is copied as it stands.
std::string RipCore::expandPass2(const std::string& s, bool inTextWindow, int depth) {
  std::string out;
  // Positions of the next "))" and "::" are found once and kept, so that many openings
  // without a close cost time linear in the text.
  size_t closeAt = 0, closeFrom = std::string::npos;
  size_t i = 0;
  while (i < s.size() && out.size() <= kExpansionLimit) {
    char c = s[i];
    if (c == '$' && i + 1 < s.size()) {
      if (s[i + 1] == '>') {
        size_t end = s.find('$', i + 2);
        if (end != std::string::npos) {
          // The scene is played at this point of the scan and adds no text.
          PlayScene(s.substr(i + 2, end - i - 2));
          i = end + 1;
          continue;
        }
      } else if (s[i + 1] == '?' && i + 3 < s.size() && std::isalnum(static_cast<unsigned char>(s[i + 2])) &&
                 s[i + 3] == '$') {
        // Macro names are one letter or digit, in either case. An unset macro expands to nothing.
        if (const std::string* v = macros_.Lookup(std::string(1, s[i + 2]))) {
          // Within a macro's expansion a further macro is pasted in unexpanded, so one that names
          // itself ends: with A set to "x$?A$", a top-level $?A$ gives "xx$?A$".
          if (expansionGuard_ || depth > 0) {
            out += *v;
          } else {
            expansionGuard_ = true;
            out += ExpandHostCommand(*v, inTextWindow);
            expansionGuard_ = false;
          }
        }
        i += 4;
        continue;
      } else if (isNameChar(s[i + 1])) {
        size_t j = i + 1;
        while (j < s.size() && isNameChar(s[j])) ++j;
        if (j < s.size() && s[j] == '$') {
          out += ExpandTextVariable(s.substr(i + 1, j - i - 1), inTextWindow);
          i = j + 1;
          continue;
        }
        // Not a variable: the "$" and the name are ordinary text.
        out.append(s, i, j - i);
        // Scanning resumes behind the name: in "$5.00 $X$" the "$5" is copied and $X$ is still
        // expanded.
        i = j;
        continue;
      }
    } else if (c == '(' && i + 1 < s.size() && s[i + 1] == '(') {
      // Searches again only for the first opening or once the known close lies behind this one.
      // s.size() stands for no close; it is at least i + 2 here, so that failed search is not
      // repeated.
      if (closeFrom == std::string::npos || closeAt < i + 2) {
        closeAt = s.find("))", i + 2);
        closeFrom = i;
        if (closeAt == std::string::npos) closeAt = s.size();
      }
      if (closeAt < s.size()) {
        std::string body = s.substr(i + 2, closeAt - i - 2);
        size_t sep = body.find("::");
        if (sep != std::string::npos) {
          // "((Colour?::r@Red,b@Blue))" asks "Colour?" and is replaced by the chosen value.
          // Without "::" the brackets are ordinary text.
          out += QueryPick(body.substr(0, sep), body.substr(sep + 2));
          i = closeAt + 2;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  // The loop checks the length before each step, so the last insertion can overshoot and is
  // trimmed here.
  capped(out);
  return out;
}

// Control codes are decoded before $ and (( are looked for. What a variable inserts is therefore
// not decoded, whereas a macro expanded at the top level goes through both passes.
std::string RipCore::ExpandHostCommand(const std::string& text, bool inTextWindow) {
  std::string p1;
  p1.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '^' || c == '`') {
      // A ^ or ` at the very end has nothing to modify and is dropped.
      if (i + 1 >= text.size()) break;
      int u = std::toupper(static_cast<unsigned char>(text[i + 1]));
      // ^M gives 77 - 64 = 13, a carriage return, and ^[ gives 27. Outside 0 to 31 the character
      // itself is taken, so ^$ leaves a $ that the second pass still reads.
      int code = u - 64;
      p1 += (code >= 0 && code < 32) ? static_cast<char>(code) : text[i + 1];
      ++i;
      continue;
    }
    p1 += c;
  }
  return expandPass2(p1, inTextWindow, expansionGuard_ ? 1 : 0);
}

// "[A:]text" stores text as macro A and sends nothing, "[AB]text" passes text through macros A and
// B, and other text is just expanded and sent.
void RipCore::RunHostCommand(const std::string& text, bool inTextWindow) {
  size_t close = text.find(']');
  if (!text.empty() && text[0] == '[' && close != std::string::npos) {
    if (close >= 2 && text[close - 1] == ':') {
      char name = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
      // The text is stored unexpanded, so its variables are read when the macro is used. The false
      // keeps a new macro out of what toBytes writes.
      if (std::isalnum(static_cast<unsigned char>(name))) macros_.Set(std::string(1, name), text.substr(close + 1), false);
      return;
    }
    std::string current = text.substr(close + 1);
    // Each macro wraps the result of the one before: with A "say $?$ now" and B "$?$!", "[AB]hi"
    // becomes "say hi now" and then "say hi now!". A macro without $?$ replaces the text
    // altogether.
    for (size_t i = 1; i < close; ++i) {
      const std::string* v = macros_.Lookup(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])))));
      if (!v) {
        // An unset macro empties the text, but the letters after it are still applied.
        current.clear();
        continue;
      }
      // expandPass2 copies $?$ as plain text, because no letter or digit follows the question
      // mark, so the placeholder is still there for the loop below.
      std::string expanded = ExpandHostCommand(*v, inTextWindow);
      std::string next;
      for (size_t k = 0; k < expanded.size() && next.size() <= kExpansionLimit;) {
        if (expanded.compare(k, 3, "$?$") == 0) {
          next += current;
          k += 3;
        } else {
          next += expanded[k++];
        }
      }
      capped(next);
      current = std::move(next);
    }
    // Variables in the text after the bracket are expanded only here, once the macros have wrapped
    // it.
    host_.sendToHost(ExpandHostCommand(current, inTextWindow));
    return;
  }
  host_.sendToHost(ExpandHostCommand(text, inTextWindow));
}

void RipCore::QueryCommand(int mode, const std::string& text) {
  if (mode == 0) {
    RunHostCommand(text, false);
    return;
  }
  if (mode != 1 && mode != 2) return;
  // The text is kept as received and not run here. "$OFF$" at its start, in either case, empties
  // the slot instead.
  std::string& slot = mode == 1 ? gQuery_ : tQuery_;
  if (upper(text.substr(0, 5)) == "$OFF$")
    slot.clear();
  else
    slot = text;
}

// Parses "NAME,width:?question?default": "AGE,3:?How old?21" gives width 3, question "How old" and
// default "21". In flags, 1 marks a new variable for saving, 2 demands an answer and 4 skips the
// question if a value is stored. Only the first colon splits, so a question may contain more. A
// malformed name ends the command without a reply.
void RipCore::DefineVariable(int flags, const std::string& def) {
  size_t colon = def.find(':');
  if (colon == std::string::npos) return;
  std::string head = def.substr(0, colon), rest = def.substr(colon + 1);
  size_t comma = head.find(',');
  std::string name = head.substr(0, comma);
  if (name.empty() || name.size() > 12 || !std::isalpha(static_cast<unsigned char>(name[0]))) return;
  for (char c : name)
    if (!isNameChar(c)) return;
  int width = 60;
  // atoi gives 0 where no number follows the comma, and that is raised to 1.
  if (comma != std::string::npos) width = std::clamp(std::atoi(head.c_str() + comma + 1), 1, 60);
  std::string question, defValue;
  bool hasQuestion = false;
  if (!rest.empty() && rest[0] == '?') {
    hasQuestion = true;
    size_t q = rest.find('?', 1);
    if (q == std::string::npos) {
      question = rest.substr(1);
    } else {
      question = rest.substr(1, q - 1);
      defValue = rest.substr(q + 1);
    }
  } else {
    defValue = rest;
  }
  const std::string* stored = userDb_->Lookup(name);
  if (stored && (flags & 4)) {
    if (!defValue.empty()) userDb_->Set(name, defValue, (flags & 1) != 0);
    return;
  }
  std::string prompt = hasQuestion ? question : "Please enter: \"" + upper(name) + "\"";
  std::string answer;
  // A stored value is offered ahead of the default. A cancelled prompt changes nothing, nor does
  // an empty answer when flag 2 demands one.
  if (host_.queryText(prompt, stored ? *stored : defValue, width, (flags & 2) != 0, answer)) {
    if ((flags & 2) && answer.empty()) return;
    // The answer is cut to width whatever the host returned. The change stays in memory, as Save
    // is not called here.
    userDb_->Set(name, answer.substr(0, static_cast<size_t>(width)), (flags & 1) != 0);
  }
}

void RipCore::FileQuery(int mode, const std::string& name) {
  // The "." keeps an extension from being added. A rejected name gets the same reply as a file
  // that is not found.
  auto file = ripBuildPath(name, ".");
  std::optional<RipFileStat> st;
  if (file) st = folders_.rip->stat(*file);
  // The reply is built whole, however long the name.
  std::string reply;
  if (!st) {
    reply = mode == 0 ? "0" : "0\r";
  } else {
    std::tm t = host_.localTime(st->accessed);
    char date[32], time[32];
    std::strftime(date, sizeof date, "%m/%d/%y", &t);
    std::strftime(time, sizeof time, "%H:%M:%S", &t);
    std::string size = std::to_string(st->size);
    // Only mode 0 replies without a carriage return. A file of 2048 bytes gives "1.2048\r" in mode
    // 2; modes without a case of their own also report the name.
    switch (mode) {
      case 0: reply = "1"; break;
      case 1: reply = "1\r"; break;
      case 2: reply = "1." + size + "\r"; break;
      case 3: reply = "1." + size + "." + date + "." + time + "\r"; break;
      default: reply = "1." + *file + "." + size + "." + date + "." + time + "\r"; break;
    }
  }
  host_.sendToHost(reply);
}

void RipCore::EnterBlockMode(int mode, int protocol, int, const std::string& rawName) {
  std::string name = rawName;
  // The trailing <> goes first, so that a name of just "<>" counts as empty and skips the name
  // check.
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, "<>") == 0) name.resize(name.size() - 2);
  if (!name.empty()) {
    auto plain = ripBuildPath(name, "");
    if (!plain) return;
    name = *plain;
  }
  // Both tables are indexed by protocol, which must be 0 to 7. Downloads use the code, uploads the
  // name.
  static const int kCodes[8] = {5, 5, 1, 1, 4, 6, 7, 8};
  static const char* const kNames[8] = {"Xmodem", "Xmodem", "Xmodem 1K", "Xmodem 1KG", "Kermit", "Ymodem", "Ymodem G", "Zmodem"};
  if (mode == 1 && options_.confirm && !host_.confirmUpload(name)) {
    // 0x18 is the CAN character, with which the Xmodem family of protocols cancels a transfer.
    host_.sendToHost(std::string(10, '\x18'));
    return;
  }
  std::string folder = options_.ripFolder;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (mode == 0) {
    // Protocols 0 to 4 start no download without a name; 5 to 7 may go without one.
    if (!(protocol <= 4 && name.empty())) host_.startDownload(kCodes[protocol], name, folder);
  } else if (!name.empty()) {
    host_.startUpload(kNames[protocol], name, folder);
  }
}

}  // namespace rip
