// The real agent binary: its one-shot modes and the ends of a streaming run.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "tests/support/AgentProcess.h"
#include "tests/support/Xvfb.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;

TEST(AgentOneShotTest, StatusOnARealDisplayIsBothTrue) {
    Xvfb server(640, 480);
    ASSERT_TRUE(server.ok());
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--status"}, {"--permissions"}, {"--permissions", "--status"}, {"x", "--status"}}) {
        AgentProcess agent(agentPath(), arguments, {{"DISPLAY", server.display()}});
        const std::string output = agent.readAllOutput(10s);
        EXPECT_EQ(agent.wait(10s), 0);
        ASSERT_FALSE(output.empty());
        EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
        EXPECT_EQ(nlohmann::json::parse(output),
                  (nlohmann::json{{"screen", true}, {"control", true}}));
        EXPECT_EQ(agent.errorOutput(), "");
    }
}

TEST(AgentOneShotTest, StatusWithoutADisplayIsBothFalse) {
    AgentProcess agent(agentPath(), {"--status"}, {{"DISPLAY", ":9999"}});
    EXPECT_EQ(agent.readAllOutput(10s), "{\"control\":false,\"screen\":false}\n");
    EXPECT_EQ(agent.wait(10s), 0);
    EXPECT_EQ(agent.errorOutput(), "");
}

TEST(AgentOneShotTest, LookalikeOptionsStream) {
    // Without a display a streaming agent reports the missing permission on the channel.
    for (const char* option : {"--status=1", "-status", "--permission"}) {
        AgentProcess agent(agentPath(), {option}, {{"DISPLAY", ":9999"}});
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
    struct Case {
        const char* name;
        std::function<void(AgentProcess&)> end;
    };
    const Case cases[] = {
        {"SIGTERM", [](AgentProcess& agent) { agent.signal(SIGTERM); }},
        {"end of input", [](AgentProcess& agent) { agent.closeInput(); }},
    };
    for (const auto& [name, end] : cases) {
        Xvfb server(1440, 900);
        ASSERT_TRUE(server.ok());
        AgentProcess agent(agentPath(), {}, {{"DISPLAY", server.display()}});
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

TEST(AgentStreamingTest, StreamsClosedAtStartAreNoStreamsAtAll) {
    // A closed input is simply the end of input, whichever other streams are closed too.
    const std::vector<int> closings[] = {{0}, {0, 1, 2}};
    for (const auto& closed : closings) {
        SCOPED_TRACE(::testing::Message() << closed.size() << " closed");
        Xvfb server(640, 480);
        ASSERT_TRUE(server.ok());
        AgentProcess agent(agentPath(), {}, {{"DISPLAY", server.display()}}, closed);
        agent.readAllOutput(10s);
        EXPECT_EQ(agent.wait(10s), 0);
        EXPECT_EQ(agent.errorOutput(), "");
    }
}

}  // namespace
}  // namespace quillfen::testing
