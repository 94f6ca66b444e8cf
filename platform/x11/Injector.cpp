#include "Injector.h"

#include <xcb/xtest.h>

namespace quillfen::x11 {

Injector::Injector(Connection& connection) : connection_(connection) {
    if (!connection_.ok()) return;
    Reply<xcb_test_get_version_reply_t> version(xcb_test_get_version_reply(
        connection_.get(), xcb_test_get_version(connection_.get(), 2, 2), nullptr));
    xtest_ = version != nullptr;
}

Injector::~Injector() = default;

bool Injector::available() const { return xtest_ && connection_.ok(); }

void Injector::post(const MouseEvent&) {}
void Injector::post(const KeyEvent&) {}
void Injector::post(const ScrollEvent&) {}
std::optional<Point> Injector::pointerPosition() { return std::nullopt; }

}  // namespace quillfen::x11
