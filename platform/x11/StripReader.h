// Reads the captured area through the connection a strip of rows at a time, into a window of
// rows that moves down as the frame's bands are made. A whole screen then costs the server and
// the capture a copy each, and memory for a strip or two in flight and the rows one band needs.
// Shared memory is dearer for a picture read once: both processes fault in every page of a new
// segment, and under virtualisation each fault costs about as much as copying 40 KB.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/x11/Connection.h"
#include "platform/x11/FrameWriter.h"
#include "platform/x11/PixelFormat.h"

namespace quillfen::x11 {

class StripReader final : public RowSource {
public:
    explicit StripReader(Connection& connection) : connection_(connection) {}
    ~StripReader();
    StripReader(const StripReader&) = delete;
    StripReader& operator=(const StripReader&) = delete;

    // Starts reading `area` of the root window, whose pixels are in `format`, from its top row:
    // the first strips are asked for at once.
    void start(const xcb_rectangle_t& area, const PixelFormat& format);
    // Forgets the strips still on their way.
    void stop();

    int height() const override { return area_.height; }
    // The rows as BGRA. Rows above `top` are let go; those below `bottom` keep coming.
    const ImageView* rows(int top, int bottom) override;

private:
    struct Strip {
        unsigned int sequence = 0;
        int rows = 0;
    };
    void requestStrips();
    // Takes the next strip into the window, after its last row; false on an X error.
    bool receiveStrip();
    // Room in the window for `rows` rows; grows it only when a frame needs more than before.
    void reserve(int rows);

    Connection& connection_;
    const PixelFormat* format_ = nullptr;
    xcb_rectangle_t area_{};
    int stripRows_ = 1;
    std::array<Strip, 2> inFlight_{};  // in the order asked for
    int inFlightCount_ = 0;
    int requested_ = 0;  // rows asked for so far, from the top
    int first_ = 0;      // the window holds rows [first_, end_) of the area
    int end_ = 0;
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t windowBytes_ = 0;
    ImageView view_;
};

}  // namespace quillfen::x11
