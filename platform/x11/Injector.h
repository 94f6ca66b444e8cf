// Input events through XTEST on the main thread's connection.
#pragma once

#include <optional>

#include "Connection.h"
#include "Platform.h"

namespace quillfen::x11 {

class Injector {
public:
    explicit Injector(Connection& connection);
    ~Injector();  // puts back every keyboard binding it made
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;

    // XTEST is there and the connection works.
    bool available() const;

    void post(const MouseEvent& event);
    void post(const KeyEvent& event);
    void post(const ScrollEvent& event);
    std::optional<Point> pointerPosition();

private:
    Connection& connection_;
    bool xtest_ = false;
};

}  // namespace quillfen::x11
