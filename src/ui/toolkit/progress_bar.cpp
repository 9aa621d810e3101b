// Progress bars: range, position kept inside it, stepping.
#include "ui/toolkit/progress_bar.h"

#include <algorithm>
#include <utility>

namespace tindle::toolkit {

ProgressBar::ProgressBar(Container& parent, std::string name)
    : Control(parent, std::move(name), ControlKind::ProgressBar) {}

void ProgressBar::setRange(int min, int max) {
    if (max < min) {
        return;
    }
    min_ = min;
    max_ = max;
    position_ = std::clamp(position_, min_, max_);
    changed();
}

void ProgressBar::setPosition(int position) {
    const int next = std::clamp(position, min_, max_);
    if (next != position_) {
        position_ = next;
        changed();
    }
}

void ProgressBar::setStep(int step) {
    step_ = step;
}

void ProgressBar::stepIt() {
    // Like the platform's bar, stepping past the end wraps to the start.
    int next = position_ + step_;
    if (next > max_) {
        next = min_ + (next - max_);
    }
    setPosition(next);
}

void ProgressBar::setSmooth(bool smooth) {
    if (smooth_ != smooth) {
        smooth_ = smooth;
        changed();
    }
}

}  // namespace tindle::toolkit
