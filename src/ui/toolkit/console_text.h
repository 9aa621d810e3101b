// How the console writes what a window shows: the progress line with its bar, which label
// changes are worth a line, and the letter that presses a button.
#pragma once

#include <string>
#include <string_view>

namespace tindle::toolkit {

// The percentage a progress bar shows, 0..100, for a position in min..max.
int progressPercent(int position, int min, int max);

// "[caption] [#######.............]  35 %": 20 bar cells, the percentage right-aligned.
std::string progressLine(std::string_view caption, int percent);

// Whether a label's text is a bare percentage ("37 %", "100%"), which a progress bar beside
// it already shows.
bool isPercentText(std::string_view text);

// Whether two status texts say the same thing and differ only in their trailing dots and
// blanks, as a status line that animates its dots does ("Programming ..", "Programming ...").
bool sameStatus(std::string_view a, std::string_view b);

// The letter that presses a button at the console, lower-cased: its accelerator when the
// caption has one, else the first letter or digit of its caption; 0 when there is none.
char consoleLetterOf(std::string_view caption);

}  // namespace tindle::toolkit
