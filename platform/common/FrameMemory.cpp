#include "platform/common/FrameMemory.h"

#include <sys/mman.h>

#include <utility>

namespace quillfen {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// A frame of a huge page or more is mapped in whole huge pages; a smaller one as it is.
std::size_t mappedSize(std::size_t bytes) {
    return bytes < kHugePage ? bytes : (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

FrameMemory::FrameMemory(std::size_t bytes) {
    const std::size_t mappedBytes = mappedSize(bytes);
    void* mapped =
        ::mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    // Both are requests: without them the pages come on first touch, as they would anyway.
    (void)::madvise(mapped, mappedBytes, MADV_HUGEPAGE);
    (void)::madvise(mapped, mappedBytes, MADV_POPULATE_WRITE);
    bytes_ = static_cast<std::uint8_t*>(mapped);
    size_ = mappedBytes;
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
