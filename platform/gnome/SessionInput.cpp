#include "platform/gnome/SessionInput.h"

#include <chrono>
#include <thread>

namespace quillfen::gnome {
namespace {

constexpr std::chrono::milliseconds kDeviceSettle{300};

bool typedByPaste(const KeyStroke& stroke) {
    return !stroke.text.empty() &&
           !(stroke.text.size() == 1 && stroke.text[0] >= 0x20 && stroke.text[0] < 0x7f);
}

void appendUtf8(std::string& into, char32_t c) {
    if (c < 0x80) {
        into += char(c);
    } else if (c < 0x800) {
        into += char(0xc0 | (c >> 6));
        into += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        into += char(0xe0 | (c >> 12));
        into += char(0x80 | ((c >> 6) & 0x3f));
        into += char(0x80 | (c & 0x3f));
    } else {
        into += char(0xf0 | (c >> 18));
        into += char(0x80 | ((c >> 12) & 0x3f));
        into += char(0x80 | ((c >> 6) & 0x3f));
        into += char(0x80 | (c & 0x3f));
    }
}

}  // namespace

SessionInput::SessionInput(SharedSession& shared, MainQueue& main)
    : InputShell(
          [&shared, &main](std::function<void()> job) {
              main.post([&shared, job = std::move(job)] {
                  Loop::Locked locked(shared.loop());
                  job();
              });
          },
          {std::uint32_t(kLeftButtonCode), std::uint32_t(kRightButtonCode)}),
      shared_(shared) {}

// The session's virtual devices join the seat a moment after they are made, and the clients bind
// them a moment later still: an event before that is lost, or (the pointer's first absolute
// motion) lands short of its place. The first events after the start wait that moment out.
void SessionInput::awaitDevices() {
    if (devicesSettled_) return;
    std::optional<std::chrono::steady_clock::time_point> since;
    {
        Loop::Locked locked(shared_.loop());
        since = shared_.liveSince();
    }
    if (!since) return;
    std::this_thread::sleep_until(*since + kDeviceSettle);
    devicesSettled_ = true;
}

InputShell::Stroke SessionInput::classify(const KeyStroke& stroke) {
    return typedByPaste(stroke) ? Stroke::held : Stroke::typedNow;
}

// The held characters, in order before what follows them.
void SessionInput::typeHeld(std::span<const KeyStroke> strokes) {
    if (strokes.empty()) return;
    for (const KeyStroke& stroke : strokes)
        for (const char32_t character : stroke.text) appendUtf8(pasted_, character);
    session().paste(pasted_);
    pasted_.clear();
}

void SessionInput::typeNow(const KeyStroke& stroke) {
    session().keysym(stroke.keysym, true);
    session().keysym(stroke.keysym, false);
}

bool SessionInput::move(Point to, const std::optional<Point>& from) {
    shared_.loop().assertLocked();
    const auto bounds = shared_.streamBounds();
    if (!bounds) return false;
    if (!from || *from != to) session().movePointer(to.x - bounds->x, to.y - bounds->y);
    return true;
}

void SessionInput::button(std::uint32_t code, bool pressed) {
    session().button(std::int32_t(code), pressed);
}

void SessionInput::press(const Shortcut& shortcut) {
    const auto keys = shortcut.keys();
    for (const std::uint32_t keysym : keys) session().keysym(keysym, true);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) session().keysym(*key, false);
}

// Positive clicks scroll up, positive steps down.
void SessionInput::scroll(int clicks) {
    session().wheel(-clicks);
}

}  // namespace quillfen::gnome
