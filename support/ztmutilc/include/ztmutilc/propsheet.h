// Property sheets and pages. A sheet shows its pages as tabs with OK, Cancel, Apply and Help;
// OK and Apply first ask the current page to let go (OnKillActive), then call UpdatePageData
// of every shown page that carries the changed mark, then the pages' OnOK. The mark is set
// each time a page is shown and by SetModified, and cleared when the page is applied, so a
// page applied early (ClearChanged) is not applied twice. Pages keep their values in
// UpdatePageData.
#pragma once
#include <QDialog>
#include <QString>
#include <QWidget>
#include <vector>

class QTabWidget;
class QPushButton;

namespace ztmutilc {

class CTvcPropertySheet;

class CTvcPropertyPage : public QWidget {
  Q_OBJECT
 public:
  explicit CTvcPropertyPage(int templateId, const QString& caption = {});
  ~CTvcPropertyPage() override;
  int templateId() const { return templateId_; }
  QString caption() const { return caption_; }
  bool wasShown() const { return shown_; }
  CTvcPropertySheet* sheet() const { return sheet_; }
  void SetModified(bool modified = true);
  bool isModified() const { return modified_; }
  // The changed mark: applied at the next OK or Apply while set.
  bool isChanged() const { return changed_; }
  void ClearChanged() { changed_ = false; }
  // Help context of the page's controls is 0x50000 plus the control id.
  int helpContext() const { return helpContext_; }
  void setHelpContext(int id) { helpContext_ = id; }

  virtual bool OnInitDialog() { return true; }
  virtual void DoDataExchange(bool /*save*/) {}
  virtual bool OnSetActive() { return true; }
  virtual bool OnKillActive() { return true; }  // false keeps the page shown
  virtual void OnOK() {}
  virtual void OnCancel() {}
  virtual bool OnCommandHelp(int controlId);
  virtual bool OnCommandContextMenu(int controlId);
  virtual void UpdatePageData() {}

 private:
  friend class CTvcPropertySheet;
  int templateId_;
  QString caption_;
  bool shown_ = false;
  bool inited_ = false;
  bool modified_ = false;
  bool changed_ = false;
  int helpContext_ = 0;
  CTvcPropertySheet* sheet_ = nullptr;
};

class CTvcPropertySheet : public QDialog {
  Q_OBJECT
 public:
  CTvcPropertySheet(const QString& caption, QWidget* parent = nullptr, int startPage = 0);
  ~CTvcPropertySheet() override;
  void AddPage(CTvcPropertyPage* page);  // the sheet takes the page
  int GetPageCount() const { return int(pages_.size()); }
  CTvcPropertyPage* GetPage(int i) const { return i >= 0 && i < GetPageCount() ? pages_[size_t(i)] : nullptr; }
  CTvcPropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  bool SetActivePage(int index);
  int DoModal();  // 1 for OK, 2 for Cancel
  // OK and Apply: false when the current page refused to let go.
  virtual bool OnOK();
  virtual bool OnApplyNow();
  virtual void OnCancel();
  void updateApplyButton();
  QPushButton* applyButton() const { return apply_; }
  // Whether OK or Apply applied at least one page during this run.
  bool wasApplied() const { return applied_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void activate(int index);
  bool commit();
  QTabWidget* tabs_ = nullptr;
  QPushButton* apply_ = nullptr;
  std::vector<CTvcPropertyPage*> pages_;
  int startPage_ = 0;
  int current_ = -1;
  bool applied_ = false;
};

}  // namespace ztmutilc
