// Dragging entries out of the phonebook: each dragged entry becomes a desktop launcher
// (a ".desktop" file that starts ZT32 with the session file), made only when a drop target
// asks for the files, in a private folder of the runtime folder, and removed a while after
// the drag. Nothing is written beside the session files.
#pragma once
#include <QMimeData>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace phonebook {

// A file name for a launcher from a session name: no "/", NUL, control characters or
// leading dots, at most 200 bytes (whole UTF-8 characters), ".desktop" added; a name
// already in used gets " (2)", " (3)" ... The result is added to used.
std::string launcherFileName(const std::string& sessionName, std::set<std::string>& used);
// The launcher's text: Name the session name, Exec the program with the session file,
// Path the program folder; values escaped as desktop entries require.
std::string launcherText(const std::string& sessionName, const std::string& sessionPath,
                         const std::string& program, const std::string& programFolder);

class PhoneMimeData : public QMimeData {
  Q_OBJECT
 public:
  // (session path, session name) of each dragged entry.
  explicit PhoneMimeData(std::vector<std::pair<std::string, std::string>> entries);
  ~PhoneMimeData() override;  // the launchers go a while later (the target may still copy)
  QStringList formats() const override;
  bool hasFormat(const QString& mime) const override;
  // Makes the launchers on the first call; later calls answer the same files.
  std::vector<std::string> makeLaunchers() const;
  const std::string& folder() const { return folder_; }
  // How long the launchers stay after the drag.
  static int& keepMs();

 protected:
  QVariant retrieveData(const QString& mime, QMetaType type) const override;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  mutable std::string folder_;
  mutable std::vector<std::string> made_;
  mutable bool tried_ = false;
};

// Removes the launchers a drag made and their folder (only those files).
void removeLaunchers(const std::string& folder, const std::vector<std::string>& files);

}  // namespace phonebook
