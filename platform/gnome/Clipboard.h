// A RemoteDesktop session's clipboard, through which Mutter types the text no key of the active
// layout types: the text offered as the clipboard's, the paste keys pressed, and the clipboard's
// text before put back once the focused window has read it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gnome/Bus.h"

namespace quillfen::gnome {

// Used only by the thread that holds the loop's lock, like the bus it talks over.
class Clipboard {
public:
    // `sessionPath` is the RemoteDesktop session's object, set before watch(); `ended` tells
    // that the session ended, which stops every wait.
    Clipboard(Bus& bus, const std::string& sessionPath, std::function<bool()> ended);
    ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    // Follows the clipboard's owner and serves the windows that read the session's text.
    void watch();
    // Mutter keeps the session's clipboard from now on; false when it did not take the call.
    bool enable();
    // Pastes `utf8` with `pressPaste`, which presses and releases the paste keys, and waits until
    // the window read it (or did not within a moment). Nothing when the clipboard cannot be had.
    void paste(const std::string& utf8, const std::function<void()>& pressPaste);

private:
    Message call(const char* method, const std::function<int(sd_bus_message*)>& build = {});
    bool offer(const std::string& text);
    std::optional<std::string> readSelection();
    void serveTransfer(std::uint32_t serial);
    void watch(const char* member, sd_bus_message_handler_t handler);

    static int ownerChangedSignal(sd_bus_message* m, void* self, sd_bus_error*);
    static int transferSignal(sd_bus_message* m, void* self, sd_bus_error*);

    Bus& bus_;
    const std::string& sessionPath_;
    const std::function<bool()> ended_;
    std::vector<sd_bus_slot*> slots_;  // the signals watched
    bool enabled_ = false;
    bool userHasText_ = false;  // the clipboard holds text of someone else's
    bool sessionOwns_ = false;  // the clipboard is the session's
    std::string offered_;       // the text the session's clipboard offers
    int transfersServed_ = 0;
};

}  // namespace quillfen::gnome
