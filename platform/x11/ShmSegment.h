// A System V shared-memory segment attached to the X server, into which it writes screen images
// without sending the pixels over the socket.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

#include "platform/x11/Connection.h"

namespace quillfen::x11 {

class ShmSegment {
public:
    ShmSegment() = default;
    ~ShmSegment() { release(); }
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    // Makes the segment hold exactly `bytes`, keeping the current one when it already does.
    // False when the segment cannot be made or the server cannot attach it.
    bool resize(const Connection& connection, std::size_t bytes);
    void release();

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Has the server write `area` of `drawable` into the segment, `offset` bytes in, as a
    // Z-format image of `bytes` and waits until it has. False on any X error or when the image
    // does not fit.
    bool read(xcb_drawable_t drawable, const xcb_rectangle_t& area, std::size_t bytes,
              std::size_t offset = 0);

private:
    const Connection* connection_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace quillfen::x11
