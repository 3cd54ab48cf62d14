// The phonebook window's menu (1198) and the commands its frame serves: one table of id, menu
// text, action and enable rule. The list's commands go to the list view, the frame's own ones
// (New, Import, scripts, set-up, toolbars) are here, and the rest (Window, Help, companion
// programs, Close All) go on to the main frame. The main frame shows the menu while the
// phonebook window is active.
#pragma once
#include <QList>
#include <cstdint>
#include <vector>

class QMenu;
class QWidget;

namespace phonebook {

class PhoneFrameContent;

struct PhoneFrameCommand {
  uint32_t id;
  const char* text;  // null: no menu item (toolbar, keys, posted commands)
  const char* menu;  // "Menu" or "Menu/Pop-up"
  void (*action)(PhoneFrameContent& c, uint32_t id);
  bool (*enabled)(PhoneFrameContent& c);  // null: always
  bool (*checked)(PhoneFrameContent& c);  // null: no check mark
};
const std::vector<PhoneFrameCommand>& phoneFrameCommands();

// Runs a command of the phonebook window (unknown ones go on to the main frame).
void phoneFrameRunCommand(PhoneFrameContent& c, uint32_t id);
bool phoneFrameCommandEnabled(PhoneFrameContent& c, uint32_t id);
// The menus of menu 1198, made for the content (enabled and checked when they open).
QList<QMenu*> buildPhonebookMenus(PhoneFrameContent* c, QWidget* owner);

}  // namespace phonebook
