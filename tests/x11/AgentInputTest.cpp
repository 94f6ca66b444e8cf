// The real agent's commands on a private Xvfb, where X11 differs from the other desktops
// (tests/seam has what they share): what reaches the server and a client's window through the
// XTEST devices, the keyboard map and its spare keycodes, lock states, real xterms.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "tests/support/AgentEndings.h"
#include "tests/support/Subprocess.h"
#include "tests/support/XInputClient.h"
#include "tests/support/XPainter.h"
#include "tests/support/Xvfb.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A file's whole text; empty when it cannot be read.
std::string textOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A real xterm on `display` running `script` (sh) in a folder of its own, named to the script as
// $FOLDER, which goes with it.
class RealXterm {
public:
    RealXterm(const std::string& display, const std::string& script)
        : folder_(madeFolder()),
          process_("/usr/bin/xterm",
                   {"-e", "sh", "-c", "echo $WINDOWID > \"$FOLDER/window\"; " + script},
                   {{"DISPLAY", display}, {"LC_ALL", "C.UTF-8"}, {"FOLDER", folder_}}) {}
    ~RealXterm() { std::filesystem::remove_all(folder_); }
    RealXterm(const RealXterm&) = delete;
    RealXterm& operator=(const RealXterm&) = delete;

    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    // Its window, once it shows one.
    std::optional<unsigned long> window() const {
        const std::string file = path("window");
        if (!eventually([&] { return textOf(file).ends_with("\n"); }, 10s)) return std::nullopt;
        return std::stoul(textOf(file));
    }
    Subprocess& process() { return process_; }

private:
    static std::string madeFolder() {
        char folder[] = "/tmp/quillfen-xterm-XXXXXX";
        return ::mkdtemp(folder) ? folder : "";
    }

    const std::string folder_;
    Subprocess process_;
};

class AgentInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        client = std::make_unique<XInputClient>(server.display());
        ASSERT_TRUE(client->ok());
        agent = startAgent();
        ASSERT_TRUE(agent);
    }

    // An agent streaming the server's screen: its commands apply once the size message is out.
    std::unique_ptr<Subprocess> startAgent() {
        auto started = std::make_unique<Subprocess>(
            agentPath(), std::vector<std::string>{},
            std::map<std::string, std::string>{{"DISPLAY", server.display()}});
        const auto size = started->nextPacket(10s);
        if (!size || size->type != 1 || !size->json().contains("width")) return nullptr;
        return started;
    }

    void send(Subprocess& to, const json& command) { to.send(command.dump() + "\n"); }
    void send(const json& command) { send(*agent, command); }

    // Keeps reading the agent's frames, so that it never waits on a full pipe, until `condition`.
    bool waitFor(const std::function<bool()>& condition, Subprocess* reading = nullptr) {
        Subprocess& from = reading ? *reading : *agent;
        return eventually(
            [&] {
                while (from.nextPacket(1ms)) {
                }
                return condition();
            },
            10s);
    }

    static json pointer(double x, double y, int buttons) {
        return {{"type", "pointer"}, {"x", x}, {"y", y}, {"buttons", buttons}};
    }
    static json key(std::uint32_t keysym) { return {{"type", "key"}, {"key", keysym}}; }
    static json chord(const json& keys) { return {{"type", "chord"}, {"keys", keys}}; }

    Xvfb server{1440, 900};
    std::unique_ptr<XInputClient> client;
    std::unique_ptr<Subprocess> agent;
};

TEST_F(AgentInputTest, EveryEndingReleasesTheHeldButtonAndPutsTheKeyboardBack) {
    agent.reset();
    const auto mapBefore = client->keyboardMap();
    std::vector<AgentEnding> endings(std::begin(kNormalEnds), std::end(kNormalEnds));
    endings.insert(endings.end(), {
                                      {"SIGINT", [](Subprocess& ending) { ending.signal(SIGINT); }},
                                      {"SIGHUP", [](Subprocess& ending) { ending.signal(SIGHUP); }},
                                      {"host gone",
                                       [this](Subprocess& ending) {
                                           // Nobody reads the frames any more; the next one, for
                                           // the moved cursor, finds out.
                                           ending.closeOutput();
                                           send(ending, pointer(0.6, 0.6, 1));
                                       }},
                                  });
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        auto ending = startAgent();
        ASSERT_TRUE(ending);
        send(*ending, key(0x0101F600));  // 😀 needs a spare keycode bound for it
        send(*ending, chord({0xFFE3, 0xFFE1, 't'}));
        send(*ending, pointer(0.3, 0.3, 1));
        ASSERT_TRUE(waitFor([&] { return client->pointer().mask & Button1Mask; }, ending.get()));
        ASSERT_NE(client->keyboardMap(), mapBefore);
        send(*ending, chord({0xFFE9, 0xFFC1}));  // may or may not apply before the end
        end(*ending);
        ending->readAllOutput(10s);
        EXPECT_EQ(ending->wait(10s), 0);
        EXPECT_EQ(client->pointer().mask & Button1Mask, 0u);
        EXPECT_EQ(client->keysDown(), std::vector<int>{});
        EXPECT_EQ(client->keyboardMap(), mapBefore);
        EXPECT_EQ(client->lockState(), XInputClient::LockState{});
    }
}

// SIGKILL leaves no ending to let go: the server keeps the button and key down, and the viewer's
// release, sent to the next run, would come to a run that holds nothing.
TEST_F(AgentInputTest, TheNextRunLetsGoOfWhatAKilledRunHeld) {
    send(pointer(0.3, 0.3, 1));
    ASSERT_TRUE(waitFor([&] { return client->pointer().mask & Button1Mask; }));
    XPainter other(server.display());
    const int keycode = client->keycodeOf('q');
    other.pressKey(keycode);  // through the same XTEST device, as a killed chord leaves it
    agent->signal(SIGKILL);
    agent->wait(10s);
    ASSERT_TRUE(client->pointer().mask & Button1Mask);
    ASSERT_EQ(client->keysDown(), std::vector<int>{keycode});

    client->forget();
    agent = startAgent();
    ASSERT_TRUE(agent);
    send(pointer(0.3, 0.3, 0));
    send(pointer(0.6, 0.6, 0));
    EXPECT_TRUE(waitFor([&] { return client->pointer().x > 800; }));
    EXPECT_EQ(client->pointer().mask & (Button1Mask | Button2Mask | Button3Mask), 0u);
    EXPECT_EQ(client->drags(), 0);
    EXPECT_EQ(client->keysDown(), std::vector<int>{});
}

// The host asks a new agent for its status while no run of its own is live, but another host's may
// be: its button stays held.
TEST_F(AgentInputTest, AStatusCheckBesideALiveRunLeavesItsButtonHeld) {
    send(pointer(0.3, 0.3, 1));
    ASSERT_TRUE(waitFor([&] { return client->pointer().mask & Button1Mask; }));
    Subprocess status(agentPath(), {"--status"}, {{"DISPLAY", server.display()}});
    EXPECT_EQ(status.readAllOutput(10s), "{\"control\":true,\"screen\":true}\n");
    EXPECT_EQ(status.wait(10s), 0);
    EXPECT_TRUE(client->pointer().mask & Button1Mask);
}

// A client of another seat holds its button through the XTEST pointer of its own master pair: not
// the agent's to let go of.
TEST_F(AgentInputTest, ANewRunLeavesAButtonOfAnotherMasterPointerHeld) {
    XPainter seat(server.display());
    ASSERT_TRUE(seat.useOwnMasterDevices("Second"));
    seat.pressButton(1);
    ASSERT_EQ(seat.heldButtons(), unsigned(Button1Mask));
    auto next = startAgent();
    ASSERT_TRUE(next);
    send(*next, pointer(0.6, 0.6, 0));
    EXPECT_TRUE(waitFor([&] { return client->pointer().x > 800; }, next.get()));
    EXPECT_EQ(seat.heldButtons(), unsigned(Button1Mask));
}

TEST_F(AgentInputTest, TerminationEndsTheRunAheadOfWaitingCommands) {
    // Distinct characters that no key gives: each needs a spare keycode bound before it types.
    std::string text;
    for (std::uint32_t character = 0x4E00; character < 0x4E00 + 2000; ++character)
        text += key(0x01000000 + character).dump() + "\n";
    std::thread host([&] { agent->send(text); });  // blocks while the agent holds back
    ASSERT_TRUE(waitFor([&] { return !client->text().empty(); }));

    agent->signal(SIGTERM);
    agent->readAllOutput(5s);
    EXPECT_EQ(agent->wait(1s), 0);  // within the 5 s, not after the 2000 characters
    host.join();
    EXPECT_LT(client->text().size(), 2000u);
}

TEST_F(AgentInputTest, KeyCommandsTypeTheExactCharacters) {
    const auto mapBefore = client->keyboardMap();
    const std::uint32_t keys[] = {'H',
                                  'i',
                                  '!',
                                  0xE9 /* é */,
                                  0xDF /* ß */,
                                  0x010020AC /* € */,
                                  0x010003A9 /* Ω */,
                                  0x0101F600 /* 😀 */,
                                  0xFF09 /* Tab */,
                                  0xFF51 /* Left */,
                                  0xFFE1 /* Shift: none */,
                                  0xFF0D /* Return, last */};
    for (std::uint32_t keysym : keys) send(key(keysym));
    EXPECT_TRUE(waitFor([&] { return client->waitForKeysym(0xFF0D, 0ms); }));
    EXPECT_EQ(client->text(), U"Hi!éß€Ω😀");
    EXPECT_EQ(client->keysyms(),
              (std::vector<std::uint32_t>{'H', 'i', '!', 0xE9, 0xDF, 0x010020AC, 0x010003A9,
                                          0x0101F600, 0xFF09, 0xFF51, 0xFF0D}));
    agent->closeInput();
    agent->readAllOutput(10s);
    EXPECT_EQ(agent->wait(10s), 0);
    EXPECT_EQ(client->keyboardMap(), mapBefore);
}

TEST_F(AgentInputTest, KeyCommandsTypeExactlyInAnyLockStateAndLeaveItAsItWas) {
    ASSERT_TRUE(client->setLayouts("us,ru"));
    client->lock(LockMask | Mod2Mask, 1);
    const auto mapBefore = client->keyboardMap();
    const auto locksBefore = client->lockState();
    const std::uint32_t keys[] = {'a',        'A',        '1',        0xE9,       0xC9,  0xDF,
                                  0x010020AC, 0x010003A9, 0x0100044F, 0x0101F600, 0xFF0D};
    for (std::uint32_t keysym : keys) send(key(keysym));
    EXPECT_TRUE(waitFor([&] { return client->waitForKeysym(0xFF0D, 0ms); }));
    EXPECT_EQ(client->text(), U"aA1éÉß€Ωя😀");
    agent->closeInput();
    agent->readAllOutput(10s);
    EXPECT_EQ(agent->wait(10s), 0);
    EXPECT_EQ(client->keyboardMap(), mapBefore);
    EXPECT_EQ(client->lockState(), locksBefore);
}

// A terminal reads its keys through its own toolkit and locale; what it gets must be the text
// sent all the same, with CapsLock locked or not.
TEST_F(AgentInputTest, TypingIntoARealXtermGivesTheSameText) {
    RealXterm xterm(server.display(), "stty raw -echo; exec cat > \"$FOLDER/typed\"");
    const auto window = xterm.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(client->focus(*window));
    const std::string typed = xterm.path("typed");

    const std::uint32_t keys[] = {'a',  'A',        '1',        0xE9,       0xC9,
                                  0xDF, 0x010020AC, 0x010003A9, 0x0100044F, 0x0101F600};
    const std::string text = "aA1éÉß€Ωя😀";
    for (const unsigned locks : {0, LockMask}) {
        client->lock(locks, 0);
        for (std::uint32_t keysym : keys) send(key(keysym));
        const std::string expected = locks ? text + text : text;
        EXPECT_TRUE(waitFor([&] { return textOf(typed).size() >= expected.size(); }));
        // Keys that reached the test's own window mean the terminal had lost the focus.
        EXPECT_EQ(textOf(typed), expected)
            << "locks " << locks << ", keys at the test window " << client->keyEvents().size();
    }
    xterm.process().signal(SIGKILL);
}

// A run killed while it types leaves spare keycodes bound; the next one unbinds them, but not a
// keycode that another client has bound since, and types the characters that need them exactly.
TEST_F(AgentInputTest, SpareKeycodesAKilledRunLeftBoundAreReclaimedByTheNextRun) {
    const auto mapBefore = client->keyboardMap();
    std::string text;
    for (std::uint32_t character = 0x4E00; character < 0x4E00 + 2000; ++character)
        text += key(0x01000000 + character).dump() + "\n";
    std::thread host([&] { agent->send(text); });
    ASSERT_TRUE(waitFor([&] { return client->text().size() > 40; }));
    agent->signal(SIGKILL);
    agent->wait(10s);
    host.join();
    const auto mapLeft = client->keyboardMap();
    ASSERT_NE(mapLeft, mapBefore);
    // One of the keycodes left bound is bound anew by someone else: theirs from now on.
    const std::size_t perKeycode = mapBefore[0];
    const int minKeycode = 8;  // the first keycode of every XKB server's map
    std::size_t changed = 1;
    while (mapLeft[changed] == mapBefore[changed]) ++changed;
    const int taken = minKeycode + int((changed - 1) / perKeycode);
    client->bindKeycode(taken, {0xFFCA});  // F13

    RealXterm xterm(server.display(), "stty raw -echo; exec cat > \"$FOLDER/typed\"");
    const auto window = xterm.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(client->focus(*window));
    agent = startAgent();
    ASSERT_TRUE(agent);
    const std::uint32_t keys[] = {0x0100043F, 0x01000440, 0x01000438, 0x0100044F, 0x0101F600};
    for (std::uint32_t keysym : keys) send(key(keysym));
    const std::string expected = "прия😀";
    const std::string typed = xterm.path("typed");
    EXPECT_TRUE(waitFor([&] { return textOf(typed).size() >= expected.size(); }));
    EXPECT_EQ(textOf(typed), expected);
    agent->closeInput();
    agent->readAllOutput(10s);
    EXPECT_EQ(agent->wait(10s), 0);
    EXPECT_EQ(client->keycodeOf(0xFFCA), taken);
    client->bindKeycode(taken, {NoSymbol});
    EXPECT_EQ(client->keyboardMap(), mapBefore);
    xterm.process().signal(SIGKILL);
}

// Two runs on one display: one that starts later leaves the other's bindings and their record
// alone, so that they are reclaimed once the other is killed.
TEST_F(AgentInputTest, ARunLeavesTheSpareKeycodesOfAnotherLiveRunAlone) {
    const auto mapBefore = client->keyboardMap();
    send(key(0x0101F600));  // 😀 on a spare keycode of the first run
    send(key(0xFF0D));
    ASSERT_TRUE(waitFor([&] { return client->waitForKeysym(0xFF0D, 0ms); }));
    const int emoji = client->keycodeOf(0x0101F600);
    ASSERT_NE(emoji, 0);

    auto second = startAgent();
    ASSERT_TRUE(second);
    send(*second, key(0x010020AC));  // €
    send(*second, key(0xFF0D));
    ASSERT_TRUE(waitFor([&] { return client->waitForKeysym(0xFF0D, 0ms); }, second.get()));
    second->closeInput();
    second->readAllOutput(10s);
    EXPECT_EQ(second->wait(10s), 0);
    EXPECT_EQ(client->keycodeOf(0x0101F600), emoji);

    agent->signal(SIGKILL);
    agent->wait(10s);
    ASSERT_NE(client->keyboardMap(), mapBefore);
    auto third = startAgent();
    ASSERT_TRUE(third);
    EXPECT_TRUE(waitFor([&] { return client->keyboardMap() == mapBefore; }, third.get()));
    EXPECT_EQ(client->text(), U"😀€");
}

// Ctrl+C reaches a terminal as the interrupt whatever the layout and locks: it ends the command
// running there, and the terminal with it.
TEST_F(AgentInputTest, ControlCInARealXtermEndsWhatRunsThere) {
    RealXterm xterm(server.display(), "exec sleep 60");
    const auto window = xterm.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(client->focus(*window));
    ASSERT_TRUE(client->setLayouts("us,ru"));
    client->lock(LockMask, 1);

    send(chord({0xFFE3, 'c'}));
    std::optional<int> status;
    EXPECT_TRUE(waitFor([&] { return (status = xterm.process().wait(0ms)).has_value(); }));
    if (!status) xterm.process().signal(SIGKILL);
    EXPECT_EQ(client->lockState(), (XInputClient::LockState{LockMask, 1}));
}

TEST_F(AgentInputTest, MalformedChordsAndModifierKeysGiveNoEvent) {
    const std::string lines[] = {
        R"({"type":"chord","keys":[]})",
        R"({"type":"chord","keys":[65505,65505,65505,65505,65505,97]})",
        R"({"type":"chord","keys":[99,65507]})",
        R"({"type":"chord","keys":[65360,99]})",
        R"({"type":"chord","keys":["65507",99]})",
        R"({"type":"chord","keys":[65507,"c"]})",
        R"({"type":"chord","keys":[65507,99.5]})",
        R"({"type":"chord","keys":[65507,4294967296]})",
        R"({"type":"chord","keys":[-65507,99]})",
        R"({"type":"chord","keys":65507})",
        R"({"type":"key","key":65507})",  // Control_L
        R"({"type":"key","key":65360})",  // Home
        R"({"type":"key","key":65470})",  // F1
    };
    for (const std::string& line : lines) agent->send(line + "\n");
    send(key(0xFF0D));
    EXPECT_TRUE(waitFor([&] { return client->keyEvents().size() >= 2; }));
    EXPECT_EQ(client->keyEvents(), (std::vector<std::string>{"+Return/0", "-Return/0"}));
}

TEST_F(AgentInputTest, TheLeftButtonIsThePrimaryOnALeftHandedMap) {
    client->setPointerMapping({3, 2, 1});
    for (int buttons : {1, 0, 2, 0}) send(pointer(0.5, 0.5, buttons));
    EXPECT_TRUE(waitFor([&] { return client->buttons().size() == 2; }));
    EXPECT_EQ(client->buttons(), (std::vector<unsigned>{1, 3}));
}

// Only the capture's own connection goes, the server lives on: the stream stops, and the end
// still puts back the keyboard bindings that the agent made.
TEST_F(AgentInputTest, StreamStoppedByTheCaptureConnectionsEndPutsTheKeyboardBack) {
    const auto mapBefore = client->keyboardMap();
    send(key(0x0101F600));  // 😀: no key types it, so a spare keycode is bound to it
    send(chord({0xFFE3, 'l'}));
    send(key(0xFF0D));
    ASSERT_TRUE(waitFor([&] { return client->waitForKeysym(0xFF0D, 0ms); }));
    ASSERT_NE(client->keyboardMap(), mapBefore);

    XPainter killer(server.display());
    ASSERT_TRUE(killer.killClientHolding("Damage")) << "the capture watches the screen's damage";
    std::optional<Packet> packet;
    while ((packet = agent->nextPacket(10s)) && packet->type == 2) {
    }
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->json(), (json{{"error", "Screen sharing stopped on the Mac."}}));
    EXPECT_EQ(agent->wait(10s), 2);
    EXPECT_EQ(client->keyboardMap(), mapBefore);
    EXPECT_EQ(client->keysDown(), std::vector<int>{});
}

}  // namespace
}  // namespace quillfen::testing
