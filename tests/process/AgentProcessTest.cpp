// The real agent binary: its one-shot modes and the ends of a streaming run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "tests/support/AgentEndings.h"
#include "tests/support/Subprocess.h"
#include "tests/support/Xvfb.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;

TEST(AgentOneShotTest, StatusOnARealDisplayIsBothTrue) {
    Xvfb server(640, 480);
    ASSERT_TRUE(server.ok());
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--status"}, {"--permissions"}, {"--permissions", "--status"}, {"x", "--status"}}) {
        Subprocess agent(agentPath(), arguments, {{"DISPLAY", server.display()}});
        const std::string output = agent.readAllOutput(10s);
        EXPECT_EQ(agent.wait(10s), 0);
        ASSERT_FALSE(output.empty());
        EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
        EXPECT_EQ(nlohmann::json::parse(output),
                  (nlohmann::json{{"screen", true}, {"control", true}}));
        EXPECT_EQ(agent.errorOutput(), "");
    }
}

// A server whose only client is the agent resets itself each time that client leaves, refusing
// connections meanwhile: an agent that let go of its connection between answers met the reset.
TEST(AgentOneShotTest, StatusIsBothTrueOnEveryRunAgainstAServerWithNoOtherClient) {
    Xvfb server(640, 480);
    ASSERT_TRUE(server.ok());
    for (int run = 0; run < 20; ++run) {
        Subprocess agent(agentPath(), {"--status"}, {{"DISPLAY", server.display()}});
        EXPECT_EQ(agent.readAllOutput(10s), "{\"control\":true,\"screen\":true}\n") << run;
        EXPECT_EQ(agent.wait(10s), 0) << run;
    }
}

TEST(AgentOneShotTest, StatusWithoutADisplayIsBothFalse) {
    Subprocess agent(agentPath(), {"--status"}, {{"DISPLAY", ":9999"}});
    EXPECT_EQ(agent.readAllOutput(10s), "{\"control\":false,\"screen\":false}\n");
    EXPECT_EQ(agent.wait(10s), 0);
    EXPECT_EQ(agent.errorOutput(), "");
}

// In a Wayland session an X client sees only Xwayland's own windows: with no layer serving the
// session the agent says so and shares nothing, even with an X server at hand.
TEST(AgentOneShotTest, AWaylandSessionNoLayerServesIsNeverCapturedThroughX11) {
    Xvfb server(640, 480);
    ASSERT_TRUE(server.ok());
    const std::map<std::string, std::string> sessions[] = {
        {{"DISPLAY", server.display()}, {"WAYLAND_DISPLAY", "/nonexistent/wayland-0"}},
        {{"DISPLAY", server.display()}, {"XDG_SESSION_TYPE", "wayland"}},
    };
    for (const auto& session : sessions) {
        Subprocess status(agentPath(), {"--status"}, session);
        EXPECT_EQ(status.readAllOutput(10s), "{\"control\":false,\"screen\":false}\n");
        EXPECT_EQ(status.wait(10s), 0);
        EXPECT_NE(status.errorOutput().find("The Wayland session cannot be shared: "),
                  std::string::npos)
            << status.errorOutput();

        Subprocess streaming(agentPath(), {}, session);
        const auto packet = streaming.nextPacket(10s);
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->type, 1);
        EXPECT_EQ(packet->json()["error"],
                  "Allow Quillfen screen recording and accessibility on your Mac.");
        EXPECT_EQ(streaming.wait(10s), 2);
    }
}

TEST(AgentOneShotTest, AWaylandLayerIsLookedForBesideTheProgram) {
    const std::filesystem::path built = std::filesystem::path(agentPath()).parent_path();
    if (!std::filesystem::exists(built / "libquillfen-gnome.so") &&
        !std::filesystem::exists(built / "libquillfen-wlroots.so"))
        GTEST_SKIP() << "this build has no Wayland layer";
    char folder[] = "/tmp/quillfen-agent-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::filesystem::path alone = std::filesystem::path(folder) / "agent";
    std::filesystem::copy_file(agentPath(), alone);

    Subprocess status(alone.string(), {"--status"}, {{"WAYLAND_DISPLAY", "wayland-0"}});
    EXPECT_EQ(status.readAllOutput(10s), "{\"control\":false,\"screen\":false}\n");
    EXPECT_EQ(status.wait(10s), 0);
    EXPECT_NE(status.errorOutput().find((alone.parent_path() / "libquillfen-").string()),
              std::string::npos)
        << status.errorOutput();
    std::filesystem::remove_all(folder);
}

TEST(AgentOneShotTest, LookalikeOptionsStream) {
    // Without a display a streaming agent reports the missing permission on the channel.
    for (const char* option : {"--status=1", "-status", "--permission"}) {
        Subprocess agent(agentPath(), {option}, {{"DISPLAY", ":9999"}});
        const auto packet = agent.nextPacket(10s);
        ASSERT_TRUE(packet) << option;
        EXPECT_EQ(packet->type, 1);
        EXPECT_EQ(packet->json()["error"],
                  "Allow Quillfen screen recording and accessibility on your Mac.");
        EXPECT_EQ(agent.wait(10s), 2);
        EXPECT_EQ(agent.errorOutput(), "");
    }
}

TEST(AgentStreamingTest, SigtermAndEndOfInputEndTheRunWithStatusZero) {
    for (const auto& [name, end] : kNormalEnds) {
        Xvfb server(1440, 900);
        ASSERT_TRUE(server.ok());
        Subprocess agent(agentPath(), {}, {{"DISPLAY", server.display()}});
        const auto size = agent.nextPacket(10s);
        ASSERT_TRUE(size) << name;
        EXPECT_EQ(size->json(), (nlohmann::json{{"width", 1280}, {"height", 800}}));
        end(agent);
        EXPECT_EQ(agent.wait(10s), 0) << name;
        // Whatever followed the size message is whole frame packets and nothing else.
        while (auto packet = agent.nextPacket(1s)) EXPECT_EQ(packet->type, 2) << name;
        EXPECT_EQ(agent.readAllOutput(1s).size(), 0u) << name;
        EXPECT_EQ(agent.errorOutput(), "") << name;
    }
}

TEST(AgentStreamingTest, EveryRunStreamsAgainstAServerWithNoOtherClient) {
    Xvfb server(1024, 768);
    ASSERT_TRUE(server.ok());
    for (int run = 0; run < 5; ++run) {
        Subprocess agent(agentPath(), {}, {{"DISPLAY", server.display()}});
        const auto size = agent.nextPacket(10s);
        ASSERT_TRUE(size) << run;
        EXPECT_EQ(size->json(), (nlohmann::json{{"width", 1024}, {"height", 768}})) << run;
        const auto frame = agent.nextPacket(10s);
        ASSERT_TRUE(frame) << run;
        EXPECT_EQ(frame->type, 2) << run << ": " << frame->text();
        agent.closeInput();
        EXPECT_EQ(agent.wait(10s), 0) << run;
    }
}

// A stopped server answers nothing, yet SIGTERM and the end of input still end the run at once:
// with a button held, whose release the end posts, and spare keycodes bound, which it unbinds.
TEST(AgentStreamingTest, EndsWhileTheServerIsStopped) {
    for (const auto& [name, end] : kNormalEnds) {
        Xvfb server(640, 480);
        ASSERT_TRUE(server.ok());
        Subprocess agent(agentPath(), {}, {{"DISPLAY", server.display()}});
        ASSERT_TRUE(agent.nextPacket(10s)) << name;
        agent.send(R"({"type":"pointer","x":0.5,"y":0.5,"buttons":1})"
                   "\n");
        // €, Ω and я, which the default map has no key for.
        for (std::uint32_t keysym : {0x010020AC, 0x010003A9, 0x0100044F})
            agent.send(nlohmann::json{{"type", "key"}, {"key", keysym}}.dump() + "\n");
        // Frames keep coming meanwhile; reading them keeps the agent from waiting on the pipe.
        const auto typed = std::chrono::steady_clock::now() + 500ms;
        while (std::chrono::steady_clock::now() < typed) agent.nextPacket(50ms);
        server.pause();
        const auto ending = std::chrono::steady_clock::now();
        // Typed after the map changed, so the map is read again first.
        agent.send(nlohmann::json{{"type", "key"}, {"key", 0x0100044F}}.dump() + "\n");
        end(agent);
        EXPECT_EQ(agent.wait(5s), 0) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - ending, 2500ms) << name;
        server.resume();
    }
}

// A server that stops answering while the screen is still, with nothing asked of it, ends the
// stream as a server that went away does: the viewer never sees a frozen picture as live.
TEST(AgentStreamingTest, AStoppedServerEndsTheStreamWithTheStoppedError) {
    Xvfb server(640, 480);
    ASSERT_TRUE(server.ok());
    Subprocess agent(agentPath(), {}, {{"DISPLAY", server.display()}});
    ASSERT_TRUE(agent.nextPacket(10s));
    const auto settled = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < settled) agent.nextPacket(50ms);
    server.pause();
    const auto paused = std::chrono::steady_clock::now();
    std::optional<nlohmann::json> error;
    while (auto packet = agent.nextPacket(6s)) {
        if (packet->type == 1) error = packet->json();
    }
    EXPECT_EQ(agent.wait(5s), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - paused, 5s);
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)["error"], "Screen sharing stopped on the Mac.");
    server.resume();
}

TEST(AgentStreamingTest, StreamsClosedAtStartAreNoStreamsAtAll) {
    // A closed input is simply the end of input, whichever other streams are closed too.
    constexpr auto closed = StandardStream::closed;
    const struct {
        const char* name;
        StandardStreams streams;
    } closings[] = {{"input closed", {.input = closed}}, {"all closed", {closed, closed, closed}}};
    for (const auto& [name, streams] : closings) {
        SCOPED_TRACE(name);
        Xvfb server(640, 480);
        ASSERT_TRUE(server.ok());
        Subprocess agent(agentPath(), {}, {{"DISPLAY", server.display()}}, streams);
        agent.readAllOutput(10s);
        EXPECT_EQ(agent.wait(10s), 0);
        EXPECT_EQ(agent.errorOutput(), "");
    }
}

}  // namespace
}  // namespace quillfen::testing
