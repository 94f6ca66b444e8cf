#include "tests/support/XPainter.h"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quillfen::testing {
namespace {

struct Free {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

}  // namespace

XPainter::XPainter(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t& screen = *xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen.root;
    for (auto depth = xcb_screen_allowed_depths_iterator(&screen); depth.rem;
         xcb_depth_next(&depth))
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual))
            if (visual.data->visual_id == screen.root_visual &&
                visual.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                masks_[0] = visual.data->red_mask;
                masks_[1] = visual.data->green_mask;
                masks_[2] = visual.data->blue_mask;
            }
    std::free(xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 5),
                                            nullptr));
}

XPainter::~XPainter() {
    xcb_disconnect(connection_);
}

bool XPainter::ok() const {
    return !xcb_connection_has_error(connection_) && root_;
}

std::uint32_t XPainter::fill(int x, int y, int width, int height, std::uint32_t rgb) {
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t values[] = {pixelOf(rgb), 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, std::int16_t(x),
                      std::int16_t(y), std::uint16_t(width), std::uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window);
    sync();
    return window;
}

void XPainter::recolour(std::uint32_t window, std::uint32_t rgb) {
    const std::uint32_t pixel = pixelOf(rgb);
    xcb_change_window_attributes(connection_, window, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(connection_, 0, window, 0, 0, 0, 0);
    sync();
}

void XPainter::movePointer(int x, int y) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(x),
                        std::int16_t(y), 0);
    sync();
}

void XPainter::pressKey(int keycode) {
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, std::uint8_t(keycode), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    sync();
}

void XPainter::pressButton(int button) {
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, std::uint8_t(button), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    sync();
}

bool XPainter::useOwnMasterDevices(const std::string& name) {
    Reply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
        connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
    if (!version) return false;
    // The request: the change's header, then its name padded to four bytes.
    std::vector<std::uint8_t> change(sizeof(xcb_input_add_master_t) + (name.size() + 3) / 4 * 4);
    const xcb_input_add_master_t header{XCB_INPUT_HIERARCHY_CHANGE_TYPE_ADD_MASTER,
                                        std::uint16_t(change.size() / 4),
                                        std::uint16_t(name.size()), 1, 1};
    std::memcpy(change.data(), &header, sizeof header);
    std::memcpy(change.data() + sizeof header, name.data(), name.size());
    xcb_input_xi_change_hierarchy(
        connection_, 1, reinterpret_cast<const xcb_input_hierarchy_change_t*>(change.data()));
    Reply<xcb_input_xi_query_device_reply_t> devices(xcb_input_xi_query_device_reply(
        connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL_MASTER), nullptr));
    if (!devices) return false;
    const std::string pointerName = name + " pointer";
    for (auto info = xcb_input_xi_query_device_infos_iterator(devices.get()); info.rem;
         xcb_input_xi_device_info_next(&info)) {
        const std::string named(xcb_input_xi_device_info_name(info.data),
                                xcb_input_xi_device_info_name_length(info.data));
        if (named != pointerName) continue;
        pointerDevice_ = info.data->deviceid;
        xcb_input_xi_set_client_pointer(connection_, XCB_NONE, pointerDevice_);
        sync();
        return true;
    }
    return false;
}

unsigned XPainter::heldButtons() {
    Reply<xcb_input_xi_query_pointer_reply_t> reply(xcb_input_xi_query_pointer_reply(
        connection_, xcb_input_xi_query_pointer(connection_, root_, pointerDevice_), nullptr));
    if (!reply || xcb_input_xi_query_pointer_buttons_length(reply.get()) == 0) return 0;
    // Bit n for button n; the core masks start at Button1Mask, 1 << 8.
    return (xcb_input_xi_query_pointer_buttons(reply.get())[0] >> 1) << 8;
}

std::optional<std::pair<int, int>> XPainter::pointer() {
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    if (!reply) return std::nullopt;
    return std::pair<int, int>(reply->root_x, reply->root_y);
}

bool XPainter::setMonitor(int x, int y, int width, int height) {
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            connection_, xcb_randr_get_screen_resources_current(connection_, root_), nullptr));
    if (!resources || resources->num_crtcs < 1 || resources->num_outputs < 1) return false;
    xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_current_crtcs(resources.get())[0];
    xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];

    xcb_randr_mode_t mode = 0;
    const xcb_randr_mode_info_t* modes =
        xcb_randr_get_screen_resources_current_modes(resources.get());
    for (int i = 0; i < resources->num_modes; ++i)
        if (modes[i].width == width && modes[i].height == height) mode = modes[i].id;
    if (!mode) {
        const std::string name = std::to_string(width) + "x" + std::to_string(height);
        xcb_randr_mode_info_t info{};
        info.width = std::uint16_t(width);
        info.height = std::uint16_t(height);
        info.dot_clock = std::uint32_t(width + 200) * std::uint32_t(height + 40) * 60;
        info.hsync_start = std::uint16_t(width + 40);
        info.hsync_end = std::uint16_t(width + 120);
        info.htotal = std::uint16_t(width + 200);
        info.vsync_start = std::uint16_t(height + 3);
        info.vsync_end = std::uint16_t(height + 10);
        info.vtotal = std::uint16_t(height + 40);
        info.name_len = std::uint16_t(name.size());
        Reply<xcb_randr_create_mode_reply_t> created(xcb_randr_create_mode_reply(
            connection_,
            xcb_randr_create_mode(connection_, root_, info, std::uint32_t(name.size()),
                                  name.c_str()),
            nullptr));
        if (!created) return false;
        mode = created->mode;
    }
    Reply<xcb_generic_error_t> added(xcb_request_check(
        connection_, xcb_randr_add_output_mode_checked(connection_, output, mode)));
    Reply<xcb_randr_set_crtc_config_reply_t> set(xcb_randr_set_crtc_config_reply(
        connection_,
        xcb_randr_set_crtc_config(connection_, crtc, XCB_CURRENT_TIME, resources->config_timestamp,
                                  std::int16_t(x), std::int16_t(y), mode,
                                  XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
        nullptr));
    return set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
}

bool XPainter::switchOffMonitors(int screenWidth, int screenHeight) {
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            connection_, xcb_randr_get_screen_resources_current(connection_, root_), nullptr));
    if (!resources) return false;
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    for (int i = 0; i < resources->num_crtcs; ++i) {
        Reply<xcb_randr_set_crtc_config_reply_t> set(xcb_randr_set_crtc_config_reply(
            connection_,
            xcb_randr_set_crtc_config(connection_, crtcs[i], XCB_CURRENT_TIME,
                                      resources->config_timestamp, 0, 0, XCB_NONE,
                                      XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
            nullptr));
        if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) return false;
    }
    // Millimetres at about 96 dots per inch.
    Reply<xcb_generic_error_t> error(xcb_request_check(
        connection_,
        xcb_randr_set_screen_size_checked(
            connection_, root_, std::uint16_t(screenWidth), std::uint16_t(screenHeight),
            std::uint32_t(screenWidth * 254 / 960), std::uint32_t(screenHeight * 254 / 960))));
    return !error;
}

bool XPainter::killClientHolding(const std::string& type) {
    Reply<xcb_res_query_clients_reply_t> clients(
        xcb_res_query_clients_reply(connection_, xcb_res_query_clients(connection_), nullptr));
    if (!clients) return false;
    for (auto client = xcb_res_query_clients_clients_iterator(clients.get()); client.rem;
         xcb_res_client_next(&client)) {
        const std::uint32_t base = client.data->resource_base;
        Reply<xcb_res_query_client_resources_reply_t> resources(
            xcb_res_query_client_resources_reply(
                connection_, xcb_res_query_client_resources(connection_, base), nullptr));
        if (!resources) continue;
        for (auto held = xcb_res_query_client_resources_types_iterator(resources.get()); held.rem;
             xcb_res_type_next(&held)) {
            Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(
                connection_, xcb_get_atom_name(connection_, held.data->resource_type), nullptr));
            if (!name) continue;
            const std::string named(xcb_get_atom_name_name(name.get()),
                                    std::size_t(xcb_get_atom_name_name_length(name.get())));
            if (named.find(type) == std::string::npos) continue;
            xcb_kill_client(connection_, base);
            sync();
            return true;
        }
    }
    return false;
}

// Each channel's top bits in the place its mask gives.
std::uint32_t XPainter::pixelOf(std::uint32_t rgb) const {
    std::uint32_t pixel = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const std::uint32_t mask = masks_[channel];
        const int shift = std::countr_zero(mask), bits = std::popcount(mask);
        const std::uint32_t value = rgb >> (16 - 8 * channel) & 0xff;
        pixel |= (bits >= 8 ? value << (bits - 8) : value >> (8 - bits)) << shift & mask;
    }
    return pixel;
}

void XPainter::sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace quillfen::testing
