// Loading the carried Qt backend and calling its entry.
#include "qt_backend.h"

#include "platform/qt/qt_backend_entry.h"

#ifdef TINDLE_WITH_QT
#include "embedded_qt_backend.h"
#endif

namespace tindle {
namespace {

std::span<const std::uint8_t> carriedImage() {
#ifdef TINDLE_WITH_QT
    return embeddedQtBackend();
#else
    return {};
#endif
}

}  // namespace

bool qtBackendCarried() {
    return !carriedImage().empty();
}

QtBackend loadQtBackend(Clock& clock, int& argc, char** argv) {
    QtBackend backend;
    linux_platform::EmbeddedModule::Load load = linux_platform::EmbeddedModule::load(carriedImage(), "tindle-qt-backend");
    if (load.module == nullptr) {
        backend.error = load.error;
        return backend;
    }
    const auto entry = reinterpret_cast<toolkit::QtBackendEntry>(load.module->symbol(toolkit::kQtBackendEntry));
    if (entry == nullptr) {
        backend.error = std::string("the backend has no entry ") + toolkit::kQtBackendEntry;
        return backend;
    }
    toolkit::QtBackendRequest request;
    request.clock = &clock;
    request.argc = &argc;
    request.argv = argv;
    entry(request);
    if (!request.noDisplay.empty()) {
        backend.noDisplay = request.noDisplay;
        return backend;
    }
    if (request.toolkit == nullptr) {
        backend.error = "the backend comes from another build";
        return backend;
    }
    backend.module = std::move(load.module);
    backend.toolkit = std::move(request.toolkit);
    return backend;
}

}  // namespace tindle
