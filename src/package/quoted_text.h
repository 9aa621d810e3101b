// Outside text (parameters, file names, package texts) quoted for a one-line message: a line
// break or other control byte in it can neither split the message nor forge a second line.
#pragma once

#include <string>
#include <string_view>

namespace tindle {

// `text` in double quotes; a quote or backslash is preceded by a backslash, and every byte
// below 20h and 7Fh is written as \xNN. Other bytes (UTF-8 included) stay as they are.
std::string quotedText(std::string_view text);

}  // namespace tindle
