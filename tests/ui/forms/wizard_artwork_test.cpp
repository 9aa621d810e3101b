// The wizard's pictures as the program carries them: sizes, complete pixel data, opaque logos
// that differ from each other, and marks that are round, red or green, on a clear ground.
#include "ui/forms/wizard_artwork.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace tindle {
namespace {

// Pixels are packed as ARGB: for 0xFF336699, alpha is 0xFF, red 0x33, green 0x66 and blue 0x99.
std::uint32_t alpha(std::uint32_t argb) { return argb >> 24; }
std::uint32_t red(std::uint32_t argb) { return (argb >> 16) & 0xFF; }
std::uint32_t green(std::uint32_t argb) { return (argb >> 8) & 0xFF; }
std::uint32_t blue(std::uint32_t argb) { return argb & 0xFF; }

std::uint32_t at(const toolkit::Bitmap& bitmap, int x, int y) {
    // Row-major: pixel (3, 2) of a 112-wide logo is element 2 * 112 + 3 = 227. Callers keep x and
    // y inside the bitmap, which the size assertions before each use make sure of.
    return bitmap.pixels[static_cast<std::size_t>(y * bitmap.width + x)];
}

TEST(WizardArtwork, LogosAreOpaqueDrawingsOfTheBannerSize) {
    std::set<std::string> names;
    for (const toolkit::Bitmap& logo : wizardLogos()) {
        SCOPED_TRACE(std::string(logo.name));
        names.insert(std::string(logo.name));
        EXPECT_EQ(logo.width, 112);
        EXPECT_EQ(logo.height, 94);
        // A wrong pixel count ends the test here, before the loop below or `at` reads past the
        // data.
        ASSERT_EQ(logo.pixels.size(), 112u * 94u);
        std::size_t drawn = 0;
        for (const std::uint32_t pixel : logo.pixels) {
            EXPECT_EQ(alpha(pixel), 0xFFu) << "the banner panel is white; a logo covers it whole";
            // Counts pixels that are not white in their colour channels, whatever their alpha.
            drawn += (pixel & 0xFFFFFFu) != 0xFFFFFFu ? 1u : 0u;
        }
        // Something is drawn, and the white ground shows around it.
        EXPECT_GT(drawn, logo.pixels.size() / 5);
        // For 112 x 94 = 10528 pixels, drawn must be over 2105 and under 9475.
        EXPECT_LT(drawn, logo.pixels.size() * 9 / 10);
        EXPECT_EQ(at(logo, 0, 0) & 0xFFFFFFu, 0xFFFFFFu);
    }
    // A set keeps each name once, so three here means three logos with three different names.
    EXPECT_EQ(names.size(), 3u);
    const auto logos = wizardLogos();
    // Each pair is compared once; the index `k` runs over logo i's pixels, which the earlier size
    // checks make as many as logo j's.
    for (std::size_t i = 0; i < logos.size(); ++i) {
        for (std::size_t j = i + 1; j < logos.size(); ++j) {
            std::size_t differing = 0;
            for (std::size_t k = 0; k < logos[i].pixels.size(); ++k) {
                differing += logos[i].pixels[k] != logos[j].pixels[k] ? 1u : 0u;
            }
            // More than a tenth, 1052 of the 10528 pixels, must differ between any two logos.
            EXPECT_GT(differing, logos[i].pixels.size() / 10) << logos[i].name << " and " << logos[j].name;
        }
    }
}

TEST(WizardArtwork, MarksAreRoundRedOrGreenOnAClearGround) {
    struct Case {
        const char* name;
        const toolkit::Bitmap& bitmap;
        bool redMark;
    } const cases[] = {{"red cross", wizardRedCross(), true}, {"check mark", wizardCheckMark(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const toolkit::Bitmap& mark = c.bitmap;
        EXPECT_EQ(mark.width, 32);
        EXPECT_EQ(mark.height, 32);
        ASSERT_EQ(mark.pixels.size(), 32u * 32u);
        // All four corners must be fully transparent, as a round mark on a clear ground leaves
        // them.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{31, 0}, std::pair{0, 31}, std::pair{31, 31}}) {
            EXPECT_EQ(alpha(at(mark, x, y)), 0u) << x << "," << y;
        }
        // Inside the disc, away from the white sign: the mark's colour, opaque.
        const std::uint32_t body = at(mark, 16, 4);
        EXPECT_EQ(alpha(body), 0xFFu);
        if (c.redMark) {
            // Red must beat both other channels by more than 80 for the cross; the check mark's
            // green needs a margin of 60.
            EXPECT_GT(red(body), green(body) + 80);
            EXPECT_GT(red(body), blue(body) + 80);
        } else {
            EXPECT_GT(green(body), red(body) + 60);
            EXPECT_GT(green(body), blue(body) + 60);
        }
        // The white sign crosses the disc.
        std::size_t white = 0;
        for (const std::uint32_t pixel : mark.pixels) {
            // A white pixel is opaque with every channel above 240; more than 40 of the 1024
            // pixels must be so.
            white += alpha(pixel) == 0xFFu && red(pixel) > 240 && green(pixel) > 240 && blue(pixel) > 240 ? 1u : 0u;
        }
        EXPECT_GT(white, 40u);
    }
    EXPECT_NE(wizardRedCross().name, wizardCheckMark().name);
}

}  // namespace
}  // namespace tindle
