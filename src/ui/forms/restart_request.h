// The restart behind the prompts' restart buttons.
#pragma once

#include "system/system_services.h"

namespace tindle {

// Asks the system for a forced restart. The prompts do not examine the answer: a refused
// restart leaves no message and the program ends as after any prompt.
void requestSystemRestart(SystemServices& services);

}  // namespace tindle
