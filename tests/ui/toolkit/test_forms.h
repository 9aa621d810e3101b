// Small forms and a headless UI on the virtual clock, shared by the toolkit tests.
#pragma once

#include "system/virtual_clock.h"
#include "ui/toolkit/headless_toolkit.h"
#include "ui/toolkit/toolkit.h"

namespace tindle::toolkit::testing {

inline constexpr Ticks kSecond = VirtualClock::kFrequency;

// The clock, the headless screen and the application, in that order of construction.
struct HeadlessUi {
    VirtualClock clock;
    HeadlessToolkit screen{clock};
    Application app{clock, screen};
};

// A main window with a close-message timer, as the program's main window has one.
class MainForm : public Form {
public:
    explicit MainForm(Application& app) : Form(app, nullptr, "MainForm") {
        setCaption("Main");
        setClientSize(494, 140);
        setBorderStyle(BorderStyle::Single);
        setPosition(FormPosition::ScreenCenter);
        tmrCloseMsg.setInterval(3000);
        tmrCloseMsg.setEnabled(false);
        tmrCloseMsg.onTimer = [this] {
            tmrCloseMsg.stop();
            ++closeTicks;
            closedSomething = application().closeWindow(closeMsgTitle);
        };
    }

    Timer tmrCloseMsg{*this, "tmrCloseMsg"};
    std::string closeMsgTitle;
    int closeTicks = 0;
    bool closedSomething = false;
};

// A Yes/No question with a result byte, laid out like the program's confirmations.
class QuestionForm : public Form {
public:
    QuestionForm(Application& app, Form* owner) : Form(app, owner, "QuestionForm") {
        setCaption("Question");
        setClientSize(362, 104);
        setBorderStyle(BorderStyle::Dialog);
        setBorderIcons(kSystemMenuOnly);
        setPosition(FormPosition::OwnerFormCenter);
        lblText.setPosition(60, 27);
        lblText.setCaption("Continue ?");
        cmdYes.setBounds(110, 68, 77, 25);
        cmdYes.setKind(BitButtonKind::Yes);
        cmdNo.setBounds(193, 68, 77, 25);
        cmdNo.setKind(BitButtonKind::No);
        cmdYes.onClick = [this] { store(1); };
        cmdNo.onClick = [this] { store(0); };
    }

    void store(unsigned char value) {
        if (resultFlag != nullptr) {
            *resultFlag = value;
        }
        close();
    }

    unsigned char* resultFlag = nullptr;
    Label lblText{*this, "lblText"};
    BitButton cmdYes{*this, "cmdYes"};
    BitButton cmdNo{*this, "cmdNo"};
};

}  // namespace tindle::toolkit::testing
