// Pixels that end where an unmapped page begins: a read past their end faults at once, where a
// read past a heap block would go unseen (libyuv is not built with the sanitizers).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillfen::testing {

class GuardedPixels {
public:
    // `bytes` of pixels, all 0x80, the last of them just before the guard page.
    explicit GuardedPixels(std::size_t bytes) {
        const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
        span_ = (bytes + page - 1) / page * page + page;
        void* mapped =
            ::mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        base_ = static_cast<std::uint8_t*>(mapped);
        ::mprotect(base_ + span_ - page, page, PROT_NONE);
        pixels_ = base_ + span_ - page - bytes;
        std::memset(pixels_, 0x80, bytes);
    }
    ~GuardedPixels() {
        if (base_) ::munmap(base_, span_);
    }
    GuardedPixels(const GuardedPixels&) = delete;
    GuardedPixels& operator=(const GuardedPixels&) = delete;

    std::uint8_t* data() const { return pixels_; }  // null when no memory could be had

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* pixels_ = nullptr;
    std::size_t span_ = 0;
};

}  // namespace quillfen::testing
