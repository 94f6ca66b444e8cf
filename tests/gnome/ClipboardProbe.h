// Stands in for the user's applications on a private mutter session's clipboard: a RemoteDesktop
// session of its own that can own the clipboard with some text, as an application copying it,
// and read whatever the clipboard holds, as an application pasting it.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/portable/ThreadSafety.h"

namespace quillfen::testing {

class ClipboardProbe {
public:
    explicit ClipboardProbe(const std::string& busAddress);
    ~ClipboardProbe();
    ClipboardProbe(const ClipboardProbe&) = delete;
    ClipboardProbe& operator=(const ClipboardProbe&) = delete;

    bool ok() const { return ok_; }
    // The clipboard holds `text`, served by this probe whenever read.
    bool own(const std::string& text);
    // The clipboard's text as its owner gives it.
    std::optional<std::string> read();

private:
    static int transfer(sd_bus_message* message, void* self, sd_bus_error*);
    bool call(const char* method, const std::function<int(sd_bus_message*)>& build = {})
        REQUIRES(mutex_);

    Mutex mutex_;
    sd_bus* bus_ GUARDED_BY(mutex_) = nullptr;
    sd_bus_slot* slot_ GUARDED_BY(mutex_) = nullptr;
    std::string session_ GUARDED_BY(mutex_);
    std::string owned_ GUARDED_BY(mutex_);
    bool ok_ = false;
    std::atomic<bool> stopping_{false};
    std::thread pump_;  // serves the clipboard's readers while the test waits
};

}  // namespace quillfen::testing
