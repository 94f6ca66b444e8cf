// The captured area kept in a shared-memory segment between frames, so that a frame after a
// change reads only what changed: the rows drawn on are read again before the frame is made, and
// rows never read since the segment was last emptied are read when a frame first needs them.
// Pages of the segment are touched only as the screen changes there.
#pragma once

#include <xcb/xcb.h>

#include <bitset>

#include "platform/x11/ChangeWatcher.h"
#include "platform/x11/Connection.h"
#include "platform/x11/FrameWriter.h"
#include "platform/x11/ShmSegment.h"

namespace quillfen::x11 {

class SharedSource final : public RowSource {
public:
    explicit SharedSource(Connection& connection) : connection_(connection) {}

    // Makes room for `area` of the root window in BGRA and forgets every row read before.
    // False when the segment cannot be made or attached.
    bool reset(const xcb_rectangle_t& area);
    // Reads again the rows drawn on that it holds. False on an X error.
    bool update(const DrawnRows& drawn);

    int height() const override { return area_.height; }
    // Reads the rows asked for that it does not hold yet.
    const ImageView* rows(int top, int bottom) override;

private:
    using Blocks = std::bitset<DrawnRows::kBlocks>;
    // Reads the blocks of rows in `blocks` from the server, a run of neighbours at a time.
    bool read(const Blocks& blocks);

    Connection& connection_;
    ShmSegment segment_;
    xcb_rectangle_t area_{};
    Blocks held_;  // blocks of rows that show the screen as it is
    ImageView view_;
};

}  // namespace quillfen::x11
