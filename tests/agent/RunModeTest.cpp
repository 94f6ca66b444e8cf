#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/Agent.h"
#include "tests/sim/SimPlatform.h"

namespace quillfen {
namespace {

struct ModeCase {
    std::vector<const char*> arguments;
    RunMode mode;
};

TEST(RunModeTest, EveryArgumentIsComparedWhole) {
    const std::vector<ModeCase> cases = {
        {{"agent"}, RunMode::streaming},
        {{"agent", "--status"}, RunMode::status},
        {{"agent", "x", "--status", "y"}, RunMode::status},
        {{"agent", "--permissions"}, RunMode::permissions},
        {{"agent", "--permissions", "--status"}, RunMode::permissions},
        {{"agent", "--status", "--permissions"}, RunMode::permissions},
        {{"agent", "--status=1"}, RunMode::streaming},
        {{"agent", "-status"}, RunMode::streaming},
        {{"agent", "--STATUS"}, RunMode::streaming},
        {{"agent", "--status "}, RunMode::streaming},
        {{"--status"}, RunMode::status},  // the program name counts as an argument too
    };
    for (const auto& [arguments, mode] : cases) {
        EXPECT_EQ(runModeOf(arguments), mode) << arguments.back();
    }
}

TEST(RunModeTest, StatusLineReportsBothPermissionsWithoutAsking) {
    for (bool screen : {false, true}) {
        for (bool control : {false, true}) {
            sim::SimPlatform platform;
            platform.screenAllowed = screen;
            platform.controlAllowed = control;
            const std::string line = permissionStatusLine(platform, RunMode::status);
            ASSERT_EQ(line.back(), '\n');
            EXPECT_EQ(line.find('\n'), line.size() - 1);
            EXPECT_EQ(line.find(' '), std::string::npos);
            EXPECT_EQ(nlohmann::json::parse(line),
                      (nlohmann::json{{"screen", screen}, {"control", control}}));
            EXPECT_EQ(platform.calls,
                      (std::vector<std::string>{"screenCaptureAllowed", "inputControlAllowed"}));
        }
    }
}

TEST(RunModeTest, PermissionModeAsksForScreenRecordingOnlyWhenMissing) {
    sim::SimPlatform missing;
    missing.screenAllowed = false;
    permissionStatusLine(missing, RunMode::permissions);
    EXPECT_EQ(missing.calls,
              (std::vector<std::string>{"screenCaptureAllowed", "requestScreenCapture",
                                        "requestInputControl", "screenCaptureAllowed",
                                        "inputControlAllowed"}));

    sim::SimPlatform allowed;
    const std::string line = permissionStatusLine(allowed, RunMode::permissions);
    EXPECT_EQ(allowed.calls,
              (std::vector<std::string>{"screenCaptureAllowed", "requestInputControl",
                                        "screenCaptureAllowed", "inputControlAllowed"}));
    EXPECT_EQ(nlohmann::json::parse(line)["screen"], true);
}

}  // namespace
}  // namespace quillfen
