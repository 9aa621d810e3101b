// Every text of every window fits where Qt draws it, in every language: the forms, the
// wizard's pages and the message boxes, as render-forms draws them (the project's font mapping,
// the Debian fonts, the offscreen platform). The measure itself is tried first on small
// windows with known faults.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "form_gallery.h"
#include "platform/qt/qt_toolkit.h"
#include "ui/forms/qt/text_fit.h"
#include "ui/qt/offscreen_qt.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {
namespace {

using namespace toolkit;

// Base classes are built before members, so the `clock` and `qt` that OffscreenQt makes already
// exist when `app` is constructed from them.
class TextFitOnQt : public ::testing::Test, protected test::OffscreenQt {
protected:
    Application app{*clock, qt};
};

// A small window whose texts are placed by each case.
class Sample : public Form {
public:
    // Every case starts from this layout: a 300 x 100 client area in Tahoma, with both labels in
    // bold Verdana so the two labels measure alike, and the picture hidden so it takes part only
    // in the cases that show it.
    explicit Sample(Application& app) : Form(app, nullptr, "Sample") {
        setClientSize(300, 100);
        setFont(makeFont("Tahoma", -11));
        picture.setVisible(false);
        first.setFont(makeFont("Verdana", -11, kBold));
        second.setFont(makeFont("Verdana", -11, kBold));
    }
    // The labels are auto-sized unless a case turns that off, which is why the cases give them
    // zero width and height and let the measure size them.
    Label first{*this, "first"};
    Label second{*this, "second"};
    Button button{*this, "button"};
    Image picture{*this, "picture"};
};

// Whether some fault names `control` and says `what`.
bool reports(const testing::TextFitReport& report, const std::string& control, const std::string& what) {
    // The match needs the control's name followed by a colon at the very start, so a fault about
    // "second" never counts as one about "first", and the `what` text may stand anywhere after it.
    for (const std::string& fault : report.faults) {
        if (fault.starts_with(control + ":") && fault.find(what) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Each fault goes on its own indented line, so a failed expectation shows the whole report; an
// empty list gives an empty string.
std::string listed(const std::vector<std::string>& faults) {
    std::string out;
    for (const std::string& fault : faults) {
        out += "\n  " + fault;
    }
    return out;
}

// Each case places its texts on a fresh Sample, so nothing one case moves or shows carries into
// the next.
TEST_F(TextFitOnQt, MeasureFindsKnownFaults) {
    struct Case {
        const char* name;
        std::function<void(Sample&)> place;
        const char* control;  // empty: no fault
        const char* what;
    } const cases[] = {
        {"two lines fit an auto-sized label and a button below",
         [](Sample& s) {
             // Auto-sized from its caption: two lines in an 11 px font end near y 36, above the
             // button at y 60.
             s.first.setBounds(10, 10, 0, 0);
             s.first.setCaption("Your computer needs to restart\nfor changes to take effect.");
             s.button.setBounds(10, 60, 90, 25);
             s.button.setCaption("&Restart");
         },
         "", ""},
        {"a fixed label one line short",
         [](Sample& s) {
             s.first.setAutoSize(false);
             // Fourteen pixels hold about one line of this font, so the second line runs out of
             // the label's own rectangle.
             s.first.setBounds(10, 10, 250, 14);
             s.first.setCaption("first line\nsecond line");
         },
         "first", "at the bottom by its own bounds"},
        {"descenders under a fixed label's last line",
         [](Sample& s) {
             s.first.setAutoSize(false);
             // Eight pixels are less than the ascent plus the descent, so the tails of g, j, p, q
             // and y fall below the label's bounds.
             s.first.setBounds(10, 10, 250, 8);
             s.first.setCaption("gjpqy");
         },
         "first", "at the bottom by its own bounds"},
        {"a label past the window's bottom",
         [](Sample& s) {
             // Only 8 pixels remain below y 92 in the 100-pixel-high client area, too few for a
             // line of an 11 px font.
             s.first.setBounds(10, 92, 0, 0);
             s.first.setCaption("low");
         },
         "first", "at the bottom by its window or box"},
        {"a label's lines across a button",
         [](Sample& s) {
             s.first.setBounds(10, 10, 0, 0);
             s.first.setCaption("one\ntwo\nthree\nfour");
             // The button starts at x 5, left of the label's x 10, and at y 30, where the label's
             // third and fourth lines fall, so text and button overlap in both directions.
             s.button.setBounds(5, 30, 90, 25);
             s.button.setCaption("OK");
         },
         "first", "runs across button"},
        {"two labels over each other",
         [](Sample& s) {
             s.first.setBounds(10, 10, 0, 0);
             s.first.setCaption("Message");
             // Shifted only 4 to the right and 2 down, the second copy lies almost on the first;
             // the fault is expected under the second label's name.
             s.second.setBounds(14, 12, 0, 0);
             s.second.setCaption("Message");
         },
         "second", "runs across first"},
        {"a label over a picture",
         [](Sample& s) {
             s.picture.setBounds(10, 10, 32, 32);
             s.picture.setIcon(StockIcon::Warning);
             s.picture.show();
             // Point (20, 24) lies inside the picture's 32 x 32 square from (10, 10), where the
             // warning sign is drawn.
             s.first.setBounds(20, 24, 0, 0);
             s.first.setCaption("Warning");
         },
         "first", "runs across picture"},
        {"a label in a picture's empty corner",
         [](Sample& s) {
             s.picture.setBounds(10, 10, 32, 32);
             s.picture.setIcon(StockIcon::Warning);
             s.picture.show();
             s.first.setBounds(10, 4, 0, 0);  // the dot at the top left, beside the triangle
             // No fault is expected although the label's box overlaps the picture's square, so
             // only the drawn parts of the picture are to count against a text.
             s.first.setCaption(".");
         },
         "", ""},
        {"a caption wider than its button",
         [](Sample& s) {
             // Forty pixels are too narrow for "Restart now" at the form's 11 px font, with or
             // without a glyph beside it.
             s.button.setBounds(10, 10, 40, 25);
             s.button.setCaption("Restart now");
         },
         "button", "caption and glyph take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sample sample(app);
        c.place(sample);
        const testing::TextFitReport report = testing::measureTextFit(sample);
        // A report that found no texts would also have no faults, so every case must first show
        // that texts were measured.
        EXPECT_GT(report.texts, 0);
        // An empty control name means the case expects a clean report.
        if (std::string(c.control).empty()) {
            EXPECT_TRUE(report.faults.empty()) << listed(report.faults);
        } else {
            // Only one matching fault is required; the report may hold others as well, which the
            // message then lists.
            EXPECT_TRUE(reports(report, c.control, c.what)) << listed(report.faults);
        }
    }
}

TEST_F(TextFitOnQt, EveryWindowInEveryLanguage) {
    app.setTitle("Tindle");
    // Windows that must be among those measured, so that the gallery cannot shrink unseen.
    const std::set<std::string> required = {"TindleMain", "UpdateCfm", "frmWarning", "frmRestart",
                                            "MainVT-select", "Msg-Notice", "Msg-NoticeLine3", "Msg-NoDrive",
                                            "Msg-Checklist", "Msg-FlashFailed"};
    for (const gallery::GalleryLanguage& language : gallery::kLanguages) {
        // Reset for each language, so every required window must appear in every language, not
        // merely in one of them.
        std::set<std::string> seen;
        gallery::forEachWindow(app, language, [&](const std::string& window, Form& form) {
            // The window name with the language's suffix tells which copy failed, both in the
            // trace and in the expectation's message.
            const std::string id = window + "-" + language.suffix;
            SCOPED_TRACE(id);
            seen.insert(window);
            const testing::TextFitReport report = testing::measureTextFit(form);
            EXPECT_GT(report.texts, 0);
            EXPECT_TRUE(report.faults.empty()) << id << ":" << listed(report.faults);
        });
        // Checked after the gallery has run, so a window the gallery stopped producing fails here
        // instead of passing unmeasured.
        for (const std::string& window : required) {
            EXPECT_TRUE(seen.contains(window)) << window << "-" << language.suffix << " was not measured";
        }
    }
}

}  // namespace
}  // namespace tindle
