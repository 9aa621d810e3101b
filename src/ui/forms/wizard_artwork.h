// The OEM wizard's pictures: the three logos of its banner and the two result marks, drawn by
// tools/make-artwork at build time and carried in the program as pixels.
#pragma once

#include <array>
#include <span>

#include "ui/toolkit/image.h"

namespace tindle {

inline constexpr int kWizardLogoCount = 3;

// 112 x 94 each: a disc, a firmware chip with an upward arrow, a drive.
std::span<const toolkit::Bitmap, kWizardLogoCount> wizardLogos();
// 32 x 32, on a transparent ground.
const toolkit::Bitmap& wizardRedCross();
const toolkit::Bitmap& wizardCheckMark();

}  // namespace tindle
