#include "platform/wlroots/ShmBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace quillfen::wlroots {

ShmBuffer::~ShmBuffer() {
    release();
}

void ShmBuffer::release() {
    if (buffer_) wl_buffer_destroy(buffer_);
    if (pixels_) ::munmap(pixels_, size_);
    buffer_ = nullptr;
    pixels_ = nullptr;
    size_ = 0;
    shape_ = {};
}

bool ShmBuffer::reset(wl_shm* shm, const Shape& shape) {
    if (buffer_ && shape == shape_) return true;
    release();
    if (shape.width <= 0 || shape.height <= 0 || shape.stride < shape.width * 4) return false;
    const std::size_t size = std::size_t(shape.stride) * std::size_t(shape.height);
    const int fd = memfd_create("quillfen-capture", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* memory = MAP_FAILED;
    if (::ftruncate(fd, off_t(size)) == 0)
        memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(size));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, shape.width, shape.height, shape.stride,
                                        shape.format);
    wl_shm_pool_destroy(pool);  // the buffer keeps the memory
    ::close(fd);
    pixels_ = static_cast<std::uint8_t*>(memory);
    size_ = size;
    shape_ = shape;
    return true;
}

}  // namespace quillfen::wlroots
