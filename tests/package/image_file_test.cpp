// Image files: the size rule, what loading changes in the package, and refusals that leave it
// alone.
#include "package/image_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/test_package.h"
#include "support/temp_dir.h"

namespace tindle {
namespace {

using namespace std::string_literals;
using test::TempDir;
using test::TestPackage;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;

// Bytes that are not all printable at the end: the last one is 0x00.
std::vector<std::uint8_t> imageOf(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
    if (size > 0) image.back() = 0x00;
    return image;
}

std::vector<std::uint8_t> withTrailer(std::size_t size, const std::string& trailer) {
    auto image = imageOf(size);
    std::copy(trailer.begin(), trailer.end(), image.end() - static_cast<std::ptrdiff_t>(trailer.size()));
    return image;
}

TEST(ImageSizeRule, Cases) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::optional<ImageRefusal> refusal;
        std::size_t bytesRead;
        std::string binSize;  // the 10 digits of BIN_SIZE1 afterwards
    };
    const Case cases[] = {
        {"2 MiB, non-printable tail", imageOf(2 * kMiB), std::nullopt, 2 * kMiB, "0002097152"},
        {"2 MiB + 1 byte, read as 2 MiB", imageOf(2 * kMiB + 1), std::nullopt, 2 * kMiB, "0002097153"},
        {"128 KiB", imageOf(128 * kKiB), std::nullopt, 128 * kKiB, "0000131072"},
        {"320 KiB + 1023", imageOf(320 * kKiB + 1023), std::nullopt, 320 * kKiB, "0000328703"},
        {"300 KiB, non-printable tail", imageOf(300 * kKiB), ImageRefusal::FailsSizeRule, 0, "0000000000"},
        {"300 KiB, printable trailer", withTrailer(300 * kKiB, "VERSION-TAG-0001"), std::nullopt, 300 * kKiB,
         "0000307200"},
        {"300 KiB, trailer with one space", withTrailer(300 * kKiB, "VERSION TAG-0001"),
         ImageRefusal::FailsSizeRule, 0, "0000000000"},
        {"trailer with DEL", withTrailer(300 * kKiB, "VERSION-TAG-000\x7F"), ImageRefusal::FailsSizeRule, 0,
         "0000000000"},
        {"16 printable bytes", withTrailer(16, "0123456789ABCDEF"), std::nullopt, 16, "0000000016"},
        {"15 printable bytes", withTrailer(15, "0123456789ABCDE"), ImageRefusal::TooShort, 0, "0000000000"},
        {"empty file", {}, ImageRefusal::TooShort, 0, "0000000000"},
        {"4 MiB, printable trailer", withTrailer(4 * kMiB, "FULL-BUFFER-IMG!"), std::nullopt, 4 * kMiB,
         "0004194304"},
        {"4 MiB + 16, printable trailer", withTrailer(4 * kMiB + 16, "TOO-LARGE-IMAGE!"), ImageRefusal::TooLarge,
         0, "0000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir.write("image.bin", c.file);
        TestPackage t;
        // A marker just past what is read: loading must not touch it.
        if (c.bytesRead < 4 * kMiB) t.put(test::kImageAt + c.bytesRead, "\xEE"s);
        PackageSettings settings;
        Package package = t.package();
        const ImageLoad load = loadImageFile(path, package, settings);
        EXPECT_EQ(load.refusal, c.refusal);
        EXPECT_EQ(load.bytesRead, c.bytesRead);
        EXPECT_EQ(t.at(test::kBinSizeValueAt, 10), c.binSize);
        EXPECT_EQ(settings.externalImage, !c.refusal.has_value());
        EXPECT_EQ(settings.imageCount, c.refusal ? 0 : 1);
        if (c.bytesRead < 4 * kMiB) {
            EXPECT_EQ(t.byte(test::kImageAt + c.bytesRead), 0xEE);
        }
        if (!c.refusal) {
            EXPECT_EQ(t.at(test::kImageAt, c.bytesRead),
                      std::string(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(c.bytesRead)));
        } else {
            // The buffer is not written: the marker at byte 0 stays (checked above), and so
            // does byte 1, which every test file holds as 0Ah.
            EXPECT_EQ(t.byte(test::kImageAt + 1), 0);
        }
    }
}

TEST(ImageFile, LoadingResetsRecordsAndIdentifiesTheRevision) {
    TempDir dir;
    auto image = imageOf(256 * kKiB);
    const std::uint8_t inquiry[] = {0x05, 0x80, 0x00, 0x32, 0x1F, 0, 0, 0};
    std::copy(std::begin(inquiry), std::end(inquiry), image.begin() + 0x2000);
    const std::string identity = "TINDLE  DEMO DVD-RW DW1 DM02";
    std::copy(identity.begin(), identity.end(), image.begin() + 0x2008);
    const auto path = dir.write("fw.bin", image);

    TestPackage t;
    t.put(test::recordAt(0, 0), "AB01\0\0\0\0AB0Z\0"s);
    t.put(test::kNewFwValueAt, "QX17WXYZ"s);
    Package p = t.package();
    PackageSettings settings;
    const ImageLoad load = loadImageFile(path, p, settings);
    ASSERT_FALSE(load.refusal.has_value());
    EXPECT_EQ(t.at(test::kNewFwValueAt, 8), "DM02WXYZ");
    EXPECT_EQ(t.at(test::recordAt(0, 0), 8), "#FLSH00\0"s);
    EXPECT_EQ(t.at(test::kBinStartValueAt, 10), "0000000000");
}

TEST(ImageFile, FileMustFitFromPartZerosOffset) {
    TempDir dir;
    const auto path = dir.write("fw.bin", imageOf(2 * kMiB + 1));
    TestPackage t;
    t.put(test::kBinStartValueAt, "0002097152");
    PackageSettings settings;
    Package p = t.package();
    EXPECT_EQ(loadImageFile(path, p, settings).refusal, ImageRefusal::TooLarge);
    // Exactly up to the end of the buffer is accepted.
    const auto fits = dir.write("fits.bin", imageOf(2 * kMiB));
    EXPECT_FALSE(loadImageFile(fits, p, settings).refusal.has_value());
}

TEST(ImageFile, MissingFileAndDirectoryCannotBeOpened) {
    TempDir dir;
    TestPackage t;
    Package p = t.package();
    PackageSettings settings;
    EXPECT_EQ(loadImageFile(dir.path() / "missing.bin", p, settings).refusal, ImageRefusal::CannotOpen);
    EXPECT_EQ(loadImageFile(dir.path(), p, settings).refusal, ImageRefusal::CannotOpen);
    EXPECT_FALSE(settings.externalImage);
}

// Reading a FIFO waits for a writer and a device may never end: neither is opened in a way
// that can block, and neither changes the package.
TEST(ImageFile, FilesThatAreNotRegularAreRefusedWithoutBlocking) {
    TempDir dir;
    const auto fifo = dir.path() / "image.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::filesystem::path path;
    };
    const Case cases[] = {
        {"FIFO without a writer", fifo},
        {"character device", "/dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPackage t;
        Package p = t.package();
        PackageSettings settings;
        EXPECT_EQ(loadImageFile(c.path, p, settings).refusal, ImageRefusal::NotRegularFile);
        EXPECT_FALSE(settings.externalImage);
        EXPECT_EQ(t.at(test::kBinSizeValueAt, 10), "0000000000");
    }
}

}  // namespace
}  // namespace tindle
