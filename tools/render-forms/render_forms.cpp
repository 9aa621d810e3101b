// render-forms: builds every window of the program (the forms, the wizard's pages and the
// message boxes) in English, Traditional Chinese and Japanese with sample data, and writes
// each to a PNG file (client area) on Qt's offscreen platform.
//
//   render-forms [OUTPUT_DIR]      default: forms-png
//
// Files are named <window>-<en|zh|ja>.png. The exit status is 0 when every file was written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "form_gallery.h"
#include "platform/qt/qt_toolkit.h"
#include "system/clock.h"
#include "ui/toolkit/toolkit.h"

int main(int argc, char** argv) {
    using namespace tindle;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::filesystem::path outDir = argc > 1 ? argv[1] : "forms-png";
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) {
        std::fprintf(stderr, "render-forms: cannot create %s: %s\n", outDir.c_str(), error.message().c_str());
        return 1;
    }

    int qtArgc = 1;
    char name[] = "render-forms";
    char* qtArgv[] = {name, nullptr};
    const std::unique_ptr<Clock> clock = makeRealClock();
    toolkit::QtToolkit qt(*clock, qtArgc, qtArgv);
    toolkit::Application app(*clock, qt);
    app.setTitle("Tindle");

    int failures = 0;
    for (const gallery::GalleryLanguage& language : gallery::kLanguages) {
        gallery::forEachWindow(app, language, [&](const std::string& window, toolkit::Form& form) {
            const std::filesystem::path file = outDir / (window + "-" + language.suffix + ".png");
            if (toolkit::renderToPng(form, file.string())) {
                std::printf("%s\n", file.c_str());
            } else {
                std::fprintf(stderr, "render-forms: could not write %s\n", file.c_str());
                ++failures;
            }
        });
    }
    return failures == 0 ? 0 : 1;
}
