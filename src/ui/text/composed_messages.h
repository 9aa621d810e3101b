// The start-up messages that are put together from catalog pieces and package texts.
#pragma once

#include <string>
#include <string_view>

#include "package/package_settings.h"

namespace tindle {

// No qualifying drive: the package's model and the list of detected drives, one per line.
std::string noDriveMessage(Language language, std::string_view model, std::string_view detectedDrives);

// The start-up notice; its third line only when the notice level asks for it.
std::string startupNotice(Language language, std::string_view model, bool withThirdLine);

}  // namespace tindle
