/*
 * Moves terminal text between CP437 bytes and the desktop clipboard's Unicode, and places link
 * data there under its own type; without a QApplication there is no clipboard, and each call
 * reports failure or no text.
 */
#include "termsvc/clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "termsvc/cp437.h"

namespace termsvc {

namespace {
QClipboard* board() { return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::clipboard() : nullptr; }
}  // namespace

int txtPutClipboard(QWidget*, const std::string& bytes) {
  QClipboard* cb = board();
  if (!cb || bytes.empty()) return 0;
  // Empty text has already returned 0, so it never replaces what the clipboard holds.
  cb->setText(QString::fromStdU16String(cp437ToUnicode(bytes)));
  return 1;
}

std::optional<std::string> txtGetClipboard(QWidget*) {
  QClipboard* cb = board();
  if (!cb) return std::nullopt;
  const QMimeData* m = cb->mimeData();
  if (!m || !m->hasText()) return std::nullopt;
  return unicodeToCp437(m->text().toStdU16String());
}

int txtPutLinkClipboard(QWidget*, const std::vector<uint8_t>& data) {
  QClipboard* cb = board();
  if (!cb) return 0;
  auto* m = new QMimeData;
  m->setData(kLinkMimeType, QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
  // The clipboard takes ownership of the object, so it must not be deleted here.
  cb->setMimeData(m);
  return 1;
}

bool txtClipboardHasText() {
  QClipboard* cb = board();
  return cb && cb->mimeData() && cb->mimeData()->hasText();
}

}  // namespace termsvc
