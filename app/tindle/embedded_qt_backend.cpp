// The Qt backend's shared object, built with the program and carried in its read-only
// section .tindle_qt_backend. TINDLE_QT_BACKEND_FILE names the stripped shared object.
#include "embedded_qt_backend.h"

#ifndef TINDLE_QT_BACKEND_FILE
#error "TINDLE_QT_BACKEND_FILE names the shared object to carry"
#endif

asm(R"(
    .section .tindle_qt_backend, "a"
    .balign 16
    .globl tindle_qt_backend_image
    .hidden tindle_qt_backend_image
tindle_qt_backend_image:
    .incbin ")" TINDLE_QT_BACKEND_FILE R"("
    .globl tindle_qt_backend_image_end
    .hidden tindle_qt_backend_image_end
tindle_qt_backend_image_end:
    .previous
)");

extern "C" const std::uint8_t tindle_qt_backend_image[];
extern "C" const std::uint8_t tindle_qt_backend_image_end[];

namespace tindle {

std::span<const std::uint8_t> embeddedQtBackend() {
    return {tindle_qt_backend_image, tindle_qt_backend_image_end};
}

}  // namespace tindle
