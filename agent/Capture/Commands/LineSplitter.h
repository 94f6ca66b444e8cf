// Cuts the host's command stream into lines: LF or CR LF endings removed, ill-formed UTF-8
// replaced by U+FFFD, lines over the limit dropped whole. Memory stays bounded whatever the input:
// once a line is provably too long, the rest of it is skipped up to the next line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quillfen {

class LineSplitter {
public:
    // Counted in UTF-8 bytes after repair, without the line ending.
    static constexpr std::size_t kMaxLineBytes = 1024;

    // `onLine` sees each accepted line; the view lasts until it returns.
    explicit LineSplitter(std::function<void(std::string_view)> onLine);

    void feed(std::span<const char> bytes);
    // End of input: a last line without a line ending still counts.
    void finish();

    // What the current line may occupy; it never grows.
    std::size_t capacity() const { return line_.capacity(); }

private:
    void feedByte(std::uint8_t byte);
    void append(std::string_view bytes);
    void appendReplacement();
    void flushIncompleteSequence();
    void endLine();
    bool continues(std::uint8_t byte) const;

    std::function<void(std::string_view)> onLine_;
    std::string line_;
    bool skipping_ = false;  // the current line is already too long
    // A multi-byte sequence seen in part: its bytes so far and its full length.
    std::uint8_t sequence_[4] = {};
    int sequenceSize_ = 0;
    int sequenceLength_ = 0;
};

}  // namespace quillfen
