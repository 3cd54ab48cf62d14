// Buttons, mouse fields, the mouse and the keys.
#include <algorithm>
#include <cctype>

#include "ripcore/ripcore.h"

namespace rip {
namespace {

// Builds buttons and mouse fields from host commands and turns clicks and keys into commands sent
// back to the host. ButtonCommand draws with the style set by ButtonStyleCommand and may add a
// field, whose rectangle is kept in screen coordinates. Input handlers find a field, show it with
// PressField and finish it with ActivateField. Running a command may empty the field list, so
// handlers check fieldAlive between the two steps. Tab and mark frames are drawn a second time to
// remove them.
std::vector<std::string> splitParts(const std::string& text) {
  std::vector<std::string> parts;
  size_t from = 0;
  // Two separators at most are used, so "a<>b<>c<>d" gives "a", "b" and "c<>d". Shorter text is
  // filled up with empty parts, which lets ButtonCommand read parts[0] to parts[2] without a
  // check.
  while (parts.size() < 2) {
    size_t sep = text.find("<>", from);
    if (sep == std::string::npos) break;
    parts.push_back(text.substr(from, sep - from));
    from = sep + 2;
  }
  parts.push_back(text.substr(std::min(from, text.size())));
  while (parts.size() < 3) parts.emplace_back();
  return parts;
}

}  // namespace

void RipCore::KillMouseFields() {
  fields_.clear();
  // Both pointers refer to elements of the list just cleared, so they must go with it.
  pressed_ = nullptr;
  tabSelected_ = nullptr;
}

void RipCore::addField(RipMouseField f) {
  // At most 4,096 fields: a host cannot make the list (and every click's walk) grow without end.
  if (fields_.size() >= kFieldLimit) return;
  // New fields go to the front, so a click on overlapping fields finds the newest first.
  // ButtonCommand also relies on this to get at the field it has just added.
  fields_.push_front(std::move(f));
}

// Compares addresses and never reads through f, so it may be called with a pointer whose field is
// gone.
bool RipCore::fieldAlive(const RipMouseField* f) const {
  for (const RipMouseField& g : fields_)
    if (&g == f) return true;
  return false;
}

void RipCore::MouseFieldCommand(int x0, int y0, int x1, int y1, bool invert, bool clear, const std::string& command) {
  x0 += viewport_.x0;
  x1 += viewport_.x0;
  y0 += viewport_.y0;
  y1 += viewport_.y0;
  // The area must be at least two pixels wide and high; otherwise the command is ignored.
  if (!(x0 < x1 && y0 < y1)) return;
  RipMouseField f;
  f.rect = RipRect{x0, y0, x1, y1};
  f.invertable = invert;
  f.clear = clear;
  f.command = command;
  addField(std::move(f));
}

void RipCore::ButtonStyleCommand(const std::string& c) {
  RipButtonStyle& s = style_;
  s.width = ripNumber(c, 4, 2);
  s.height = ripNumber(c, 6, 2);
  int orient = ripNumber(c, 8, 2);
  if (orient <= 4) s.orientation = orient;
  s.flags = ripNumber(c, 10, 4);
  s.bevel = ripNumber(c, 14, 2);
  // A colour number of 16 or more keeps the earlier colour of that part.
  auto colour = [&](int& field, size_t p) {
    int v = ripNumber(c, p, 2);
    if (v < 16) field = v;
  };
  colour(s.label, 16);
  colour(s.shadow, 18);
  colour(s.bright, 20);
  colour(s.dark, 22);
  colour(s.surface, 24);
  s.group = ripNumber(c, 26, 2);
  s.flags2 = ripNumber(c, 28, 2);
  colour(s.underline, 30);
  colour(s.corner, 32);
  // The first matching flag wins: 128 before 1 before 256. With none of them set, the kind from
  // the earlier style stays.
  if (s.flags & 128)
    s.kind = 0;
  else if (s.flags & 1)
    s.kind = 1;
  else if (s.flags & 256)
    s.kind = 2;
  s.groupKind = (s.flags & 16384) ? 1 : 0;
  // This comes second on purpose: the flags2 bit overrides the group kind chosen from flags.
  if (s.flags2 & 1) s.groupKind = 2;
  s.align = (s.flags2 & 8) ? 1 : (s.flags2 & 16) ? 2 : 0;
}

void RipCore::DrawLabel(int x, int y, const std::string& text, int colour, int shadowColour, int underlineColour,
                        bool shadow, int hotKeyMode, int hotKey) {
  int savedColour = colourEga_, savedMode = writeMode_;
  // Text obeys the write mode, so it is set to plain drawing here; in XOR mode the label would mix
  // with the button face.
  writeMode_ = 0;
  if (shadow) {
    // The shadow is drawn first, one pixel right and down, so that the label covers it. sx and lx
    // are copies because DrawText moves the x it is given.
    colourEga_ = shadowColour;
    int sx = x + 1;
    DrawText(sx, y + 1, text, true);
  }
  colourEga_ = colour;
  int lx = x;
  DrawText(lx, y, text, true);
  if (hotKeyMode && hotKey > 0 && hotKey < 256) {
    size_t a = text.find(static_cast<char>(hotKey));
    size_t b = text.find(static_cast<char>(std::tolower(hotKey)));
    // npos is the largest size_t, so the smaller value is the first match of either case. For
    // "Help" and H, a is 0 and b is npos, which gives 0.
    size_t at = std::min(a, b);
    if (at != std::string::npos) {
      const RipFont& f = fonts_[static_cast<size_t>(fontNo_)];
      int hx = x + f.textWidth(text.substr(0, at));
      int w = f.charWidth(static_cast<uint8_t>(text[at]));
      colourEga_ = underlineColour;
      // Mode 1 draws a line as wide as the character. The other modes draw the character again in
      // underlineColour.
      if (hotKeyMode == 1) {
        DrawLine(hx - viewport_.x0, y - viewport_.y0, hx + w - viewport_.x0, y - viewport_.y0, false);
      } else {
        DrawText(hx, y, text.substr(at, 1), true);
      }
    }
  }
  colourEga_ = savedColour;
  writeMode_ = savedMode;
}

// Works in a fixed order: size, face, decorations, stamp, field, label, first press. The rectangle
// may grow on the way, and the later steps use the grown one.
void RipCore::ButtonCommand(int x0, int y0, int x1, int y1, int hotKey, int flagsDigit, const std::string& text) {
  RipButtonStyle& s = style_;
  const int vx = viewport_.x0, vy = viewport_.y0;
  int left = x0 + vx, top = y0 + vy, right = x1 - 1 + vx, bottom = y1 - 1 + vy;
  // A size in the style replaces the corner from the command: with left 10 and width 50, right is
  // 59. Icon and clipboard buttons then take the size of their image instead.
  if (s.width != 0 || s.height != 0) {
    right = left + s.width - 1;
    bottom = top + s.height - 1;
  }
  std::vector<std::string> parts = splitParts(text);
  std::optional<RipImage> icon;
  if (s.kind == 0) {
    icon = LoadIconFile(parts[0], ".icn");
    if (!icon) return;
    right = left + icon->width - 1;
    bottom = top + icon->height - 1;
  } else if (s.kind == 1) {
    if (!clip_) return;
    right = left + clip_->width - 1;
    bottom = top + clip_->height - 1;
  }
  // A button that would pass the right or bottom viewport edge is dropped whole, before anything
  // is drawn.
  if (!(left < right && top < bottom && right <= viewport_.x1 && bottom <= viewport_.y1)) return;
  CRipCanvas& cv = canvas_;
  // Face.
  if (s.kind == 0)
    PutImage(*icon, left, top, 0);
  else if (s.kind == 1)
    PutImage(*clip_, left, top, 0);
  else
    cv.FillBox(left, top, right, bottom, s.surface);
  // Chisel.
  if (s.flags & 8) {
    // The inset of the groove grows in steps with the button height: a height of 30 gives ix 4 and
    // iy 3.
    int h = bottom + 1 - top, ix, iy;
    if (h <= 11) ix = 1, iy = 1;
    else if (h <= 24) ix = 3, iy = 2;
    else if (h <= 39) ix = 4, iy = 3;
    else if (h <= 74) ix = 6, iy = 5;
    else if (h <= 149) ix = 7, iy = 5;
    else if (h <= 199) ix = 8, iy = 6;
    else if (h <= 249) ix = 10, iy = 7;
    else if (h <= 299) ix = 11, iy = 8;
    else ix = 13, iy = 9;
    // The lines are drawn just when the insets leave room between them, otherwise they would cross
    // on a small button.
    bool v = left + ix < right - ix, hz = top + iy < bottom - iy;
    if (v) {
      cv.DrawVLine(left + ix, top + iy + 1, bottom - iy - 1, s.dark);
      cv.DrawVLine(right - ix - 1, top + iy + 1, bottom - iy - 1, s.dark);
      cv.DrawVLine(left + ix + 1, top + iy + 1, bottom - iy - 1, s.bright);
      cv.DrawVLine(right - ix, top + iy + 1, bottom - iy - 1, s.bright);
    }
    if (hz) {
      cv.DrawHLine(left + ix + 1, right - ix - 1, top + iy, s.dark);
      cv.DrawHLine(left + ix + 1, right - ix - 1, bottom - iy - 1, s.dark);
      cv.DrawHLine(left + ix + 1, right - ix - 1, top + iy + 1, s.bright);
      cv.DrawHLine(left + ix + 1, right - ix - 1, bottom - iy, s.bright);
    }
    if (v && hz) {
      cv.PutPixel(left + ix, top + iy, s.dark);
      cv.PutPixel(right - ix, bottom - iy, s.bright);
    }
  }
  // Sunken.
  if (s.flags & 32768) {
    cv.DrawHLine(left, right, top, s.dark);
    cv.DrawHLine(left, right, bottom, s.bright);
    cv.DrawVLine(left, top, bottom, s.dark);
    cv.DrawVLine(right, top, bottom, s.bright);
    // The corners come after the lines, which have already painted over them.
    cv.PutPixel(left, top, s.corner);
    cv.PutPixel(right, top, s.corner);
    cv.PutPixel(left, bottom, s.corner);
    cv.PutPixel(right, bottom, s.corner);
  }
  // Bevel.
  if ((s.flags & 512) && s.bevel > 0) {
    // Each pass draws one ring further out, so the bevel lies outside the face.
    for (int i = 1; i <= s.bevel; ++i) {
      cv.DrawHLine(left - i, right + i, top - i, s.bright);
      cv.DrawHLine(left - i, right + i, bottom + i, s.dark);
      cv.DrawVLine(left - i, top - i, bottom + i, s.bright);
      cv.DrawVLine(right + i, top - i, bottom + i, s.dark);
      cv.PutPixel(left - i, top - i, s.corner);
      cv.PutPixel(right + i, top - i, s.corner);
      cv.PutPixel(left - i, bottom + i, s.corner);
      cv.PutPixel(right + i, bottom + i, s.corner);
    }
    // From here on the rectangle includes the bevel, so the recess, the stamp and the field cover
    // it too. With bevel 3, left 10 becomes 7.
    left -= s.bevel;
    top -= s.bevel;
    right += s.bevel;
    bottom += s.bevel;
  }
  // Recessed.
  int grow = 0;
  if (s.flags & 16) {
    cv.DrawVLine(left - 1, top - 2, bottom + 2, 0);
    cv.DrawVLine(right + 1, top - 2, bottom + 2, 0);
    cv.DrawVLine(left - 2, top - 2, bottom + 2, s.dark);
    cv.DrawVLine(right + 2, top - 2, bottom + 2, s.bright);
    cv.DrawHLine(left - 1, right + 1, top - 1, 0);
    cv.DrawHLine(left - 1, right + 1, bottom + 1, 0);
    cv.DrawHLine(left - 1, right + 1, top - 2, s.dark);
    cv.DrawHLine(left - 1, right + 1, bottom + 2, s.bright);
    cv.PutPixel(left - 2, top - 2, s.corner);
    cv.PutPixel(right + 2, top - 2, s.corner);
    cv.PutPixel(left - 2, bottom + 2, s.corner);
    cv.PutPixel(right + 2, bottom + 2, s.corner);
    // The recess widens the update area alone; the rectangle for the stamp and the field stays as
    // it was.
    grow = 2;
  }
  AddUpdateRect(left - grow, top - grow, right + grow, bottom + grow);
  // Stamp.
  if (s.flags & 64) {
    // The picture is taken before the label is drawn, so later buttons can reuse the face with
    // their own text.
    grabClipboard(left, top, right, bottom);
    s.kind = 1;
    // The stamped image already holds these decorations, so they are switched off for the buttons
    // that follow. Clearing 64 stops the next button from stamping again.
    s.flags &= ~(8 | 512 | 32768 | 64);
  }
  int key = (hotKey >= 1 && hotKey <= 255) ? hotKey : -1;
  RipMouseField* field = nullptr;
  if (s.flags & 1024) {
    RipMouseField f;
    f.rect = RipRect{left, top, right, bottom};
    // Remembers how far the face lies inside the grown rectangle, so drawFieldState can put the
    // icon back within the bevel.
    f.inset = (s.flags & 512) ? s.bevel : 0;
    f.command = parts[2];
    f.invertable = (s.flags & 2) != 0;
    f.reset = (s.flags & 4) != 0;
    f.explode = (s.flags2 & 4) != 0;
    if (s.flags & 4096) {
      f.hotIcon = parts[0];
      f.hasHotIcon = true;
    }
    // Stored in upper case because OnKey raises the typed key before comparing. -1 matches no key,
    // and 255 is kept as it is because OnKey takes it to mean any key.
    f.hotKey = key >= 0 ? std::toupper(key) : -1;
    if (key == 255) f.hotKey = 255;
    f.isDefault = (flagsDigit & 2) != 0;
    f.groupKind = s.groupKind;
    f.group = s.group;
    if (f.hasHotIcon && f.invertable) {
      // Both pictures are loaded now, so pressing and releasing needs no file access.
      f.icon = LoadIconFile(f.hotIcon, ".icn");
      f.highlight = LoadIconFile(f.hotIcon, ".hic");
    }
    size_t before = fields_.size();
    addField(std::move(f));
    // At the field limit nothing is added and front() would be another button's field, so the
    // pointer stays null.
    if (fields_.size() > before) field = &fields_.front();
  }
  // Label.
  const std::string& label = parts[1];
  const RipFont& font = fonts_[static_cast<size_t>(fontNo_)];
  int w = font.textWidth(label), h = (s.flags & 8192) ? font.lineHeight() : font.labelHeight();
  int lx = left, ly = top;
  int margin = (s.flags & 8) ? 20 : 10;
  if (s.orientation == 0 || s.orientation == 2 || s.orientation == 4) {
    // Centred unless the style aligns it: with left 10, right 59 and w 30, the label starts at (59
    // - 10 - 30 + 1) / 2 + 10 = 20.
    lx = s.align == 1 ? left + margin : s.align == 2 ? right - margin - w : (right - left - w + 1) / 2 + left;
  }
  if (s.orientation == 0) ly = top - h - 10;
  if (s.orientation == 4) ly = bottom + 10;
  if (s.orientation == 1) lx = left - w - 10;
  if (s.orientation == 3) lx = right + 10;
  if (s.orientation >= 1 && s.orientation <= 3) ly = (bottom - top - h + 1) / 2 + top;
  ly -= font.descent();
  int mode = (s.flags & 2048) ? 1 : (s.flags2 & 2) ? 2 : 0;
  DrawLabel(lx, ly, label, s.label, s.shadow, s.underline, (s.flags & 32) != 0, mode, key);
  // The label is kept with the field because redrawing the icon on a press or release paints over
  // it.
  if (field && field->hasHotIcon) {
    field->hasLabel = true;
    field->label = label;
    field->labelX = lx;
    field->labelY = ly;
    field->labelColour = s.label;
    field->shadowColour = s.shadow;
    field->underlineColour = s.underline;
    field->shadow = (s.flags & 32) != 0;
    field->hotKeyMode = mode;
  }
  // This must stay last: PressField runs the host command, which may clear the field list and
  // leave field dangling.
  if (field && field->groupKind != 0 && (flagsDigit & 1)) PressField(field);
}

// Inversion is a toggle, so calls must come in pairs of pressed and released. For a field with a
// hot icon, the matching picture and then the label are drawn on top.
void RipCore::drawFieldState(RipMouseField& f, bool pressed) {
  if (!f.invertable) return;
  InvertRect(f.rect.x0, f.rect.y0, f.rect.x1, f.rect.y1);
  if (f.hasHotIcon) {
    const std::optional<RipImage>& img = pressed ? f.highlight : f.icon;
    if (img) {
      PutImage(*img, f.rect.x0 + f.inset, f.rect.y0 + f.inset, 0);
      // PutImage reports no area itself.
      AddUpdateRect(f.rect.x0 + f.inset, f.rect.y0 + f.inset, f.rect.x0 + f.inset + img->width - 1,
                    f.rect.y0 + f.inset + img->height - 1);
    }
    if (f.hasLabel)
      DrawLabel(f.labelX, f.labelY, f.label, f.labelColour, f.shadowColour, f.underlineColour, f.shadow, f.hotKeyMode,
                f.hotKey);
  }
}

// Plain fields just show the pressed state here and run their command in ActivateField. Group
// fields run it at once: kind 1 allows one selected field per group, and the others switch on and
// off, with no command when switched off.
void RipCore::PressField(RipMouseField* f) {
  if (f->groupKind == 0) {
    drawFieldState(*f, true);
    return;
  }
  if (f->groupKind == 1) {
    if (f->selected) return;
    for (RipMouseField& g : fields_)
      if (&g != f && g.groupKind == 1 && g.group == f->group && g.selected) {
        g.selected = false;
        drawFieldState(g, false);
      }
  } else if (f->selected) {
    f->selected = false;
    drawFieldState(*f, false);
    return;
  }
  f->selected = true;
  drawFieldState(*f, true);
  FlushUpdate();
  // The command is copied because running it may clear the list and destroy f.
  std::string cmd = f->command;
  RunHostCommand(cmd, false);
}

void RipCore::ActivateField(RipMouseField* f) {
  if (f->groupKind != 0) return;
  drawFieldState(*f, false);
  // The command and the reset mark are copied first, since ResetWindows removes the field that f
  // points to.
  std::string cmd = f->command;
  bool reset = f->reset;
  if (f->clear) SetTextWindow(0, 0, 79, 42, 1, 0);
  if (reset) ResetWindows();  // the field list goes with the reset
  FlushUpdate();
  RunHostCommand(cmd, false);
}

bool RipCore::OnMouseButton(bool down, int x, int y) {
  if (sceneDepth_ == 0) sceneBytes_ = 0;
  if (tabSelected_) {
    drawTabFrame(*tabSelected_);
    tabSelected_ = nullptr;
  }
  bool inside = x >= 0 && y >= 0 && x < kRipWidth && y < kRipHeight;
  if (down && inside) {
    pending_ = RipRect{};
    bool took = false;
    pressed_ = nullptr;
    // The first hit ends the search, so of overlapping fields the newest one gets the press.
    for (RipMouseField& f : fields_)
      if (f.rect.contains(x, y)) {
        pressed_ = &f;
        break;
      }
    if (pressed_) {
      took = true;
      // Even this call can empty the list, because a group field runs its command on the press.
      PressField(pressed_);
    } else if (!gQuery_.empty() && !graphicsOff_ && viewport_.contains(x, y)) {
      took = true;
      RunHostCommand(gQuery_, false);
    } else if (!tQuery_.empty() && tw_.shown && cellW_ > 0 && cellH_ > 0 && x / cellW_ >= tw_.x0 &&
               x / cellW_ <= tw_.x1 && y / cellH_ >= tw_.y0 && y / cellH_ <= tw_.y1) {
      took = true;
      RunHostCommand(tQuery_, true);
    }
    FlushUpdate();
    if (took) {
      // pressX_ of 0 or more marks the press as used, so the matching release is handled above and
      // does not reach the marking code.
      pressX_ = x;
      pressY_ = y;
      return true;
    }
  } else if (!down && pressX_ >= 0) {
    pending_ = RipRect{};
    // The press may have removed the field, so it is looked up before it is used.
    if (pressed_ && fieldAlive(pressed_)) ActivateField(pressed_);
    pressed_ = nullptr;
    FlushUpdate();
    pressX_ = pressY_ = -1;
    return true;
  }
  // Image marking.
  if (down && options_.defaultMarkKind == 2) {
    // The frame as it was drawn, also for a mark dragged up or to the left.
    if (!(mark_ == RipRect{})) drawMarkFrame();
    if (inside) {
      if (mark_.empty()) host_.clearTextSelection();
      dragging_ = true;
      markKind_ = 2;
      // The mark keeps its starting corner in x0, y0 and the moving corner in x1, y1, which may
      // end up smaller. Readers of mark_ must sort them.
      mark_ = RipRect{x, y, x, y};
      DrawDottedFrame(RipRect{x, y, x + 1, y + 1});
    } else {
      mark_ = RipRect{};
    }
  } else if (!down && dragging_) {
    dragging_ = false;
  }
  return false;
}

void RipCore::OnMouseMove(int x, int y) {
  if (!dragging_) return;
  // Clamping lets a drag that leaves the screen continue along its edge.
  x = std::clamp(x, 0, kRipWidth - 1);
  y = std::clamp(y, 0, kRipHeight - 1);
  auto frame = [&](int ax, int ay, int bx, int by) {
    DrawDottedFrame(RipRect{std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1});
  };
  if (x == mark_.x1 && y == mark_.y1) return;
  // The old frame is drawn again to remove it before the corner moves; afterwards its position
  // would be lost.
  frame(mark_.x0, mark_.y0, mark_.x1, mark_.y1);
  mark_.x1 = x;
  mark_.y1 = y;
  frame(mark_.x0, mark_.y0, mark_.x1, mark_.y1);
}

void RipCore::drawMarkFrame() {
  DrawDottedFrame(RipRect{std::min(mark_.x0, mark_.x1), std::min(mark_.y0, mark_.y1), std::max(mark_.x0, mark_.x1) + 1,
                          std::max(mark_.y0, mark_.y1) + 1});
}

RipRect RipCore::TakeMarkedRect() {
  if (mark_ == RipRect{}) return {};
  drawMarkFrame();
  // Must be asked before mark_ is cleared below.
  const bool marked = HasMarkedRect();
  RipRect r{std::min(mark_.x0, mark_.x1), std::min(mark_.y0, mark_.y1), std::max(mark_.x0, mark_.x1),
            std::max(mark_.y0, mark_.y1)};
  mark_ = RipRect{};
  dragging_ = false;
  return marked ? r : RipRect{};
}

// Draws in XOR mode, so a second call with the same field removes the frame. The drawing state is
// saved and restored because later host drawing depends on it.
void RipCore::drawTabFrame(const RipMouseField& f) {
  int colour = colourEga_, mode = writeMode_, thick = thickness_;
  uint16_t pattern = linePattern_;
  colourEga_ = 5;
  writeMode_ = 1;
  thickness_ = 3;
  linePattern_ = 0x3333;
  DrawRectangle(f.rect.x0 - viewport_.x0, f.rect.y0 - viewport_.y0, f.rect.x1 - viewport_.x0, f.rect.y1 - viewport_.y0);
  colourEga_ = colour;
  writeMode_ = mode;
  thickness_ = thick;
  linePattern_ = pattern;
}

// Walks from the back of the list to the front, which is the order of creation. Fields A, B, C are
// stored as C, B, A, so Tab selects A, B, C and then A again.
void RipCore::tabNext() {
  if (fields_.empty()) return;
  RipMouseField* next = nullptr;
  if (tabSelected_) {
    drawTabFrame(*tabSelected_);
    if (tabSelected_ != &fields_.front()) {
      RipMouseField* before = nullptr;
      for (RipMouseField& f : fields_) {
        if (&f == tabSelected_) break;
        before = &f;
      }
      next = before;
    }
  }
  if (!next) next = &fields_.back();
  tabSelected_ = next;
  drawTabFrame(*next);
  FlushUpdate();
}

bool RipCore::OnKey(int ch, int modifiers) {
  if (sceneDepth_ == 0) sceneBytes_ = 0;
  if ((modifiers & 7) == 0 && options_.tabAndEnter) {
    if (ch == 9 && !fields_.empty()) {
      tabNext();
      return true;
    }
    if (ch == 13 && tabSelected_) {
      RipMouseField* f = tabSelected_;
      drawTabFrame(*f);
      // Cleared before the press, because the command may destroy the field and the pointer must
      // not outlive it.
      tabSelected_ = nullptr;
      PressField(f);
      FlushUpdate();
      if (fieldAlive(f)) ActivateField(f);
      return true;
    }
  }
  if (tabSelected_) {
    drawTabFrame(*tabSelected_);
    tabSelected_ = nullptr;
  }
  if (fields_.empty() || !options_.buttonHotKeys || (modifiers & 4)) return false;
  int key = std::toupper(ch & 0xFF);
  for (RipMouseField& f : fields_) {
    if (f.hotKey == key || f.hotKey == 255 || (ch == 13 && f.isDefault)) {
      RipMouseField* p = &f;
      PressField(p);
      FlushUpdate();
      // A group field has already run its command in PressField, and ActivateField returns at once
      // for it, so the command is not sent twice.
      if (fieldAlive(p)) ActivateField(p);
      // The loop must end here: the command may have changed the list it walks.
      return true;
    }
  }
  return false;
}

}  // namespace rip
