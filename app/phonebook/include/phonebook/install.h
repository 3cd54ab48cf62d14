// Puts the phonebook into the shell: the phonebook window's content, the refresh and the
// view-mode hooks of the preferences.
#pragma once

namespace phonebook {

void install();

}  // namespace phonebook
