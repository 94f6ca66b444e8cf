// A desktop-sharing session: one monitor's picture over PipeWire and input on it. Mutter's own
// interfaces are the one implementation; the desktop portal's ScreenCast and RemoteDesktop take
// the same steps with a session handle in front and hand over a PipeWire descriptor, and would
// be a second one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillfen::gnome {

// Where the stream's frames come from.
struct StreamSource {
    std::uint32_t node = 0;
    int pipeWireFd = -1;  // a remote of its own to connect to; -1: the user's PipeWire daemon
};

// Linux input button codes.
inline constexpr std::int32_t kLeftButtonCode = 0x110;
inline constexpr std::int32_t kRightButtonCode = 0x111;

// Used only by the thread that holds the loop's lock, like the bus it talks over.
class Session {
public:
    virtual ~Session() = default;

    // Made and usable: capture and input are allowed.
    virtual bool ready() const = 0;
    // Records the monitor and starts; the stream's source once the compositor has it, nothing
    // when it cannot start. Once only.
    virtual std::optional<StreamSource> start(const std::string& connector, bool embedCursor) = 0;
    // Told once, when the session ends from the compositor's side (closed, or the compositor gone).
    virtual void onClosed(std::function<void()> closed) = 0;

    // Input: started sessions only. Positions are in the recorded monitor's own coordinates.
    virtual void movePointer(double x, double y) = 0;
    virtual void button(std::int32_t code, bool pressed) = 0;
    virtual void wheel(std::int32_t stepsDown) = 0;
    virtual void keysym(std::uint32_t keysym, bool pressed) = 0;
    // Types `utf8` through the clipboard: the text offered as the clipboard's, Ctrl+V pressed,
    // and the clipboard's text before put back once the focused window has read it (or did not
    // within a moment). Waits that long.
    virtual void paste(const std::string& utf8) = 0;

    // Ends the session; nothing more is sent.
    virtual void stop() = 0;
};

}  // namespace quillfen::gnome
