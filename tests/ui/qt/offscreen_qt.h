// A Qt application for a test, on Qt's offscreen platform and the real clock. The platform is
// chosen before the application is made: Qt reads it when the application is constructed, so
// a test fixture's SetUp would be too late for the first test of a run.
#pragma once

#include <cstdlib>
#include <memory>

#include "platform/qt/qt_toolkit.h"
#include "system/clock.h"

namespace tindle::test {

class OffscreenQt {
protected:
    OffscreenQt() = default;

private:
    // A platform given by whoever runs the test is kept.
    static int offscreenArgc() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return 1;
    }
    // Declared before `qt`, which they are handed to.
    int argc_ = offscreenArgc();
    char name_[16] = "tindle_qt_test";
    char* argv_[2] = {name_, nullptr};

protected:
    std::unique_ptr<Clock> clock = makeRealClock();
    toolkit::QtToolkit qt{*clock, argc_, argv_};
};

}  // namespace tindle::test
