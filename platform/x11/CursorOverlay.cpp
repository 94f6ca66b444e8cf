#include "platform/x11/CursorOverlay.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>

#include "platform/x11/Connection.h"

namespace quillfen::x11 {

void CursorOverlay::request(const Connection& connection) {
    if (asked_) receive();
    connection_ = &connection;
    asked_ = true;
    askedImage_ = shapeStale_;
    // The image reply carries the position too.
    if (askedImage_)
        imageCookie_ = xcb_xfixes_get_cursor_image(connection.get());
    else
        pointerCookie_ = xcb_query_pointer(connection.get(), connection.root());
}

void CursorOverlay::receive() {
    if (!asked_) return;
    asked_ = false;
    if (askedImage_) {
        const auto reply = connection_->reply<xcb_xfixes_get_cursor_image_reply_t>(imageCookie_);
        shown_ = reply != nullptr;
        if (!reply) return;
        shapeStale_ = false;
        storeImage(*reply);
        x_ = reply->x;
        y_ = reply->y;
        return;
    }
    const auto pointer = connection_->reply<xcb_query_pointer_reply_t>(pointerCookie_);
    shown_ = pointer && pointer->same_screen && !image_.empty();
    if (!pointer) return;
    x_ = pointer->root_x;
    y_ = pointer->root_y;
}

void CursorOverlay::storeImage(const xcb_xfixes_get_cursor_image_reply_t& reply) {
    const int length = xcb_xfixes_get_cursor_image_cursor_image_length(&reply);
    const std::size_t pixels = std::size_t(reply.width) * reply.height;
    if (length < 0 || std::size_t(length) < pixels) {
        image_.clear();
        shown_ = false;
        return;
    }
    const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(&reply);
    image_.assign(image, image + pixels);
    width_ = reply.width;
    height_ = reply.height;
    hotX_ = reply.xhot;
    hotY_ = reply.yhot;
    serial_ = reply.cursor_serial;
    shown_ = !image_.empty();
    scaleImage();
}

void CursorOverlay::setFrame(const xcb_rectangle_t& monitor, int width, int height) {
    monitor_ = monitor;
    frameWidth_ = width;
    frameHeight_ = height;
    scaleImage();
}

// Done once for each shape: the pointer is drawn into frames already scaled.
void CursorOverlay::scaleImage() {
    const auto scaled = [](int size, int to, int from) {
        return std::max(1, int((std::int64_t(size) * to + from / 2) / from));
    };
    scaledWidth_ = scaled(width_, frameWidth_, monitor_.width);
    scaledHeight_ = scaled(height_, frameHeight_, monitor_.height);
    if (image_.empty() || (scaledWidth_ == width_ && scaledHeight_ == height_)) {
        scaled_.clear();
        return;
    }
    scaled_.resize(std::size_t(scaledWidth_) * scaledHeight_);
    libyuv::ARGBScale(reinterpret_cast<const std::uint8_t*>(image_.data()), width_ * 4, width_,
                      height_, reinterpret_cast<std::uint8_t*>(scaled_.data()), scaledWidth_ * 4,
                      scaledWidth_, scaledHeight_, libyuv::kFilterBox);
}

int CursorOverlay::frameX(int rootX) const {
    return scaled(rootX - monitor_.x, monitor_.width, frameWidth_);
}

int CursorOverlay::frameY(int rootY) const {
    return scaled(rootY - monitor_.y, monitor_.height, frameHeight_);
}

CursorLook CursorOverlay::look() const {
    if (!shown_) return {};
    return {true,
            {std::int16_t(x_ - hotX_), std::int16_t(y_ - hotY_), std::uint16_t(width_),
             std::uint16_t(height_)},
            serial_};
}

void CursorOverlay::drawInto(const ImageView& target) const {
    if (!shown_) return;
    const bool scaled = !scaled_.empty();
    const int width = scaled ? scaledWidth_ : width_;
    const int height = scaled ? scaledHeight_ : height_;
    const int left = frameX(x_ - hotX_) - target.originX;
    const int top = frameY(y_ - hotY_) - target.originY;
    const int fromX = std::max(0, -left), fromY = std::max(0, -top);
    const int toX = std::min(width, target.width - left);
    const int toY = std::min(height, target.height - top);
    if (fromX >= toX || fromY >= toY) return;
    const auto* cursor = reinterpret_cast<const std::uint8_t*>((scaled ? scaled_ : image_).data()) +
                         (std::size_t(fromY) * width + fromX) * 4;
    std::uint8_t* screen =
        target.pixels + std::size_t(top + fromY) * target.stride + std::size_t(left + fromX) * 4;
    libyuv::ARGBBlend(cursor, width * 4, screen, target.stride, screen, target.stride, toX - fromX,
                      toY - fromY);
}

}  // namespace quillfen::x11
