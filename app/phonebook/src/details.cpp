/*
 * Shows the fields of one phonebook entry as label and value rows that the user can drag into
 * another order. ZTPhonePropView creates the rows once, restores their stored order and fills in
 * values when the document's viewHint names an entry. CPhoneDetailsPane lays the rows out column
 * by column, and painting and hit testing share its line height and rows per column.
 * PhoneFrameContent puts the list above the details and turns a change of the current row into a
 * focus hint, so the two views are linked only through the document.
 */
#include "phonebook/details.h"

#include <QFontDatabase>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeView>

#include "phonebook/document.h"
#include "phonebook/listview.h"
#include "ztmutili/dstring.h"
#include "ztmutili/settings.h"

#include <algorithm>
#include <cstdlib>

namespace phonebook {

namespace {

constexpr uint32_t kRowOrderSection = 5100, kRowOrderKey = 5151;

// "Name" becomes "Name :", while "Name:" stays as it is. An empty label becomes " :".
std::string withColon(std::string label) {
  if (label.empty() || label.back() != ':') label += " :";
  return label;
}

// Ids from -15 to -1 belong to rows without text of their own; paintEvent writes neither label nor
// value for them.
bool isMarker(int32_t id) { return id >= -15 && id <= -1; }

// The shared fonts: the system's general font (the designed face is not here), 8 points.
QFont paneFont(bool bold) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setPointSize(8);
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  return f;
}

}  // namespace

CPhoneDetailsPane::CPhoneDetailsPane(QWidget* parent) : QWidget(parent) {
  setObjectName("1149");
  setMouseTracking(false);
  setAutoFillBackground(true);
}

void CPhoneDetailsPane::AddItem(const std::string& label, const std::string& value, int32_t id) {
  rows_.push_back({withColon(label), value, id, false});
}

// Gives the first row with this id, or null. The pointer holds only until rows_ is changed.
CPhoneDetailsPane::Row* CPhoneDetailsPane::find(int32_t id) {
  for (auto& r : rows_)
    if (r.id == id) return &r;
  return nullptr;
}

void CPhoneDetailsPane::SetValue(int32_t id, const std::string& value) {
  if (Row* r = find(id)) r->value = value;
}
void CPhoneDetailsPane::SetLabel(int32_t id, const std::string& label) {
  if (Row* r = find(id)) r->label = withColon(label);
}
void CPhoneDetailsPane::SetGrey(int32_t id, bool grey) {
  if (Row* r = find(id)) r->grey = grey;
}
// Labels, ids and row order stay, so the same rows can be filled for the next entry.
void CPhoneDetailsPane::ClearValues() {
  for (auto& r : rows_) {
    r.value.clear();
    r.grey = false;
  }
}
void CPhoneDetailsPane::RemoveAll() { rows_.clear(); }
void CPhoneDetailsPane::AddSeparator(bool on) {
  if (on) rows_.push_back({"", "", ROW_SEPARATOR, false});
}
void CPhoneDetailsPane::AddBlankRow(bool on) {
  if (on) rows_.push_back({"", "", ROW_BLANK, false});
}

// Measured with the bold font for all rows. It is at least 1, which keeps the divisions by it
// valid.
int CPhoneDetailsPane::lineHeight() const { return QFontMetrics(paneFont(true)).height() + 1; }

// With 11 rows in 2 columns, needed is 6 (rounded up), so a pane only 4 lines high still counts 6
// rows per column. columns_ must not be 0.
int CPhoneDetailsPane::rowsPerColumn() const {
  int perColumn = std::max(1, height() / std::max(1, lineHeight()));
  // Enough columns for every row: fewer rows per column than needed would hide some.
  int needed = (rowCount() + columns_ - 1) / columns_;
  return std::max(perColumn, needed);
}

int CPhoneDetailsPane::hitTest(QPoint p) const {
  if (rows_.empty() || p.x() < 0 || p.y() < 0 || p.x() >= width()) return -1;
  int columnWidth = width() / columns_;
  int column = p.x() / std::max(1, columnWidth);
  int row = p.y() / lineHeight();
  int perColumn = rowsPerColumn();
  // Without this check a point below the last line of a column would count as a row of the next
  // column.
  if (row >= perColumn) return -1;
  int index = column * perColumn + row;
  return index < rowCount() ? index : -1;
}

// to names a gap, from 0 before the first row to n after the last. With A B C, moving 0 to 3 takes
// A out, lowers to to 2 and gives B C A. The gaps on either side of the row itself change nothing.
void CPhoneDetailsPane::moveRow(int from, int to) {
  int n = rowCount();
  if (from < 0 || from >= n || to < 0 || to > n || from == to || from + 1 == to) return;
  Row r = rows_[size_t(from)];
  rows_.erase(rows_.begin() + from);
  if (from < to) --to;
  rows_.insert(rows_.begin() + to, r);
}

void CPhoneDetailsPane::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  QFont normal = paneFont(false), bold = paneFont(true);
  int lh = lineHeight();
  int perColumn = rowsPerColumn();
  int columnWidth = width() / columns_;
  int labelWidth = 0;
  QFontMetrics bm(bold);
  for (auto& r : rows_) labelWidth = std::max(labelWidth, bm.horizontalAdvance(QString::fromStdString(r.label)));
  // All columns share the width of the longest label plus 4, but labels never take more than half
  // a column, which leaves room for the values.
  labelWidth = std::min(labelWidth + 4, columnWidth / 2);
  for (int i = 0; i < rowCount(); ++i) {
    const Row& r = rows_[size_t(i)];
    int x = (i / perColumn) * columnWidth;
    int y = (i % perColumn) * lh;
    // The line marks the upper edge of the row under the mouse while a row is dragged.
    if (dragging_ && i == dropRow_) {
      p.setPen(palette().highlight().color());
      p.drawLine(x, y, x + columnWidth - 4, y);
    }
    if (r.id == ROW_SEPARATOR) {
      p.setPen(palette().mid().color());
      p.drawLine(x + 2, y + lh / 2, x + columnWidth - 4, y + lh / 2);
      continue;
    }
    if (isMarker(r.id)) continue;
    p.setFont(bold);
    p.setPen(r.grey ? palette().color(QPalette::Disabled, QPalette::WindowText) : palette().windowText().color());
    p.drawText(QRect(x + 2, y, labelWidth, lh), Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(r.label));
    p.setFont(normal);
    p.setPen(palette().windowText().color());
    // The value gets what the label and the gap leave of the column; longer text is cut with an
    // ellipsis.
    QRect valueRect(x + 2 + labelWidth + gap_ + 4, y, columnWidth - labelWidth - gap_ - 10, lh);
    p.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(normal).elidedText(QString::fromStdString(r.value), Qt::ElideRight, valueRect.width()));
  }
}

// A drag starts only on a row; a press on empty space leaves dragging_ false, and the move and
// release handlers then do nothing.
void CPhoneDetailsPane::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragRow_ = hitTest(e->position().toPoint());
  dragging_ = dragRow_ >= 0;
  dropRow_ = dragRow_;
}

void CPhoneDetailsPane::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return;
  int r = hitTest(e->position().toPoint());
  // Repaints only when the row under the mouse changes. Outside the rows r is -1, and no drop line
  // is drawn.
  if (r != dropRow_) {
    dropRow_ = r;
    update();
  }
}

void CPhoneDetailsPane::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) return;
  dragging_ = false;
  int target = hitTest(e->position().toPoint());
  bool moved = target >= 0 && target != dragRow_;
  // The row ends at the index it was dropped on, in both directions: from 1 to 3 asks for gap 4,
  // since taking the row out shifts the others up, while from 3 to 1 asks for gap 1.
  if (moved) moveRow(dragRow_, target > dragRow_ ? target + 1 : target);
  dragRow_ = dropRow_ = -1;
  Refresh();
  // Called after the move, so that a handler that saves the order sees the new one. A drop on the
  // same row or outside does not call it.
  if (moved && rowsMoved) rowsMoved();
}

// Writes the ids from top to bottom, separated by commas. Key 0 stands for 5151, as in
// LoadRowOrder.
bool CPhoneDetailsPane::SaveRowOrder(uint32_t section, uint32_t key) {
  std::string text;
  for (const Row& r : rows_) {
    if (!text.empty()) text += ',';
    text += std::to_string(r.id);
  }
  return duWriteString(DU_TEXT_TYPE, section, key ? key : 5151, text.c_str()) != 0;
}

// Puts the rows named in the text first, in its order, and returns how many were found. With rows
// 1, 2, 3 the text "3,9,1" gives 3, 1, 2 and returns 2. Only the first 511 characters are read.
int CPhoneDetailsPane::MergeRowOrder(const std::string& text) {
  std::vector<Row> placed;
  std::string list = text.substr(0, 511);
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // Advanced before any continue, so a bad item cannot hold the loop; after the last item it
    // goes past the end and stops it.
    at = comma == std::string::npos ? list.size() + 1 : comma + 1;
    char* end = nullptr;
    long id = std::strtol(item.c_str(), &end, 10);
    // Skips empty items and those that are not a number to their end, such as "7x".
    if (item.empty() || !end || *end) continue;
    auto it = std::find_if(rows_.begin(), rows_.end(), [id](const Row& r) { return r.id == id; });
    if (it == rows_.end()) continue;  // a stored id without a row, or one named twice
    // The row leaves rows_ once placed. Separators share one id, so each mention of it takes the
    // next separator not yet placed.
    placed.push_back(std::move(*it));
    rows_.erase(it);
  }
  int n = int(placed.size());
  // Rows the text did not name follow in their old order, so none is lost when the stored text is
  // old or incomplete.
  placed.insert(placed.end(), std::make_move_iterator(rows_.begin()), std::make_move_iterator(rows_.end()));
  rows_ = std::move(placed);
  return n;
}

// Orders only rows that already exist, so they have to be added first. With nothing stored it
// returns 0 and leaves the order alone.
int CPhoneDetailsPane::LoadRowOrder(uint32_t section, uint32_t key) {
  DString text;
  if (!duReadString(text, DU_TEXT_TYPE, section, key ? key : 5151)) return 0;
  int n = MergeRowOrder(text.c_str());
  Refresh();
  return n;
}

ZTPhonePropView::ZTPhonePropView(ZTPhonebook* doc, QWidget* parent) : QWidget(parent), doc_(doc) {
  setObjectName("ZTPhonePropView");
  pane_ = new CPhoneDetailsPane(this);
  pane_->SetGap(4);
  pane_->SetColumns(2);
  // Set 'N': every list column in id order, the session file's path last.
  std::vector<PhoneColumn> cols = builtInColumns('D');
  std::rotate(cols.begin(), cols.begin() + 1, cols.end());
  for (auto& c : cols) {
    // The column's slot serves as the row id, so values and the stored order find a row wherever
    // it has been dragged.
    pane_->AddItem(c.header, "", int32_t(c.slot));
    slots_.push_back(c.slot);
  }
  // The order the user dragged the rows into lasts from one run to the next.
  pane_->LoadRowOrder(kRowOrderSection, kRowOrderKey);
  pane_->rowsMoved = [this] { pane_->SaveRowOrder(kRowOrderSection, kRowOrderKey); };
  connect(doc_, &ZTPhonebook::viewHint, this, [this](int hint, int) {
    int kind = hint & 0xF0000;
    // After a rebuild or a clear, the shown index may no longer mean the same entry, so the values
    // are emptied.
    if (hint == PB_HINT_REBUILT || hint == PB_HINT_CLEARED) ShowEntry(-1);
    if (kind == PB_HINT_FOCUS) ShowEntry(hint == PB_HINT_NO_FOCUS ? -1 : (hint & 0xFFFF));
    // A removal or link change matters only for the entry on display: it is read again, or the
    // values are emptied if it is gone.
    if ((kind == PB_HINT_REMOVED || kind == PB_HINT_LINK) && (hint & 0xFFFF) == shown_) ShowEntry(doc_->entry(shown_) ? shown_ : -1);
  });
}

void ZTPhonePropView::resizeEvent(QResizeEvent*) { pane_->setGeometry(rect()); }

// An index without an entry empties the values and sets shown_ to -1. Old values are cleared
// first, so nothing of the previous entry remains.
void ZTPhonePropView::ShowEntry(int index) {
  PhoneEntry* e = doc_->entry(index);
  shown_ = e ? index : -1;
  pane_->ClearValues();
  if (e)
    for (int s : slots_) pane_->SetValue(s, FormatEntryField(*e, s));
  pane_->setGeometry(rect());
  pane_->Refresh();
}

PhoneFrameContent::PhoneFrameContent(ZTPhonebook* doc, QWidget* parent) : QSplitter(Qt::Vertical, parent) {
  setObjectName("0xE900");
  list_ = new ZTPhoneView(doc, this);
  details_ = new ZTPhonePropView(doc, this);
  addWidget(list_);
  addWidget(details_);
  setStretchFactor(0, 2);
  setStretchFactor(1, 1);
  setSizes({300, 140});  // the details take the lower third
  // The hint carries the entry index in its low 16 bits. A row without an entry sends
  // PB_HINT_NO_FOCUS, which empties the details.
  auto follow = [this, doc](const QModelIndex& current) {
    int entry = list_->model()->entryIndex(current.row());
    emit doc->viewHint(entry >= 0 ? PB_HINT_FOCUS + (entry & 0xFFFF) : PB_HINT_NO_FOCUS, 0);
  };
  // Both views are connected, since either can be the one in use. The connections belong to the
  // present selection models: Qt gives a view a new one when setModel is called, and they would
  // have to be made again.
  connect(list_->iconView()->selectionModel(), &QItemSelectionModel::currentChanged, this, follow);
  connect(list_->reportView()->selectionModel(), &QItemSelectionModel::currentChanged, this, follow);
}

}  // namespace phonebook
