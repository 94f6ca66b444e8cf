// The one seam between the agent's logic and the operating system. The logic asks for permissions,
// displays, a capture stream and input events in its own terms; each platform (X11, the test
// simulation, macOS) answers with its own facilities. Nothing here knows about JSON or packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
};

// ---- Capture -------------------------------------------------------------------------------

// Four-character codes of the pixel formats a stream can deliver.
// 'BGRA': 32-bit pixels stored blue, green, red, alpha.
inline constexpr std::uint32_t kPixelFormatBGRA = 0x42475241;
// 'f420': 8-bit Y'CbCr 4:2:0 in three planes, full range: a JPEG's own samples, ready to encode.
inline constexpr std::uint32_t kPixelFormatYCbCr420 = 0x66343230;

struct FrameInterval {
    std::int64_t value = 0;
    std::int32_t timescale = 1;  // seconds = value / timescale
    bool operator==(const FrameInterval&) const = default;
};

// Set field by field, in declaration order, before the stream is created.
struct StreamConfiguration {
    int width = 0;
    int height = 0;
    FrameInterval minimumFrameInterval;
    int queueDepth = 0;
    bool showsCursor = false;
    std::uint32_t pixelFormat = 0;
    bool capturesAudio = false;
};

enum class OutputType : std::uint8_t { screen = 0, audio = 1, microphone = 2 };

// Frame status values as the capture service reports them; only `complete` carries new pixels.
enum class FrameStatus : std::int64_t {
    complete = 0,
    idle = 1,
    blank = 2,
    suspended = 3,
    started = 4,
    stopped = 5,
};

// An image that stays valid for the duration of the output callback only.
struct PixelBuffer {
    const std::uint8_t* pixels = nullptr;  // BGRA pixels, or the luma plane
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row of `pixels`
    std::uint32_t format = kPixelFormatBGRA;
    // Y'CbCr 4:2:0 only: the chroma planes, each (width + 1) / 2 by (height + 1) / 2.
    const std::uint8_t* cb = nullptr;
    const std::uint8_t* cr = nullptr;
    int chromaStride = 0;
};

// What one sample handed to the stream output looks like. It mirrors the shapes a capture service
// can deliver, so that the output's filtering can be exercised on every one of them.
struct Sample {
    enum class Attachments : std::uint8_t {
        missing,          // no attachment list at all
        notDictionaries,  // a list, but not of frame-information dictionaries
        empty,            // a list with no entry
        present,          // a list whose first dictionary is described by `status`
    };
    struct StatusEntry {
        enum class Kind : std::uint8_t { missing, integer, notInteger };
        Kind kind = Kind::missing;
        std::int64_t value = 0;  // meaningful for Kind::integer only
    };

    bool valid = true;
    const PixelBuffer* image = nullptr;  // absent when the sample carries no pixel buffer
    Attachments attachments = Attachments::missing;
    StatusEntry status;
};

// Receives samples on the queue given to Stream::addOutput, one at a time.
class StreamOutput {
public:
    virtual void didOutputSample(const Sample& sample, OutputType type) = 0;

protected:
    ~StreamOutput() = default;
};

// Told, on a thread of the platform's choosing, that a running stream stopped with an error.
class StreamDelegate {
public:
    virtual void streamDidStop() = 0;

protected:
    ~StreamDelegate() = default;
};

class Stream {
public:
    virtual ~Stream() = default;
    // Samples of `type` go to `output` on `queue` once started. False when the output cannot be
    // added. `output` and `queue` outlive the stream.
    virtual bool addOutput(StreamOutput& output, OutputType type, SerialQueue& queue) = 0;
    // Starts capturing; `completion` runs once, on any thread, with true when the capture runs.
    virtual void start(std::function<void(bool started)> completion) = 0;
};

// ---- Input ---------------------------------------------------------------------------------

enum class MouseEventType : std::uint8_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
};

enum class MouseButton : std::uint8_t { left = 0, right = 1 };

struct MouseEvent {
    MouseEventType type;
    Point position;
    MouseButton button;
    bool operator==(const MouseEvent&) const = default;
};

struct KeyEvent {
    std::uint16_t virtualKey = 0;
    bool down = false;
    std::u16string text;  // typed whatever the key code when not empty
    bool operator==(const KeyEvent&) const = default;
};

// Vertical scroll in pixel units, one wheel.
struct ScrollEvent {
    std::int32_t delta = 0;
    bool operator==(const ScrollEvent&) const = default;
};

// Events of one command come from one source; the platform may give no source at all.
class EventSource {
public:
    virtual ~EventSource() = default;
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

    // Displays. `completion` runs once, on any thread, with the shareable displays in the
    // platform's order, or with nothing when the content cannot be had.
    virtual void shareableDisplays(
        std::function<void(std::optional<std::vector<Display>>)> completion) = 0;
    virtual DisplayId mainDisplay() = 0;
    virtual Rect displayBounds(DisplayId display) = 0;

    // A capture stream of the whole display; stop notifications go to `delegate`.
    virtual std::unique_ptr<Stream> createStream(const Display& display,
                                                 const StreamConfiguration& configuration,
                                                 StreamDelegate& delegate) = 0;

    // Input, from the main thread only. A null source is allowed. Each post creates the event and
    // posts it at the system's lowest level; an event that cannot be created is skipped.
    virtual std::unique_ptr<EventSource> createEventSource() = 0;
    virtual void post(EventSource* source, const MouseEvent& event) = 0;
    virtual void post(EventSource* source, const KeyEvent& event) = 0;
    virtual void post(EventSource* source, const ScrollEvent& event) = 0;
    virtual std::optional<Point> pointerPosition() = 0;

    // Ends the process with `status` once everything written so far is out. Real platforms never
    // return; the simulation records the status and returns, so callers stop right after it.
    virtual void exit(int status) = 0;
};

// The platform this build was made for; created once at start-up.
std::unique_ptr<Platform> makePlatform();

}  // namespace quillfen
