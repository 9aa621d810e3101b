// render-forms: builds every form of the program in English, Traditional Chinese and
// Japanese, applies its language step with sample data, and writes each to a PNG file
// (client area) on Qt's offscreen platform.
//
//   render-forms [OUTPUT_DIR]      default: forms-png
//
// Files are named <form>-<en|zh|ja>.png. The exit status is 0 when every file was written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/qt_toolkit.h"
#include "system/clock.h"
#include "system/system_services.h"
#include "ui/forms/frmEjectDisc.h"
#include "ui/forms/frmInvalidUser.h"
#include "ui/forms/frmMainVT.h"
#include "ui/forms/frmMostUpdate.h"
#include "ui/forms/frmNoProperDrive.h"
#include "ui/forms/frmReboot.h"
#include "ui/forms/frmRebootVT.h"
#include "ui/forms/frmRebootZEPH.h"
#include "ui/forms/frmShortMsg.h"
#include "ui/forms/frmShowMsg.h"
#include "ui/forms/frmTindle.h"
#include "ui/forms/frmUpdateCfm.h"
#include "ui/forms/frmWarningVT.h"
#include "ui/toolkit/toolkit.h"

namespace {

using namespace tindle;

// The prompts are built but never pressed here: no restart can be asked for.
class NoSystem final : public SystemServices {
public:
    bool isNT() override { return true; }
    bool isWow64() override { return false; }
    bool isAdministrator() override { return true; }
    std::optional<PowerStatus> powerStatus() override { return std::nullopt; }
    bool requestRestart() override { return false; }
    bool setRunOnce(const std::string&, const std::vector<std::string>&) override { return false; }
    bool removeRunOnce(const std::string&) override { return true; }
};

struct LanguageRun {
    std::int32_t code;
    const char* suffix;
    int systemCharset;  // what the fonts of the default character set stand for in this run
};

constexpr LanguageRun kLanguages[] = {
    {0, "en", toolkit::kAnsiCharset},
    {1, "zh", toolkit::kChineseBig5Charset},
    {2, "ja", toolkit::kShiftJisCharset},
};

// The revisions the sample drives report, by line of the main window's list.
constexpr const char* kSampleRevisions[] = {"1.02", "1.00"};

// Sample data as the start-up and the drive list would leave the main window.
void fillMainWindow(TTindleMain& main, std::int32_t language) {
    main.setCaption("Tindle");
    main.SetWindowTexts(language, 0);
    main.cboDrives.setItems({" 1-0-0-0 sr0    TINDLE  DVR-X112       1.02",
                             " 1-0-1-0 sr1    TINDLE  DVR-X112       1.00"});
    main.cboDrives.setItemIndex(1);
    main.lblOldFW.setCaption("1.00");
    main.lblNewFW.setCaption("1.02");
    main.lblMsg.setCaption("");
    main.lblPercent.setCaption("0 %");
    main.pbar.setPosition(0);
    main.FormShow();
    // The selection handler as the drive list runs it: the line's revision in lblOldFW.
    main.handlers.cboDrivesChange = [&main] {
        const int line = main.cboDrives.itemIndex();
        if (line >= 0 && line < 2) {
            main.lblOldFW.setCaption(kSampleRevisions[line]);
        }
    };
}

// One wizard page: how it is reached from a fresh wizard, and the file name part.
struct WizardShot {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(TTindleMain&, TMainVT&)> reach;
};

const WizardShot kWizardShots[] = {
    {"welcome", {}, {}},
    {"select", {}, [](TTindleMain&, TMainVT& w) { w.showPage(WizardPageKind::SelectDrive); }},
    {"waiting", {},
     [](TTindleMain& main, TMainVT& w) {
         // The main window's time display a third of the way.
         main.pbar.setRange(0, 360);
         main.pbar.setPosition(120);
         w.showPage(WizardPageKind::Waiting);
         w.tmrT1Timer();
     }},
    {"complete", {},
     [](TTindleMain& main, TMainVT& w) {
         main.updateDone = true;
         w.tmrT1Timer();
         main.updateDone = false;
     }},
    {"result-success", {"/VTCHECK", "0", "1.02"}, {}},
    {"result-mismatch", {"/VTCHECK", "1", "1.02"}, {}},
    {"result-nodrive", {"/VTCHECK", "5", "1.02"}, {}},
};

}  // namespace

int main(int argc, char** argv) {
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
    NoSystem system;

    int failures = 0;
    for (const LanguageRun& run : kLanguages) {
        app.setSystemCharset(run.systemCharset);
        PackageSettings settings;
        settings.language = run.code;
        TTindleMain main(app, settings);
        fillMainWindow(main, run.code);

        const auto render = [&](toolkit::Form& form, const std::string& formName) {
            const std::filesystem::path file = outDir / (formName + "-" + run.suffix + ".png");
            app.processMessages();
            if (toolkit::renderToPng(form, file.string())) {
                std::printf("%s\n", file.c_str());
            } else {
                std::fprintf(stderr, "render-forms: could not write %s\n", file.c_str());
                ++failures;
            }
        };

        render(main, "TindleMain");
        {
            TShowMsg form(app, &main);
            form.SetLanguage(run.code, 0);
            render(form, "ShowMsg");
        }
        {
            TMostUpdate form(app, &main);
            form.SetLanguage(run.code);
            render(form, "MostUpdate");
        }
        {
            TUpdateCfm form(app, &main);
            form.lblOldFW.setCaption("1.00");
            form.lblNewFW.setCaption("1.02");
            form.SetLanguage(run.code);
            render(form, "UpdateCfm");
        }
        {
            TEjectDisc form(app, &main);
            form.SetLanguage(run.code);
            render(form, "EjectDisc");
        }
        {
            TfrmWarning form(app, &main);
            render(form, "frmWarning");
        }
        {
            TInvalidUser form(app, &main);
            form.SetLanguage(run.code);
            render(form, "InvalidUser");
        }
        {
            TNoProperDrive form(app, &main);
            form.SetLanguage(run.code);
            render(form, "NoProperDrive");
        }
        {
            TShortMsg form(app, &main);
            render(form, "ShortMsg");
        }
        {
            TReboot form(app, &main, system);
            form.SetLanguage(run.code);
            render(form, "Reboot");
        }
        {
            TRebootZEPH form(app, &main, system);
            form.SetLanguage(run.code);
            render(form, "RebootZEPH");
        }
        {
            TfrmRestart form(app, &main, system);
            render(form, "frmRestart");
        }
        // The wizard over the same main window; its texts are the same in every language.
        for (const WizardShot& shot : kWizardShots) {
            main.cboDrives.setItemIndex(1);
            main.cboDrivesChange();
            TMainVT wizard(app, main, system, WizardStart{"/opt/tindle/package", shot.arguments});
            if (shot.reach) {
                shot.reach(main, wizard);
            }
            render(wizard, std::string("MainVT-") + shot.name);
        }
    }
    return failures == 0 ? 0 : 1;
}
