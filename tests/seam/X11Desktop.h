// The X11 desktop: a private Xvfb with the input tests' client window showing the blocks, the
// pointer in the far corner, out of the picture but for its tip.
#pragma once

#include <memory>

#include "tests/seam/Desktop.h"
#include "tests/support/XInputClient.h"
#include "tests/support/Xvfb.h"

namespace quillfen::testing {

class X11Desktop final : public Desktop {
public:
    static constexpr const char* kName = "X11";
    static std::optional<std::string> missing() { return missingProgram({"Xvfb"}); }

    X11Desktop(int width, int height);

    bool ok() const override { return server_.ok() && client_ && client_->ok(); }
    std::string why() const override { return server_.ok() ? "no client window" : "no Xvfb"; }
    std::map<std::string, std::string> environment() const override {
        return {{"DISPLAY", server_.display()}};
    }
    void fill(int x, int y, int width, int height, std::uint32_t rgb) override {
        client_->fill(x, y, width, height, rgb);
    }
    std::optional<std::pair<double, double>> pointer() override;
    std::vector<std::string> lines() const override {
        return client_ ? client_->report() : std::vector<std::string>{};
    }
    void forget() override {
        if (client_) client_->forget();
    }
    // The window's client goes first: Xlib ends a process whose server is gone.
    void end() override {
        client_.reset();
        server_.kill();
    }
    // The monitor shrunk to a quarter of the screen.
    bool changeDisplay() override;

private:
    Xvfb server_;
    std::unique_ptr<XInputClient> client_;
    int width_, height_;
};

}  // namespace quillfen::testing
