// The line assembler, the ESC [ ! detector, the command interpreter, the palette, the text
// window, the window reset and scene playback.
#include <algorithm>
#include <cstring>

#include "ripcore/ripcore.h"

namespace rip {
namespace {

// EGA colour number to system palette index (bits 0 and 2 exchanged); its own inverse.
const uint8_t kEgaToSystem[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
const int kDefaultPalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

}  // namespace

static int num(const std::string& s, size_t p, size_t w) { return ripNumber(s, p, w); }
// substr throws when p lies past the end, and some commands are accepted shorter than the place
// where their text starts, so that case gives an empty string.
static std::string textFrom(const std::string& s, size_t p) { return p < s.size() ? s.substr(p) : std::string(); }

RipCore::RipCore(RipHost& host, RipFolders folders, VariableDatabase* userDatabase)
    : host_(host), folders_(folders) {
  // A null folder is replaced before its first use below, so the rest of the class can call
  // through these pointers without testing them.
  if (!folders_.rip) folders_.rip = &nullFolder_;
  if (!folders_.base) folders_.base = &nullFolder_;
  if (!folders_.temp) folders_.temp = &nullFolder_;
  if (!folders_.fonts) folders_.fonts = &nullFolder_;
  std::memcpy(colourMap_, kEgaToSystem, 16);
  std::copy(std::begin(kDefaultPalette), std::end(kDefaultPalette), palette_.begin());
  fonts_.resize(11);
  fontLoaded_.assign(11, false);
  loadFont(0);
  fonts_[0].direction = 0;
  fonts_[0].setSize(1);
  auto c8 = folders_.fonts->read(RipCellFont::fileName(8));
  auto c14 = folders_.fonts->read(RipCellFont::fileName(14));
  cell8_ = RipCellFont::load(8, c8 ? &*c8 : nullptr);
  cell14_ = RipCellFont::load(14, c14 ? &*c14 : nullptr);
  // A database passed in stays the caller's: only one created here lands in ownDb_, and the
  // destructor saves only that one.
  if (userDatabase) {
    userDb_ = userDatabase;
  } else {
    ownDb_ = std::make_unique<VariableDatabase>(folders_.base, "database.dat");
    userDb_ = ownDb_.get();
  }
}

RipCore::~RipCore() {
  if (ownDb_) ownDb_->Save();
  // Everything listed in the temporary folder is deleted, so it must hold nothing that should
  // outlive this object.
  for (const std::string& n : folders_.temp->list()) folders_.temp->remove(n);
}

void RipCore::Open() { ResetWindows(); }

// The parser state lives in members, so a command may be split at any byte between two calls.
void RipCore::PutHostText(std::string_view text) {
  for (char c : text) ParseChar(static_cast<uint8_t>(c));
}

// --- Update rectangles ---

void RipCore::AddUpdateRect(int x0, int y0, int x1, int y1) {
  // Corners may come in either order, and what lies off the bitmap is cut away. The result waits
  // in pending_ until it is joined to region_.
  RipRect r = RipRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}.intersect(
      RipRect{0, 0, kRipWidth - 1, kRipHeight - 1});
  if (!r.empty()) pending_ = pending_.unite(r);
}

static void joinRegion(std::vector<RipRect>& region, const RipRect& r) {
  if (r.empty()) return;
  // One rectangle covering what changed keeps the region small for the window.
  if (region.empty())
    region.push_back(r);
  else
    region[0] = region[0].unite(r);
}

void RipCore::FlushUpdate() {
  joinRegion(region_, pending_);
  pending_ = RipRect{};
  host_.flushNow();
}

std::vector<RipRect> RipCore::TakeUpdate() {
  joinRegion(region_, pending_);
  pending_ = RipRect{};
  std::vector<RipRect> out;
  out.swap(region_);
  return out;
}

// --- Line assembly ---

void RipCore::store(uint8_t c) {
  line_[lineLen_] = c;
  // The length stops at 4094, so the rest of an overlong command keeps overwriting that one slot.
  // The command is cut short instead of running past the 4096-byte buffer.
  if (lineLen_ < 4094) ++lineLen_;
}

void RipCore::execute() {
  // Every command of the host starts a new budget for the scenes it plays.
  if (sceneDepth_ == 0) sceneBytes_ = 0;
  ExecuteCommand();
  // Must happen before the next character, because ParseChar starts by clearing pending_.
  joinRegion(region_, pending_);
  pending_ = RipRect{};
}

void RipCore::passOn(uint8_t c) {
  detector(c);
  joinRegion(region_, pending_);
  pending_ = RipRect{};
  lineLen_ = 0;
}

// Follows the sequence one character per call: state 1 is after ESC, 2 after the bracket, and 3 to
// 5 after a digit 0 to 2. ESC [ ! and ESC [ 0 ! send the reply, ESC [ 1 ! turns the commands off
// and ESC [ 2 ! turns them on again. Anything unexpected returns to state 0.
void RipCore::detector(uint8_t c) {
  if (!tw_.shown) return;  // text for a hidden text window is dropped
  // What the detector lets through goes to the text layer, which draws nothing itself: the
  // engine keeps the text and the window hands it over as cells.
  switch (escState_) {
    case 0:
      if (c == 27) escState_ = 1;
      return;
    case 1:
      escState_ = c == '[' ? 2 : 0;
      return;
    case 2:
      if (c == '!') {
        host_.sendToHost("RIPSCRIP015400");
        escState_ = 0;
      } else if (c >= '0' && c <= '2') {
        escState_ = 3 + (c - '0');
      } else {
        escState_ = 0;
      }
      return;
    default:
      if (c == '!') {
        if (escState_ == 3) host_.sendToHost("RIPSCRIP015400");
        if (escState_ == 4) ripDisabled_ = true;
        if (escState_ == 5) ripDisabled_ = false;
      }
      escState_ = 0;
      return;
  }
}

// Sorts each byte into command or text. state_ is 1 at the start of a line, 0 inside text, 2 after
// an introducer, 3 inside a command, 4 after a backslash and 5 after the CR that ended a command.
// Zero bytes are ignored in every state.
void RipCore::ParseChar(uint8_t c) {
  if (c == 0) return;
  pending_ = RipRect{};
  // An escape sequence under way takes all bytes, otherwise the '!' of ESC [ ! could be read as an
  // introducer when the cursor is in column 0.
  if (ripDisabled_ || escState_ != 0) {
    passOn(c);
    return;
  }
  const bool intro = c == '!' || c == 1 || c == 2;
  switch (state_) {
    case 5:
      // One line feed after the command's CR is swallowed; a second one is text again.
      if (c == '\n') {
        state_ = 1;
        return;
      }
      [[fallthrough]];
    case 1:
      if (intro) {
        state_ = 2;
        lineLen_ = 0;
        store(c);
      } else if (c == '\r' || c == '\n') {
        state_ = 1;
        passOn(c);
      } else {
        state_ = 0;
        passOn(c);
      }
      return;
    case 0:
      if (c == '\r' || c == '\n') {
        state_ = 1;
        // Inside text '!' counts only with the cursor in column 0, which can also be reached
        // without a line end; the bytes 1 and 2 introduce a command at any column.
        passOn(c);
      } else if ((c == '!' && curCol_ == 0) || c == 1 || c == 2) {
        state_ = 2;
        lineLen_ = 0;
        store(c);
      } else {
        passOn(c);
      }
      return;
    case 2:
      if (c == '|') {
        state_ = 3;
        store(c);
      } else {
        // Without a '|' the held-back introducer was ordinary text, so it is passed on first, then
        // the character that followed it.
        uint8_t introducer = line_[0];
        state_ = 0;
        passOn(introducer);
        passOn(c);
      }
      return;
    case 3:
      if (c == '\r') {
        // Set before execute, because PlayScene saves state_ and puts it back when the scene ends.
        state_ = 5;
        store(c);
        execute();
        lineLen_ = 0;
      } else if (c == '\\') {
        state_ = 4;
        store(c);
      } else if (c == '|') {
        store(c);
        execute();
        // Keeps the introducer and the '|', so the next command on the same line again has its
        // letter at index 2.
        lineLen_ = 2;
      } else {
        store(c);
      }
      return;
    // The character after a backslash is stored without being examined, so an escaped '|' or CR
    // does not end the command. ExecuteCommand takes the backslash out later.
    case 4:
      state_ = 3;
      store(c);
      return;
  }
}

// --- The interpreter ---

void RipCore::ExecuteCommand() {
  if (lineLen_ < 1) return;
  // The line ends before its last stored character (the terminator).
  const size_t n = lineLen_ - 1;
  std::string cmd;
  cmd.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char c = static_cast<char>(line_[i]);
    if (c != '\\') {
      cmd += c;
      continue;
    }
    if (i + 1 >= n) continue;
    char a = static_cast<char>(line_[i + 1]);
    char b = i + 2 < n ? static_cast<char>(line_[i + 2]) : 0;
    // A backslash before a line end joins two lines: both vanish, whether the end is CR, LF or a
    // pair of them. Before another character only the backslash goes, so \| becomes a plain '|'.
    if ((a == '\r' && b == '\n') || (a == '\n' && b == '\r'))
      i += 2;
    else if (a == '\r' || a == '\n')
      i += 1;
    else {
      cmd += a;
      i += 1;
    }
  }
  if (cmd.size() < 3) return;
  const char letter = cmd[2];
  const size_t len = cmd.size();
  // Lengths count the introducer, the '|' and the letter: a line has four two-digit numbers, so it
  // needs 3 + 8 = 11 characters. Commands that are too short are ignored.
  auto need = [&](size_t m) { return len >= m; };
  const bool gOn = !graphicsOff_;
  const int vx = viewport_.x0, vy = viewport_.y0;
  switch (letter) {
    case '*': ResetWindows(); break;
    case '#': break;
    case 'w':
      if (need(13)) SetTextWindow(num(cmd, 3, 2), num(cmd, 5, 2), num(cmd, 7, 2), num(cmd, 9, 2), num(cmd, 11, 1), num(cmd, 12, 1));
      break;
    case 'v':
      if (need(11)) SetViewport(num(cmd, 3, 2), num(cmd, 5, 2), num(cmd, 7, 2), num(cmd, 9, 2));
      break;
    case 'e':
      if (tw_.shown) EraseTextWindow();
      break;
    case 'E':
      if (gOn) EraseViewport();
      break;
    case 'g':
      if (need(7) && tw_.shown) MoveCursor(num(cmd, 3, 2), num(cmd, 5, 2));
      break;
    case 'H':
      if (tw_.shown) MoveCursor(0, 0);
      break;
    case '>':
      if (tw_.shown) {
        uint32_t keep = curAttr_;
        // Attribute bits 4 to 7 are cleared for this erase only; the saved value is put back
        // afterwards.
        curAttr_ &= ~0xF0u;
        EraseInLine();
        curAttr_ = keep;
      }
      break;
    case 'c':
      if (need(5)) {
        int c = num(cmd, 3, 2);
        if (c <= 15) colourEga_ = c;
      }
      break;
    case 'Q':
      if (need(35)) {
        for (int i = 0; i < 16; ++i) {
          int v = num(cmd, 3 + 2 * static_cast<size_t>(i), 2);
          // A value above 63 leaves its own entry as it was; the other entries still change.
          if (v < 64) palette_[static_cast<size_t>(i)] = v;
        }
        applyColours();
      }
      break;
    case 'a':
      if (need(7)) {
        int c = num(cmd, 3, 2), v = num(cmd, 5, 2);
        if (c <= 15 && v <= 63) {
          palette_[static_cast<size_t>(c)] = v;
          applyColours();
        }
      }
      break;
    case 'W':
      if (need(4)) {
        int m = num(cmd, 3, 1);
        if (m <= 1) writeMode_ = m;
      }
      break;
    case 'm':
      if (need(7)) {
        gx_ = num(cmd, 3, 2);
        gy_ = num(cmd, 5, 2);
      }
      break;
    case 'T':
      if (need(3)) {
        // gx_ and gy_ are relative to the viewport while the text is drawn in bitmap coordinates,
        // so vx is added before and taken off afterwards.
        int ax = gx_ + vx;
        DrawText(ax, gy_ + vy, textFrom(cmd, 3), false);
        gx_ = ax - vx;
      }
      break;
    case '@':
      if (need(7)) {
        gx_ = num(cmd, 3, 2);
        gy_ = num(cmd, 5, 2);
        int ax = gx_ + vx;
        DrawText(ax, gy_ + vy, textFrom(cmd, 7), false);
        gx_ = ax - vx;
      }
      break;
    case 'Y':
      if (need(11)) {
        SelectFont(num(cmd, 3, 2));
        int dir = num(cmd, 5, 2);
        RipFont& f = fonts_[static_cast<size_t>(fontNo_)];
        if (dir <= 1) f.direction = dir;
        f.setSize(num(cmd, 7, 2));
      }
      break;
    case 'X':
      if (need(7) && gOn) DrawPixel(num(cmd, 3, 2), num(cmd, 5, 2));
      break;
    case 'L':
      if (need(11) && gOn) DrawLine(num(cmd, 3, 2), num(cmd, 5, 2), num(cmd, 7, 2), num(cmd, 9, 2), true);
      break;
    case 'R':
      if (need(11) && gOn) DrawRectangle(num(cmd, 3, 2), num(cmd, 5, 2), num(cmd, 7, 2), num(cmd, 9, 2));
      break;
    case 'B':
      if (need(11) && gOn) DrawBar(num(cmd, 3, 2), num(cmd, 5, 2), num(cmd, 7, 2), num(cmd, 9, 2));
      break;
    case 'C':
      if (need(9) && gOn) {
        int r = num(cmd, 7, 2);
        // The vertical radius is 31/40 of the horizontal one, rounded down: 100 gives 77.
        DrawArc(num(cmd, 3, 2), num(cmd, 5, 2), r, r * 31 / 40, 0, 360, false, false);
      }
      break;
    case 'O':
    case 'V':
      // The command carries the two angles before the two radii, but DrawArc takes the radii
      // first.
      if (need(15) && gOn)
        DrawArc(num(cmd, 3, 2), num(cmd, 5, 2), num(cmd, 11, 2), num(cmd, 13, 2), num(cmd, 7, 2), num(cmd, 9, 2), false, false);
      break;
    case 'o':
      // A filled oval is the whole ellipse (0 to 360 degrees).
      if (need(11) && gOn) DrawArc(num(cmd, 3, 2), num(cmd, 5, 2), num(cmd, 7, 2), num(cmd, 9, 2), 0, 360, true, false);
      break;
    case 'A':
    case 'I':
      if (need(13) && gOn) {
        int r = num(cmd, 11, 2);
        DrawArc(num(cmd, 3, 2), num(cmd, 5, 2), r, r * 31 / 40, num(cmd, 7, 2), num(cmd, 9, 2), letter == 'I', letter == 'I');
      }
      break;
    case 'i':
      if (need(15) && gOn)
        DrawArc(num(cmd, 3, 2), num(cmd, 5, 2), num(cmd, 11, 2), num(cmd, 13, 2), num(cmd, 7, 2), num(cmd, 9, 2), true, true);
      break;
    case 'Z':
      if (need(21) && gOn) {
        int count = num(cmd, 19, 2);
        int p[8];
        for (int i = 0; i < 8; ++i) p[i] = num(cmd, 3 + 2 * static_cast<size_t>(i), 2);
        if (count != 0) DrawBezier(count, p);
      }
      break;
    case 'P':
    case 'p':
    case 'l':
      if (need(5) && gOn) {
        size_t count = static_cast<size_t>(num(cmd, 3, 2));
        // Each point takes four characters after the five of prefix and count, so three points
        // need 17. Checking this first means the loop reads only points that were sent.
        if (count >= 2 && len >= 5 + 4 * count) {
          std::vector<RipPoint> pts(count);
          for (size_t i = 0; i < count; ++i) pts[i] = {num(cmd, 5 + 4 * i, 2), num(cmd, 7 + 4 * i, 2)};
          DrawPolygon(pts, letter == 'p', letter != 'l');
        }
      }
      break;
    case 'F':
      if (need(9) && gOn) FillArea(num(cmd, 3, 2), num(cmd, 5, 2), num(cmd, 7, 2));
      break;
    case '=':
      if (need(11)) {
        int style = num(cmd, 3, 2);
        static const uint16_t kStyles[4] = {0xFFFF, 0x3333, 0x1E3F, 0x1F1F};
        // Styles 0 to 3 come from the table and 4 takes the pattern sent with the command; a
        // higher style keeps the current pattern, though the thickness may still change.
        if (style < 4) linePattern_ = kStyles[style];
        if (style == 4) linePattern_ = static_cast<uint16_t>(num(cmd, 5, 4));
        int t = num(cmd, 9, 2);
        if (t == 1 || t == 3) thickness_ = t;
      }
      break;
    case 'S':
      if (need(7)) SetFillStyle(num(cmd, 3, 2), num(cmd, 5, 2), nullptr);
      break;
    case 's':
      if (need(21)) {
        uint8_t rows[8];
        for (int i = 0; i < 8; ++i) rows[i] = static_cast<uint8_t>(num(cmd, 3 + 2 * static_cast<size_t>(i), 2));
        SetFillStyle(-1, num(cmd, 19, 2), rows);
      }
      break;
    case '1':
      if (len >= 4) executeLevel1(cmd);
      break;
    case '9':
      if (len >= 4 && cmd[3] == 27) executeLevel9(cmd);
      break;
    default: break;
  }
}

// The letter sits at index 3 here, one further than in ExecuteCommand, so the arguments start at
// index 4 and the length checks count four characters of prefix.
void RipCore::executeLevel1(const std::string& cmd) {
  const size_t len = cmd.size();
  const bool gOn = !graphicsOff_;
  const int vx = viewport_.x0, vy = viewport_.y0;
  switch (cmd[3]) {
    case 27:
      if (len >= 8) QueryCommand(num(cmd, 4, 1), textFrom(cmd, 8));
      break;
    case 'B':
      if (len >= 40) ButtonStyleCommand(cmd);
      break;
    case 'C':
      if (len >= 13 && gOn) GetImage(num(cmd, 4, 2), num(cmd, 6, 2), num(cmd, 8, 2), num(cmd, 10, 2));
      break;
    case 'D':
      if (len >= 9) DefineVariable(num(cmd, 4, 3), textFrom(cmd, 9));
      break;
    case 'E': textBlock_ = RipRect{0, 0, 0, 0}; break;
    case 'F':
      if (len >= 10) {
        int mode = num(cmd, 4, 2);
        if (mode < 5) FileQuery(mode, textFrom(cmd, 10));
      }
      break;
    case 'G':
      if (len >= 16) CopyRegion(num(cmd, 4, 2), num(cmd, 6, 2), num(cmd, 8, 2), num(cmd, 10, 2), num(cmd, 14, 2));
      break;
    case 'I':
      if (len >= 13) {
        int x = num(cmd, 4, 2) + vx, y = num(cmd, 6, 2) + vy, mode = num(cmd, 8, 2);
        bool toClip = num(cmd, 10, 1) == 1;
        auto icon = LoadIconFile(textFrom(cmd, 13), ".icn");
        if (!icon) break;
        // The clipboard is filled even when the icon is not drawn, be it for graphics switched
        // off, a bad mode or lack of room.
        if (toClip) {
          clip_ = *icon;
          clipX_ = x;
          clipY_ = y;
        }
        // An icon crossing the right or bottom edge is left out entirely, not clipped: with the
        // edge at 639, one 50 pixels wide is drawn at x = 590 but not at 591.
        if (gOn && mode <= 4 && x + icon->width - 1 <= viewport_.x1 && y + icon->height - 1 <= viewport_.y1) {
          PutImage(*icon, x, y, mode);
          AddUpdateRect(x, y, x + icon->width - 1, y + icon->height - 1);
        }
      }
      break;
    case 'K': KillMouseFields(); break;
    case 'M':
      if (len >= 21)
        MouseFieldCommand(num(cmd, 6, 2), num(cmd, 8, 2), num(cmd, 10, 2), num(cmd, 12, 2), num(cmd, 14, 1) == 1,
                          num(cmd, 15, 1) == 1, textFrom(cmd, 21));
      break;
    case 'P':
      if (len >= 11 && clip_ && gOn) {
        int x = num(cmd, 4, 2) + vx, y = num(cmd, 6, 2) + vy, mode = num(cmd, 8, 2);
        if (mode <= 4 && x + clip_->width - 1 <= viewport_.x1 && y + clip_->height - 1 <= viewport_.y1) {
          PutImage(*clip_, x, y, mode);
          AddUpdateRect(x, y, x + clip_->width - 1, y + clip_->height - 1);
        }
      }
      break;
    case 'R':
      if (len >= 12) PlayScene(textFrom(cmd, 12));
      break;
    case 'T':
      if (len >= 14 && gOn) {
        // Stored in bitmap coordinates, so a later change of viewport does not move the block.
        textBlock_ = RipRect{num(cmd, 4, 2) + vx, num(cmd, 6, 2) + vy, num(cmd, 8, 2) + vx, num(cmd, 10, 2) + vy};
        textBlockOffset_ = 0;
      }
      break;
    case 't':
      if (len >= 5 && gOn) TextBlockLine(num(cmd, 4, 1), textFrom(cmd, 5));
      break;
    case 'U':
      if (len >= 11)
        ButtonCommand(num(cmd, 4, 2), num(cmd, 6, 2), num(cmd, 8, 2), num(cmd, 10, 2), num(cmd, 12, 2), num(cmd, 14, 1),
                      textFrom(cmd, 16));
      break;
    case 'W':
      if (len >= 5 && clip_) WriteIconFile(textFrom(cmd, 5));
      break;
    default: break;
  }
}

void RipCore::executeLevel9(const std::string& cmd) {
  if (cmd.size() < 12) return;
  int mode = num(cmd, 4, 1), protocol = num(cmd, 5, 1), type = num(cmd, 6, 2);
  // All three numbers are checked before the mode changes, so a bad header leaves the parser as it
  // was.
  if (mode > 1 || protocol > 7 || type > 5) return;
  EnterBlockMode(mode, protocol, type, textFrom(cmd, 12));
}

// --- Palette ---

std::array<uint32_t, 16> RipCore::BuildColours() const {
  std::array<uint32_t, 16> out{};
  for (int n = 0; n < 16; ++n) {
    int v = palette_[static_cast<size_t>(n)];
    // Each colour has a strong bit worth 0xAA and a weak one worth 0x55. The value 20 sets strong
    // red and weak green, giving AA5500; 63 sets all six and gives white.
    uint32_t r = ((v & 4) ? 0xAA : 0) + ((v & 32) ? 0x55 : 0);
    uint32_t g = ((v & 2) ? 0xAA : 0) + ((v & 16) ? 0x55 : 0);
    uint32_t b = ((v & 1) ? 0xAA : 0) + ((v & 8) ? 0x55 : 0);
    // Placed by system index, since that is what the bitmap stores: EGA colour 1 goes to entry 4.
    out[kEgaToSystem[n]] = (r << 16) | (g << 8) | b;
  }
  return out;
}

void RipCore::applyColours() {
  // The window takes the colours from BuildColours; the caches start again.
  penCache_ = brushCache_ = textFgCache_ = textBgCache_ = -1;
  // SetColours also replaces the clip rectangle, so the current viewport has to be passed along.
  canvas_.SetColours(colourMap_, viewport_.x0, viewport_.y0, viewport_.x1, viewport_.y1);
  // The pixels hold indexes, so a new palette changes how the whole picture looks without changing
  // one byte of it.
  AddUpdateRect(0, 0, kRipWidth - 1, kRipHeight - 1);
}

// --- Reset, viewport, text window ---

void RipCore::SetViewport(int x0, int y0, int x1, int y1) {
  // Four zeros switch drawing off until a valid viewport arrives; the interpreter tests the flag
  // before each drawing command.
  if (x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0) {
    graphicsOff_ = true;
    viewport_ = RipRect{0, 0, 0, 0};
    return;
  }
  // An invalid viewport is ignored and the old one kept. EraseViewport writes without clipping and
  // relies on these bounds.
  if (!(0 <= x0 && x0 <= x1 && x1 <= kRipWidth - 1 && 0 <= y0 && y0 <= y1 && y1 <= kRipHeight - 1)) return;
  graphicsOff_ = false;
  viewport_ = RipRect{x0, y0, x1, y1};
  canvas_.SetColours(colourMap_, x0, y0, x1, y1);
}

void RipCore::EraseViewport() {
  chargeScene();
  RipRect r = viewport_;
  int bg = 0;
  for (int y = r.y0; y <= r.y1; ++y) std::fill_n(canvas_.bits() + static_cast<size_t>(y) * kRipWidth + r.x0, r.x1 - r.x0 + 1, bg);
  brushCache_ = 0;
  AddUpdateRect(r.x0, r.y0, r.x1, r.y1);
}

void RipCore::createCellFonts() {
  static const int kCell[5][2] = {{8, 8}, {7, 8}, {8, 14}, {7, 14}, {16, 14}};
  int s = std::clamp(tw_.size, 0, 4);
  cellW_ = kCell[s][0];
  cellH_ = kCell[s][1];
}

void RipCore::SetTextWindow(int x0, int y0, int x1, int y1, int wrap, int size) {
  SetCursorState(3);
  if (x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0) {
    tw_.shown = false;
    curCol_ = curRow_ = 0;
    SetScreenSize(0, 0);
    return;
  }
  // Last column and row for each size, fitting the cells in createCellFonts: size 4 has cells of
  // 16 by 14, so 40 columns and 25 rows cover 640 by 350 pixels.
  static const int kLast[5][2] = {{79, 42}, {90, 42}, {79, 24}, {90, 24}, {39, 24}};
  if (size < 0 || size > 4) return;
  if (!(0 <= x0 && x0 <= x1 && x1 <= kLast[size][0] && 0 <= y0 && y0 <= y1 && y1 <= kLast[size][1])) return;
  // The cursor goes home only if the window was hidden or its place or size differs; sending the
  // same window again, even with another wrap setting, keeps the cursor.
  bool changed = !tw_.shown || x0 != prevTw_.x0 || y0 != prevTw_.y0 || x1 != prevTw_.x1 || y1 != prevTw_.y1 ||
                 size != prevTw_.size;
  tw_ = TextWindow{x0, y0, x1, y1, size, true};
  createCellFonts();
  autoWrap_ = wrap;
  options_.autoWrap = wrap;
  prevTw_ = tw_;
  if (changed) {
    curCol_ = curRow_ = 0;
  }
  SetScreenSize(x1 - x0 + 1, y1 - y0 + 1);
}

void RipCore::EraseTextWindow() {
  EraseInDisplay(false);
  MoveCursor(0, 0);
}

void RipCore::ResetWindows() {
  linePattern_ = 0xFFFF;
  thickness_ = 1;
  SetFillStyle(0, 0, nullptr);
  writeMode_ = 0;
  // No real window has these values, so SetTextWindow below sees a change and sends the cursor
  // home.
  prevTw_ = TextWindow{0, 0, -1, -1, -1, true};
  viewport_ = RipRect{0, 0, -1, -1};
  std::copy(std::begin(kDefaultPalette), std::end(kDefaultPalette), palette_.begin());
  applyColours();
  KillMouseFields();
  SetTextWindow(0, 0, 79, 42, 1, 0);
  // Has to come before EraseViewport, which clears just the current viewport; the one set above is
  // empty.
  SetViewport(0, 0, kRipWidth - 1, kRipHeight - 1);
  EraseTextWindow();
  EraseViewport();
  clip_.reset();
}

// --- Scenes ---

void RipCore::PlayScene(const std::string& name) {
  if (sceneDepth_ >= 10) return;
  auto file = ripBuildPath(name, ".rip");
  if (!file) return;
  ++sceneDepth_;
  // Saves what is pending, because the first ParseChar of the scene clears it.
  FlushUpdate();
  // The scene runs through the same parser while the calling command is still being executed. Its
  // state, length and buffer are put back afterwards, as ParseChar goes on to reuse the first two
  // characters of the line.
  int savedState = state_;
  size_t savedLen = lineLen_;
  std::array<uint8_t, 4096> savedLine = line_;
  state_ = 1;
  lineLen_ = 0;
  if (auto bytes = folders_.rip->read(*file)) {
    size_t n = bytes->size();
    // A final byte 26 is the DOS end-of-file mark, not part of the scene.
    if (n && (*bytes)[n - 1] == 26) --n;
    // One command's scenes parse at most 16 MiB, nested ones included (a scene that reads itself
    // twice would otherwise double its work at each of ten levels); whole-picture operations
    // inside a scene count 64 KiB each.
    for (size_t i = 0; i < n && sceneBytes_ < kScenePlayLimit; ++i, ++sceneBytes_) ParseChar((*bytes)[i]);
  }
  state_ = savedState;
  lineLen_ = savedLen;
  line_ = savedLine;
  --sceneDepth_;
}

// Charges costly work to the budget that PlayScene checks before each byte; outside a scene
// nothing is counted. By the sizes given there, 256 erases use up the whole budget.
void RipCore::chargeScene() {
  if (sceneDepth_ > 0) sceneBytes_ += kSceneHeavyCost;
}

// ParseChar depends on this column: a '!' inside text starts a command only while curCol_ is 0, so
// the text engine has to report cursor moves.
void RipCore::SetCursorFromEngine(int column, int row) {
  curCol_ = column;
  curRow_ = row;
}

}  // namespace rip
