// The entry of the Qt backend's shared object: builds a QtToolkit for the program that loaded it.
#include "platform/qt/qt_backend_entry.h"

#include "platform/qt/qt_toolkit.h"

extern "C" __attribute__((visibility("default"))) void tindle_qt_backend_create(
    tindle::toolkit::QtBackendRequest& request) {
    using namespace tindle::toolkit;
    if (request.interfaceVersion != kQtBackendInterface || request.clock == nullptr || request.argc == nullptr) {
        return;
    }
    request.toolkit = std::make_unique<QtToolkit>(*request.clock, *request.argc, request.argv);
}
