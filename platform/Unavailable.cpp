// The platform of a session no layer serves.
#include <unistd.h>

#include "platform/Layers.h"
#include "platform/portable/Process.h"

namespace quillfen {
namespace {

class UnavailablePlatform final : public Platform {
public:
    // Said once, at start: whatever is asked next, the answer is no.
    explicit UnavailablePlatform(std::string reason) {
        reason += '\n';
        writeAll(STDERR_FILENO, reason.data(), reason.size());
    }

    bool screenCaptureAllowed() override { return false; }
    bool inputControlAllowed() override { return false; }
    void requestScreenCapture() override {}
    void requestInputControl() override {}

    void shareableDisplays(
        std::function<void(std::optional<std::vector<Display>>)> completion) override {
        completion(std::nullopt);
    }

    std::unique_ptr<Stream> createStream(const Display&, const StreamConfiguration&,
                                         StreamDelegate&) override {
        return nullptr;
    }

    void post(const PointerEvent&) override {}
    void post(const KeyStroke&) override {}
    void post(const Shortcut&) override {}
    void post(const ScrollEvent&) override {}
    std::optional<Point> pointerPosition() override { return std::nullopt; }

    void exit(int status) override { exitNow(status); }
};

}  // namespace

std::unique_ptr<Platform> makeUnavailablePlatform(std::string reason) {
    return std::make_unique<UnavailablePlatform>(std::move(reason));
}

}  // namespace quillfen
