// A multi-line text box; the forms use it read-only.
#pragma once

#include <string>
#include <vector>

#include "ui/toolkit/control.h"

namespace tindle::toolkit {

enum class ScrollBars { None, Horizontal, Vertical, Both };

class Memo : public Control {
public:
    Memo(Container& parent, std::string name);

    const std::vector<std::string>& lines() const { return lines_; }
    void setLines(std::vector<std::string> lines);
    void addLine(std::string line);
    void clear();
    // The lines joined with "\n".
    std::string text() const;
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);
    ScrollBars scrollBars() const { return scrollBars_; }
    void setScrollBars(ScrollBars bars);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool wordWrap);

    // The screen-as-data text is the joined lines, not the separate line list.
    std::string displayText() const override { return text(); }

private:
    // One entry per line; an entry that itself holds a newline still counts as one line here but
    // reads as several in text().
    std::vector<std::string> lines_;
    bool readOnly_ = false;
    ScrollBars scrollBars_ = ScrollBars::None;
    // Wrapping starts on here, unlike Label, whose word wrap starts off.
    bool wordWrap_ = true;
};

}  // namespace tindle::toolkit
