#include "platform/common/FrameMemory.h"

#include <sys/mman.h>

#include <utility>

namespace quillfen {

FrameMemory::FrameMemory(std::size_t bytes) {
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED) return;
    bytes_ = static_cast<std::uint8_t*>(mapped);
    size_ = bytes;
}

FrameMemory::~FrameMemory() {
    if (bytes_) ::munmap(bytes_, size_);
}

FrameMemory::FrameMemory(FrameMemory&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}

FrameMemory& FrameMemory::operator=(FrameMemory&& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    return *this;
}

}  // namespace quillfen
