#include "agent/Capture/Commands/LineSplitter.h"

#include <algorithm>
#include <cstring>

namespace quillfen {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A line may hold one CR more than the limit until its line feed shows whether the CR ends it.
constexpr std::size_t kLineCapacity = LineSplitter::kMaxLineBytes + 1;

bool isNonAscii(char byte) {
    return static_cast<std::uint8_t>(byte) >= 0x80;
}

// Full length of the sequence that `lead` starts; 0 when no well-formed sequence starts with it.
int sequenceLengthOf(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

LineSplitter::LineSplitter(std::function<void(std::string_view)> onLine)
    : onLine_(std::move(onLine)) {
    line_.reserve(kLineCapacity);
}

void LineSplitter::feed(std::span<const char> bytes) {
    const char* next = bytes.data();
    const char* const end = next + bytes.size();
    const char* lineEnd = nullptr;  // the line feed ahead of `next`, or the end; found once a line
    while (next != end) {
        if (skipping_) {
            // A line feed never occurs inside a UTF-8 sequence, so the rest needs no decoding.
            const void* lineFeed = std::memchr(next, '\n', static_cast<std::size_t>(end - next));
            if (!lineFeed) return;
            next = static_cast<const char*>(lineFeed) + 1;
            skipping_ = false;
            continue;
        }
        if (sequenceSize_ == 0) {
            // ASCII needs no repair: it goes in whole, up to the line feed or the first byte that
            // starts a sequence.
            if (!lineEnd || lineEnd < next) {
                const void* lineFeed =
                    std::memchr(next, '\n', static_cast<std::size_t>(end - next));
                lineEnd = lineFeed ? static_cast<const char*>(lineFeed) : end;
            }
            const char* const ascii = std::find_if(next, lineEnd, isNonAscii);
            if (ascii != next) append({next, static_cast<std::size_t>(ascii - next)});
            next = ascii;
            if (next == end || skipping_) continue;
        }
        feedByte(static_cast<std::uint8_t>(*next++));
    }
}

void LineSplitter::finish() {
    flushIncompleteSequence();
    if (!skipping_ && !line_.empty() && line_.size() <= kMaxLineBytes) onLine_(line_);
    line_.clear();
    skipping_ = false;
}

// Ill-formed input gets one U+FFFD per maximal subpart: a byte that cannot continue the sequence
// in hand ends it with one replacement and is then read afresh.
void LineSplitter::feedByte(std::uint8_t byte) {
    if (byte == '\n') return endLine();
    if (sequenceSize_ > 0) {
        if (continues(byte)) {
            sequence_[sequenceSize_++] = byte;
            if (sequenceSize_ == sequenceLength_) {
                sequenceSize_ = 0;
                append({reinterpret_cast<const char*>(sequence_),
                        static_cast<std::size_t>(sequenceLength_)});
            }
            return;
        }
        flushIncompleteSequence();
        if (skipping_) return;
    }
    if (byte < 0x80) {
        const char ascii = static_cast<char>(byte);
        return append({&ascii, 1});
    }
    sequenceLength_ = sequenceLengthOf(byte);
    if (sequenceLength_ == 0) return appendReplacement();
    sequence_[0] = byte;
    sequenceSize_ = 1;
}

// The second byte's range depends on the lead: this excludes overlong forms, surrogates and code
// points above U+10FFFF.
bool LineSplitter::continues(std::uint8_t byte) const {
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (sequenceSize_ == 1) {
        switch (sequence_[0]) {
            case 0xE0:
                low = 0xA0;
                break;
            case 0xED:
                high = 0x9F;
                break;
            case 0xF0:
                low = 0x90;
                break;
            case 0xF4:
                high = 0x8F;
                break;
            default:
                break;
        }
    }
    return byte >= low && byte <= high;
}

void LineSplitter::flushIncompleteSequence() {
    if (sequenceSize_ == 0) return;
    sequenceSize_ = 0;
    appendReplacement();
}

void LineSplitter::appendReplacement() {
    append(kReplacement);
}

// Checked before the bytes go in, so that the line never outgrows its capacity.
void LineSplitter::append(std::string_view bytes) {
    const std::size_t size = line_.size() + bytes.size();
    // Repair never shortens a line, so past this point it can only be dropped.
    const bool tooLong =
        size > kMaxLineBytes + 1 || (size == kMaxLineBytes + 1 && bytes.back() != '\r');
    if (!tooLong) {
        line_.append(bytes);
        return;
    }
    line_.clear();
    sequenceSize_ = 0;
    skipping_ = true;
}

void LineSplitter::endLine() {
    flushIncompleteSequence();
    if (!skipping_) {
        std::string_view line = line_;
        if (line.ends_with('\r')) line.remove_suffix(1);
        onLine_(line);
    }
    line_.clear();
    skipping_ = false;
}

}  // namespace quillfen
