// Context help of the library's dialogs: the program installs the handler that shows a help
// context (its help window); without one a request does nothing.
#pragma once
#include <functional>

class QWidget;

namespace ztmutilc {

using HelpHandler = std::function<void(int helpContext, QWidget* from)>;
void setHelpHandler(HelpHandler handler);
// Answers false when no handler is installed.
bool showHelpContext(int helpContext, QWidget* from = nullptr);

}  // namespace ztmutilc
