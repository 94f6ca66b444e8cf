#include "platform/common/ScrollAccumulator.h"

namespace quillfen {

int ScrollAccumulator::clicks(std::int32_t delta) {
    if (delta == 0) return 0;
    if ((carried_ < 0 && delta > 0) || (carried_ > 0 && delta < 0)) carried_ = 0;
    const std::int64_t total = carried_ + delta;
    carried_ = total % kPixelsPerWheelClick;
    return int(total / kPixelsPerWheelClick);
}

}  // namespace quillfen
