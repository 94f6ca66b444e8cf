#include "platform/x11/Geometry.h"

namespace quillfen::x11 {

xcb_rectangle_t rectangleOf(const Rect& bounds) {
    return {std::int16_t(bounds.x), std::int16_t(bounds.y), std::uint16_t(bounds.width),
            std::uint16_t(bounds.height)};
}

bool intersects(const xcb_rectangle_t& a, const xcb_rectangle_t& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

xcb_rectangle_t intersection(const xcb_rectangle_t& a, const xcb_rectangle_t& b) {
    const int left = std::max<int>(a.x, b.x);
    const int top = std::max<int>(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return {};
    return {std::int16_t(left), std::int16_t(top), std::uint16_t(right - left),
            std::uint16_t(bottom - top)};
}

xcb_rectangle_t placement(const xcb_rectangle_t& monitor, const xcb_rectangle_t& visible, int width,
                          int height) {
    const int left = scaled(visible.x - monitor.x, monitor.width, width);
    const int top = scaled(visible.y - monitor.y, monitor.height, height);
    const int right = scaled(visible.x + visible.width - monitor.x, monitor.width, width);
    const int bottom = scaled(visible.y + visible.height - monitor.y, monitor.height, height);
    return {std::int16_t(left), std::int16_t(top), std::uint16_t(std::max(right - left, 1)),
            std::uint16_t(std::max(bottom - top, 1))};
}

}  // namespace quillfen::x11
