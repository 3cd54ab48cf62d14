// Character Filtering: the user picks a translation file and edits its two tables (incoming and
// outgoing, 256 entries each: what a character becomes, or stripped), with the Add/Modify
// Character Translation dialog for one entry. OK writes the file, stores its name with the
// session and tells the session's link; Cancel drops the edits.
#pragma once
#include <QString>
#include <string>

#include "session/context.h"
#include "shell/dialogs.h"
#include "ztutil/translation.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace termdialogs {

using ztutil::TranslationTable;

// Codes as the dialogs show them: three decimal digits, or two upper-case hexadecimal ones.
QString trnFormatCode(int value, bool decimal);
// A typed code: blanks and tabs skipped, then digits; -1 when there are none or it is above 255.
int trnParseCode(const QString& text, bool decimal);
// A list entry: "065 ---> 097", or the code and the strip text for -1.
QString trnListText(int character, int target, bool decimal);
// The entries of a table that differ from themselves, in code order, as list texts.
QStringList trnListEntries(const TranslationTable& table, bool decimal);

// The record handed to the Add/Modify dialog.
enum : uint16_t { TRN_ADD = 0x1, TRN_DECIMAL = 0x2, TRN_INCOMING = 0x4, TRN_STRIP = 0x8 };
struct TrnCharRecord {
  uint16_t flags = 0;
  int character = 0;
  int target = 0;  // -1: strip
};

class TranslationCharDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 1906;
  TranslationCharDialog(TrnCharRecord& record, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void accept() override;

 private:
  bool validate(QComboBox* box);
  TrnCharRecord& r_;
  uint32_t savedHelp_ = 0;
  QComboBox *character_ = nullptr, *target_ = nullptr;
  QRadioButton *convert_ = nullptr, *strip_ = nullptr, *incoming_ = nullptr, *outgoing_ = nullptr;
};

class TranslationDialog : public shell::ZTDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 1851;
  static constexpr uint32_t kHelpContext = 53262;
  TranslationDialog(session::SessionContext& c, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void accept() override;

  // Runs the Add/Modify dialog (tests put their own in: it edits the record, answers the result).
  static std::function<int(TrnCharRecord&, QWidget*)> g_runCharDialog;

  const TranslationTable& incoming() const { return in_; }
  const TranslationTable& outgoing() const { return out_; }
  QString path() const { return path_; }

 private:
  void showTable(bool incoming);
  void refill(int select);
  TranslationTable& shown() { return showIncoming_ ? in_ : out_; }
  void readFile(const QString& path, bool report);
  void add();
  void modify();
  // Puts an edited entry into its table and shows that table: answers the character.
  int storeEntry(const TrnCharRecord& r);
  void remove();
  void selectCode(int character);
  QString resolve(const QString& name) const;

  session::SessionContext& c_;
  uint32_t savedHelp_ = 0;
  TranslationTable in_ = ztutil::identityTranslation(), out_ = ztutil::identityTranslation();
  TranslationTable loadedIn_ = in_, loadedOut_ = out_;
  QString path_;
  bool showIncoming_ = true, decimal_ = true;
  QComboBox* file_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton *add_ = nullptr, *modify_ = nullptr, *delete_ = nullptr;
  QRadioButton *incoming_ = nullptr, *outgoing_ = nullptr, *decimalButton_ = nullptr, *hex_ = nullptr;
};

// Runs Character Filtering modally: 1 after saving, 0 on Cancel, -1 when it could not be made.
int trnRunDialog(session::SessionContext& c, QWidget* parent);

}  // namespace termdialogs
