// The headless screen on the virtual clock, a main window to own the dialogs, and a
// system-services double that counts restart requests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "package/package_settings.h"
#include "system/system_services.h"
#include "system/virtual_clock.h"
#include "ui/forms/frmTindle.h"
#include "ui/toolkit/headless_toolkit.h"
#include "ui/toolkit/toolkit.h"

namespace tindle::formstest {

inline constexpr Ticks kSecond = VirtualClock::kFrequency;
// The main window's caption during the tests: the package title as the start-up sets it.
inline constexpr const char* kOwnerCaption = "DVR-X Firmware 1.02";

struct HeadlessUi {
    VirtualClock clock;
    toolkit::HeadlessToolkit screen{clock};
    toolkit::Application app{clock, screen};
    PackageSettings settings;
    TTindleMain main{app, settings};

    HeadlessUi() { main.setCaption(kOwnerCaption); }
};

class FakeSystemServices final : public SystemServices {
public:
    bool isNT() override { return true; }
    bool isWow64() override { return false; }
    bool isAdministrator() override { return true; }
    std::optional<PowerStatus> powerStatus() override { return PowerStatus{}; }
    bool requestRestart() override {
        ++restartRequests;
        return restartAccepted;
    }
    bool setRunOnce(const std::string& name, const std::vector<std::string>& arguments) override {
        ++runOnceWrites;
        if (!runOnceAccepted) return false;
        runOnce[name] = arguments;
        return true;
    }
    bool removeRunOnce(const std::string& name) override {
        runOnce.erase(name);
        return true;
    }

    int restartRequests = 0;
    bool restartAccepted = true;
    // Entries by name, as the system keeps them: a later one of the same name replaces it.
    std::map<std::string, std::vector<std::string>> runOnce;
    int runOnceWrites = 0;  // every request, accepted or not
    bool runOnceAccepted = true;
};

}  // namespace tindle::formstest
