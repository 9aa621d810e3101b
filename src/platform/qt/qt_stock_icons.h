// Pictures for the toolkit's stock icons, drawn here so that they look the same on every
// machine and in offscreen renders.
#pragma once

#include <QPixmap>

#include "ui/toolkit/image.h"

namespace tindle::toolkit {

// The icon at its natural size (stockIconSize); a null pixmap for StockIcon::None.
QPixmap stockPixmap(StockIcon icon);

}  // namespace tindle::toolkit
