// The main window flow's drive list steps, on the layer the window owns for its route.
#include "workflow/drive_list.h"
#include "workflow/tindle_main_flow.h"

namespace tindle {

void TindleMainFlow::fillDriveList() { tindle::fillDriveList(*window_, package_, driveLayer()); }

void TindleMainFlow::cboDrivesChange() { tindle::cboDrivesChange(*window_, package_, driveLayer()); }

}  // namespace tindle
