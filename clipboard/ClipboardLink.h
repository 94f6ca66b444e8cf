// The X server's CLIPBOARD selection for the host: text another client puts there is read as soon
// as XFixes tells of its new owner (never polled), and text given to it is offered there, served
// to every client that asks while the selection stays ours. UTF-8 text only, at most kMaxBytes.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/x11/Connection.h"

namespace quillfen::clipboard {

inline constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
// A whole transfer in increments: owners give a megabyte in milliseconds; one that trickles or
// never ends is not followed for longer.
inline constexpr std::chrono::milliseconds kTransferPatience{3000};

// What came of reading the selection: its text, or that it held more than kMaxBytes.
struct Copied {
    std::optional<std::string> text;  // nothing when too large
};

// One thread, the one that calls handle().
class ClipboardLink {
public:
    // `copied` is told each text another client puts on the clipboard.
    ClipboardLink(x11::Connection& connection, std::function<void(const Copied&)> copied);

    bool ok() const { return window_ != XCB_NONE && connection_.ok(); }
    // Takes the clipboard with `text`; false when the server would not give it.
    bool offer(std::string text);
    // Every event the connection receives.
    void handle(const xcb_generic_event_t& event);
    // When a transfer in increments under way runs out of time, if one is.
    std::optional<std::chrono::steady_clock::time_point> deadline() const;
    // Gives up the transfer under way once `now` is past its deadline.
    void expire(std::chrono::steady_clock::time_point now);

private:
    xcb_atom_t atom(const char* name) const;
    xcb_window_t makeWindow(std::uint32_t events) const;
    void fetch();
    void selectionArrived(const xcb_selection_notify_event_t& event);
    void propertyChanged(const xcb_property_notify_event_t& event);
    void serve(const xcb_selection_request_event_t& request);
    bool serveTarget(const xcb_selection_request_event_t& request, xcb_atom_t property);
    bool isText(const xcb_get_property_reply_t& reply) const;
    void finish();
    void abandon();

    x11::Connection& connection_;
    std::function<void(const Copied&)> copied_;
    xcb_window_t window_ = XCB_NONE;    // ours while we own the clipboard
    xcb_window_t receiver_ = XCB_NONE;  // where the owner puts the text asked for last
    std::uint8_t xfixesEvent_ = 0;
    xcb_atom_t clipboard_ = XCB_NONE, utf8_ = XCB_NONE, targets_ = XCB_NONE, text_ = XCB_NONE,
               plainText_ = XCB_NONE, incr_ = XCB_NONE, property_ = XCB_NONE;

    std::optional<std::string> offered_;  // the text served while the clipboard is ours
    // A transfer in increments under way: what arrived so far, and when it is given up.
    bool incremental_ = false;
    std::chrono::steady_clock::time_point giveUpAt_;
    std::string arriving_;
};

}  // namespace quillfen::clipboard
