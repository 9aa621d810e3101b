// tindle-bare-window: the reference for the Qt start-up. The least a Qt Widgets program does to
// put a window with a line of text on the screen: a QApplication and one window holding a
// label, with nothing of Tindle in it (the text is what makes Qt load its fonts, as any real
// window does). On the window's first paint it prints "window-ready CLOCK=S" (the system's
// monotonic clock, as the program's trace line gives it) and ends.
#include <time.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Window final : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (painted_) return;
        painted_ = true;
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        std::printf("window-ready CLOCK=%.6f\n", static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9);
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    QLabel label("Firmware update for your drive", &window);
    label.move(16, 16);
    window.resize(400, 300);
    window.setWindowTitle("Tindle");
    window.show();
    return QApplication::exec();
}
