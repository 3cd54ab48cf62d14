// Where the phonebook window stands: its normal position and size (settings 5100/5122 and
// 5133), its show state (5143) and the height of the list above the details (5152). Without
// saved values it fills the frame's client area with the list taking 7/12 of the height.
#pragma once

class QMdiArea;
class QMdiSubWindow;

namespace phonebook {

class PhoneFrameContent;

void restorePhonebookPlacement(QMdiSubWindow* window, PhoneFrameContent* content, QMdiArea* area);
// 1 when the placement settings were written.
int savePhonebookPlacement(QMdiSubWindow* window, PhoneFrameContent* content);
// Saves the placement whenever the window or the split changes.
void keepPhonebookPlacement(QMdiSubWindow* window, PhoneFrameContent* content);

}  // namespace phonebook
