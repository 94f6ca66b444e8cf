// What a run unbinds of the records other runs left on the root window, on a private Xvfb: a dead
// run's bindings that still hold what it recorded, and nothing else, whatever a record holds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/x11/Connection.h"
#include "platform/x11/SpareKeycodeRecord.h"
#include "tests/support/XInputClient.h"
#include "tests/support/Xvfb.h"

namespace quillfen::x11 {
namespace {

using testing::XInputClient;
using testing::Xvfb;

constexpr std::uint32_t kEuro = 0x010020AC, kOmega = 0x010003A9, kEmoji = 0x0101F600;
constexpr std::uint32_t kF13 = 0xFFCA;

class SpareKeycodeRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        ::setenv("DISPLAY", server.display().c_str(), 1);
        client = std::make_unique<XInputClient>(server.display());
        ASSERT_TRUE(client->ok());
        others = std::make_unique<Connection>();
        ASSERT_TRUE(others->ok());
    }

    xcb_atom_t atom(const std::string& name) {
        const auto reply = others->reply<xcb_intern_atom_reply_t>(
            xcb_intern_atom(others->get(), 0, std::uint16_t(name.size()), name.data()));
        return reply ? reply->atom : XCB_NONE;
    }
    // A record as some run, or some stranger, left it.
    void leave(const std::string& name, xcb_atom_t type, std::uint8_t format,
               const std::vector<std::uint32_t>& words) {
        const std::uint32_t length =
            format == 32 ? std::uint32_t(words.size()) : std::uint32_t(words.size() * 4);
        xcb_change_property(others->get(), XCB_PROP_MODE_REPLACE, others->root(), atom(name), type,
                            format, length, words.data());
        others->sync();
    }
    bool onRoot(const std::string& name) {
        const auto value = others->reply<xcb_get_property_reply_t>(
            xcb_get_property(others->get(), 0, others->root(), atom(name), XCB_ATOM_ANY, 0, 1));
        return value && value->type != XCB_NONE;
    }
    std::uint32_t firstKeysymOf(int keycode) {
        const auto map = client->keyboardMap();
        return map[1 + std::size_t(keycode - 8) * map[0]];
    }

    Xvfb server{640, 480};
    std::unique_ptr<XInputClient> client;
    std::unique_ptr<Connection> others;  // the dead runs' records and a live run's window
};

TEST_F(SpareKeycodeRecordTest, UnbindsOnlyWhatADeadRunRecordedAndStillHolds) {
    // A window that no longer exists, and one whose client lives.
    const xcb_window_t gone = xcb_generate_id(others->get());
    const xcb_window_t live = xcb_generate_id(others->get());
    xcb_create_window(others->get(), 0, live, others->root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    client->bindKeycode(250, {kEuro});
    client->bindKeycode(251, {kF13});  // bound anew since the dead run recorded € there
    client->bindKeycode(252, {kEmoji});
    client->bindKeycode(253, {kOmega});
    const std::string dead = "_QUILLFEN_SPARE_KEYCODES_dead";
    const std::string alive = "_QUILLFEN_SPARE_KEYCODES_live";
    leave(dead, XCB_ATOM_INTEGER, 32, {gone, 250, kEuro, 251, kEuro, 300, kOmega, 253});
    leave(alive, XCB_ATOM_INTEGER, 32, {live, 252, kEmoji});
    // Records no run writes: they name Ω's keycode, which stays bound.
    leave("_QUILLFEN_SPARE_KEYCODES_string", XCB_ATOM_STRING, 8, {gone, 253, kOmega});
    leave("_QUILLFEN_SPARE_KEYCODES_cardinal", XCB_ATOM_CARDINAL, 32, {gone, 253, kOmega});
    leave("_QUILLFEN_SPARE_KEYCODES_empty", XCB_ATOM_INTEGER, 32, {});
    leave("_QUILLFEN_SPARE_KEYCODES_owner", XCB_ATOM_INTEGER, 32, {gone});

    Connection run;
    SpareKeycodeRecord(run).reclaim();
    EXPECT_EQ(firstKeysymOf(250), std::uint32_t(NoSymbol));
    EXPECT_EQ(firstKeysymOf(251), kF13);
    EXPECT_EQ(firstKeysymOf(252), kEmoji);
    EXPECT_EQ(firstKeysymOf(253), kOmega);
    EXPECT_FALSE(onRoot(dead));
    EXPECT_TRUE(onRoot(alive));
}

}  // namespace
}  // namespace quillfen::x11
