// The Qt backend's application side: font mapping, QApplication, waiting on Qt's event
// dispatcher with the clock's deadlines, text measure and offscreen rendering.
#include "platform/qt/qt_toolkit.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFontMetrics>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/qt/qt_form_peer.h"
#include "platform/qt/qt_text_block.h"
#include "ui/toolkit/text_layout.h"

namespace tindle::toolkit {
namespace {

// Reads the /proc/self/exe link; on any error the result is empty, and the caller then skips the
// file beside the executable.
std::string executableDirectory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

// An explicitly given file is the only candidate, with no fallback; otherwise the order is the
// environment variable (when set and non-empty), tindle-fonts.conf beside the executable, then the
// compile-time path. The list may be empty.
std::vector<std::string> fontMappingCandidates(const std::string& given) {
    if (!given.empty()) {
        return {given};
    }
    std::vector<std::string> candidates;
    if (const char* env = std::getenv("TINDLE_FONTS_CONF"); env != nullptr && *env != '\0') {
        candidates.emplace_back(env);
    }
    if (const std::string dir = executableDirectory(); !dir.empty()) {
        candidates.push_back(dir + "/tindle-fonts.conf");
    }
#ifdef TINDLE_FONTS_CONF
    candidates.emplace_back(TINDLE_FONTS_CONF);
#endif
    return candidates;
}

}  // namespace

// Returns the first candidate that is readable and that fontconfig parses into its current
// configuration, or an empty string when none does; a file that is missing or fails to parse moves
// on to the next.
std::string loadFontMapping(const std::string& fontConfigFile) {
    for (const std::string& candidate : fontMappingCandidates(fontConfigFile)) {
        if (::access(candidate.c_str(), R_OK) != 0) {
            continue;
        }
        // Added to the system configuration, so that every other font keeps its own rules.
        FcConfig* config = FcConfigGetCurrent();
        const auto* file = reinterpret_cast<const FcChar8*>(candidate.c_str());
        if (config != nullptr && FcConfigParseAndLoad(config, file, FcTrue) == FcTrue) {
            return candidate;
        }
    }
    return {};
}

// The font mapping is loaded before QApplication is made; argc is taken by reference because
// QApplication keeps using it for the application's lifetime.
QtToolkit::QtToolkit(Clock& clock, int& argc, char** argv, QtOptions options) : clock_(clock) {
    fontMapping_ = loadFontMapping(options.fontConfigFile);
    qtApp_ = std::make_unique<QApplication>(argc, argv);
    // Closing every window does not make Qt quit.
    QApplication::setQuitOnLastWindowClosed(false);
    dispatcher_ = QAbstractEventDispatcher::instance();
    deadlineTimer_ = std::make_unique<QTimer>();
    // No slot is connected: the timer's only role is to make a blocked dispatcher return when a
    // deadline falls due.
    deadlineTimer_->setSingleShot(true);
    deadlineTimer_->setTimerType(Qt::PreciseTimer);
}

// The timer is destroyed explicitly while the QApplication still exists.
QtToolkit::~QtToolkit() {
    deadlineTimer_.reset();
    qtApp_.reset();
}

void QtToolkit::attach(Application& app) {
    app_ = &app;
}

std::unique_ptr<FormPeer> QtToolkit::createPeer(Form& form) {
    return std::make_unique<QtFormPeer>(*this, form);
}

// Lines are wrapped by layoutLines using Qt's advance widths, then sized by textBlock, the same
// rule QtLabelWidget paints by. Without an attached application, kAnsiCharset picks the CJK face.
Size QtToolkit::measureText(std::string_view text, const Font& font, std::optional<int> wrapWidth) {
    const int charset = app_ != nullptr ? app_->systemCharset() : kAnsiCharset;
    const QFont qfont = qtFont(font, charset);
    const QFontMetrics metrics(qfont);
    const auto width = [&metrics](std::string_view line) {
        return metrics.horizontalAdvance(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    };
    QStringList lines;
    for (const std::string& line : layoutLines(text, wrapWidth, width)) {
        lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }
    // The room the label paints these lines in (qt_text_block.h).
    const TextBlock block = textBlock(qfont, lines);
    return {block.width, block.height};
}

Size QtToolkit::screenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        // With no primary screen, a fixed 1024×768 is reported.
        return {1024, 768};
    }
    const QRect geometry = screen->geometry();
    return {geometry.width(), geometry.height()};
}

bool QtToolkit::processNativeEvents() {
    // Runs what Qt has now without waiting; Qt does not say reliably whether anything ran,
    // so the loop goes on to wait, which returns at once when more is pending.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Objects queued with deleteLater are deleted here, since processEvents alone leaves them
    // pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return false;
}

void QtToolkit::waitForEvents(const std::function<bool()>& ready, std::optional<Ticks> deadline) {
    const Ticks now = clock_.now();
    if (clock_.wait(ready, now)) {
        return;
    }
    if (deadline) {
        if (*deadline <= now) {
            return;
        }
        const double seconds = clock_.secondsFromTicks(*deadline - now);
        // One millisecond is added so the timer never fires before the deadline: 12.5 ms left
        // gives 13.5, truncated to 13. The one-day cap keeps the value within int range.
        const auto milliseconds = static_cast<int>(std::min(seconds * 1000.0 + 1.0, 24.0 * 3600 * 1000));
        deadlineTimer_->start(std::max(1, milliseconds));
    }
    dispatcher_->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Stopping the timer keeps it from cutting a later wait short.
    deadlineTimer_->stop();
}

void QtToolkit::wake() {
    if (dispatcher_ != nullptr) {
        dispatcher_->wakeUp();
    }
}

// Returns false when the form has no Qt peer or the save fails. It builds the window, pushes every
// control's state and then the form's, and grabs the window into a PNG.
bool renderToPng(Form& form, const std::string& path) {
    auto* peer = dynamic_cast<QtFormPeer*>(form.peer());
    if (peer == nullptr) {
        return false;
    }
    QWidget& window = peer->window();
    for (Control* control : form.allControls()) {
        peer->controlChanged(*control);
    }
    peer->formChanged();
    const QPixmap image = window.grab();
    return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace tindle::toolkit
