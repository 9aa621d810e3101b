// Layout rules that forms apply at run time to labels that size themselves to their text:
// the main window's revision row and the up-to-date prompt's width and buttons.
#pragma once

namespace tindle {

struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The revision row: old revision, "to" and new revision follow the update text 10 pixels
// apart, each centred vertically on the update text.
struct RevisionRow {
    Box oldFW;
    Box to;
    Box newFW;
};
RevisionRow layoutRevisionRow(const Box& updateMsg, const Box& oldFW, const Box& to, const Box& newFW);

// The up-to-date prompt grows around its label: width = picture + label + 34, the two buttons
// 5 pixels left and right of the middle.
struct ShowMsgLayout {
    int formWidth = 0;
    int yesLeft = 0;
    int noLeft = 0;
};
ShowMsgLayout layoutShowMsg(int imageWidth, int labelWidth, int yesWidth);

// The percentage a bar shows: position · 100 / maximum, truncated. A bar whose maximum is not
// above 0 shows 0 rather than dividing by it.
int percentOf(int position, int maximum);

}  // namespace tindle
