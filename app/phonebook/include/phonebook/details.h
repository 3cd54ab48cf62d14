// The details below the phonebook list: a painted pane of label/value rows laid out in
// columns (rows can be dragged to another place), and the view that fills it with the
// fields of the focused entry. The phonebook frame puts list and details in a splitter.
#pragma once
#include <QSplitter>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace phonebook {

class ZTPhonebook;
class ZTPhoneView;

class CPhoneDetailsPane : public QWidget {
  Q_OBJECT
 public:
  explicit CPhoneDetailsPane(QWidget* parent = nullptr);
  enum : int32_t { ROW_BLANK = -2, ROW_SEPARATOR = -3 };

  void SetGap(int px) { gap_ = px; }
  void SetColumns(uint16_t n) { columns_ = n ? n : 1; }
  uint16_t GetColumns() const { return columns_; }
  void AddItem(const std::string& label, const std::string& value, int32_t id);
  void SetValue(int32_t id, const std::string& value);
  void SetLabel(int32_t id, const std::string& label);
  void SetGrey(int32_t id, bool grey);
  void ClearValues();
  void RemoveAll();
  void AddSeparator(bool on);
  void AddBlankRow(bool on);
  void Refresh() { repaint(); }

  int rowCount() const { return int(rows_.size()); }
  int32_t rowId(int row) const { return rows_[size_t(row)].id; }
  const std::string& label(int row) const { return rows_[size_t(row)].label; }
  const std::string& value(int row) const { return rows_[size_t(row)].value; }
  // The row at a point of the pane, -1 for none.
  int hitTest(QPoint p) const;
  // Moves a row before another (the drag's drop); target == rowCount() puts it last.
  void moveRow(int from, int to);
  // The order of the rows as a numbered setting: the row ids in display order joined by ","
  // (key 5151 when 0). Loading puts the rows the setting names in its order, the others after
  // them, and answers how many it placed; ids that no row has are passed over.
  bool SaveRowOrder(uint32_t section, uint32_t key);
  int LoadRowOrder(uint32_t section, uint32_t key);
  // Puts the rows of the ids of a "," list first, in its order (at most 511 characters).
  int MergeRowOrder(const std::string& text);
  // Called after the user dragged a row to another place.
  std::function<void()> rowsMoved;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  struct Row {
    std::string label, value;
    int32_t id = 0;
    bool grey = false;
  };
  int lineHeight() const;
  int rowsPerColumn() const;
  Row* find(int32_t id);

  std::vector<Row> rows_;
  uint16_t columns_ = 1;
  int gap_ = 1;
  int dragRow_ = -1, dropRow_ = -1;
  bool dragging_ = false;
};

// The fields of the focused entry: the columns of set 'N' (every list column, the path
// last), one row each.
class ZTPhonePropView : public QWidget {
  Q_OBJECT
 public:
  explicit ZTPhonePropView(ZTPhonebook* doc, QWidget* parent = nullptr);
  void ShowEntry(int index);
  int shownEntry() const { return shown_; }
  CPhoneDetailsPane* pane() const { return pane_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  ZTPhonebook* doc_;
  CPhoneDetailsPane* pane_;
  std::vector<int> slots_;
  int shown_ = -1;
};

// The phonebook window's content: the list above, the details below.
class PhoneFrameContent : public QSplitter {
  Q_OBJECT
 public:
  explicit PhoneFrameContent(ZTPhonebook* doc, QWidget* parent = nullptr);
  ZTPhoneView* list() const { return list_; }
  ZTPhonePropView* details() const { return details_; }

 private:
  ZTPhoneView* list_;
  ZTPhonePropView* details_;
};

}  // namespace phonebook
