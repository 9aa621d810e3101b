// Memos: lines of text.
#include "ui/toolkit/memo.h"

#include <utility>

namespace tindle::toolkit {

Memo::Memo(Container& parent, std::string name) : Control(parent, std::move(name), ControlKind::Memo) {}

// Replaces every line and reports a change each time, even when the new lines equal the old ones;
// clear() below reports only when it actually removed something.
void Memo::setLines(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    changed();
}

void Memo::addLine(std::string line) {
    lines_.push_back(std::move(line));
    changed();
}

void Memo::clear() {
    if (!lines_.empty()) {
        lines_.clear();
        changed();
    }
}

// Puts a separator only between lines, so there is no trailing newline: {"a", "b"} gives "a\nb",
// and both no lines and one empty line give an empty string.
std::string Memo::text() const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i != 0) {
            out += '\n';
        }
        out += lines_[i];
    }
    return out;
}

void Memo::setReadOnly(bool readOnly) {
    if (readOnly_ != readOnly) {
        readOnly_ = readOnly;
        changed();
    }
}

void Memo::setScrollBars(ScrollBars bars) {
    if (scrollBars_ != bars) {
        scrollBars_ = bars;
        changed();
    }
}

void Memo::setWordWrap(bool wordWrap) {
    if (wordWrap_ != wordWrap) {
        wordWrap_ = wordWrap;
        changed();
    }
}

}  // namespace tindle::toolkit
