// How a program that does not link Qt reaches the Qt backend: the backend is built into a
// shared object of its own, and the program looks up this one entry in it once loaded. The
// header names no Qt type, so the program includes it without Qt.
#pragma once

#include <memory>
#include <string>

#include "system/clock.h"
#include "ui/toolkit/toolkit.h"

namespace tindle::toolkit {

// Raised whenever this record or the toolkit interface changes, so that a shared object from
// another build is refused instead of called with a record it reads differently.
inline constexpr int kQtBackendInterface = 2;

// What the program hands the entry, and what it gets back.
struct QtBackendRequest {
    int interfaceVersion = kQtBackendInterface;
    Clock* clock = nullptr;
    // As QApplication takes them; both must outlive the toolkit.
    int* argc = nullptr;
    char** argv = nullptr;
    // Set by the entry: the toolkit, or null when the request came from another build or no
    // display can be reached.
    std::unique_ptr<Toolkit> toolkit;
    // Set by the entry when no display can be reached: what was tried and why it failed.
    std::string noDisplay;
};

// The entry's symbol name and type.
inline constexpr const char* kQtBackendEntry = "tindle_qt_backend_create";
using QtBackendEntry = void (*)(QtBackendRequest& request);

}  // namespace tindle::toolkit
