// The engine's MsgBox and InputBox$ for scripts: the box is shown on the user-interface thread
// while the script waits as in any other wait, and a stop of the script closes it. Message
// boxes of a thread inside a member call leave the object-model lock while they are up.
#pragma once
#include "basic/engine.h"

namespace automation {

// Installs the engine's dialog hooks on the instance.
void hostInstallDialogs(basic::BasInstance* engine);
// Wraps the program's message-box service (installed by the start-up before the host starts)
// so that a box never keeps the object-model lock; undone by hostUnwrapMessageBoxes.
void hostWrapMessageBoxes();
void hostUnwrapMessageBoxes();

}  // namespace automation
