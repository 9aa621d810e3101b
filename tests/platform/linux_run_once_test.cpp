// The Linux run-once entry on a tree of the test's own, with its own environment and user
// database: whose folder it goes to (behind sudo, behind pkexec, a user's own run, root on
// nobody's behalf), what it holds, who owns it, links planted in the way, and its removal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/linux_system_services.h"
#include "support/temp_dir.h"

namespace tindle {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// As root the test can hand files to another user and check it; otherwise to itself.
unsigned testUid() { return ::geteuid() == 0 ? 4321u : ::getuid(); }
unsigned testGid() { return ::geteuid() == 0 ? 4321u : ::getgid(); }

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned ownerOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_uid;
}

// A machine of the test's own: the environment, the user database (alice behind sudo or
// pkexec; carol, the user of a program not running as root), the process status that gives
// the effective uid, and the machine-wide folder.
struct Machine {
    TempDir dir;
    std::map<std::string, std::string> environment;
    UserAccount alice{"alice", testUid(), testGid(), {}};
    UserAccount carol{"carol", 2000, 2000, {}};
    unsigned effectiveUid = 0;

    Machine() {
        alice.home = dir.path() / "home" / "alice";
        carol.home = dir.path() / "home" / "carol";
        fs::create_directories(alice.home);
        fs::create_directories(carol.home);
        fs::create_directories(machineFolder());
        dir.write("usr/local/lib/tindle/tindle-run-package", std::string("#!/bin/false\n"));
    }
    fs::path machineFolder() const { return dir.path() / "etc" / "xdg" / "autostart"; }
    fs::path runner() const { return dir.path() / "usr" / "local" / "lib" / "tindle" / "tindle-run-package"; }
    fs::path aliceFolder() const { return alice.home / ".config" / "autostart"; }

    LinuxSystemPaths paths() {
        LinuxSystemPaths p;
        p.processStatus = dir.write("status", "Name:\ttindle\nUid:\t" + std::to_string(effectiveUid) + "\t" +
                                                  std::to_string(effectiveUid) + "\t0\t0\n");
        p.machineAutostartDirectory = machineFolder();
        p.restartCommand = {"false"};
        p.runnerCandidates = {dir.path() / "usr/lib/tindle/missing", runner()};
        p.environment = [this](const std::string& name) -> std::optional<std::string> {
            const auto it = environment.find(name);
            if (it == environment.end()) return std::nullopt;
            return it->second;
        };
        p.userByName = [this](const std::string& name) -> std::optional<UserAccount> {
            if (name == alice.name) return alice;
            if (name == carol.name) return carol;
            return std::nullopt;
        };
        p.userById = [this](unsigned uid) -> std::optional<UserAccount> {
            if (uid == alice.uid) return alice;
            if (uid == carol.uid) return carol;
            return std::nullopt;
        };
        return p;
    }
};

const std::vector<std::string> kCommand{"/opt/vantor dir/update;pkg", "/VTCHECK", "0", "DM02"};

TEST(LinuxRunOnce, FolderOfThePersonWhoStartedTheProgram) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        unsigned effectiveUid;
        bool overrideFolder;
        // Expected: empty optional for "no entry"; "machine", "alice", "carol" or "carol-xdg".
        const char* folder;
    } const cases[] = {
        {"root behind sudo", {{"SUDO_USER", "alice"}}, 0, false, "alice"},
        {"root behind pkexec", {{"PKEXEC_UID", std::to_string(testUid())}}, 0, false, "alice"},
        {"sudo before pkexec", {{"SUDO_USER", "carol"}, {"PKEXEC_UID", std::to_string(testUid())}}, 0, false, "carol"},
        {"sudo user unknown", {{"SUDO_USER", "mallory"}}, 0, false, nullptr},
        {"pkexec uid not a number", {{"PKEXEC_UID", "10x"}}, 0, false, nullptr},
        {"pkexec uid unknown", {{"PKEXEC_UID", "777"}}, 0, false, nullptr},
        {"root on nobody's behalf", {}, 0, false, "machine"},
        {"empty variables count as unset", {{"SUDO_USER", ""}, {"PKEXEC_UID", ""}}, 0, false, "machine"},
        {"a user's own run", {}, 2000, false, "carol"},
        {"a user's own run with XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/cfg/carol"}}, 2000, false, "carol-xdg"},
        {"a relative XDG_CONFIG_HOME is ignored", {{"XDG_CONFIG_HOME", "cfg"}}, 2000, false, "carol"},
        {"a configured folder wins", {{"SUDO_USER", "alice"}}, 0, true, "override"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.environment = c.environment;
        LinuxSystemPaths paths = m.paths();
        if (c.overrideFolder) paths.autostartDirectory = m.dir.path() / "configured";
        const std::optional<RunOnceFolder> folder = runOnceFolder(paths, c.effectiveUid);
        if (c.folder == nullptr) {
            EXPECT_FALSE(folder.has_value());
            continue;
        }
        ASSERT_TRUE(folder.has_value());
        const std::string expected = c.folder;
        if (expected == "alice") {
            EXPECT_EQ(*folder, (RunOnceFolder{m.alice.home, {".config", "autostart"}, m.alice}));
        } else if (expected == "carol" && c.effectiveUid == 0) {
            EXPECT_EQ(*folder, (RunOnceFolder{m.carol.home, {".config", "autostart"}, m.carol}));
        } else if (expected == "carol") {
            EXPECT_EQ(*folder, (RunOnceFolder{m.carol.home, {".config", "autostart"}, std::nullopt}));
        } else if (expected == "carol-xdg") {
            EXPECT_EQ(*folder, (RunOnceFolder{"/cfg/carol", {"autostart"}, std::nullopt}));
        } else if (expected == "machine") {
            EXPECT_EQ(*folder, (RunOnceFolder{m.machineFolder(), {}, std::nullopt}));
        } else {
            EXPECT_EQ(*folder, (RunOnceFolder{m.dir.path() / "configured", {}, std::nullopt}));
        }
    }
}

TEST(LinuxRunOnce, SudoUsersEntryStartsTheProgramThroughPkexecAndIsTheirs) {
    Machine m;
    m.environment = {{"SUDO_USER", "alice"}};
    LinuxSystemServices services(m.paths());
    ASSERT_TRUE(services.setRunOnce("VTFWUpdate", kCommand));
    const fs::path entry = m.aliceFolder() / "VTFWUpdate.desktop";
    const std::string expected =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=VTFWUpdate\n"
        "Exec=sh -c \"rm -f -- \\\\\"\\\\$0\\\\\"; exec \\\\\"\\\\$@\\\\\"\" \"" +
        entry.string() + "\" \"pkexec\" \"" + m.runner().string() +
        "\" \"/opt/vantor dir/update;pkg\" \"/VTCHECK\" \"0\" \"DM02\"\n"
        "NoDisplay=true\n"
        "X-GNOME-Autostart-enabled=true\n";
    EXPECT_EQ(readText(entry), expected);
    // The folders it made and the entry belong to alice, so her session can remove it.
    EXPECT_EQ(ownerOf(m.alice.home / ".config"), m.alice.uid);
    EXPECT_EQ(ownerOf(m.aliceFolder()), m.alice.uid);
    EXPECT_EQ(ownerOf(entry), m.alice.uid);
    EXPECT_FALSE(fs::exists(m.machineFolder() / "VTFWUpdate.desktop"));

    // Written again: replaced, still one file (no temporary left behind).
    ASSERT_TRUE(services.setRunOnce("VTFWUpdate", {"/opt/pkg", "/VTCHECK", "1", "DM03"}));
    EXPECT_NE(readText(entry).find("\"" + m.runner().string() + "\" \"/opt/pkg\" \"/VTCHECK\" \"1\" \"DM03\"\n"),
              std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(m.aliceFolder()), fs::directory_iterator()), 1);
}

TEST(LinuxRunOnce, MachineWideEntryForRootOnNobodysBehalf) {
    Machine m;
    LinuxSystemServices services(m.paths());
    ASSERT_TRUE(services.setRunOnce("VTFWUpdate", kCommand));
    const fs::path entry = m.machineFolder() / "VTFWUpdate.desktop";
    EXPECT_NE(readText(entry).find("\"" + entry.string() + "\" \"pkexec\" \"" + m.runner().string() +
                                   "\" \"/opt/vantor dir/update;pkg\""),
              std::string::npos);
    EXPECT_FALSE(fs::exists(m.alice.home / ".config"));

    // No machine-wide folder: no desktop reads one, nothing is made, the entry is left out.
    Machine bare;
    fs::remove_all(bare.machineFolder());
    LinuxSystemServices none(bare.paths());
    EXPECT_FALSE(none.setRunOnce("VTFWUpdate", kCommand));
    EXPECT_FALSE(fs::exists(bare.machineFolder()));
}

TEST(LinuxRunOnce, NoEntryWithoutTheRunPackageHelper) {
    Machine m;
    m.environment = {{"SUDO_USER", "alice"}};
    LinuxSystemPaths paths = m.paths();
    paths.runnerCandidates = {m.dir.path() / "usr/lib/tindle/tindle-run-package", "relative/tindle-run-package"};
    LinuxSystemServices services(paths);
    EXPECT_FALSE(services.setRunOnce("VTFWUpdate", kCommand));
    EXPECT_FALSE(fs::exists(m.alice.home / ".config")) << "nothing made for an entry that is left out";
}

TEST(LinuxRunOnce, HelperIsLookedForWhereItIsInstalled) {
    const std::vector<fs::path> candidates = installedRunnerCandidates();
    ASSERT_FALSE(candidates.empty());
    for (const fs::path& candidate : candidates) {
        SCOPED_TRACE(candidate.string());
        EXPECT_TRUE(candidate.is_absolute());
        EXPECT_EQ(candidate.filename(), "tindle-run-package");
        EXPECT_EQ(candidate.parent_path().filename(), "tindle");
    }
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), fs::path("/usr/lib/tindle/tindle-run-package")),
              candidates.end())
        << "where the Debian package puts it";
}

TEST(LinuxRunOnce, LinksPlantedInTheWayAreNotFollowed) {
    struct Case {
        const char* name;
        std::function<void(Machine&, const fs::path& elsewhere)> plant;
        bool written;
    } const cases[] = {
        {"config folder is a link",
         [](Machine& m, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, m.alice.home / ".config"); },
         false},
        {"autostart folder is a link",
         [](Machine& m, const fs::path& elsewhere) {
             fs::create_directories(m.alice.home / ".config");
             fs::create_directory_symlink(elsewhere, m.aliceFolder());
         },
         false},
        {"entry is a link",
         [](Machine& m, const fs::path& elsewhere) {
             fs::create_directories(m.aliceFolder());
             fs::create_symlink(elsewhere / "victim", m.aliceFolder() / "VTFWUpdate.desktop");
         },
         true},
        {"temporary name is a link",
         [](Machine& m, const fs::path& elsewhere) {
             fs::create_directories(m.aliceFolder());
             fs::create_symlink(elsewhere / "victim", m.aliceFolder() / ".VTFWUpdate.desktop.tmp");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.environment = {{"SUDO_USER", "alice"}};
        const fs::path elsewhere = m.dir.path() / "elsewhere";
        fs::create_directories(elsewhere);
        m.dir.write("elsewhere/victim", std::string("untouched"));
        c.plant(m, elsewhere);
        LinuxSystemServices services(m.paths());
        EXPECT_EQ(services.setRunOnce("VTFWUpdate", kCommand), c.written);
        EXPECT_EQ(readText(elsewhere / "victim"), "untouched");
        EXPECT_FALSE(fs::exists(elsewhere / "VTFWUpdate.desktop"));
        EXPECT_FALSE(fs::exists(elsewhere / "autostart"));
        if (c.written) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m.aliceFolder() / "VTFWUpdate.desktop")));
        }
    }
}

TEST(LinuxRunOnce, FolderOfAThirdPersonIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing a folder to a third user needs root";
    }
    Machine m;
    m.environment = {{"SUDO_USER", "alice"}};
    fs::create_directories(m.aliceFolder());
    ASSERT_EQ(::chown((m.alice.home / ".config").c_str(), 5555, 5555), 0);
    LinuxSystemServices services(m.paths());
    EXPECT_FALSE(services.setRunOnce("VTFWUpdate", kCommand));
    EXPECT_FALSE(fs::exists(m.aliceFolder() / "VTFWUpdate.desktop"));
}

TEST(LinuxRunOnce, RefusedArguments) {
    Machine m;
    LinuxSystemServices services(m.paths());
    struct Case {
        const char* name;
        std::string entry;
        std::vector<std::string> arguments;
    } const cases[] = {
        {"relative program", "VTFWUpdate", {"tindle", "/VTCHECK", "0", "DM02"}},
        {"empty program", "VTFWUpdate", {""}},
        {"no program", "VTFWUpdate", {}},
        {"line break in an argument", "VTFWUpdate", {"/opt/pkg", "0\nExec=evil"}},
        {"name with a slash", "../VTFWUpdate", {"/opt/pkg"}},
        {"name that is a dot", ".", {"/opt/pkg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(services.setRunOnce(c.entry, c.arguments));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(m.machineFolder()), fs::directory_iterator()), 0);
}

TEST(LinuxRunOnce, RemovedFromTheUsersAndTheMachineWideFolder) {
    Machine m;
    // The first run was behind sudo; the second, started by the entry, runs behind pkexec.
    m.environment = {{"SUDO_USER", "alice"}};
    ASSERT_TRUE(LinuxSystemServices(m.paths()).setRunOnce("VTFWUpdate", kCommand));
    m.dir.write("etc/xdg/autostart/VTFWUpdate.desktop", std::string("[Desktop Entry]\n"));
    m.dir.write("etc/xdg/autostart/other.desktop", std::string("[Desktop Entry]\n"));
    m.environment = {{"PKEXEC_UID", std::to_string(m.alice.uid)}};
    LinuxSystemServices second(m.paths());
    EXPECT_TRUE(second.removeRunOnce("VTFWUpdate"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m.aliceFolder() / "VTFWUpdate.desktop")));
    EXPECT_FALSE(fs::exists(m.machineFolder() / "VTFWUpdate.desktop"));
    EXPECT_TRUE(fs::exists(m.machineFolder() / "other.desktop"));
    EXPECT_TRUE(second.removeRunOnce("VTFWUpdate")) << "none left";

    // A user with no autostart folder at all has nothing to remove.
    Machine fresh;
    fresh.environment = {{"SUDO_USER", "alice"}};
    EXPECT_TRUE(LinuxSystemServices(fresh.paths()).removeRunOnce("VTFWUpdate"));
    EXPECT_FALSE(fs::exists(fresh.alice.home / ".config")) << "removing makes no folder";
}

}  // namespace
}  // namespace tindle
