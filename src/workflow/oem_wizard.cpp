// The OEM wizard of variant 2 in front of the main window: made on the window's first paint,
// owned by the window, and freed (ending the program) when it closes.
#include "ui/forms/frmMainVT.h"
#include "workflow/tindle_main_flow.h"

namespace tindle {

void TindleMainFlow::showWizard() {
    TTindleMain& w = *window_;
    if (w.wizard == nullptr) {
        auto wizard = std::make_unique<TMainVT>(platform_.app, w, platform_.system,
                                                WizardStart{platform_.programPath, arguments_});
        wizard->onRelease = [&w] { w.wizard.reset(); };
        w.wizard = std::move(wizard);
    }
    w.wizard->show();
}

}  // namespace tindle
