// make-artwork: draws the OEM wizard's pictures (three banner logos of 112 x 94, a red cross
// and a check mark of 32 x 32) and writes them as a C++ source of 0xAARRGGBB pixels.
//
//   make-artwork OUTPUT.cpp
//
// This program is the pictures' source: each one is a few shapes filled with colours, sampled
// 4 x 4 times per pixel for smooth edges. The build runs it and compiles what it writes.
#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Rgba {
    double r = 0;  // 0..1 each
    double g = 0;
    double b = 0;
    double a = 0;
};

Rgba rgb(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

Rgba mix(const Rgba& p, const Rgba& q, double t) {
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

using Inside = std::function<bool(double x, double y)>;
using Paint = std::function<Rgba(double x, double y)>;

Paint solid(Rgba colour) {
    return [colour](double, double) { return colour; };
}

// A vertical gradient from `top` at y0 to `bottom` at y1.
Paint vertical(Rgba top, Rgba bottom, double y0, double y1) {
    return [=](double, double y) { return mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.0, 1.0)); };
}

Inside disc(double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

Inside ring(double cx, double cy, double inner, double outer) {
    return [=](double x, double y) {
        const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d >= inner * inner && d <= outer * outer;
    };
}

Inside rect(double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}

Inside roundedRect(double x0, double y0, double x1, double y1, double radius) {
    return [=](double x, double y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const double cx = std::clamp(x, x0 + radius, x1 - radius);
        const double cy = std::clamp(y, y0 + radius, y1 - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

// A straight stroke of `width` between two points, with round ends.
Inside stroke(double x0, double y0, double x1, double y1, double width) {
    return [=](double x, double y) {
        const double dx = x1 - x0;
        const double dy = y1 - y0;
        const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        const double ex = x - (x0 + t * dx);
        const double ey = y - (y0 + t * dy);
        return ex * ex + ey * ey <= width * width / 4;
    };
}

struct Point {
    double x;
    double y;
};

// Even-odd rule.
Inside polygon(std::vector<Point> points) {
    return [points](double x, double y) {
        bool in = false;
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const Point& p = points[i];
            const Point& q = points[j];
            if ((p.y > y) != (q.y > y) && x < (q.x - p.x) * (y - p.y) / (q.y - p.y) + p.x) in = !in;
        }
        return in;
    };
}

Inside either(Inside a, Inside b) {
    return [a, b](double x, double y) { return a(x, y) || b(x, y); };
}

class Canvas {
public:
    Canvas(std::string name, int width, int height, Rgba background)
        : name_(std::move(name)), width_(width), height_(height),
          pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), background) {}

    // Covers the shape with the paint; a pixel's share is the share of its 16 samples inside.
    void fill(const Inside& inside, const Paint& paint) {
        constexpr int kSamples = 4;
        for (int py = 0; py < height_; ++py) {
            for (int px = 0; px < width_; ++px) {
                int hits = 0;
                for (int sy = 0; sy < kSamples; ++sy) {
                    for (int sx = 0; sx < kSamples; ++sx) {
                        if (inside(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples)) ++hits;
                    }
                }
                if (hits == 0) continue;
                Rgba colour = paint(px + 0.5, py + 0.5);
                colour.a *= static_cast<double>(hits) / (kSamples * kSamples);
                over(pixels_[static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) +
                             static_cast<std::size_t>(px)],
                     colour);
            }
        }
    }

    const std::string& name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }

    std::vector<std::uint32_t> argb() const {
        std::vector<std::uint32_t> out;
        out.reserve(pixels_.size());
        const auto channel = [](double v) {
            return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
        };
        for (const Rgba& p : pixels_) {
            out.push_back(channel(p.a) << 24 | channel(p.r) << 16 | channel(p.g) << 8 | channel(p.b));
        }
        return out;
    }

private:
    // Porter-Duff "over" with straight (not premultiplied) colours.
    static void over(Rgba& dst, const Rgba& src) {
        const double a = src.a + dst.a * (1 - src.a);
        if (a <= 0) {
            dst = {};
            return;
        }
        dst.r = (src.r * src.a + dst.r * dst.a * (1 - src.a)) / a;
        dst.g = (src.g * src.a + dst.g * dst.a * (1 - src.a)) / a;
        dst.b = (src.b * src.a + dst.b * dst.a * (1 - src.a)) / a;
        dst.a = a;
    }

    std::string name_;
    int width_;
    int height_;
    std::vector<Rgba> pixels_;
};

constexpr int kLogoWidth = 112;
constexpr int kLogoHeight = 94;
constexpr int kMarkSize = 32;
const Rgba kWhite = rgb(255, 255, 255);
const Rgba kClear = rgb(255, 255, 255, 0.0);
constexpr double kPi = 3.14159265358979323846;

// A recordable disc seen from above: silver with a rainbow sheen that turns with the angle,
// a clear hub and the centre hole.
Canvas discLogo() {
    Canvas c("logo-disc", kLogoWidth, kLogoHeight, kWhite);
    const double cx = 56;
    const double cy = 47;
    c.fill(disc(cx + 2, cy + 2, 42), solid(rgb(0, 0, 0, 0.12)));  // shadow
    c.fill(disc(cx, cy, 42), [&](double x, double y) {
        const double angle = std::atan2(y - cy, x - cx);
        const Rgba sheen{0.5 + 0.5 * std::cos(2 * angle), 0.5 + 0.5 * std::cos(2 * angle - 2.1),
                         0.5 + 0.5 * std::cos(2 * angle + 2.1), 1.0};
        const double radial = std::hypot(x - cx, y - cy) / 42;
        return mix(mix(rgb(214, 218, 226), sheen, 0.28), rgb(245, 246, 250), 0.35 * (1 - radial));
    });
    // Light caught along one diameter.
    c.fill([&](double x, double y) { return disc(cx, cy, 41)(x, y) && std::abs((x - cx) + (y - cy)) < 7; },
           solid(rgb(255, 255, 255, 0.45)));
    c.fill(ring(cx, cy, 41, 42.5), solid(rgb(140, 146, 160)));
    c.fill(disc(cx, cy, 15), solid(rgb(236, 238, 242)));
    c.fill(ring(cx, cy, 14.5, 15.5), solid(rgb(170, 176, 188)));
    c.fill(ring(cx, cy, 9.5, 10.3), solid(rgb(200, 204, 212)));
    c.fill(disc(cx, cy, 6), solid(kWhite));
    c.fill(ring(cx, cy, 5.5, 6.5), solid(rgb(150, 156, 170)));
    return c;
}

// A firmware chip with its pins, and a green badge with an arrow pointing up: new firmware
// going in.
Canvas chipLogo() {
    Canvas c("logo-chip", kLogoWidth, kLogoHeight, kWhite);
    const double x0 = 24;
    const double y0 = 28;
    const double size = 46;
    constexpr int kPins = 6;
    for (int i = 0; i < kPins; ++i) {
        const double at = x0 + 6 + i * (size - 12) / (kPins - 1);
        const Paint pin = solid(rgb(176, 180, 190));
        c.fill(roundedRect(at - 2, y0 - 8, at + 2, y0 + 2, 1), pin);
        c.fill(roundedRect(at - 2, y0 + size - 2, at + 2, y0 + size + 8, 1), pin);
        c.fill(roundedRect(x0 - 8, at - 2, x0 + 2, at + 2, 1), pin);
        c.fill(roundedRect(x0 + size - 2, at - 2, x0 + size + 8, at + 2, 1), pin);
    }
    c.fill(roundedRect(x0 + 1.5, y0 + 1.5, x0 + size + 1.5, y0 + size + 1.5, 4), solid(rgb(0, 0, 0, 0.15)));
    c.fill(roundedRect(x0, y0, x0 + size, y0 + size, 4), vertical(rgb(70, 76, 90), rgb(36, 40, 50), y0, y0 + size));
    c.fill(roundedRect(x0 + 6, y0 + 6, x0 + size - 6, y0 + size - 6, 2), solid(rgb(255, 255, 255, 0.08)));
    c.fill(disc(x0 + 10, y0 + size - 10, 2.5), solid(rgb(150, 156, 170)));
    const double bx = 82;
    const double by = 26;
    c.fill(disc(bx + 1.5, by + 1.5, 17), solid(rgb(0, 0, 0, 0.15)));
    c.fill(disc(bx, by, 17), vertical(rgb(88, 196, 96), rgb(34, 138, 58), by - 17, by + 17));
    c.fill(ring(bx, by, 16.2, 17.2), solid(rgb(26, 110, 46)));
    c.fill(polygon({{bx, by - 11}, {bx + 9, by - 1}, {bx + 3.5, by - 1}, {bx + 3.5, by + 10}, {bx - 3.5, by + 10},
                    {bx - 3.5, by - 1}, {bx - 9, by - 1}}),
           solid(kWhite));
    return c;
}

// An optical drive seen from the front and a little above: the tray slot, the eject button,
// the busy light and a blue band along the bezel. The banner shows only the top 66 rows of
// its third picture, so the drive stands high.
Canvas driveLogo() {
    Canvas c("logo-drive", kLogoWidth, kLogoHeight, kWhite);
    const double top = 20;  // the front's top edge
    const Point frontTopLeft{8, top};
    const double frontRight = 94;
    const double frontBottom = top + 34;
    const double depthX = 12;
    const double depthY = -10;
    c.fill(polygon({{10, frontBottom + 4}, {98, frontBottom + 4}, {108, frontBottom - 4}, {20, frontBottom - 4}}),
           solid(rgb(0, 0, 0, 0.10)));  // shadow
    c.fill(polygon({frontTopLeft, {frontTopLeft.x + depthX, frontTopLeft.y + depthY},
                    {frontRight + depthX, frontTopLeft.y + depthY}, {frontRight, frontTopLeft.y}}),
           vertical(rgb(246, 247, 250), rgb(226, 229, 235), frontTopLeft.y + depthY, frontTopLeft.y));
    c.fill(polygon({{frontRight, frontTopLeft.y}, {frontRight + depthX, frontTopLeft.y + depthY},
                    {frontRight + depthX, frontBottom + depthY}, {frontRight, frontBottom}}),
           vertical(rgb(176, 181, 192), rgb(150, 156, 168), frontTopLeft.y + depthY, frontBottom));
    c.fill(rect(frontTopLeft.x, frontTopLeft.y, frontRight, frontBottom),
           vertical(rgb(222, 225, 232), rgb(196, 200, 210), frontTopLeft.y, frontBottom));
    c.fill(rect(frontTopLeft.x, frontBottom - 5, frontRight, frontBottom), solid(rgb(38, 74, 150)));
    c.fill(roundedRect(14, top + 8, 70, top + 13, 1.5), solid(rgb(58, 60, 68)));
    c.fill(rect(15, top + 12, 69, top + 13), solid(rgb(255, 255, 255, 0.25)));
    c.fill(roundedRect(76, top + 8, 88, top + 13, 1.5), solid(rgb(150, 154, 164)));
    c.fill(disc(82, top + 21, 2.2), solid(rgb(44, 200, 84)));
    // Outline of the box.
    const Paint edge = solid(rgb(120, 126, 140));
    const Point backLeft{frontTopLeft.x + depthX, frontTopLeft.y + depthY};
    const Point backRight{frontRight + depthX, frontTopLeft.y + depthY};
    c.fill(stroke(frontTopLeft.x, frontTopLeft.y, frontRight, frontTopLeft.y, 1), edge);
    c.fill(stroke(frontRight, frontTopLeft.y, frontRight, frontBottom, 1), edge);
    c.fill(stroke(frontTopLeft.x, frontTopLeft.y, frontTopLeft.x, frontBottom, 1), edge);
    c.fill(stroke(frontTopLeft.x, frontBottom, frontRight, frontBottom, 1), edge);
    c.fill(stroke(frontTopLeft.x, frontTopLeft.y, backLeft.x, backLeft.y, 1), edge);
    c.fill(stroke(frontRight, frontTopLeft.y, backRight.x, backRight.y, 1), edge);
    c.fill(stroke(frontRight, frontBottom, frontRight + depthX, frontBottom + depthY, 1), edge);
    c.fill(stroke(backLeft.x, backLeft.y, backRight.x, backRight.y, 1), edge);
    c.fill(stroke(backRight.x, backRight.y, backRight.x, frontBottom + depthY, 1), edge);
    return c;
}

// A red disc with a white cross: the update could not be confirmed.
Canvas redCross() {
    Canvas c("red-cross", kMarkSize, kMarkSize, kClear);
    c.fill(disc(16.5, 16.5, 15), solid(rgb(0, 0, 0, 0.18)));
    c.fill(disc(16, 16, 15), vertical(rgb(236, 82, 72), rgb(184, 28, 28), 1, 31));
    c.fill(ring(16, 16, 14.2, 15.2), solid(rgb(140, 20, 20)));
    c.fill(either(stroke(10.5, 10.5, 21.5, 21.5, 3.6), stroke(21.5, 10.5, 10.5, 21.5, 3.6)), solid(kWhite));
    return c;
}

// A green disc with a white tick: the drive reports the new firmware.
Canvas checkMark() {
    Canvas c("check-mark", kMarkSize, kMarkSize, kClear);
    c.fill(disc(16.5, 16.5, 15), solid(rgb(0, 0, 0, 0.18)));
    c.fill(disc(16, 16, 15), vertical(rgb(96, 200, 100), rgb(30, 132, 54), 1, 31));
    c.fill(ring(16, 16, 14.2, 15.2), solid(rgb(22, 100, 40)));
    c.fill(either(stroke(8.5, 16.5, 13.5, 21.5, 3.6), stroke(13.5, 21.5, 23.5, 10, 3.6)), solid(kWhite));
    return c;
}

std::string identifier(const std::string& name) {
    std::string out = "k";
    bool upper = true;
    for (const char ch : name) {
        if (ch == '-') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
        upper = false;
    }
    return out;
}

void writeArray(std::ostream& out, const Canvas& canvas) {
    const std::vector<std::uint32_t> pixels = canvas.argb();
    out << "constexpr std::uint32_t " << identifier(canvas.name()) << "[] = {";
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % 8 == 0) out << "\n   ";
        char text[16];
        std::snprintf(text, sizeof text, " 0x%08Xu,", pixels[i]);
        out << text;
    }
    out << "\n};\n";
}

void writeBitmap(std::ostream& out, const Canvas& canvas) {
    out << "    toolkit::Bitmap{\"" << canvas.name() << "\", " << canvas.width() << ", " << canvas.height() << ", "
        << identifier(canvas.name()) << "}";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-artwork OUTPUT.cpp\n");
        return 2;
    }
    const std::array<Canvas, 3> logos{discLogo(), chipLogo(), driveLogo()};
    const Canvas cross = redCross();
    const Canvas check = checkMark();

    std::ofstream out(argv[1], std::ios::trunc);
    out << "// Generated by tools/make-artwork; do not edit.\n"
           "#include \"ui/forms/wizard_artwork.h\"\n\n"
           "#include <cstdint>\n\n"
           "namespace tindle {\n"
           "namespace {\n\n";
    for (const Canvas& logo : logos) writeArray(out, logo);
    writeArray(out, cross);
    writeArray(out, check);
    out << "\nconstexpr std::array<toolkit::Bitmap, kWizardLogoCount> kLogos{\n";
    for (std::size_t i = 0; i < logos.size(); ++i) {
        writeBitmap(out, logos[i]);
        out << (i + 1 < logos.size() ? ",\n" : "\n");
    }
    out << "};\nconstexpr toolkit::Bitmap kRedCrossBitmap";
    out << "{\"" << cross.name() << "\", " << cross.width() << ", " << cross.height() << ", "
        << identifier(cross.name()) << "};\n";
    out << "constexpr toolkit::Bitmap kCheckMarkBitmap";
    out << "{\"" << check.name() << "\", " << check.width() << ", " << check.height() << ", "
        << identifier(check.name()) << "};\n\n";
    out << "}  // namespace\n\n"
           "std::span<const toolkit::Bitmap, kWizardLogoCount> wizardLogos() { return kLogos; }\n"
           "const toolkit::Bitmap& wizardRedCross() { return kRedCrossBitmap; }\n"
           "const toolkit::Bitmap& wizardCheckMark() { return kCheckMarkBitmap; }\n\n"
           "}  // namespace tindle\n";
    out.flush();
    if (!out) {
        std::fprintf(stderr, "make-artwork: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
