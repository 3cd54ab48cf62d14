// The script editor dialog and its text pane.
#include "basicedit/editor.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "platform/msgbox.h"
#include "ztutil/texts.h"

namespace basic {
namespace {

// Sources are bytes. A source that is valid UTF-8 is shown and saved as UTF-8; any other is
// taken byte for byte (Latin-1), so saving never changes a byte the user did not edit.
bool isUtf8(const char* s) {
  if (!s) return true;
  QByteArray b(s);
  QString t = QString::fromUtf8(b);
  // Bytes that are not UTF-8 decode to the replacement character, which encodes differently, so
  // the round trip fails. A lone E9 byte comes back as the three bytes EF BF BD.
  return t.toUtf8() == b;
}

// A child of the text pane that only forwards its painting, because the block geometry it needs is
// protected in QPlainTextEdit.
class Margin : public QWidget {
 public:
  explicit Margin(ScriptTextEdit* edit) : QWidget(edit), edit_(edit) {}
  QSize sizeHint() const override { return QSize(edit_->marginWidth(), 0); }

 protected:
  void paintEvent(QPaintEvent* e) override { edit_->paintMargin(e); }

 private:
  ScriptTextEdit* edit_;
};

}  // namespace

// ---- highlighting

static const char* const kKeywords[] = {
    "and",    "as",     "boolean", "byref",   "byval",  "call",     "case",   "const",  "dim",   "do",
    "double", "else",   "elseif",  "end",     "exit",   "explicit", "false",  "for",    "function",
    "if",     "integer", "is",     "let",     "long",   "loop",     "mod",    "next",   "not",   "nothing",
    "object", "option", "or",      "private", "public", "rem",      "select", "set",    "single",
    "static", "step",   "string",  "sub",     "then",   "to",       "true",   "until",  "variant",
    "wend",   "while",  "xor"};

// Built once, on first use, in lower case; a word must be lowered before it is looked up here.
static const QSet<QString>& keywords() {
  static const QSet<QString> set = [] {
    QSet<QString> s;
    for (const char* k : kKeywords) s.insert(QString::fromLatin1(k));
    for (const std::string& f : basFunctionNames()) s.insert(QString::fromStdString(f).toLower());
    return s;
  }();
  return set;
}

ScriptHighlighter::ScriptHighlighter(QTextDocument* doc, const std::vector<std::string>& objectNames)
    : QSyntaxHighlighter(doc) {
  // Lowered like the keywords, so one lowered word can be looked up in both sets.
  for (const std::string& n : objectNames) names_.insert(QString::fromStdString(n).toLower());
  formats_[Keyword].setForeground(QColor(0, 0, 160));
  formats_[Keyword].setFontWeight(QFont::Bold);
  formats_[String].setForeground(QColor(160, 0, 0));
  formats_[Comment].setForeground(QColor(0, 128, 0));
  formats_[Comment].setFontItalic(true);
  formats_[ObjectName].setForeground(QColor(0, 112, 160));
  formats_[Number].setForeground(QColor(128, 0, 128));
}

// Walks the line once from the left. Each branch takes a whole token, marks it and moves i past
// it, so a quote inside a comment or a keyword inside a string is not looked at again.
std::vector<ScriptHighlighter::Kind> ScriptHighlighter::classify(const QString& line, const QSet<QString>& names) {
  const int n = int(line.size());
  std::vector<Kind> kinds(size_t(n), Plain);
  auto mark = [&](int from, int to, Kind k) {
    for (int i = from; i < to; ++i) kinds[size_t(i)] = k;
  };
  auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == '_'; };
  int i = 0;
  while (i < n) {
    QChar c = line[i];
    if (c == '"') {
      // A string ends at its closing quote ("" is a quote inside it) or with the line.
      int j = i + 1;
      while (j < n) {
        if (line[j] == '"') {
          // A doubled quote is skipped as a pair. In "a""b" the quotes at 2 and 3 are passed
          // together, the one at 5 closes, and 0 to 5 are marked.
          if (j + 1 < n && line[j + 1] == '"') { j += 2; continue; }
          ++j;
          break;
        }
        ++j;
      }
      mark(i, j, String);
      i = j;
    } else if (c == '\'') {
      mark(i, n, Comment);
      break;
    } else if (c.isLetter() || c == '_') {
      int j = i + 1;
      while (j < n && isNameChar(line[j])) ++j;
      // The $ suffix is painted with the word but dropped before the lookup: Left$ is found as
      // left.
      if (j < n && line[j] == '$') ++j;
      QString word = line.mid(i, j - i).toLower();
      if (word.endsWith('$')) word.chop(1);
      // The whole word is compared, so remark stays an ordinary name.
      if (word == QLatin1String("rem")) {
        mark(i, n, Comment);
        break;
      }
      // A member after a dot is the object model's even where its name is a keyword's.
      bool afterDot = i > 0 && line[i - 1] == '.';
      // Without a dot the keyword wins over an object name; after a dot the keywords are not
      // consulted at all.
      if (afterDot ? names.contains(word) : keywords().contains(word))
        mark(i, j, afterDot ? ObjectName : Keyword);
      else if (names.contains(word))
        mark(i, j, ObjectName);
      i = j;
    } else if (c.isDigit() || (c == '&' && i + 1 < n && (line[i + 1] == 'H' || line[i + 1] == 'h'))) {
      // Steps over both characters of &H, then takes letters, digits and dots, so &HFF and 1.5 are
      // each one number.
      int j = i + (c == '&' ? 2 : 1);
      while (j < n && (line[j].isLetterOrNumber() || line[j] == '.')) ++j;
      mark(i, j, Number);
      i = j;
    } else {
      ++i;
    }
  }
  return kinds;
}

void ScriptHighlighter::highlightBlock(const QString& text) {
  std::vector<Kind> kinds = classify(text, names_);
  int at = 0;
  const int n = int(kinds.size());
  while (at < n) {
    // Neighbours of the same kind are joined, giving one setFormat call for a run instead of one
    // for each character.
    int end = at + 1;
    while (end < n && kinds[size_t(end)] == kinds[size_t(at)]) ++end;
    if (kinds[size_t(at)] != Plain) setFormat(at, end - at, formats_[kinds[size_t(at)]]);
    at = end;
  }
}

// ---- the text pane

ScriptTextEdit::ScriptTextEdit(QWidget* parent) : QPlainTextEdit(parent), margin_(new Margin(this)) {
  setObjectName("ScriptText");
  QFont f("Monospace");
  f.setStyleHint(QFont::TypeWriter);
  setFont(f);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // Measured from the pane's font, so it has to come after setFont.
  setTabStopDistance(fontMetrics().horizontalAdvance(' ') * 4);
  // Keeps a strip free left of the text for the margin widget; it is set again when the line count
  // changes, as more digits may need more room.
  auto updateWidth = [this] { setViewportMargins(marginWidth(), 0, 0, 0); };
  connect(this, &QPlainTextEdit::blockCountChanged, this, updateWidth);
  // A nonzero dy means the text scrolled, so the margin's pixels move along; otherwise just the
  // rows of the changed rectangle are repainted.
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
    if (dy)
      margin_->scroll(0, dy);
    else
      margin_->update(0, r.y(), margin_->width(), r.height());
  });
  updateWidth();
}

int ScriptTextEdit::marginWidth() const {
  int digits = 1;
  for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
  return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

void ScriptTextEdit::resizeEvent(QResizeEvent* e) {
  QPlainTextEdit::resizeEvent(e);
  QRect cr = contentsRect();
  margin_->setGeometry(QRect(cr.left(), cr.top(), marginWidth(), cr.height()));
}

void ScriptTextEdit::paintMargin(QPaintEvent* e) {
  QPainter p(margin_);
  p.fillRect(e->rect(), QColor(236, 236, 236));
  p.setPen(QColor(120, 120, 120));
  // Starts at the first visible block and stops below the dirty rectangle, so the cost depends on
  // what is on screen and not on the length of the script.
  QTextBlock block = firstVisibleBlock();
  int number = block.blockNumber();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  int bottom = top + qRound(blockBoundingRect(block).height());
  const int w = margin_->width() - 4;
  while (block.isValid() && top <= e->rect().bottom()) {
    if (block.isVisible() && bottom >= e->rect().top())
      p.drawText(0, top, w, fontMetrics().height(), Qt::AlignRight, QString::number(number + 1));
    block = block.next();
    // Each block begins where the one above ended, so positions are carried on by adding heights.
    top = bottom;
    bottom = top + qRound(blockBoundingRect(block).height());
    ++number;
  }
}

void ScriptTextEdit::goTo(int line, int column) {
  // Blocks count from 0 and lines from 1. A line below 1 goes to the first block, one past the end
  // to the last.
  QTextBlock block = document()->findBlockByNumber(std::max(line, 1) - 1);
  if (!block.isValid()) block = document()->lastBlock();
  // A block's length includes its line separator, so length - 1 is the place after the last
  // character. Column 7 becomes offset 6, or less on a shorter line.
  int at = std::clamp(column - 1, 0, std::max(0, block.length() - 1));
  QTextCursor c(block);
  c.setPosition(block.position() + at);
  setTextCursor(c);
  centerCursor();
  setFocus();
}

// ---- the dialog

ScriptEditor::ScriptEditor(ScriptEditorBlock* block, QWidget* parent)
    : QDialog(parent), block_(block), edit_(new ScriptTextEdit), list_(new QListWidget) {
  setObjectName("ScriptEditor");
  setWindowTitle(QString::fromStdString(block->title));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
  setSizeGripEnabled(true);
  resize(760, 560);
  // Decided once from the original bytes; compile and finish encode the text by the same flag.
  utf8_ = isUtf8(block->sourceText);
  original_ = block->sourceText ? (utf8_ ? QString::fromUtf8(block->sourceText) : QString::fromLatin1(block->sourceText))
                                : QString();
  highlighter_ = new ScriptHighlighter(edit_->document(), basLibraryNames(block->engine));
  edit_->setPlainText(original_);
  edit_->document()->setModified(false);
  list_->setObjectName("CompileErrors");

  auto* compileButton = new QPushButton(QString::fromUtf8("&Compile"));
  compileButton->setObjectName("Compile");
  auto* save = new QPushButton(QString::fromUtf8("&Save and Close"));
  save->setObjectName("1");
  auto* close = new QPushButton(QString::fromUtf8("C&lose"));
  close->setObjectName("2");
  // Otherwise Return in the dialog could press one of these buttons.
  for (QPushButton* b : {compileButton, save, close}) b->setAutoDefault(false);
  connect(compileButton, &QPushButton::clicked, this, [this] { compile(); });
  connect(save, &QPushButton::clicked, this, &ScriptEditor::saveAndClose);
  connect(close, &QPushButton::clicked, this, &ScriptEditor::closeEditor);
  auto go = [this](QListWidgetItem* item) {
    if (!item || item->data(Qt::UserRole).toInt() <= 0) return;
    edit_->goTo(item->data(Qt::UserRole).toInt(), item->data(Qt::UserRole + 1).toInt());
  };
  connect(list_, &QListWidget::itemClicked, this, go);
  connect(list_, &QListWidget::itemActivated, this, go);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(compileButton);
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addWidget(close);
  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(edit_);
  split->addWidget(list_);
  split->setStretchFactor(0, 4);
  split->setStretchFactor(1, 1);
  auto* top = new QVBoxLayout(this);
  top->addWidget(split, 1);
  top->addLayout(buttons);
  edit_->setFocus();
}

// Frees the last module unless finish has handed it to the caller and cleared the record.
ScriptEditor::~ScriptEditor() { freeModule(); }

void ScriptEditor::freeModule() {
  basFreeBlock(module_.blockA);
  basFreeBlock(module_.blockB);
  basFreeBlock(module_.blockC);
  // Clearing the record keeps later calls, the destructor's among them, from freeing the same
  // blocks again.
  module_ = ScriptModuleDesc{};
  compiledText_.clear();
}

bool ScriptEditor::changed() const { return edit_->toPlainText() != original_; }

void ScriptEditor::onError(void* self, const char* text, uint16_t code, uint16_t line, uint16_t column) {
  // The engine hands back the callbackContext set in compile, which is this editor.
  auto* ed = static_cast<ScriptEditor*>(self);
  ed->errors_.push_back(CompileError{code, line, column, text ? text : ""});
}

bool ScriptEditor::compile() {
  // The earlier module goes first, so a failed compile leaves none that could be saved with the
  // new text.
  freeModule();
  errors_.clear();
  QString now = edit_->toPlainText();
  // Must outlive basCompile, since rec.source points into this buffer.
  QByteArray bytes = utf8_ ? now.toUtf8() : now.toLatin1();
  ScriptCompileBlock rec;
  rec.source = bytes.constData();
  rec.instance = block_->engine;
  rec.callback = &ScriptEditor::onError;
  rec.callbackContext = this;
  uint16_t status = basCompile(&rec);
  bool ok = status == BAS_OK && rec.module.blockA;
  if (ok) {
    // Ownership of the blocks moves to the editor here; on failure they are released below
    // instead.
    module_ = rec.module;
    compiledText_ = now;
  } else {
    basFreeBlock(rec.module.blockA);
    basFreeBlock(rec.module.blockB);
    basFreeBlock(rec.module.blockC);
    // A failure that reported nothing still gets one entry, because showErrors takes an empty list
    // for success.
    if (errors_.empty())
      errors_.push_back(CompileError{status, 0, 0, ztutil::utilFormatText(4197, int(status), block_->title.c_str())});
  }
  showErrors();
  return ok;
}

void ScriptEditor::showErrors() {
  list_->clear();
  if (errors_.empty()) {
    list_->addItem(QString::fromUtf8(ztutil::utilText(4321)));
    return;
  }
  for (const CompileError& e : errors_) {
    auto* item = new QListWidgetItem(
        e.line > 0 ? QString::fromStdString(ztutil::utilFormatText(4320, e.line, e.column, e.text.c_str(), e.code))
                   : QString::fromStdString(e.text));
    // The engine counts columns in bytes; the pane counts characters.
    int column = e.column;
    // With é as two bytes, the quote in é = "open is at byte column 6. The 5 bytes before it
    // decode to 4 characters, so the pane's column is 5. In Latin-1 a byte is a character and
    // nothing needs converting.
    if (utf8_ && e.line > 0) {
      QTextBlock b = edit_->document()->findBlockByNumber(e.line - 1);
      QByteArray lineBytes = b.text().toUtf8().left(std::max(0, column - 1));
      column = int(QString::fromUtf8(lineBytes).size()) + 1;
    }
    item->setData(Qt::UserRole, e.line);
    item->setData(Qt::UserRole + 1, column);
    list_->addItem(item);
  }
  // Selecting the row emits neither itemClicked nor itemActivated, so the text cursor stays where
  // it was.
  list_->setCurrentRow(0);
}

void ScriptEditor::finish(int result) {
  // The first result stands; a second call must not replace the outputs already given to the
  // caller.
  if (finished_) return;
  finished_ = true;
  if (result == EDIT_SAVED) {
    QString now = edit_->toPlainText();
    QByteArray bytes = utf8_ ? now.toUtf8() : now.toLatin1();
    // One byte more for the terminating zero, which QByteArray keeps after its data and the copy
    // includes.
    block_->editedText = static_cast<char*>(std::malloc(size_t(bytes.size()) + 1));
    if (block_->editedText) std::memcpy(block_->editedText, bytes.constData(), size_t(bytes.size()) + 1);
    // A module is handed out only with the exact text it was compiled from; otherwise the caller
    // gets an empty record.
    if (!module_.blockA || compiledText_ != now) freeModule();
    block_->module = module_;
    // Without this the destructor would free blocks that the caller now owns.
    module_ = ScriptModuleDesc{};  // the caller's now
  }
  done(result);
}

void ScriptEditor::saveAndClose() {
  // Compiles afresh on every save, so the module matches the text even if the user never pressed
  // Compile.
  if (compile()) {
    finish(EDIT_SAVED);
    return;
  }
  // With errors the source alone may be kept; the compiled file is not touched then.
  int answer = plat::messageBox(0, ztutil::utilText(4318), ztutil::utilText(4301),
                                plat::MB_YESNO | plat::MB_ICONEXCLAMATION | plat::MB_DEFBUTTON2);
  // Any other answer leaves the editor open with the errors listed.
  if (answer == plat::IDYES) finish(EDIT_SAVED);
}

void ScriptEditor::closeEditor() {
  if (!changed()) {
    finish(EDIT_CLOSED);
    return;
  }
  int answer = plat::messageBox(0, ztutil::utilText(4319), ztutil::utilText(4301),
                                plat::MB_YESNOCANCEL | plat::MB_ICONQUESTION);
  // Yes goes through the full save, so a text with errors brings a second question and can still
  // keep the editor open. Cancel matches neither branch and changes nothing.
  if (answer == plat::IDYES)
    saveAndClose();
  else if (answer == plat::IDNO)
    finish(EDIT_CLOSED);
}

// QDialog's own reject would end the dialog at once and drop the edits without asking.
void ScriptEditor::reject() { closeEditor(); }

int basEditScript(ScriptEditorBlock* block) {
  // A record of another size, or one without an engine, is turned away with 0, which is neither of
  // the two edit results.
  if (!block || block->size != 469 || !block->engine) return 0;
  // Outputs are cleared before the editor opens, so Close leaves them empty. Old values are
  // overwritten and not freed; a caller reusing a record must release them first.
  block->editedText = nullptr;
  block->module = ScriptModuleDesc{};
  ScriptEditor editor(block, block->owner);
  return editor.exec();
}

}  // namespace basic
