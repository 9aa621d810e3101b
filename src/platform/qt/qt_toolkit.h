// The Qt 6 Widgets backend: real windows at the designed positions and sizes, the event
// loop on Qt's dispatcher, and the project's font mapping loaded at start.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/toolkit/toolkit.h"

class QApplication;
class QTimer;
class QAbstractEventDispatcher;

namespace tindle::toolkit {

struct QtOptions {
    // The fontconfig file that maps the design font names; empty: TINDLE_FONTS_CONF from the
    // environment, else tindle-fonts.conf beside the executable, else the source tree's.
    std::string fontConfigFile;
};

// Loads the font mapping into the process's fontconfig configuration; call before any
// QApplication exists (QtToolkit does). Returns the file used, or empty when none loaded.
std::string loadFontMapping(const std::string& fontConfigFile);

class QtToolkit final : public Toolkit {
public:
    // Creates the QApplication; `argc` and `argv` must outlive the toolkit. Use the real
    // clock: Qt's own waits run on real time.
    QtToolkit(Clock& clock, int& argc, char** argv, QtOptions options = {});
    ~QtToolkit() override;

    std::string_view name() const override { return "qt"; }
    void attach(Application& app) override;
    std::unique_ptr<FormPeer> createPeer(Form& form) override;
    // The mapped font's measure with the shared line breaks, set as the labels paint them
    // (qt_text_block.h).
    Size measureText(std::string_view text, const Font& font, std::optional<int> wrapWidth) override;
    Size screenSize() override;
    bool processNativeEvents() override;
    void waitForEvents(const std::function<bool()>& ready, std::optional<Ticks> deadline) override;
    void wake() override;

    Application* application() const { return app_; }
    const std::string& fontMappingFile() const { return fontMapping_; }

private:
    Clock& clock_;
    std::string fontMapping_;
    std::unique_ptr<QApplication> qtApp_;
    std::unique_ptr<QTimer> deadlineTimer_;
    QAbstractEventDispatcher* dispatcher_ = nullptr;
    Application* app_ = nullptr;
};

// Renders a form as it would appear (client area) into a PNG file, without showing it on a
// screen. Returns false when the form does not belong to a QtToolkit or the file cannot be
// written.
bool renderToPng(Form& form, const std::string& path);

}  // namespace tindle::toolkit
