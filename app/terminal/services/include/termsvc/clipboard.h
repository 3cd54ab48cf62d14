// The clipboard: terminal bytes become Unicode text by the PC character set, pasted text
// comes back by its inverse ("?" for a character it has no byte for); a copied link goes as
// the private type application/x-telvane-link.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace termsvc {

constexpr const char* kLinkMimeType = "application/x-telvane-link";

// 1, or 0 when there is no text or no clipboard.
int txtPutClipboard(QWidget* owner, const std::string& bytes);
// The clipboard's text as terminal bytes, or none.
std::optional<std::string> txtGetClipboard(QWidget* owner);
int txtPutLinkClipboard(QWidget* owner, const std::vector<uint8_t>& data);
// Whether the clipboard holds text.
bool txtClipboardHasText();

}  // namespace termsvc
