// Memory for a frame's pixels, its pages made resident as it is mapped: one call instead of a
// page fault for each page as the first frame is written, which under virtualisation costs the
// first frame of a 1280 x 720 stream several milliseconds. A frame of 2 MiB or more asks for huge
// pages, where the kernel gives them on request: even resident 4 KiB pages cost their first
// write about 7 us each here, half the capture's work on a first frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillfen {

class FrameMemory {
public:
    FrameMemory() = default;
    // Empty when the memory cannot be had.
    explicit FrameMemory(std::size_t bytes);
    ~FrameMemory();
    FrameMemory(FrameMemory&& other) noexcept;
    FrameMemory& operator=(FrameMemory&& other) noexcept;

    std::uint8_t* get() const { return bytes_; }
    explicit operator bool() const { return bytes_ != nullptr; }

private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace quillfen
