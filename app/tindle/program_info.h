// What `tindle --help` and `tindle --version` print: the only parameters the program answers
// without reading its package or touching anything.
#pragma once

#include <span>
#include <string>

namespace tindle {

enum class InfoRequest { None, Help, Version };

// "--help" or "-h", or "--version", as the only parameter. Anywhere else they are ordinary
// parameters, refused as the command line refuses any unknown one.
InfoRequest infoRequest(std::span<const std::string> arguments);

std::string helpText();
std::string versionText();

}  // namespace tindle
