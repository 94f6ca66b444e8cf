// A deterministic animated X client for the side-by-side benchmark. It paints a desktop-like
// picture on the root window and then, as told on standard input, one line a command:
//   still   nothing changes from now on
//   stamp   the next frame number is painted over the top-left corner, and nothing else
//   busy    30 times a second a panel scrolls and the next frame number is painted
// For every number painted it writes "N T" on standard output: the number and the steady clock
// (CLOCK_MONOTONIC) in nanoseconds just before the painting was sent. Every frame's pixels are a
// function of its number alone. The end of standard input ends it.
//
//   bench_screen [busy|still]   (the display from DISPLAY; the first argument is the first mode)
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/FrameStamp.h"

namespace quillfen::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBusyTick = std::chrono::nanoseconds(1'000'000'000 / 30);

// The scrolling panel: where it sits on the screen, how far it moves each frame.
constexpr int kPanelX = 1000, kPanelY = 400, kPanelWidth = 640, kPanelHeight = 360;
constexpr int kDocumentHeight = 4 * kPanelHeight;
constexpr int kScrollStep = 6;

// Rows of dark strokes on a light page, like text at a small size.
void paintText(std::vector<std::uint32_t>& pixels, int stride, int left, int top, int width,
               int height, std::uint32_t& noise) {
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const bool inLine = (y - top) % 18 < 11 && (x - left) % 300 < 260;
            pixels[std::size_t(y) * stride + x] =
                inLine && (noise >> 24) < 90 ? 0x202428 : 0xf4f4f0;
        }
}

// A gradient desktop with a few windows: text, a smooth picture, flat title bars.
std::vector<std::uint32_t> desktop(int width, int height) {
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + x] = std::uint32_t(30 + y * 60 / height) << 16 |
                                                 std::uint32_t(70 + x * 80 / width) << 8 |
                                                 std::uint32_t(120 + y * 100 / height);
    std::uint32_t noise = 12345;
    struct Window {
        int x, y, width, height;
        bool text;
    };
    const Window windows[] = {{120, 90, 820, 860, true},
                              {700, 160, 600, 420, false},
                              {1000, 360, kPanelWidth + 40, kPanelHeight + 80, true}};
    for (const Window& w : windows) {
        const int right = std::min(w.x + w.width, width), bottom = std::min(w.y + w.height, height);
        for (int y = w.y; y < std::min(w.y + 28, bottom); ++y)
            std::fill_n(&pixels[std::size_t(y) * width + w.x], right - w.x, 0xd8d8dc);
        if (w.text) {
            paintText(pixels, width, w.x, w.y + 28, right - w.x, bottom - w.y - 28, noise);
            continue;
        }
        for (int y = w.y + 28; y < bottom; ++y)
            for (int x = w.x; x < right; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const int shade = ((x * x + y * 3 * x) >> 9 & 0xff) ^ (y & 0x3f);
                pixels[std::size_t(y) * width + x] = std::uint32_t(shade) << 16 |
                                                     std::uint32_t(255 - shade) << 8 |
                                                     ((noise >> 26) + std::uint32_t(shade / 2));
            }
    }
    return pixels;
}

class Screen {
public:
    Screen() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        depth_ = screen->root_depth;
        width_ = screen->width_in_pixels;
        height_ = screen->height_in_pixels;
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, root_, 0, nullptr);

        // The desktop is the root's background, so the server repaints it by itself.
        const xcb_pixmap_t background = upload(desktop(width_, height_), width_, height_);
        xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXMAP, &background);
        xcb_clear_area(connection_, 0, root_, 0, 0, 0, 0);
        std::vector<std::uint32_t> page(std::size_t(kPanelWidth) * kDocumentHeight);
        std::uint32_t noise = 777;
        paintText(page, kPanelWidth, 0, 0, kPanelWidth, kDocumentHeight, noise);
        document_ = upload(page, kPanelWidth, kDocumentHeight);
        stamp_ = xcb_generate_id(connection_);
        xcb_create_pixmap(connection_, depth_, stamp_, root_, FrameStamp::kWidth,
                          FrameStamp::kHeight);
        sync();
    }
    ~Screen() { xcb_disconnect(connection_); }

    bool ok() const { return !xcb_connection_has_error(connection_) && depth_ >= 24; }

    // Paints frame `number`, the panel too when `scroll`; returns when the server has done it.
    void paint(std::uint16_t number, bool scroll) {
        std::vector<xcb_rectangle_t> cells[2];
        for (int row = 0; row < 2; ++row)
            for (int bit = 0; bit < FrameStamp::kBits; ++bit)
                cells[FrameStamp::white(number, row, bit)].push_back(
                    {std::int16_t(bit * FrameStamp::kCell), std::int16_t(row * FrameStamp::kCell),
                     FrameStamp::kCell, FrameStamp::kCell});
        for (int white = 0; white < 2; ++white) {
            const std::uint32_t colour = white ? 0xffffff : 0;
            xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &colour);
            xcb_poly_fill_rectangle(connection_, stamp_, gc_, std::uint32_t(cells[white].size()),
                                    cells[white].data());
        }
        if (scroll) {
            const int offset = number * kScrollStep % (kDocumentHeight - kPanelHeight);
            xcb_copy_area(connection_, document_, root_, gc_, 0, std::int16_t(offset), kPanelX,
                          kPanelY, kPanelWidth, kPanelHeight);
        }
        // One request puts the whole stamp on screen: no capture can see half of it.
        xcb_copy_area(connection_, stamp_, root_, gc_, 0, 0, 0, 0, FrameStamp::kWidth,
                      FrameStamp::kHeight);
        const auto sent = Clock::now();
        sync();
        std::printf("%u %lld\n", unsigned(number),
                    static_cast<long long>(sent.time_since_epoch().count()));
        std::fflush(stdout);
    }

private:
    xcb_pixmap_t upload(const std::vector<std::uint32_t>& pixels, int width, int height) {
        const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
        xcb_create_pixmap(connection_, depth_, pixmap, root_, std::uint16_t(width),
                          std::uint16_t(height));
        const std::size_t limit = std::size_t(xcb_get_maximum_request_length(connection_)) * 4;
        const std::size_t rowBytes = std::size_t(width) * 4;
        const int rows = std::max(1, int(std::min<std::size_t>(limit - 64, 1 << 20) / rowBytes));
        for (int y = 0; y < height; y += rows) {
            const int count = std::min(rows, height - y);
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc_, std::uint16_t(width),
                          std::uint16_t(count), 0, std::int16_t(y), 0, depth_,
                          std::uint32_t(count * width * 4),
                          reinterpret_cast<const std::uint8_t*>(&pixels[std::size_t(y) * width]));
        }
        return pixmap;
    }

    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    std::uint8_t depth_ = 0;
    int width_ = 0, height_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_pixmap_t document_ = 0, stamp_ = 0;
};

// The next command line, or "" at the end of input; waits until `deadline` at most, and gives
// "tick" when it passes first.
std::string nextCommand(std::string& pending, Clock::time_point deadline, bool timed) {
    for (;;) {
        if (const auto end = pending.find('\n'); end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        int timeout = -1;
        if (timed) {
            const auto left = deadline - Clock::now();
            timeout = int(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        pollfd input{0, POLLIN, 0};
        if (::poll(&input, 1, timeout) == 0) return "tick";
        char buffer[256];
        const auto got = ::read(0, buffer, sizeof buffer);
        if (got <= 0) return "";
        pending.append(buffer, std::size_t(got));
    }
}

int run(bool busy) {
    Screen screen;
    if (!screen.ok()) {
        std::fprintf(stderr, "bench_screen: no usable X display (24-bit) at DISPLAY\n");
        return 1;
    }
    std::uint16_t number = 0;
    screen.paint(number, false);
    std::string pending;
    auto deadline = Clock::now() + kBusyTick;
    for (;;) {
        const std::string command = nextCommand(pending, deadline, busy);
        if (command.empty()) return 0;
        if (command == "tick") {
            screen.paint(++number, true);
            // A late tick moves the schedule on instead of painting a burst to catch up.
            deadline = std::max(deadline + kBusyTick, Clock::now());
        } else if (command == "stamp") {
            screen.paint(++number, false);
        } else if (command == "busy" && !busy) {
            busy = true;
            deadline = Clock::now();
        } else if (command == "still") {
            busy = false;
        }
    }
}

}  // namespace
}  // namespace quillfen::bench

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "still";
    if (mode != "busy" && mode != "still") {
        std::fprintf(stderr, "usage: bench_screen [busy|still]\n");
        return 2;
    }
    return quillfen::bench::run(mode == "busy");
}
