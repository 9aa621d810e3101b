// Run-time layout rules of the main window and the up-to-date prompt.
#include "ui/forms/form_layout_rules.h"

namespace tindle {
namespace {

constexpr int kRevisionGap = 10;
constexpr int kShowMsgMargin = 34;
constexpr int kButtonGap = 5;

// Top that centres a box of `height` on `anchor`; both halves truncate toward zero.
int centredTop(const Box& anchor, int height) { return anchor.top + anchor.height / 2 - height / 2; }

}  // namespace

RevisionRow layoutRevisionRow(const Box& updateMsg, const Box& oldFW, const Box& to, const Box& newFW) {
    RevisionRow row{oldFW, to, newFW};
    row.oldFW.left = updateMsg.left + updateMsg.width + kRevisionGap;
    row.to.left = row.oldFW.left + row.oldFW.width + kRevisionGap;
    row.newFW.left = row.to.left + row.to.width + kRevisionGap;
    row.oldFW.top = centredTop(updateMsg, oldFW.height);
    row.to.top = centredTop(updateMsg, to.height);
    row.newFW.top = centredTop(updateMsg, newFW.height);
    return row;
}

ShowMsgLayout layoutShowMsg(int imageWidth, int labelWidth, int yesWidth) {
    ShowMsgLayout layout;
    layout.formWidth = imageWidth + labelWidth + kShowMsgMargin;
    layout.yesLeft = layout.formWidth / 2 - yesWidth - kButtonGap;
    layout.noLeft = layout.formWidth / 2 + kButtonGap;
    return layout;
}

int percentOf(int position, int maximum) {
    if (maximum <= 0) {
        return 0;
    }
    return position * 100 / maximum;
}

}  // namespace tindle
