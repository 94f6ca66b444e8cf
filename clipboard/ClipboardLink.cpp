#include "clipboard/ClipboardLink.h"

#include <xcb/xfixes.h>

#include <array>
#include <cstring>

namespace quillfen::clipboard {

namespace {

// Of a property, at most this many 32-bit units are asked for at once: the limit and one more
// byte, so that a larger text shows.
constexpr std::uint32_t kLongsAsked = kMaxBytes / 4 + 1;

}  // namespace

ClipboardLink::ClipboardLink(x11::Connection& connection, std::function<void(const Copied&)> copied)
    : connection_(connection), copied_(std::move(copied)) {
    if (!connection_.ok()) return;
    xcb_connection_t* const c = connection_.get();
    const auto xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) return;
    xfixesEvent_ = xfixes->first_event;
    const auto version = connection_.reply<xcb_xfixes_query_version_reply_t>(
        xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION));
    if (!version) return;
    clipboard_ = atom("CLIPBOARD");
    utf8_ = atom("UTF8_STRING");
    targets_ = atom("TARGETS");
    text_ = atom("TEXT");
    plainText_ = atom("text/plain;charset=utf-8");
    incr_ = atom("INCR");
    property_ = atom("QUILLFEN_CLIPBOARD");
    if (!clipboard_ || !utf8_ || !targets_ || !incr_ || !property_) return;

    const xcb_window_t window = makeWindow(0);
    xcb_xfixes_select_selection_input(c, window, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    window_ = window;
    // What is on the clipboard already counts as copied.
    const auto owner =
        connection_.reply<xcb_get_selection_owner_reply_t>(xcb_get_selection_owner(c, clipboard_));
    if (owner && owner->owner != XCB_NONE) fetch();
    connection_.flush();
}

xcb_atom_t ClipboardLink::atom(const char* name) const {
    const auto reply = connection_.reply<xcb_intern_atom_reply_t>(
        xcb_intern_atom(connection_.get(), 0, std::uint16_t(std::strlen(name)), name));
    return reply ? reply->atom : XCB_NONE;
}

bool ClipboardLink::offer(std::string text) {
    if (!ok() || text.size() > kMaxBytes) return false;
    offered_ = std::move(text);
    xcb_set_selection_owner(connection_.get(), window_, clipboard_, XCB_CURRENT_TIME);
    const auto owner = connection_.reply<xcb_get_selection_owner_reply_t>(
        xcb_get_selection_owner(connection_.get(), clipboard_));
    if (owner && owner->owner == window_) return true;
    offered_.reset();
    return false;
}

void ClipboardLink::handle(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7F;
    if (xfixesEvent_ && type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (notify.owner != window_ && notify.owner != XCB_NONE) fetch();
        return;
    }
    switch (type) {
        case XCB_SELECTION_NOTIFY:
            selectionArrived(reinterpret_cast<const xcb_selection_notify_event_t&>(event));
            break;
        case XCB_PROPERTY_NOTIFY:
            propertyChanged(reinterpret_cast<const xcb_property_notify_event_t&>(event));
            break;
        case XCB_SELECTION_REQUEST:
            serve(reinterpret_cast<const xcb_selection_request_event_t&>(event));
            break;
        case XCB_SELECTION_CLEAR:
            offered_.reset();  // another client's now
            break;
        default:
            break;
    }
}

xcb_window_t ClipboardLink::makeWindow(std::uint32_t events) const {
    const xcb_window_t window = xcb_generate_id(connection_.get());
    xcb_create_window(connection_.get(), XCB_COPY_FROM_PARENT, window, connection_.root(), 0, 0, 1,
                      1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    return window;
}

// Asks the owner for its text as UTF-8; the answer comes as a SelectionNotify. Each request has a
// window of its own: an earlier owner still sending pieces writes to one that is gone.
void ClipboardLink::fetch() {
    abandon();
    receiver_ = makeWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_convert_selection(connection_.get(), receiver_, clipboard_, utf8_, property_,
                          XCB_CURRENT_TIME);
    connection_.flush();
}

void ClipboardLink::selectionArrived(const xcb_selection_notify_event_t& event) {
    if (receiver_ == XCB_NONE || event.requestor != receiver_ || event.selection != clipboard_)
        return;
    if (event.property == XCB_NONE) return;  // no text there
    const auto reply = connection_.reply<xcb_get_property_reply_t>(xcb_get_property(
        connection_.get(), 1, receiver_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, kLongsAsked));
    if (!reply) return;
    if (reply->type == incr_) {
        // The owner sends it in pieces, each once the last is deleted (done by the read above).
        incremental_ = true;
        giveUpAt_ = std::chrono::steady_clock::now() + kTransferPatience;
        arriving_.clear();
        connection_.flush();
        return;
    }
    if (!isText(*reply)) return;  // a number, an image: whatever the owner gives, never as text
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const auto length = std::size_t(xcb_get_property_value_length(reply.get()));
    if (reply->bytes_after > 0 || length > kMaxBytes) {
        copied_(Copied{});
        return;
    }
    copied_(Copied{std::string(bytes, length)});
}

void ClipboardLink::propertyChanged(const xcb_property_notify_event_t& event) {
    if (!incremental_ || event.window != receiver_ || event.atom != property_ ||
        event.state != XCB_PROPERTY_NEW_VALUE)
        return;
    const auto reply = connection_.reply<xcb_get_property_reply_t>(xcb_get_property(
        connection_.get(), 1, receiver_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, kLongsAsked));
    connection_.flush();
    if (!reply || reply->type == XCB_NONE) return;  // deleted again before it was read
    const auto length = std::size_t(xcb_get_property_value_length(reply.get()));
    if (length == 0) return finish();  // the empty piece ends it
    if (!isText(*reply)) return abandon();
    if (reply->bytes_after > 0 || arriving_.size() + length > kMaxBytes) {
        // Not followed to its end: a piece is asked for only by deleting the last, and this
        // one stays.
        abandon();
        copied_(Copied{});
        return;
    }
    arriving_.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

bool ClipboardLink::isText(const xcb_get_property_reply_t& reply) const {
    return reply.type == utf8_ && reply.format == 8;
}

void ClipboardLink::finish() {
    incremental_ = false;
    copied_(Copied{std::move(arriving_)});
    arriving_.clear();
}

// Whatever the owner sends for the transfer under way from now on fails: its window is gone.
void ClipboardLink::abandon() {
    incremental_ = false;
    std::string().swap(arriving_);  // up to a megabyte, given back
    if (receiver_ != XCB_NONE) xcb_destroy_window(connection_.get(), receiver_);
    receiver_ = XCB_NONE;
}

std::optional<std::chrono::steady_clock::time_point> ClipboardLink::deadline() const {
    if (!incremental_) return std::nullopt;
    return giveUpAt_;
}

void ClipboardLink::expire(std::chrono::steady_clock::time_point now) {
    if (incremental_ && now >= giveUpAt_) abandon();
}

// Answers one request for the text, as ICCCM asks: the property set on the requestor's window,
// then a SelectionNotify naming it, or None when there is nothing to give.
void ClipboardLink::serve(const xcb_selection_request_event_t& request) {
    // An old client may name no property: the target is used for it.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    const bool served = request.selection == clipboard_ && serveTarget(request, property);
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = served ? property : XCB_NONE;
    xcb_send_event(connection_.get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    connection_.flush();
}

bool ClipboardLink::serveTarget(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    if (!offered_) return false;
    xcb_connection_t* const c = connection_.get();
    if (request.target == targets_) {
        const std::array<xcb_atom_t, 4> targets = {targets_, utf8_, text_, plainText_};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                            32, targets.size(), targets.data());
        return true;
    }
    if (request.target != utf8_ && request.target != text_ && request.target != plainText_)
        return false;
    // One request carries it whole: the limit is far below what BIG-REQUESTS allows.
    const std::size_t requestBytes = std::size_t(xcb_get_maximum_request_length(c)) * 4;
    if (offered_->size() + 64 > requestBytes) return false;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                        request.target == plainText_ ? plainText_ : utf8_, 8,
                        std::uint32_t(offered_->size()), offered_->data());
    return true;
}

}  // namespace quillfen::clipboard
