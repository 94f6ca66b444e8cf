// The command stream's lines as the envelope defines them, computed the plain way from the whole
// input at once: the streaming splitter must agree with it however its input is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillfen::fuzz {

// Ill-formed UTF-8 replaced by U+FFFD, one per maximal subpart of a well-formed sequence.
inline std::string repairedUtf8(std::string_view bytes) {
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[at]);
        std::size_t length = 0;
        std::uint8_t low = 0x80, high = 0xBF;  // the second byte's range
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        std::size_t valid = 1;
        while (valid < length && at + valid < bytes.size()) {
            const auto byte = static_cast<std::uint8_t>(bytes[at + valid]);
            const bool fits =
                valid == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
            if (!fits) break;
            ++valid;
        }
        out += valid == length ? bytes.substr(at, length) : "\xEF\xBF\xBD";
        at += valid;
    }
    return out;
}

// Lines end at LF or CR LF; a last line without an ending counts; lines over `limit` bytes after
// repair are dropped.
inline std::vector<std::string> referenceLines(std::string_view input, std::size_t limit) {
    std::vector<std::string> lines;
    while (!input.empty()) {
        const std::size_t lineFeed = input.find('\n');
        std::string_view line = input.substr(0, lineFeed);
        if (lineFeed == std::string_view::npos) {
            input = {};
        } else {
            input.remove_prefix(lineFeed + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
        }
        std::string repaired = repairedUtf8(line);
        if (repaired.size() <= limit) lines.push_back(std::move(repaired));
    }
    return lines;
}

}  // namespace quillfen::fuzz
