// OSInfo over simulated system services: the answers it passes on, and restart requests that
// reach the system only as a reboot.
#include "system/os_info.h"

#include <gtest/gtest.h>

#include "sim/sim_system_services.h"

namespace tindle {
namespace {

TEST(OSInfo, FlagsAreReadAtConstruction) {
    SimSystemServices services({.isNT = true, .isWow64 = true});
    const OSInfo info(services);
    services.setAnswers({.isNT = false, .isWow64 = false});
    EXPECT_TRUE(info.IsNT());
    EXPECT_TRUE(info.IsWow64());
    const OSInfo later(services);
    EXPECT_FALSE(later.IsNT());
    EXPECT_FALSE(later.IsWow64());
}

TEST(OSInfo, AdministratorIsAskedEachTime) {
    SimSystemServices services({.isAdministrator = false});
    const OSInfo info(services);
    EXPECT_FALSE(info.IsAdministrator());
    services.setAnswers({.isAdministrator = true});
    EXPECT_TRUE(info.IsAdministrator());
}

TEST(OSInfo, ExitWindowsRequests) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        bool accepted;  // what the system answers
        bool result;
        int requests;
    };
    const Case cases[] = {
        {"reboot, accepted", kExitReboot, true, true, 1},
        {"reboot with force", kExitReboot | kExitForce, true, true, 1},
        {"reboot refused by the system", kExitReboot, false, false, 1},
        {"log-off is not asked of the system", kExitLogOff, true, false, 0},
        {"shutdown is not asked of the system", kExitShutdown | kExitForce, true, false, 0},
        {"power-off is not asked of the system", kExitPowerOff, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimSystemServices services({.restartAccepted = c.accepted});
        const OSInfo info(services);
        EXPECT_EQ(info.ExitWindows(c.flags), c.result);
        EXPECT_EQ(services.restartRequests(), c.requests);
    }
}

TEST(OSInfo, RestartRequestsOneReboot) {
    SimSystemServices services;
    const OSInfo info(services);
    EXPECT_TRUE(info.Restart());
    EXPECT_EQ(services.restartRequests(), 1);
    const OSInfo copy = info;  // a value object: copies ask the same system
    EXPECT_TRUE(copy.Restart());
    EXPECT_EQ(services.restartRequests(), 2);
}

TEST(SimSystemServices, RecordsRunOnceEntries) {
    SimSystemServices services;
    EXPECT_TRUE(services.setRunOnce("VTFWUpdate", {"/opt/tindle", "/VTCHECK", "1", "DM02"}));
    EXPECT_TRUE(services.setRunOnce("VTFWUpdate", {"/opt/tindle", "/VTCHECK", "2", "DM02"}));
    const auto entries = services.runOnceEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.at("VTFWUpdate"), (std::vector<std::string>{"/opt/tindle", "/VTCHECK", "2", "DM02"}));
    services.setAnswers({.runOnceAccepted = false});
    EXPECT_FALSE(services.setRunOnce("Other", {"x"}));
    EXPECT_EQ(services.runOnceEntries().size(), 1u);
}

TEST(SimSystemServices, PowerStatusAsSet) {
    SimSystemServices services({.power = PowerStatus{false, kBatteryLow}});
    const auto power = services.powerStatus();
    ASSERT_TRUE(power.has_value());
    EXPECT_FALSE(power->mainsOnline);
    EXPECT_EQ(power->batteryFlag, 2);
    services.setAnswers({.power = std::nullopt});
    EXPECT_FALSE(services.powerStatus().has_value());
}

}  // namespace
}  // namespace tindle
