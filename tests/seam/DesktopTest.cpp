// What the real agent does alike on every desktop, over the seam each layer fills: its status, its
// frames of the test window (scaled, a click's effect, silence while still, a drawing), commands
// reaching the window as the mapped moves, buttons, wheel clicks, keys, exact characters and
// shortcuts, the held button released by each normal ending, and the stream's stop when the
// desktop ends or its display changes. Each desktop runs every case (but the exact characters on
// GNOME, which pastes those its layout lacks), or skips them all when its programs are missing;
// what differs between desktops is in each layer's own suite.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/seam/X11Desktop.h"
#include "tests/support/AgentEndings.h"
#include "tests/support/AgentFrames.h"
#include "tests/support/DecodedFrame.h"
#include "tests/support/Subprocess.h"
#include "tests/support/WaylandTestWindow.h"
#if defined(QUILLFEN_TEST_GNOME) || defined(QUILLFEN_TEST_WLROOTS)
#include "tests/seam/WaylandDesktops.h"
#endif

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace window = wayland_window;

constexpr const char* kStoppedError = "Screen sharing stopped on the Mac.";

json pointer(double x, double y, int buttons) {
    return {{"type", "pointer"}, {"x", x}, {"y", y}, {"buttons", buttons}};
}
json key(std::uint32_t keysym) {
    return {{"type", "key"}, {"key", keysym}};
}
json chord(const json& keys) {
    return {{"type", "chord"}, {"keys", keys}};
}

// The words of a window line: "button left down 320.00 240.00" as its five.
std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> all;
    for (std::string word; words >> word;) all.push_back(word);
    return all;
}

// A desktop the suite runs on: its name, why it cannot start here, and how it starts.
struct DesktopKind {
    const char* name;
    std::function<std::optional<std::string>()> missing;
    std::function<std::unique_ptr<Desktop>(int width, int height)> start;
};

template <typename Kind>
DesktopKind kindOf() {
    return {Kind::kName, &Kind::missing,
            [](int width, int height) { return std::make_unique<Kind>(width, height); }};
}

void PrintTo(const DesktopKind& kind, std::ostream* out) {
    *out << kind.name;
}

class DesktopTest : public ::testing::TestWithParam<DesktopKind> {
protected:
    void SetUp() override {
        if (const auto missing = GetParam().missing())
            GTEST_SKIP() << GetParam().name << ": " << *missing;
    }

    // The desktop at width x height with the test window shown, no agent yet.
    void startDesktop(int width, int height) {
        desktop = GetParam().start(width, height);
        ASSERT_TRUE(desktop->ok()) << desktop->why();
    }
    // An agent streaming it: its commands apply once the size message is out, and the window
    // has taken the agent's pointer where that comes late.
    void startAgent() {
        agent = std::make_unique<Subprocess>(agentPath(), std::vector<std::string>{},
                                             desktop->environment());
        const auto size = agent->nextPacket(20s);
        ASSERT_TRUE(size);
        ASSERT_EQ(size->type, 1) << size->text();
        sizeMessage = size->json();
        ASSERT_TRUE(sizeMessage.contains("width")) << size->text();
        if (const std::string line = desktop->agentArrivalLine(); !line.empty()) {
            ASSERT_TRUE(windowLine(line));
        }
    }
    void start(int width, int height) {
        ASSERT_NO_FATAL_FAILURE(startDesktop(width, height));
        ASSERT_NO_FATAL_FAILURE(startAgent());
    }

    void send(const json& command) { agent->send(command.dump() + "\n"); }

    // Waits for `condition`, reading the agent's frames meanwhile.
    bool eventually(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = 10s) {
        return eventuallyReading(*agent, condition, timeout);
    }
    // Waits for a line of the window's since the last forget() that starts with `prefix`.
    bool windowLine(const std::string& prefix, std::chrono::milliseconds timeout = 10s) {
        return eventually(
            [&] {
                for (const std::string& line : desktop->lines())
                    if (line.starts_with(prefix)) return true;
                return false;
            },
            timeout);
    }
    // Read in order: the next line that starts with `prefix`; the lines before it are passed
    // over and never given again.
    std::optional<std::string> nextLine(const std::string& prefix) {
        std::optional<std::string> found;
        eventually([&] {
            const auto lines = desktop->lines();
            for (; read_ < lines.size() && !found; ++read_)
                if (lines[read_].starts_with(prefix)) found = lines[read_];
            return found.has_value();
        });
        return found;
    }
    // The window's lines since the last forget() that start with one of `prefixes`.
    std::vector<std::string> linesOf(std::initializer_list<const char*> prefixes) const {
        std::vector<std::string> kept;
        for (const std::string& line : desktop->lines())
            for (const char* prefix : prefixes)
                if (line.starts_with(prefix)) {
                    kept.push_back(line);
                    break;
                }
        return kept;
    }
    void forget() {
        desktop->forget();
        read_ = 0;
    }
    // The text typed so far: each "key down" line's text.
    std::string typed() const {
        std::string text;
        for (const std::string& line : linesOf({"key down "})) {
            const std::size_t name = std::string("key down ").size();
            const std::size_t space = line.find(' ', name);
            if (space != std::string::npos) text += line.substr(space + 1);
        }
        return text;
    }
    bool pointerNear(double x, double y) {
        const auto at = desktop->pointer();
        const double slack = desktop->pointerSlack();
        return at && std::abs(at->first - x) <= slack && std::abs(at->second - y) <= slack;
    }
    void waitForKeyboardFocus() {
        send(pointer(0.5, 0.5, 0));
        if (const std::string line = desktop->focusLine(); !line.empty()) {
            ASSERT_TRUE(windowLine(line));
        }
    }

    std::optional<DecodedFrame> frameWhere(const std::function<bool(const DecodedFrame&)>& wanted,
                                           std::chrono::milliseconds timeout = 10s) {
        return testing::frameWhere(*agent, wanted, timeout);
    }

    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<Subprocess> agent;
    json sizeMessage;

private:
    std::size_t read_ = 0;  // lines nextLine() is done with
};

// Every desktop this build has a layer for.
std::vector<DesktopKind> desktops() {
    std::vector<DesktopKind> all = {kindOf<X11Desktop>()};
#ifdef QUILLFEN_TEST_GNOME
    all.push_back(kindOf<MutterDesktop>());
#endif
#ifdef QUILLFEN_TEST_WLROOTS
    all.push_back(kindOf<SwayDesktop>());
#endif
    return all;
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopTest, ::testing::ValuesIn(desktops()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DesktopTest, StatusIsBothTrue) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(640, 480));
    Subprocess status(agentPath(), {"--status"}, desktop->environment());
    EXPECT_EQ(status.readAllOutput(20s), "{\"control\":true,\"screen\":true}\n");
    EXPECT_EQ(status.wait(10s), 0);
    EXPECT_EQ(status.errorOutput(), "");
}

// 1600 x 1000 is streamed at 1280 x 800: every place in the frames is scaled by 0.8.
TEST_P(DesktopTest, FramesShowTheWindowScaledAClicksEffectAndNothingWhileStill) {
    ASSERT_NO_FATAL_FAILURE(start(1600, 1000));
    EXPECT_EQ(sizeMessage, (json{{"width", 1280}, {"height", 800}}));
    const auto showsBlocks = [](std::uint32_t topLeft) {
        return [topLeft](const DecodedFrame& frame) {
            return frame.width == 1280 && frame.height == 800 &&
                   frame.looksLike(320, 200, topLeft) &&
                   frame.looksLike(960, 200, window::kBlockColours[1]) &&
                   frame.looksLike(320, 600, window::kBlockColours[2]) &&
                   frame.looksLike(960, 600, window::kBlockColours[3]) &&
                   // The blocks' edges where the scale puts them.
                   frame.looksLike(636, 396, topLeft) &&
                   frame.looksLike(644, 404, window::kBlockColours[3]);
        };
    };
    EXPECT_TRUE(frameWhere(showsBlocks(window::kBlockColours[0])));

    // Into the top-left block and a click there, away from where the frames are looked at: the
    // window turns it yellow.
    send(pointer(0.1, 0.1, 0));
    send(pointer(0.1, 0.1, 1));
    send(pointer(0.1, 0.1, 0));
    EXPECT_TRUE(frameWhere(showsBlocks(window::kPressedColour)));
    EXPECT_TRUE(windowLine("button left up", 1s));

    // A still screen sends nothing (once the pointer's moves are in); a change made by the
    // window itself comes as a frame.
    const auto quietBy = Clock::now() + 5s;
    while (agent->nextPacket(1s) && Clock::now() < quietBy) {
    }
    EXPECT_FALSE(agent->nextPacket(1s));
    desktop->fill(1500, 900, 20, 20, 0xff00ff);
    EXPECT_TRUE(frameWhere([](const DecodedFrame& frame) {
        return frame.looksLike(1208, 728, 0xff00ff) &&
               frame.looksLike(320, 200, window::kPressedColour);
    }));
}

// A position of the frame maps to the same fraction of the display, its far edge one inside.
TEST_P(DesktopTest, PointerCommandsLandAtTheMappedPlace) {
    constexpr int kWidth = 1440, kHeight = 900;
    ASSERT_NO_FATAL_FAILURE(start(kWidth, kHeight));
    const struct {
        double x, y;
        int pixelX, pixelY;
    } cases[] = {
        {0.5, 0.5, 720, 450},    // 719.5, 449.5
        {1, 1, 1439, 899},       // the far corner
        {0.25, 0.75, 360, 674},  // 359.75, 674.25
        {0, 0, 0, 0},            // the origin
        {0.6, 0.1, 863, 90},     // 863.4, 89.9
        {0.25, 0.5, 360, 450},   // 359.75, 449.5
    };
    for (const auto& c : cases) {
        send(pointer(c.x, c.y, 0));
        EXPECT_TRUE(eventually([&] { return pointerNear(c.pixelX, c.pixelY); }))
            << c.x << ", " << c.y;
    }
}

// Each button changed goes down or up where the pointer is, the left before the right.
TEST_P(DesktopTest, ButtonsReachTheWindowTheLeftBeforeTheRight) {
    ASSERT_NO_FATAL_FAILURE(start(640, 480));
    for (const int buttons : {1, 3, 2, 0, 3, 0}) send(pointer(0.5, 0.5, buttons));
    const std::vector<std::string> expected = {"left down", "right down", "left up", "right up",
                                               "left down", "right down", "left up", "right up"};
    EXPECT_TRUE(eventually([&] { return linesOf({"button "}).size() >= expected.size(); }));
    // A move marks the end: nothing more comes before it.
    send(pointer(0.25, 0.25, 0));
    EXPECT_TRUE(eventually([&] { return pointerNear(160, 120); }));
    std::vector<std::string> seen;
    for (const std::string& line : linesOf({"button "})) {
        const auto words = wordsOf(line);
        ASSERT_EQ(words.size(), 5u) << line;
        seen.push_back(words[1] + " " + words[2]);
        const double slack = desktop->pointerSlack();
        EXPECT_NEAR(std::stod(words[3]), 320, slack) << line;  // 319.5
        EXPECT_NEAR(std::stod(words[4]), 240, slack) << line;  // 239.5
    }
    EXPECT_EQ(seen, expected);
}

// 50 pixels a click; what falls short is carried to the next scroll the same way, and dropped by
// one the other way. The window counts clicks downwards.
TEST_P(DesktopTest, ScrollTurnsIntoWheelClicksBothWays) {
    ASSERT_NO_FATAL_FAILURE(start(640, 480));
    send(pointer(0.5, 0.5, 0));
    const std::pair<int, int> steps[] = {
        {100, -2},  // two clicks up
        {30, 0},    // short of a click, kept
        {-60, 1},   // the other way: the 30 dropped, 10 kept
        {-75, 1},   // 85 with what was kept, 35 kept
        {-75, 2},   // 110
        {100, -2},  // the other way again
        {-100, 2},
    };
    int total = 0;
    for (const auto& [delta, clicks] : steps) {
        send({{"type", "scroll"}, {"delta", delta}});
        total += clicks;
        int seen = 0;
        while (seen != clicks) {
            const auto line = nextLine("wheel ");
            ASSERT_TRUE(line) << delta << ": " << seen;
            seen += std::stoi(line->substr(6));
        }
    }
    // A click marks the end: no wheel click more before it.
    send(pointer(0.5, 0.5, 1));
    send(pointer(0.5, 0.5, 0));
    ASSERT_TRUE(windowLine("button left up"));
    int all = 0;
    for (const std::string& line : linesOf({"wheel "})) all += std::stoi(line.substr(6));
    EXPECT_EQ(all, total);
}

// Keys of the active layout, shifted ones too, and keys that type nothing.
TEST_P(DesktopTest, KeysOfTheLayoutTypeTheirCharacters) {
    ASSERT_NO_FATAL_FAILURE(start(640, 480));
    ASSERT_NO_FATAL_FAILURE(waitForKeyboardFocus());
    const struct {
        std::uint32_t keysym;
        const char* line;
    } keys[] = {{'a', "key down a a"},      {'Q', "key down Q Q"},     {'1', "key down 1 1"},
                {'!', "key down exclam !"}, {' ', "key down space  "}, {0xff0d, "key down Return "},
                {0xff51, "key down Left "}};
    for (const auto& key : keys) {
        send({{"type", "key"}, {"key", key.keysym}});
        std::optional<std::string> line;
        // Shift may be held down around the keys that need it.
        while ((line = nextLine("key down")) && *line == "key down Shift_L ") {
        }
        ASSERT_TRUE(line) << key.line;
        EXPECT_EQ(*line, key.line);
    }
}

TEST_P(DesktopTest, KeyCommandsTypeTheExactCharacters) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(640, 480));
    if (!desktop->typesEveryCharacter())
        GTEST_SKIP() << "characters its layout lacks are pasted here (the layer's own suite)";
    ASSERT_NO_FATAL_FAILURE(startAgent());
    ASSERT_NO_FATAL_FAILURE(waitForKeyboardFocus());
    const std::uint32_t keys[] = {'H',
                                  'i',
                                  '!',
                                  ' ',
                                  0xE9 /* é */,
                                  0xC9 /* É */,
                                  0xDF /* ß */,
                                  0x010020AC /* € */,
                                  0x010003A9 /* Ω */,
                                  0x0100044F /* я */,
                                  0x0101F600 /* 😀 */,
                                  '~',
                                  0xFF09 /* Tab */,
                                  0xFF51 /* Left */,
                                  0xFF0D /* Return, last */};
    for (std::uint32_t keysym : keys) send(key(keysym));
    ASSERT_TRUE(windowLine("key down Return"));
    EXPECT_EQ(typed(), "Hi! éÉß€Ωя😀~");
    EXPECT_TRUE(windowLine("key down Tab"));
    EXPECT_TRUE(windowLine("key down Left"));
}

TEST_P(DesktopTest, ShortcutsHoldTheirModifiersAroundTheLayoutsKey) {
    ASSERT_NO_FATAL_FAILURE(start(640, 480));
    ASSERT_NO_FATAL_FAILURE(waitForKeyboardFocus());
    send(chord({0xFFE3 /* Control_L */, 'c'}));
    send(chord({0xFFE1 /* Shift_L */, 'a'}));
    // Alt first, so that X11 names its key without Shift's level; Control+Alt+arrows switch
    // workspaces in Mutter.
    send(chord({0xFFE9 /* Alt_L */, 0xFFE1, 0xFF54 /* Down */}));
    send(key(0xFF0D));
    ASSERT_TRUE(windowLine("key down Return"));
    EXPECT_EQ(linesOf({"key "}),
              (std::vector<std::string>{
                  // c with Control held types a control character: no text.
                  "key down Control_L ", "key down c ", "key up c", "key up Control_L",
                  "key down Shift_L ", "key down A A", "key up A", "key up Shift_L",
                  "key down Alt_L ", "key down Shift_L ", "key down Down ", "key up Down",
                  "key up Shift_L", "key up Alt_L", "key down Return ", "key up Return"}));
}

// A held button is released when the run ends, whichever way it ends normally; with a spare key
// bound for a character where the layer types every one.
TEST_P(DesktopTest, EveryNormalEndingReleasesTheHeldButton) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(640, 480));
    for (const auto& [name, end] : kNormalEnds) {
        SCOPED_TRACE(name);
        forget();  // the last run's pointer went with it
        ASSERT_NO_FATAL_FAILURE(startAgent());
        if (desktop->typesEveryCharacter()) send(key(0x0101F600));
        send(pointer(0.3, 0.3, 1));
        ASSERT_TRUE(windowLine("button left down"));
        end(*agent);
        agent->readAllOutput(10s);
        EXPECT_EQ(agent->wait(10s), 0);
        EXPECT_TRUE(windowLine("button left up", 5s));
    }
}

// The stream's end, whatever ended it, is the stream-stopped error as the last packet and
// status 2, soon.
TEST_P(DesktopTest, TheDesktopsEndOrADisplayChangeStopsTheStreamWithStatusTwo) {
    const struct {
        const char* name;
        std::function<bool(Desktop&)> end;
    } ends[] = {{"desktop ended",
                 [](Desktop& desktop) {
                     desktop.end();
                     return true;
                 }},
                {"display changed", [](Desktop& desktop) { return desktop.changeDisplay(); }}};
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(start(640, 480));
        EXPECT_EQ(sizeMessage, (json{{"width", 640}, {"height", 480}}));
        ASSERT_TRUE(frameWhere([](const DecodedFrame&) { return true; }));
        ASSERT_TRUE(end(*desktop));
        const auto ended = Clock::now();
        std::optional<Packet> packet;
        while ((packet = agent->nextPacket(10s)) && packet->type == 2) {
        }
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->json(), (json{{"error", kStoppedError}}));
        EXPECT_EQ(agent->wait(10s), 2);
        EXPECT_LT(Clock::now() - ended, 5s);
        EXPECT_EQ(agent->readAllOutput(1s), "");
        EXPECT_EQ(agent->errorOutput(), "");
        agent.reset();
        desktop.reset();
    }
}

}  // namespace
}  // namespace quillfen::testing
