#include "platform/x11/HeldInputs.h"

#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace quillfen::x11 {

namespace {

// The property the server sets on the XTEST devices it makes for each master.
constexpr char kXtestDeviceProperty[] = "XTEST Device";

struct Device {
    xcb_input_device_id_t id;
    std::uint16_t type;
    xcb_input_device_id_t attachment;
};

std::vector<Device> listDevices(const Connection& connection) {
    const auto reply = connection.reply<xcb_input_xi_query_device_reply_t>(
        xcb_input_xi_query_device(connection.get(), XCB_INPUT_DEVICE_ALL));
    std::vector<Device> devices;
    if (!reply) return devices;
    for (auto info = xcb_input_xi_query_device_infos_iterator(reply.get()); info.rem;
         xcb_input_xi_device_info_next(&info))
        devices.push_back({info.data->deviceid, info.data->type, info.data->attachment});
    return devices;
}

// The master pointer this client's fake input goes through: its client pointer, or the first
// master pointer while it has none, as the server picks it.
std::optional<Device> masterPointer(const Connection& connection,
                                    const std::vector<Device>& devices) {
    const auto chosen = connection.reply<xcb_input_xi_get_client_pointer_reply_t>(
        xcb_input_xi_get_client_pointer(connection.get(), XCB_NONE));
    if (!chosen) return std::nullopt;
    for (const Device& device : devices)
        if (device.type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER &&
            (!chosen->set || device.id == chosen->deviceid))
            return device;
    return std::nullopt;
}

bool isXtestDevice(const Connection& connection, xcb_atom_t property, const Device& device) {
    const auto reply = connection.reply<xcb_input_xi_get_property_reply_t>(
        xcb_input_xi_get_property(connection.get(), device.id, 0, property, XCB_ATOM_ANY, 0, 1));
    return reply && reply->type != XCB_NONE && reply->num_items > 0;
}

// The slave of `master` of this type that the server made for XTEST.
std::optional<xcb_input_device_id_t> xtestSlave(const Connection& connection, xcb_atom_t property,
                                                const std::vector<Device>& devices,
                                                xcb_input_device_id_t master, std::uint16_t type) {
    for (const Device& device : devices)
        if (device.type == type && device.attachment == master &&
            isXtestDevice(connection, property, device))
            return device.id;
    return std::nullopt;
}

// The buttons or keycodes a device holds down, by their bit in its state: bit n for n.
std::vector<std::uint8_t> heldOn(const Connection& connection, xcb_input_device_id_t device,
                                 std::uint8_t stateClass) {
    const auto reply = connection.reply<xcb_input_query_device_state_reply_t>(
        xcb_input_query_device_state(connection.get(), std::uint8_t(device)));
    std::vector<std::uint8_t> held;
    if (!reply) return held;
    for (auto state = xcb_input_query_device_state_classes_iterator(reply.get()); state.rem;
         xcb_input_input_state_next(&state)) {
        // Key and button states share their layout: a count, then a bit for each.
        if (state.data->class_id != stateClass || state.data->len < sizeof(xcb_input_key_state_t))
            continue;
        xcb_input_key_state_t bits;
        std::memcpy(&bits, state.data, sizeof bits);
        for (int n = 1; n < 256; ++n)
            if (bits.keys[n / 8] & (1 << (n % 8))) held.push_back(std::uint8_t(n));
    }
    return held;
}

}  // namespace

void releaseHeldXtestInputs(const Connection& connection) {
    if (!connection.ok()) return;
    const auto version = connection.reply<xcb_input_xi_query_version_reply_t>(
        xcb_input_xi_query_version(connection.get(), 2, 0));
    const auto atom = connection.reply<xcb_intern_atom_reply_t>(xcb_intern_atom(
        connection.get(), 1, sizeof kXtestDeviceProperty - 1, kXtestDeviceProperty));
    if (!version || version->major_version < 2 || !atom || atom->atom == XCB_NONE) return;

    const std::vector<Device> devices = listDevices(connection);
    const auto pointer = masterPointer(connection, devices);
    if (!pointer) return;
    struct Held {
        std::uint16_t slaveType;
        xcb_input_device_id_t master;
        std::uint8_t stateClass;
        std::uint8_t release;
    };
    const Held kinds[] = {
        {XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER, pointer->id, XCB_INPUT_INPUT_CLASS_BUTTON,
         XCB_BUTTON_RELEASE},
        // A master pointer is attached to the master keyboard of its pair.
        {XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD, pointer->attachment, XCB_INPUT_INPUT_CLASS_KEY,
         XCB_KEY_RELEASE},
    };
    bool released = false;
    for (const Held& kind : kinds) {
        const auto slave = xtestSlave(connection, atom->atom, devices, kind.master, kind.slaveType);
        if (!slave) continue;
        for (const std::uint8_t detail : heldOn(connection, *slave, kind.stateClass)) {
            xcb_test_fake_input(connection.get(), kind.release, detail, XCB_CURRENT_TIME, XCB_NONE,
                                0, 0, XCB_NONE);
            released = true;
        }
    }
    if (released) connection.sync();
}

}  // namespace quillfen::x11
