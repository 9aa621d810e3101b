// The Linux system services, on fake sysfs and proc trees and a harmless restart command.
#include "platform/linux/linux_system_services.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace tindle {
namespace {

using test::TempDir;

// Default paths with one of them replaced.
template <class T, class V>
LinuxSystemPaths paths(T LinuxSystemPaths::*member, V value) {
    // The value-initialized LinuxSystemPaths keeps every default, so each test changes only the
    // one member it passes through the member pointer; for example,
    // paths(&LinuxSystemPaths::processStatus, file) leaves the power-supply root and the restart
    // command as they were.
    LinuxSystemPaths result;
    result.*member = std::move(value);
    return result;
}

TEST(LinuxSystemServices, Wow64) {
    struct Case {
        bool process32;
        const char* machine;
        bool wow64;
    };
    // A 32-bit process counts as WOW64 only on a 64-bit machine name (x86_64, aarch64); a 64-bit
    // process never does, whatever the machine.
    const Case cases[] = {
        {true, "x86_64", true}, {true, "aarch64", true}, {true, "i686", false},
        {true, "armv7l", false}, {false, "x86_64", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        EXPECT_EQ(isWow64For(c.process32, c.machine), c.wow64);
    }
}

TEST(LinuxSystemServices, IsNT) {
    LinuxSystemServices services;
    EXPECT_TRUE(services.isNT());
}

TEST(LinuxSystemServices, CapSysRawioFromStatus) {
    struct Case {
        const char* name;
        std::string status;
        bool rawio;
    };
    // CapEff is a hexadecimal mask in which CAP_SYS_RAWIO is bit 17, that is 0x20000. 0x50000 sets
    // bits 16 and 18 on either side of it and must not count, and the CapPrm line carrying bit 17
    // shows that only the CapEff line matters. A missing or unparsable CapEff line counts as no
    // capability.
    const Case cases[] = {
        {"all capabilities", "Name:\tx\nCapInh:\t0000000000000000\nCapEff:\t000001ffffffffff\n", true},
        {"only bit 17", "CapEff:\t0000000000020000\n", true},
        {"bits 16 and 18 only", "CapPrm:\t0000000000020000\nCapEff:\t0000000000050000\n", false},
        {"none", "CapEff:\t0000000000000000\n", false},
        {"no CapEff line", "Name:\tx\n", false},
        {"garbled", "CapEff:\tzz\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(effectiveCapSysRawio(c.status), c.rawio);
    }
}

TEST(LinuxSystemServices, AdministratorIsRootOrRawio) {
    // The first argument is the user id: id 0 is enough without any capability, otherwise bit 17
    // of CapEff decides, and an empty status text means no.
    EXPECT_TRUE(administratorFor(0, "CapEff:\t0000000000000000\n"));
    EXPECT_TRUE(administratorFor(1000, "CapEff:\t0000000000020000\n"));
    EXPECT_FALSE(administratorFor(1000, "CapEff:\t0000000000000000\n"));
    EXPECT_FALSE(administratorFor(1000, ""));
}

TEST(LinuxSystemServices, AdministratorReadsTheStatusFile) {
    struct Case {
        const char* name;
        const char* status;
        bool administrator;
    };
    // The Uid line lists the real, effective, saved and filesystem ids. Only the effective one
    // (the second field) being 0 makes root, so a real root with effective id 1000 is not an
    // administrator.
    const Case cases[] = {
        {"user with CAP_SYS_RAWIO", "Uid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000000020000\n", true},
        {"user without it", "Uid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000000000000\n", false},
        {"effective root", "Uid:\t1000\t0\t0\t0\nCapEff:\t0000000000000000\n", true},
        {"real root only", "Uid:\t0\t1000\t1000\t1000\nCapEff:\t0000000000000000\n", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file name is rewritten for each case, so each service instance reads only that
        // case's text.
        const auto file = dir.write("status", c.status);
        EXPECT_EQ(LinuxSystemServices(paths(&LinuxSystemPaths::processStatus, file)).isAdministrator(), c.administrator);
    }
}

// A power_supply tree: entry name -> attribute -> value.
using Tree = std::map<std::string, std::map<std::string, std::string>>;

// Each attribute becomes a one-line file under power_supply/<entry>/, ending in a newline. The
// root directory is created even for an empty tree, so the desktop case still has a class
// directory to read.
std::filesystem::path makeTree(const TempDir& dir, const Tree& tree) {
    const auto root = dir.path() / "power_supply";
    std::filesystem::create_directories(root);
    for (const auto& [entry, attributes] : tree) {
        for (const auto& [name, value] : attributes) dir.write("power_supply/" + entry + "/" + name, value + "\n");
    }
    return root;
}

TEST(LinuxSystemServices, PowerStatusFromSysfs) {
    struct Case {
        const char* name;
        Tree tree;
        bool mainsOnline;
        int batteryFlag;
    };
    // The battery flags add up: 1 for full (or 80 % discharging), 2 for low (20 %), 4 for critical
    // (3 %, or capacity_level Critical without a number) and 8 for charging, so charging at 10 %
    // gives 8 + 2 = 10. 128 means no battery, both with no entries at all and with present set to
    // 0. Without an adapter entry the mains count as offline, a USB supply counts as mains, and 40
    // % discharging sets no flag.
    const Case cases[] = {
        {"desktop without supplies", {}, true, 128},
        {"mains online, full battery",
         {{"AC", {{"type", "Mains"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "100"}}}},
         true, 1},
        {"on battery, low",
         {{"AC", {{"type", "Mains"}, {"online", "0"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "20"}}}},
         false, 2},
        {"on battery, critical",
         {{"AC", {{"type", "Mains"}, {"online", "0"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "3"}}}},
         false, 4},
        {"charging at half",
         {{"AC", {{"type", "Mains"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "50"}}}},
         true, 8},
        {"charging and low",
         {{"AC", {{"type", "Mains"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "10"}}}},
         true, 10},
        {"capacity level only",
         {{"ADP1", {{"type", "Mains"}, {"online", "0"}}},
          {"BAT1", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity_level", "Critical"}}}},
         false, 4},
        {"no adapter entry, discharging battery",
         {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "80"}}}}, false, 1},
        {"absent battery",
         {{"AC", {{"type", "Mains"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"present", "0"}}}},
         true, 128},
        {"USB adapter online",
         {{"usb", {{"type", "USB"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "40"}}}},
         true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        LinuxSystemServices services(paths(&LinuxSystemPaths::powerSupplyRoot, makeTree(dir, c.tree)));
        const auto status = services.powerStatus();
        // powerStatus returns empty only when the class directory is missing (next test), so every
        // tree here must give a value.
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->mainsOnline, c.mainsOnline);
        EXPECT_EQ(status->batteryFlag, c.batteryFlag);
    }
}

TEST(LinuxSystemServices, PowerStatusFailsWithoutTheClassDirectory) {
    TempDir dir;
    LinuxSystemServices services(paths(&LinuxSystemPaths::powerSupplyRoot, dir.path() / "missing"));
    EXPECT_FALSE(services.powerStatus().has_value());
}

TEST(LinuxSystemServices, RestartRunsTheCommandWithoutAShell) {
    TempDir dir;
    // "touch" with the marker as one argument: a shell would split the name at the blank.
    const auto spaced = dir.path() / "a b; touch c";
    LinuxSystemServices ok(paths(&LinuxSystemPaths::restartCommand, std::vector<std::string>{"touch", spaced.string()}));
    EXPECT_TRUE(ok.requestRestart());
    EXPECT_TRUE(std::filesystem::exists(spaced));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "c"));
    // A command that runs but exits non-zero, one that cannot be started, and an empty command all
    // report failure.
    EXPECT_FALSE(LinuxSystemServices(paths(&LinuxSystemPaths::restartCommand, std::vector<std::string>{"false"})).requestRestart());
    EXPECT_FALSE(LinuxSystemServices(paths(&LinuxSystemPaths::restartCommand, std::vector<std::string>{"/nonexistent/tindle-no-such-command"})).requestRestart());
    EXPECT_FALSE(LinuxSystemServices(paths(&LinuxSystemPaths::restartCommand, std::vector<std::string>{})).requestRestart());
}

TEST(LinuxSystemServices, RestartDefaultsToSystemctlReboot) {
    const LinuxSystemPaths defaults;
    EXPECT_EQ(defaults.restartCommand, (std::vector<std::string>{"systemctl", "reboot"}));
}

TEST(LinuxSystemServices, RunOnceWritesASelfRemovingAutostartEntry) {
    TempDir dir;
    const auto autostart = dir.path() / "config" / "autostart";
    LinuxSystemPaths withRunner = paths(&LinuxSystemPaths::autostartDirectory, autostart);
    // The runner only has to exist. The first candidate is missing, so the Exec line must name the
    // second one.
    const auto runner = dir.write("lib/tindle-run-package", std::string());
    withRunner.runnerCandidates = {dir.path() / "missing-runner", runner};
    LinuxSystemServices services(withRunner);
    ASSERT_TRUE(services.setRunOnce("VTFWUpdate", {"/opt/tindle", "/VTCHECK", "1", "DM02"}));
    // The second call, with "2", replaces the first entry rather than adding one: the expected
    // text holds "2" and the directory counts a single file.
    ASSERT_TRUE(services.setRunOnce("VTFWUpdate", {"/opt/tindle", "/VTCHECK", "2", "DM02"}));
    std::ifstream in(autostart / "VTFWUpdate.desktop");
    std::stringstream text;
    text << in.rdbuf();
    // The Exec line starts sh with a script that deletes its own entry file ($0, the first
    // argument after the script) and then execs the remaining arguments: pkexec, the runner and
    // the package arguments. The entry therefore runs once. Backslashes appear doubled because the
    // desktop-entry format escapes them again inside a quoted argument.
    const std::string expected =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=VTFWUpdate\n"
        "Exec=sh -c \"rm -f -- \\\\\"\\\\$0\\\\\"; exec \\\\\"\\\\$@\\\\\"\" \"" +
        (autostart / "VTFWUpdate.desktop").string() + "\" \"pkexec\" \"" + runner.string() +
        "\" \"/opt/tindle\" \"/VTCHECK\" \"2\" \"DM02\"\n"
        "NoDisplay=true\n"
        "X-GNOME-Autostart-enabled=true\n";
    EXPECT_EQ(text.str(), expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(autostart), std::filesystem::directory_iterator()), 1);
}

TEST(LinuxSystemServices, RunOnceArgumentsStayLiteral) {
    // Shell syntax in a path or argument is quoted for the Exec line and reaches the program
    // as one positional parameter, never as script text.
    const std::string entry = runOnceDesktopEntry("X", {"/opt/a;b", "$HOME", "100%", "x\\y"}, "/a/X.desktop");
    // Under the desktop-entry quoting, $ and backslash get an escaping backslash that is itself
    // doubled, and % is doubled to %%. "$HOME" therefore reaches the program as literal text, not
    // as a variable.
    EXPECT_NE(entry.find(" \"/a/X.desktop\" \"/opt/a;b\" \"\\\\$HOME\" \"100%%\" \"x\\\\\\\\y\"\n"), std::string::npos)
        << entry;
}

TEST(LinuxSystemServices, RunOnceRefusesNamesWithSlashes) {
    TempDir dir;
    LinuxSystemPaths withRunner = paths(&LinuxSystemPaths::autostartDirectory, dir.path());
    withRunner.runnerCandidates = {dir.write("tindle-run-package", std::string())};
    LinuxSystemServices services(withRunner);
    // A name with a slash could leave the autostart directory, and so it is refused. So are an
    // empty name, a newline in the name or in an argument (which would start a new key line such
    // as a second Exec), and an empty argument list.
    EXPECT_FALSE(services.setRunOnce("../escape", {"x"}));
    EXPECT_FALSE(services.setRunOnce("", {"x"}));
    EXPECT_FALSE(services.setRunOnce("Two\nLines", {"x"}));
    EXPECT_FALSE(services.setRunOnce("X", {"x", "a\nExec=evil"}));
    EXPECT_FALSE(services.setRunOnce("X", {}));
}

}  // namespace
}  // namespace tindle
