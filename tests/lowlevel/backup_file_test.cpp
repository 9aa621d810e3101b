// The backup file: whole or not at all under its name, no unfinished file left, and a link
// planted under the temporary name never written through.
#include "lowlevel/backup_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "support/temp_dir.h"

namespace tindle {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(BackupFile, TakesItsNameOnlyWhenCommitted) {
    struct Case {
        const char* name;
        bool commit;
        bool exists;
    };
    const Case cases[] = {{"committed", true, true}, {"abandoned", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto path = dir.path() / "dump.bin";
        {
            BackupFile file(path);
            ASSERT_TRUE(file.create());
            ASSERT_TRUE(file.append(Bytes{1, 2, 3}));
            ASSERT_TRUE(file.append(Bytes{4}));
            EXPECT_FALSE(std::filesystem::exists(path)) << "not under its name while it is written";
            if (c.commit) {
                EXPECT_TRUE(file.commit()) << file.error();
            }
        }
        EXPECT_EQ(std::filesystem::exists(path), c.exists);
        if (c.exists) {
            EXPECT_EQ(contentOf(path), (Bytes{1, 2, 3, 4}));
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), c.exists ? 1 : 0);
    }
}

TEST(BackupFile, FailuresNameTheFile) {
    test::TempDir dir;
    {
        BackupFile noName("");
        EXPECT_FALSE(noName.create());
        EXPECT_EQ(noName.error(), "no backup file name was given");
    }
    {
        BackupFile missing(dir.path() / "no-such-folder" / "dump.bin");
        EXPECT_FALSE(missing.create());
        EXPECT_EQ(missing.error(), "cannot create the backup file " + (dir.path() / "no-such-folder" / "dump.bin.partial").string() +
                                       ": No such file or directory");
    }
    {
        // The final name is taken by a folder: the rename fails and nothing is left.
        std::filesystem::create_directory(dir.path() / "taken");
        std::filesystem::create_directory(dir.path() / "taken" / "inside");
        BackupFile file(dir.path() / "taken");
        ASSERT_TRUE(file.create());
        ASSERT_TRUE(file.append(Bytes{9}));
        EXPECT_FALSE(file.commit());
        EXPECT_NE(file.error().find("cannot name the backup file " + (dir.path() / "taken").string()), std::string::npos)
            << file.error();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "taken.partial"));
}

TEST(BackupFile, ALinkUnderTheTemporaryNameIsNotWrittenThrough) {
    test::TempDir dir;
    const auto victim = dir.write("victim", Bytes{7, 7, 7});
    std::filesystem::create_symlink(victim, dir.path() / "dump.bin.partial");
    BackupFile file(dir.path() / "dump.bin");
    ASSERT_TRUE(file.create());
    ASSERT_TRUE(file.append(Bytes{1}));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(contentOf(victim), (Bytes{7, 7, 7}));
    EXPECT_EQ(contentOf(dir.path() / "dump.bin"), Bytes{1});
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "dump.bin"));
}

}  // namespace
}  // namespace tindle
