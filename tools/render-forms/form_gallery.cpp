// The sample windows: each form after its language step, the wizard on each page it shows, and
// each message box with the text and buttons the program gives it.
#include "form_gallery.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "package/package_settings.h"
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
#include "ui/text/composed_messages.h"
#include "ui/text/message_catalog.h"

namespace tindle::gallery {
namespace {

using toolkit::Form;
using M = MessageId;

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

constexpr const char* kSampleModel = "DVR-X112";
constexpr const char* kSampleLines[] = {" 1-0-0-0 sr0 TINDLE  DVR-X112         1.02",
                                        " 1-0-1-0 sr1 TINDLE  DVR-X112         1.00"};
// The revisions the sample drives report, by line of the main window's list.
constexpr const char* kSampleRevisions[] = {"1.02", "1.00"};
constexpr const char* kPackageRevision = "1.02";

// Sample data as the start-up and the drive list would leave the main window.
void fillMainWindow(TTindleMain& main, std::int32_t language) {
    main.setCaption("Tindle");
    main.SetWindowTexts(language, 0);
    main.cboDrives.setItems({kSampleLines[0], kSampleLines[1]});
    main.cboDrives.setItemIndex(1);
    for (const char* line : kSampleLines) {
        main.detectedDrivesText += line;
        main.detectedDrivesText += '\n';
    }
    main.lblOldFW.setCaption(kSampleRevisions[1]);
    main.lblNewFW.setCaption(kPackageRevision);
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

// One wizard page: how it is reached from a fresh wizard, and the name part.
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
    // The run after the restart only passes through Verifying on its way to Result.
    {"verifying", {"/VTCHECK", "0", kPackageRevision},
     [](TTindleMain&, TMainVT& w) { w.layOutPage(WizardPageKind::Verifying); }},
    {"result-success", {"/VTCHECK", "0", kPackageRevision}, {}},
    {"result-mismatch", {"/VTCHECK", "1", kPackageRevision}, {}},
    {"result-nodrive", {"/VTCHECK", "5", kPackageRevision}, {}},
};

// A message window as the start-up, the update run or the wizard shows it.
struct MessageShot {
    const char* name;
    std::function<std::unique_ptr<Form>(toolkit::Application&, TTindleMain&, Language)> build;
};

std::string tr(M id, Language language) { return std::string(text(id, language)); }
std::string en(M id) { return std::string(englishText(id)); }

std::unique_ptr<Form> dialog(toolkit::Application& app, const std::string& message, toolkit::MsgDlgType type,
                             toolkit::MsgDlgButtons buttons, Form* owner = nullptr) {
    return toolkit::makeMessageDlg(app, message, type, buttons, owner);
}

std::unique_ptr<Form> box(toolkit::Application& app, const std::string& message, const std::string& caption,
                          toolkit::MessageBoxIcon icon, Form* owner, bool topmost) {
    return toolkit::makeMessageBox(app, message,
                                   {.owner = owner,
                                    .caption = caption,
                                    .icon = icon,
                                    .buttons = toolkit::MessageBoxButtons::Ok,
                                    .topmost = topmost});
}

using toolkit::kMbOk;
using toolkit::kMbOkCancel;
using toolkit::kMbYesNo;
using toolkit::MessageBoxIcon;
using toolkit::MsgDlgType;
using App = toolkit::Application;

const MessageShot kMessageShots[] = {
    // Start-up.
    {"Msg-Notice",
     [](App& app, TTindleMain&, Language l) {
         return dialog(app, startupNotice(l, kSampleModel, false), MsgDlgType::Warning, kMbYesNo);
     }},
    {"Msg-NoticeLine3",
     [](App& app, TTindleMain&, Language l) {
         return dialog(app, startupNotice(l, kSampleModel, true), MsgDlgType::Warning, kMbYesNo);
     }},
    {"Msg-Checklist",
     [](App& app, TTindleMain&, Language l) {
         return dialog(app, tr(M::Checklist, l), MsgDlgType::Warning, kMbOkCancel);
     }},
    {"Msg-BatteryLow",
     [](App& app, TTindleMain&, Language l) {
         return dialog(app, tr(M::BatteryLow, l), MsgDlgType::Warning, kMbOk);
     }},
    {"Msg-NoFirmware",
     [](App& app, TTindleMain&, Language l) {
         return dialog(app, tr(M::NoFirmware, l), MsgDlgType::Error, kMbOk);
     }},
    {"Msg-DeviceInitFailed",
     [](App& app, TTindleMain&, Language l) {
         return box(app, tr(M::DeviceInitFailed, l), tr(M::DeviceInitFailedCaption, l), MessageBoxIcon::Error,
                    nullptr, false);
     }},
    // Japanese reports a denied access with TInvalidUser: the box is drawn in the other two.
    {"Msg-AccessDenied",
     [](App& app, TTindleMain&, Language l) -> std::unique_ptr<Form> {
         if (!ownText(M::AccessDenied, l)) {
             return nullptr;
         }
         return box(app, tr(M::AccessDenied, l), tr(M::AccessDeniedCaption, l), MessageBoxIcon::Error, nullptr,
                    false);
     }},
    {"Msg-NoDrive",
     [](App& app, TTindleMain& main, Language l) {
         return dialog(app, noDriveMessage(l, kSampleModel, main.detectedDrivesText), MsgDlgType::Error, kMbOk);
     }},
    // The update run.
    {"Msg-RemoveDisc",
     [](App& app, TTindleMain&, Language l) {
         return dialog(app, tr(M::RemoveDisc, l), MsgDlgType::Warning, kMbOk);
     }},
    {"Msg-EjectFailed",
     [](App& app, TTindleMain&, Language l) {
         return dialog(app, tr(M::EjectFailed, l), MsgDlgType::Warning, kMbOk);
     }},
    {"Msg-PushTrayIn",
     [](App& app, TTindleMain&, Language l) {
         return dialog(app, tr(M::PushTrayIn, l), MsgDlgType::Warning, kMbOk);
     }},
    {"Msg-FlashFailed",
     [](App& app, TTindleMain& main, Language l) {
         return box(app, tr(M::FlashFailed, l), tr(M::CaptionError, l), MessageBoxIcon::Information, &main, true);
     }},
    {"Msg-UpdateSucceeded",
     [](App& app, TTindleMain& main, Language l) {
         return box(app, tr(M::UpdateSucceeded, l), tr(M::CaptionInformation, l), MessageBoxIcon::Information,
                    &main, true);
     }},
    // The wizard's boxes, English in every language.
    {"MainVT-confirm",
     [](App& app, TTindleMain& main, Language) {
         return dialog(app, en(M::WizardConfirmHead) + kPackageRevision + en(M::WizardConfirmTail),
                       MsgDlgType::Confirmation, kMbYesNo, &main);
     }},
    {"MainVT-cancel",
     [](App& app, TTindleMain& main, Language) {
         return dialog(app, en(M::WizardCancelQuestion), MsgDlgType::Confirmation, kMbYesNo, &main);
     }},
    {"MainVT-restart-refused",
     [](App& app, TTindleMain& main, Language) {
         return dialog(app, en(M::WizardRestartRefused), MsgDlgType::Warning, kMbOk, &main);
     }},
};

}  // namespace

int forEachWindow(toolkit::Application& app, const GalleryLanguage& language,
                  const std::function<void(const std::string& name, toolkit::Form& form)>& visit) {
    app.setSystemCharset(language.systemCharset);
    NoSystem system;
    PackageSettings settings;
    settings.language = language.code;
    const Language lang = languageOf(settings);
    TTindleMain main(app, settings);
    fillMainWindow(main, language.code);
    int visited = 0;
    const auto see = [&](const std::string& name, Form& form) {
        app.processMessages();
        visit(name, form);
        ++visited;
    };

    see("TindleMain", main);
    {
        TShowMsg form(app, &main);
        form.SetLanguage(language.code, 0);
        see("ShowMsg", form);
    }
    {
        TMostUpdate form(app, &main);
        form.SetLanguage(language.code);
        see("MostUpdate", form);
    }
    {
        TUpdateCfm form(app, &main);
        form.lblOldFW.setCaption(kSampleRevisions[1]);
        form.lblNewFW.setCaption(kPackageRevision);
        form.SetLanguage(language.code);
        see("UpdateCfm", form);
    }
    {
        TEjectDisc form(app, &main);
        form.SetLanguage(language.code);
        see("EjectDisc", form);
    }
    {
        TfrmWarning form(app, &main);
        see("frmWarning", form);
    }
    {
        TInvalidUser form(app, &main);
        form.SetLanguage(language.code);
        see("InvalidUser", form);
    }
    {
        TNoProperDrive form(app, &main);
        form.SetLanguage(language.code);
        see("NoProperDrive", form);
    }
    {
        TShortMsg form(app, &main);
        see("ShortMsg", form);
    }
    {
        TReboot form(app, &main, system);
        form.SetLanguage(language.code);
        see("Reboot", form);
    }
    {
        TRebootZEPH form(app, &main, system);
        form.SetLanguage(language.code);
        see("RebootZEPH", form);
    }
    {
        TfrmRestart form(app, &main, system);
        see("frmRestart", form);
    }
    // The wizard over the same main window; its texts are the same in every language.
    for (const WizardShot& shot : kWizardShots) {
        main.cboDrives.setItemIndex(1);
        main.cboDrivesChange();
        TMainVT wizard(app, main, system, WizardStart{"/opt/tindle/package", shot.arguments});
        if (shot.reach) {
            shot.reach(main, wizard);
        }
        see(std::string("MainVT-") + shot.name, wizard);
    }
    for (const MessageShot& shot : kMessageShots) {
        if (const std::unique_ptr<Form> form = shot.build(app, main, lang)) {
            see(shot.name, *form);
        }
    }
    return visited;
}

}  // namespace tindle::gallery
