// The Qt backend's shared object as the program carries it, in a section of its own data.
#pragma once

#include <cstdint>
#include <span>

namespace tindle {

// The bytes of the shared object; empty when the program was built without Qt.
std::span<const std::uint8_t> embeddedQtBackend();

}  // namespace tindle
