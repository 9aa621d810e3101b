// A progress bar with a range, a position and a step.
#pragma once

#include <string>

#include "ui/toolkit/control.h"

namespace tindle::toolkit {

class ProgressBar : public Control {
public:
    ProgressBar(Container& parent, std::string name);

    int min() const { return min_; }
    int max() const { return max_; }
    int position() const { return position_; }
    int step() const { return step_; }
    bool smooth() const { return smooth_; }
    // A range whose max is below its min is refused (kept as it was).
    void setRange(int min, int max);
    void setMin(int min) { setRange(min, max_); }
    void setMax(int max) { setRange(min_, max); }
    // Kept inside the range.
    void setPosition(int position);
    void setStep(int step);
    void stepIt();
    void setSmooth(bool smooth);

    std::string displayText() const override { return std::to_string(position_); }

private:
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    int step_ = 10;
    bool smooth_ = false;
};

}  // namespace tindle::toolkit
