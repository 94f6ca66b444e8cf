// The pointer as it appears on screen: its image from XFixes, fetched again only after the
// server says the shape changed, and its position, drawn into captured images with its alpha.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <vector>

#include "platform/x11/Connection.h"
#include "platform/x11/Geometry.h"

namespace quillfen::x11 {

// A BGRA image and where its top-left pixel lies in frame coordinates.
struct ImageView {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    int originX = 0;
    int originY = 0;
};

// What of the pointer shows: compared between frames to tell whether it changed.
struct CursorLook {
    bool shown = false;
    xcb_rectangle_t area{};  // in root-window coordinates
    std::uint32_t serial = 0;
    bool operator==(const CursorLook&) const = default;
};

class CursorOverlay {
public:
    // The next request fetches the image along with the position.
    void shapeChanged() { shapeStale_ = true; }

    // Asks for the position, and the image when its shape is stale, without waiting, so that the
    // answer comes back with whatever is asked next.
    void request(const Connection& connection);
    // Takes the answer to the last request. On an X error the pointer counts as not shown.
    void receive();

    // Frames show `monitor` at `width` x `height`: the pointer is drawn at that scale.
    void setFrame(const xcb_rectangle_t& monitor, int width, int height);

    CursorLook look() const;
    // `target` is a part of a frame.
    void drawInto(const ImageView& target) const;

private:
    void storeImage(const xcb_xfixes_get_cursor_image_reply_t& reply);
    void scaleImage();
    int frameX(int rootX) const;
    int frameY(int rootY) const;

    const Connection* connection_ = nullptr;
    bool shapeStale_ = true;
    bool asked_ = false;
    bool askedImage_ = false;
    xcb_xfixes_get_cursor_image_cookie_t imageCookie_{};
    xcb_query_pointer_cookie_t pointerCookie_{};

    bool shown_ = false;  // on this screen, with an image
    int x_ = 0, y_ = 0;
    int hotX_ = 0, hotY_ = 0;
    int width_ = 0, height_ = 0;
    std::uint32_t serial_ = 0;
    std::vector<std::uint32_t> image_;  // premultiplied ARGB: BGRA bytes on little endian

    xcb_rectangle_t monitor_{0, 0, 1, 1};
    int frameWidth_ = 1, frameHeight_ = 1;
    // The image at the frames' scale; empty when that is the image's own.
    std::vector<std::uint32_t> scaled_;
    int scaledWidth_ = 0, scaledHeight_ = 0;
};

}  // namespace quillfen::x11
