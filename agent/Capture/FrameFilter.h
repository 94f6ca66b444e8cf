// The cheap tests a sample must pass, in order, before it is worth encoding.
#pragma once

#include "platform/Platform.h"

namespace quillfen {

constexpr bool isCompleteScreenFrame(const Sample& sample, OutputType type) {
    return type == OutputType::screen && sample.valid && sample.image != nullptr &&
           sample.attachments == Sample::Attachments::present &&
           sample.status.kind == Sample::StatusEntry::Kind::integer &&
           sample.status.value == static_cast<std::int64_t>(FrameStatus::complete);
}

}  // namespace quillfen
