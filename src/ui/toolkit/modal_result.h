// The results a modal form or message box ends with (the values the design tool stores).
#pragma once

namespace tindle::toolkit {

enum class ModalResult : int {
    None = 0,
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
    Close = 8,
};

const char* modalResultName(ModalResult result);

}  // namespace tindle::toolkit
