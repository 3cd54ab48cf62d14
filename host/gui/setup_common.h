// What the host's set-up dialogs share: places in twips, the boxes they show, the file dialog
// they open (behind a runner that can be replaced), and the paths the operator types.
#pragma once
#include <QRect>
#include <QString>
#include <functional>
#include <string>

class QWidget;
class QLabel;
class QPushButton;

namespace host {

class Host;

// Places are given in twips: 15 to a pixel.
inline QRect twips(int x, int y, int w, int h) { return QRect(x / 15, y / 15, w / 15, h / 15); }

// The stored settings are read back through a 127-byte buffer: a text must keep to 126
// characters and its end.
constexpr int kMaxStoredText = 126;

// A message box of the host over its dialogs; answers the IDxx of the button.
int hostBox(const std::string& text, const std::string& caption, uint32_t style);
// The host's beep (counted, so a dialog's refusal can be seen).
void hostBeep();
int hostBeepCount();

// The common file dialog: title, filter ("Text Files (*.txt)"), default suffix; answers the
// chosen path or an empty text. The program's runner is a non-native QFileDialog.
struct FileDialogRequest {
  QWidget* parent = nullptr;
  QString title, filter, defaultSuffix, folder;
};
using FileDialogRunner = std::function<QString(const FileDialogRequest&)>;
// Installs a runner (null: the program's own); answers the previous one.
FileDialogRunner setFileDialogRunner(FileDialogRunner runner);
QString runFileDialog(const FileDialogRequest& request);

// A path the operator typed, as a full path: a relative one is taken in the host folder, not in
// the program's working folder; the case is kept.
std::string resolveHostPath(const std::string& typed, const std::string& hostFolder);
// True when the name ends in the suffix (".txt"), ignoring case.
bool endsWithNoCase(const std::string& name, const std::string& suffix);
// The text after the last "/".
std::string fileNameOf(const std::string& path);

// Runs a save of the host's from a dialog: a failure that ends the host is handed to its next
// check instead of going through the event loop. Answers whether the save went through.
bool guardedSave(Host& host);

// Helpers for building the forms.
QLabel* formLabel(QWidget* parent, const char* name, const QString& text, QRect place);
QPushButton* formButton(QWidget* parent, const char* name, const QString& text, QRect place);
// The dialog look the forms share: caption, size, the system font, a fixed dialog border.
void setUpForm(QWidget* form, const char* name, const QString& caption, int widthTwips, int heightTwips);
void centreOnScreen(QWidget* form);

}  // namespace host
