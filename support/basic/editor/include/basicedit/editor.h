// The script editor: edits one script source with line numbers and highlighting (keywords,
// strings, comments, the object model's names), compiles it with the host's engine instance
// and lists the errors (a click goes to the line and column), and ends with Save and Close
// (1: the edited text and, when it compiled, its module) or Close (2: nothing to save).
#pragma once
#include <QDialog>
#include <QPlainTextEdit>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <cstdint>
#include <string>
#include <vector>

#include "basic/engine.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace basic {

// The parameter record of one edit. The caller fills the first fields; the editor returns the
// edited text (std::malloc'd, the caller frees it with basFreeBlock) and, when the text it
// saved compiled, the module (its blocks the engine's, freed with basFreeBlock).
struct ScriptEditorBlock {
  uint32_t size = 469;
  BasInstance* engine = nullptr;
  const char* sourceText = nullptr;  // null: a new file
  char* editedText = nullptr;        // out
  uint16_t kind = 4;
  ScriptModuleDesc module;           // out: zero unless the saved text compiled
  std::string title;
  QWidget* owner = nullptr;
  std::string entryPoint = "Main";
  void* extra = nullptr;             // no further block is made here
};

enum : int { EDIT_SAVED = 1, EDIT_CLOSED = 2 };

// Runs the editor modally on the block: EDIT_SAVED or EDIT_CLOSED.
int basEditScript(ScriptEditorBlock* block);

// Highlights the Basic language (its words and functions are keywords): each line stands alone (strings and comments end with it).
class ScriptHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  enum Kind { Plain, Keyword, String, Comment, ObjectName, Number };
  ScriptHighlighter(QTextDocument* doc, const std::vector<std::string>& objectNames);
  // The kind of every character of one line (what highlightBlock paints).
  static std::vector<Kind> classify(const QString& line, const QSet<QString>& objectNames);
  const QSet<QString>& objectNames() const { return names_; }
  QTextCharFormat format(Kind k) const { return formats_[k]; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QSet<QString> names_;  // lower case
  QTextCharFormat formats_[6];
};

// The text pane with its line-number margin.
class ScriptTextEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit ScriptTextEdit(QWidget* parent = nullptr);
  int marginWidth() const;
  void paintMargin(QPaintEvent* e);
  // Puts the cursor on LINE and COLUMN (both from 1) and shows it.
  void goTo(int line, int column);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QWidget* margin_;
};

struct CompileError {
  int code = 0;
  int line = 0;
  int column = 0;
  std::string text;
};

class ScriptEditor : public QDialog {
  Q_OBJECT
 public:
  explicit ScriptEditor(ScriptEditorBlock* block, QWidget* parent = nullptr);
  ~ScriptEditor() override;

  // Compiles the text: true when it compiled (the module is kept for a save); the errors fill
  // the list.
  bool compile();
  const std::vector<CompileError>& errors() const { return errors_; }
  bool changed() const;

  ScriptTextEdit* text() const { return edit_; }
  QListWidget* errorList() const { return list_; }
  ScriptHighlighter* highlighter() const { return highlighter_; }

 public slots:
  void saveAndClose();  // 1
  void closeEditor();   // 2 (asks when the text changed)

 protected:
  void reject() override;  // Escape and the window's close are Close

 private:
  static void onError(void* self, const char* text, uint16_t code, uint16_t line, uint16_t column);
  void showErrors();
  void freeModule();
  void finish(int result);

  ScriptEditorBlock* block_;
  ScriptTextEdit* edit_;
  QListWidget* list_;
  ScriptHighlighter* highlighter_;
  std::vector<CompileError> errors_;
  ScriptModuleDesc module_;  // of the last compile that succeeded on the current text
  QString compiledText_;
  QString original_;
  bool finished_ = false;
  bool utf8_ = true;
};

}  // namespace basic
