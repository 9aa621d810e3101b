// The entry of the Qt backend's shared object: builds a QtToolkit for the program that loaded it.
#include "platform/qt/qt_backend_entry.h"

#include <cstdlib>

#include "platform/qt/qt_display_probe.h"
#include "platform/qt/qt_toolkit.h"

extern "C" __attribute__((visibility("default"))) void tindle_qt_backend_create(
    tindle::toolkit::QtBackendRequest& request) {
    using namespace tindle::toolkit;
    if (request.interfaceVersion != kQtBackendInterface || request.clock == nullptr || request.argc == nullptr) {
        return;
    }
    // Qt ends the process when it finds no display: ask first, so that the program can run its
    // windows in the console instead.
    const DisplayProbe probe = probeDisplay(processDisplayEnvironment(), systemDisplayReach());
    if (!probe.reachable) {
        request.noDisplay = probe.why;
        return;
    }
    if (!probe.qtPlatform.empty()) {
        ::setenv("QT_QPA_PLATFORM", probe.qtPlatform.c_str(), 1);
    }
    request.toolkit = std::make_unique<QtToolkit>(*request.clock, *request.argc, request.argv);
}
