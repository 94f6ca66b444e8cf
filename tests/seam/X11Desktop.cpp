#include "tests/seam/X11Desktop.h"

#include "tests/support/XPainter.h"

namespace quillfen::testing {

X11Desktop::X11Desktop(int width, int height)
    : server_(width, height), width_(width), height_(height) {
    if (!server_.ok()) return;
    client_ = std::make_unique<XInputClient>(server_.display(), XInputClient::Picture::blocks);
    XPainter(server_.display()).movePointer(width - 1, height - 1);
}

std::optional<std::pair<double, double>> X11Desktop::pointer() {
    if (!client_) return std::nullopt;
    const auto at = client_->pointer();
    return std::pair<double, double>(at.x, at.y);
}

bool X11Desktop::changeDisplay() {
    XPainter painter(server_.display());
    return painter.ok() && painter.setMonitor(0, 0, width_ / 2, height_ / 2);
}

}  // namespace quillfen::testing
