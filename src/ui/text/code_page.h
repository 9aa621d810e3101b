// Decoding of the package's 8-bit texts (title, model) into the program's UTF-8, with the
// Windows code page that belongs to the package language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tindle {

// iconv names of the Windows tables: CP950 and CP932 carry the vendor extensions that plain
// BIG5 and SHIFT_JIS lack.
std::string_view codePageName(std::int32_t language);

// Decodes `bytes` with the code page of `language` (1 CP950, 2 CP932, any other CP1252).
// Every byte that does not start a valid character becomes U+FFFD; decoding then resumes at
// the next byte, so no byte is dropped and a broken lead byte cannot swallow the ASCII text
// after it.
std::string decodePackageText(std::string_view bytes, std::int32_t language);

}  // namespace tindle
