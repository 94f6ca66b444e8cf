// The one seam between the agent's logic and the operating system, in the project's own terms:
// displays with their bounds, a stream of BGRA frames, a pointer position with the buttons held,
// key strokes as keysyms with the text they type, shortcuts as keysyms held together, scroll in
// pixels.
//
// Each layer translates at its own edge and offers no more than this. A macOS layer, say, would
// map the special keys' keysyms to its virtual key codes, text to UTF-16, its sample buffers to
// frames (an idle one to none), and a pointer event to the mouse events of the changed buttons.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillfen {

class SerialQueue;

using DisplayId = std::uint32_t;

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// A rectangle in global display coordinates: origin at the main display's top-left corner, y down.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool empty() const { return width == 0 || height == 0; }
    bool operator==(const Rect&) const = default;
};

struct Display {
    DisplayId id = 0;
    std::int64_t width = 0;  // points
    std::int64_t height = 0;
    Rect bounds;        // where it lies in global display coordinates, the space of pointer events
    bool main = false;  // the platform's main display; at most one is
};

// ---- Capture -------------------------------------------------------------------------------

// What a stream is asked for; its frames are always BGRA.
struct StreamConfiguration {
    int width = 0;  // of the frames, in pixels
    int height = 0;
    std::chrono::nanoseconds minimumFrameInterval{0};  // the least from one frame to the next
    int queueDepth = 0;  // frames on their way to the output at once, at most
    bool showsCursor = false;
    bool operator==(const StreamConfiguration&) const = default;
};

// A frame's rows in bands of kBandRows, counted from its top row; the last band may be shorter.
inline constexpr int kBandRows = 16;
inline constexpr int kLargestFrameSide = 8192;
inline constexpr int kMostBands = kLargestFrameSide / kBandRows;
using Bands = std::bitset<kMostBands>;

// Pixel columns [left, right) of one band.
struct ColumnSpan {
    std::uint16_t left = 0;
    std::uint16_t right = 0;
    bool operator==(const ColumnSpan&) const = default;
};
using BandColumns = std::array<ColumnSpan, kMostBands>;

// An image that stays valid for the duration of the output callback only.
struct Frame {
    const std::uint8_t* pixels = nullptr;  // bytes blue, green, red, alpha
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes from one row to the next
    // The bands that may differ from the frame the stream delivered before this one; every band
    // of the first frame.
    Bands changed;
    // Where given, the columns of each changed band outside which it is as before; otherwise a
    // changed band may differ anywhere.
    const BandColumns* changedColumns = nullptr;
};

// Receives the frames of a running stream on the queue given to Stream::addOutput, one at a time.
// A stream delivers a frame only when something in the picture changed since the one before.
class StreamOutput {
public:
    virtual void didOutputFrame(const Frame& frame) = 0;

protected:
    ~StreamOutput() = default;
};

enum class StopReason : std::uint8_t {
    sourceLost,      // the display server or capture service went away
    displayChanged,  // the captured display moved, changed size or was removed
};

// Told, on a thread of the platform's choosing, that a running stream stopped for good.
class StreamDelegate {
public:
    virtual void streamDidStop(StopReason reason) = 0;

protected:
    ~StreamDelegate() = default;
};

class Stream {
public:
    virtual ~Stream() = default;
    // Frames go to `output` on `queue` once started. False when the output cannot
    // be added. `output` and `queue` outlive the stream.
    virtual bool addOutput(StreamOutput& output, SerialQueue& queue) = 0;
    // Starts capturing; `completion` runs once, on any thread, with true when the capture runs.
    virtual void start(std::function<void(bool started)> completion) = 0;
};

// ---- Input ---------------------------------------------------------------------------------

// Mouse buttons as bits of a set, the values of the host's pointer commands.
using Buttons = std::uint8_t;
inline constexpr Buttons kLeftButton = 1;
inline constexpr Buttons kRightButton = 2;

// The pointer at `position` with exactly `buttons` held. The buttons in `changed` were pressed
// (they are in `buttons`) or released (they are not) there, the left before the right. Posting
// the position the pointer already has moves nothing.
struct PointerEvent {
    Point position;
    Buttons buttons = 0;
    Buttons changed = 0;
    bool operator==(const PointerEvent&) const = default;
};

// One complete stroke, pressed and released. `text` is the character it types, and `keysym` that
// character's keysym; a key that types nothing (Return, Tab, Escape, BackSpace, Delete and the
// arrows) has no text and is pressed by its keysym.
struct KeyStroke {
    std::uint32_t keysym = 0;
    std::u32string text;
    bool operator==(const KeyStroke&) const = default;
};

// Keys held together, as a shortcut is typed: every keysym but the last is a modifier (Shift,
// Control, Alt, Meta or Super, left or right, or ISO_Level3_Shift); the last is a character (it
// names the key that types it, whatever the layout), a key that types none, or a modifier alone.
// They go down in order and come up in reverse order within the one post, so no key stays held
// after it. Locks that are on do not change what the keys mean, and are as they were after.
inline constexpr std::size_t kMaxShortcutKeys = 5;
struct Shortcut {
    std::array<std::uint32_t, kMaxShortcutKeys> keysyms{};
    std::uint8_t count = 0;  // 1 to kMaxShortcutKeys
    std::span<const std::uint32_t> keys() const { return {keysyms.data(), count}; }
    bool operator==(const Shortcut&) const = default;
};

// Vertical scroll in pixels, positive up.
struct ScrollEvent {
    std::int32_t delta = 0;
    bool operator==(const ScrollEvent&) const = default;
};

// ---- The platform --------------------------------------------------------------------------

class Platform {
public:
    virtual ~Platform() = default;

    // Permissions. The checks never prompt; the requests never wait for the user.
    virtual bool screenCaptureAllowed() = 0;
    virtual bool inputControlAllowed() = 0;
    virtual void requestScreenCapture() = 0;
    virtual void requestInputControl() = 0;  // prompts only when control is not yet allowed

    // `completion` runs once, on any thread, with the shareable displays in the platform's order,
    // or with nothing when the content cannot be had.
    virtual void shareableDisplays(
        std::function<void(std::optional<std::vector<Display>>)> completion) = 0;

    // A capture stream of the whole display; its stop goes to `delegate`.
    virtual std::unique_ptr<Stream> createStream(const Display& display,
                                                 const StreamConfiguration& configuration,
                                                 StreamDelegate& delegate) = 0;

    // Input, from the main thread only, at the system's lowest level. An event the system cannot
    // take is dropped.
    virtual void post(const PointerEvent& event) = 0;
    virtual void post(const KeyStroke& stroke) = 0;
    virtual void post(const Shortcut& shortcut) = 0;
    virtual void post(const ScrollEvent& event) = 0;
    virtual std::optional<Point> pointerPosition() = 0;

    // Main thread only. Ends the process with `status` once everything written so far is out.
    // Real platforms never return; the simulation records the status and returns, so callers stop
    // right after it.
    virtual void exit(int status) = 0;
};

// The platform this build was made for; created once at start-up.
std::unique_ptr<Platform> makePlatform();

}  // namespace quillfen
