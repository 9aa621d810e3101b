// Names of modal results, for messages and test output.
#include "ui/toolkit/modal_result.h"

namespace tindle::toolkit {

// Returns a string literal for each result, so the pointer stays valid for the whole program; a
// value outside the enum, such as static_cast<ModalResult>(9), gives "?".
const char* modalResultName(ModalResult result) {
    switch (result) {
        case ModalResult::None: return "None";
        case ModalResult::Ok: return "Ok";
        case ModalResult::Cancel: return "Cancel";
        case ModalResult::Abort: return "Abort";
        case ModalResult::Retry: return "Retry";
        case ModalResult::Ignore: return "Ignore";
        case ModalResult::Yes: return "Yes";
        case ModalResult::No: return "No";
        case ModalResult::Close: return "Close";
    }
    return "?";
}

}  // namespace tindle::toolkit
