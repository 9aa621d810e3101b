// Every window the program can show, built with sample data in one language: the forms, the
// wizard's pages and the message boxes. render-forms draws them; the layout tests measure them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/toolkit/toolkit.h"

namespace tindle::gallery {

struct GalleryLanguage {
    std::int32_t code;   // the package's language digit
    const char* suffix;  // of the file names: "en", "zh", "ja"
    int systemCharset;   // what the fonts of the default character set stand for in this run
};

inline constexpr GalleryLanguage kLanguages[] = {
    {0, "en", toolkit::kAnsiCharset},
    {1, "zh", toolkit::kChineseBig5Charset},
    {2, "ja", toolkit::kShiftJisCharset},
};

// Sets the language's system charset on `app`, then builds each window of that language in
// turn and hands it to `visit` with its name ("UpdateCfm", "MainVT-select", "Msg-Notice").
// A window exists only during its call; none is shown. Returns how many were visited.
int forEachWindow(toolkit::Application& app, const GalleryLanguage& language,
                  const std::function<void(const std::string& name, toolkit::Form& form)>& visit);

}  // namespace tindle::gallery
