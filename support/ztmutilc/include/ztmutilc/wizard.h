// Wizard sheets and pages: one page at a time with Back, Next, Finish, Cancel and Help. The
// sheet's Next, Back and Finish handlers are virtual, so a derived sheet can choose the
// next page itself; the defaults ask the page (OnKillActive, OnNextPressed ...) and step by
// one. SetActivePage shows a page and applies the button rule of updateButtons (Finish only
// on the last page), which a derived sheet with its own sequencing overrides.
#pragma once
#include <QDialog>
#include <QWidget>
#include <vector>

class QStackedWidget;
class QPushButton;

namespace ztmutilc {

class CTvcWizardSheet;

class CTvcWizardPage : public QWidget {
  Q_OBJECT
 public:
  CTvcWizardPage(int templateId, int pictureId = 1031, int pictureId2 = 1031, int a = 0, int b = 0);
  ~CTvcWizardPage() override;
  int templateId() const { return templateId_; }
  CTvcWizardSheet* sheet() const { return sheet_; }
  virtual bool OnSetActive() { return true; }
  virtual bool OnKillActive() { return true; }  // reads the controls; false stays on the page
  virtual bool OnPrevPressed() { return true; }
  virtual bool OnNextPressed() { return true; }
  virtual bool OnFinishPressed() { return true; }
  virtual void OnOK() {}
  virtual void OnCancel() {}

 private:
  friend class CTvcWizardSheet;
  int templateId_;
  CTvcWizardSheet* sheet_ = nullptr;
};

class CTvcWizardSheet : public QDialog {
  Q_OBJECT
 public:
  CTvcWizardSheet(const QString& title, QWidget* parent = nullptr, int a = 0, int b = 0);
  ~CTvcWizardSheet() override;
  void AddPage(CTvcWizardPage* page);
  int pageCount() const { return int(pages_.size()); }
  CTvcWizardPage* page(int i) const { return i >= 0 && i < pageCount() ? pages_[size_t(i)] : nullptr; }
  int currentIndex() const { return current_; }
  bool SetActivePage(int index);
  int DoModal();  // 1 after Finish, 2 after Cancel
  void EnableFinishButton(bool on);
  void EnableNextButton(bool on);
  void EnablePrevButton(bool on);
  QPushButton* nextButton() const { return next_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* finishButton() const { return finish_; }

  virtual void OnWizNext();
  virtual void OnWizBack();
  virtual bool OnFinishPressed();  // the base: asks the current page, then every page's OnOK
  virtual void OnWizHelp();

 protected:
  void showEvent(QShowEvent* e) override;
  virtual void updateButtons();

 private:
  QStackedWidget* stack_ = nullptr;
  QPushButton *back_ = nullptr, *next_ = nullptr, *finish_ = nullptr, *cancel_ = nullptr, *help_ = nullptr;
  std::vector<CTvcWizardPage*> pages_;
  int current_ = -1;
};

}  // namespace ztmutilc
