// A wl_shm buffer the compositor copies pictures into: memory shared through a memfd, made again
// only when the shape asked for changes.
#pragma once

#include <wayland-client.h>

#include <cstdint>

namespace quillfen::wlroots {

class ShmBuffer {
public:
    struct Shape {
        std::uint32_t format = 0;  // wl_shm format
        int width = 0;
        int height = 0;
        int stride = 0;
        bool operator==(const Shape&) const = default;
    };

    ShmBuffer() = default;
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    // A buffer of `shape`, the one held when it has that shape already; false when the memory
    // cannot be had.
    bool reset(wl_shm* shm, const Shape& shape);

    wl_buffer* buffer() const { return buffer_; }
    const std::uint8_t* pixels() const { return pixels_; }
    const Shape& shape() const { return shape_; }

private:
    void release();

    wl_buffer* buffer_ = nullptr;
    std::uint8_t* pixels_ = nullptr;
    std::size_t size_ = 0;
    Shape shape_;
};

}  // namespace quillfen::wlroots
