#include "platform/x11/StripReader.h"

#include <algorithm>
#include <cstring>

#include "platform/common/ScaleClip.h"

namespace quillfen::x11 {
namespace {

// A strip's reply stays below the size at which malloc maps fresh pages for each block, so that
// every strip lands in memory the one before it used.
constexpr int kStripBytes = 120 * 1024;

// The address of row 0 of an area whose row `first` is at `window`. Through an integer: that
// address may lie before the window, where pointer arithmetic would be undefined; the scaler only
// adds back the offsets of rows the window holds.
std::uint8_t* rowZero(std::uint8_t* window, int first, int stride) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(window) -
                                           std::uintptr_t(first) * std::uintptr_t(stride));
}

}  // namespace

StripReader::~StripReader() {
    stop();
}

void StripReader::start(const xcb_rectangle_t& area, const PixelFormat& format) {
    stop();
    area_ = area;
    format_ = &format;
    stripRows_ = std::max(1, kStripBytes / std::max(1, format.stride(area.width)));
    requested_ = first_ = end_ = 0;
    view_ = {nullptr, area.width, area.height, area.width * 4};
    requestStrips();
}

void StripReader::stop() {
    for (int i = 0; i < inFlightCount_; ++i)
        xcb_discard_reply(connection_.get(), inFlight_[std::size_t(i)].sequence);
    inFlightCount_ = 0;
}

void StripReader::requestStrips() {
    while (inFlightCount_ < int(inFlight_.size()) && requested_ < area_.height) {
        const int rows = std::min(stripRows_, area_.height - requested_);
        const xcb_get_image_cookie_t cookie = xcb_get_image(
            connection_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, connection_.root(), area_.x,
            std::int16_t(area_.y + requested_), area_.width, std::uint16_t(rows), ~0u);
        inFlight_[std::size_t(inFlightCount_++)] = {cookie.sequence, rows};
        requested_ += rows;
    }
    connection_.flush();
}

const ImageView* StripReader::rows(int top, int bottom) {
    if (top < first_ || bottom > area_.height) return nullptr;
    // Rows above the band go: the rest move to the window's start.
    const int kept = std::max(0, end_ - top);
    if (kept > 0 && top > first_)
        std::memmove(window_.get(), window_.get() + std::size_t(top - first_) * view_.stride,
                     std::size_t(kept) * view_.stride);
    first_ = std::max(top, first_);
    if (kept == 0) first_ = end_;
    while (end_ < bottom)
        if (!receiveStrip()) return nullptr;
    view_.pixels = rowZero(window_.get(), first_, view_.stride);
    return &view_;
}

bool StripReader::receiveStrip() {
    if (inFlightCount_ == 0) return false;
    const Strip strip = inFlight_[0];
    inFlight_[0] = inFlight_[1];
    --inFlightCount_;
    const Reply<xcb_get_image_reply_t> reply =
        connection_.reply<xcb_get_image_reply_t>(xcb_get_image_cookie_t{strip.sequence});
    requestStrips();  // the server works on the next strips while this one is copied
    const int sourceStride = format_->stride(area_.width);
    if (!reply || xcb_get_image_data_length(reply.get()) < sourceStride * strip.rows) return false;
    reserve(end_ - first_ + strip.rows);
    std::uint8_t* const into = window_.get() + std::size_t(end_ - first_) * view_.stride;
    const std::uint8_t* const pixels = xcb_get_image_data(reply.get());
    if (format_->isBgra() && sourceStride == view_.stride)
        std::memcpy(into, pixels, std::size_t(strip.rows) * view_.stride);
    else
        format_->toBgra(pixels, sourceStride, into, view_.stride, area_.width, strip.rows);
    end_ += strip.rows;
    return true;
}

void StripReader::reserve(int rows) {
    const auto bytes = std::size_t(rows + kSpareSourceRows) * std::size_t(view_.stride);
    if (bytes <= windowBytes_) return;
    const std::size_t grownBytes = std::max(bytes, windowBytes_ * 2);
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(grownBytes);
    if (end_ > first_)
        std::memcpy(grown.get(), window_.get(), std::size_t(end_ - first_) * view_.stride);
    window_ = std::move(grown);
    windowBytes_ = grownBytes;
}

}  // namespace quillfen::x11
