// Column sets of the report modes: stored, moved, sized and toggled.
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <algorithm>
#include <set>

#include "phonebook/document.h"
#include "phonebook/listview.h"
#include "ztmutili/settings.h"

namespace phonebook {

namespace {

constexpr uint32_t kSection = 5100;
constexpr size_t kMaxWords = 64;

// The key of a set's column list; the widths are stored under the next key, so 'S' uses 5149 and
// 5150.
uint32_t listKey(char set) { return set == 'S' ? 5149 : 5147; }

// Words are stored low byte first: the bytes 34 12 (hex) give 0x1234. An odd last byte is ignored,
// and an absent or unreadable value gives an empty list.
std::vector<uint16_t> readWords(uint32_t key) {
  uint32_t len = duGetBinaryLen(kSection, key);
  // A stored list is cut at 64 words: nothing more is ever a column.
  size_t n = std::min<size_t>(len / 2, kMaxWords);
  std::vector<uint8_t> b(n * 2);
  if (n == 0 || duReadBinary(b.data(), uint32_t(b.size()), kSection, key) == 0) return {};
  std::vector<uint16_t> w;
  for (size_t i = 0; i < n; ++i) w.push_back(uint16_t(b[2 * i] | b[2 * i + 1] << 8));
  return w;
}

void writeWords(uint32_t key, const std::vector<uint16_t>& words) {
  std::vector<uint8_t> b;
  for (uint16_t w : words) {
    b.push_back(uint8_t(w));
    b.push_back(uint8_t(w >> 8));
  }
  duWriteBinary(b.data(), uint32_t(b.size()), kSection, key);
}

}  // namespace

// The stored list decides the order of the columns and which are shown; header, slot and the other
// properties come from the built-in set. Sets other than 'D' and 'S' are not stored and come back
// as built in.
std::vector<PhoneColumn> loadColumnSet(char set) {
  std::vector<PhoneColumn> builtIn = builtInColumns(set);
  if (set != 'D' && set != 'S') return builtIn;
  std::vector<uint16_t> list = readWords(listKey(set)), widths = readWords(listKey(set) + 1);
  if (list.empty()) return builtIn;
  std::vector<PhoneColumn> out;
  std::set<uint32_t> seen;
  for (size_t i = 0; i < list.size(); ++i) {
    uint32_t id = list[i] & 0xFF;
    auto it = std::find_if(builtIn.begin(), builtIn.end(), [id](const PhoneColumn& c) { return c.id == id; });
    // Drops ids that the built-in set does not have and the second mention of an id, so each
    // column appears once.
    if (it == builtIn.end() || !seen.insert(id).second) continue;
    PhoneColumn c = *it;
    c.flags = uint16_t(PC_FIXED | (list[i] & PC_SHOWN));
    // Widths are paired with the list by stored position i, not by place in out, which falls
    // behind when an item is dropped.
    if (i < widths.size()) {
      int16_t w = int16_t(widths[i]);
      // A width outside 16 to 2000 leaves the built-in one. Read as signed, a stored 0xFFFF is -1
      // and is refused.
      if (w >= 16 && w <= 2000) c.width = c.savedWidth = w;
    }
    out.push_back(c);
  }
  // Built-in columns missing from the stored list go to the end, hidden, so the column menu can
  // still offer them.
  for (auto& c : builtIn)
    if (!seen.count(c.id)) {
      c.flags = PC_FIXED;
      out.push_back(c);
    }
  // A report needs at least one visible column, so the name column is shown when the list hides
  // them all.
  if (std::none_of(out.begin(), out.end(), [](const PhoneColumn& c) { return c.flags & PC_SHOWN; }))
    for (auto& c : out)
      if (c.slot == PE_NAME) c.flags |= PC_SHOWN;
  return out;
}

// Writes hidden columns too, which keeps their place and width for when they are shown again. Both
// lists are built in one loop, since loadColumnSet pairs them by position.
void saveColumnSet(char set, const std::vector<PhoneColumn>& columns) {
  if (set != 'D' && set != 'S') return;
  std::vector<uint16_t> list, widths;
  for (auto& c : columns) {
    list.push_back(uint16_t((c.id & 0xFF) | PC_FIXED | (c.flags & PC_SHOWN)));
    widths.push_back(uint16_t(c.savedWidth));
  }
  writeWords(listKey(set), list);
  writeWords(listKey(set) + 1, widths);
}

// from and to count shown columns only. With A, hidden H, B, C, moving 0 to 2 takes A out and puts
// it in front of C: H, B, A, C.
void moveShownColumn(std::vector<PhoneColumn>& columns, int from, int to) {
  std::vector<size_t> shown;
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].flags & PC_SHOWN) shown.push_back(i);
  if (from < 0 || to < 0 || from >= int(shown.size()) || to >= int(shown.size()) || from == to) return;
  size_t s = shown[size_t(from)], t = shown[size_t(to)];
  PhoneColumn c = columns[s];
  columns.erase(columns.begin() + long(s));
  // In front of the target record, which moved up by one when it stood behind.
  size_t at = t < s ? t : t - 1;
  columns.insert(columns.begin() + long(at), c);
}

bool toggleColumn(std::vector<PhoneColumn>& columns, size_t k) {
  if (k >= columns.size()) return false;
  size_t shown = size_t(std::count_if(columns.begin(), columns.end(), [](auto& c) { return c.flags & PC_SHOWN; }));
  if ((columns[k].flags & PC_SHOWN) && shown == 1) return false;  // the last column stays
  columns[k].flags ^= PC_SHOWN;
  return true;
}

void ZTPhoneView::applyColumns(std::vector<PhoneColumn> columns) {
  applyingColumns_ = true;
  model_->setColumns(std::move(columns));
  QHeaderView* h = report_->header();
  // Puts section i at visual place i, undoing earlier drags, since the model already supplies the
  // columns in the wanted order. Going upwards, a move never disturbs the places already set.
  for (int i = 0; i < h->count(); ++i) h->moveSection(h->visualIndex(i), i);
  for (int i = 0; i < model_->columnCount(); ++i)
    report_->setColumnWidth(i, model_->columns()[size_t(model_->shownColumns()[size_t(i)])].width);
  applyingColumns_ = false;
}

QMenu* ZTPhoneView::makeColumnMenu() {
  auto* menu = new QMenu(this);
  const auto& cols = model_->columns();
  for (size_t k = 0; k < cols.size(); ++k) {
    // k counts all columns, hidden ones included, as toggleColumn expects. The change is made on a
    // copy, which is saved and then applied; a refused toggle leaves everything as it was.
    QAction* a = menu->addAction(QString::fromStdString(cols[k].header), this, [this, k] {
      std::vector<PhoneColumn> c = model_->columns();
      if (!toggleColumn(c, k)) return;
      saveColumnSet(set_, c);
      applyColumns(std::move(c));
    });
    a->setData(int(33033 + k));
    a->setCheckable(true);
    a->setChecked(cols[k].flags & PC_SHOWN);
  }
  return menu;
}

}  // namespace phonebook
