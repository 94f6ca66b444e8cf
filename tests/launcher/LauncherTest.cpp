// The built launcher, run from a product folder against a stand-in runtime.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/launcher/ProductFolder.h"
#include "tests/support/Subprocess.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string launchFailure =
    "Quillfen Host could not start. Reopen Start Quillfen to repair it.\n";

// Sets up and waits, with SIGTERM and SIGINT recorded; then ends with `status` once released.
std::string handlingHost(int status) {
    return "trap 'echo TERM >> \"$record/signals\"' TERM\n"
           "trap 'echo INT >> \"$record/signals\"' INT\n"
           "ready\n"
           "hold release\n"
           "exit " +
           std::to_string(status);
}

// Sets up and then sleeps with SIGTERM at its default action.
const std::string unhandlingHost = "ready\nexec sleep 30";

Subprocess startLauncher(const ProductFolder& product, BundleShape shape,
                         const std::vector<std::string>& arguments = {},
                         const std::map<std::string, std::string>& environment = {}) {
    return Subprocess(product.launcher(shape).string(), arguments, environment);
}

TEST(LauncherTest, EndsWithTheHostsExitStatusOrOneAfterASignal) {
    const struct {
        const char* host;
        int status;
    } cases[] = {
        {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -KILL $$", 1}, {"kill -TERM $$", 1},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.host);
        ProductFolder product;
        ASSERT_TRUE(product.ok());
        product.writeHost(each.host);
        auto launcher = startLauncher(product, BundleShape::appBundle);
        EXPECT_EQ(launcher.wait(20s), each.status);
        EXPECT_TRUE(product.hasRecord("arguments"));
        EXPECT_EQ(launcher.readAllOutput(5s), "");
        EXPECT_EQ(launcher.errorOutput(), "");
    }
}

TEST(LauncherTest, TerminationSignalsReachTheHostAsSigterm) {
    const struct {
        int signal;
        int count;
        std::string host;
        int status;
    } cases[] = {
        {SIGTERM, 1, unhandlingHost, 1}, {SIGINT, 1, unhandlingHost, 1},
        {SIGTERM, 2, unhandlingHost, 1}, {SIGTERM, 1, handlingHost(0), 0},
        {SIGINT, 1, handlingHost(4), 4}, {SIGTERM, 2, handlingHost(0), 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(::testing::Message() << "signal " << each.signal << " x" << each.count << ":\n"
                                          << each.host);
        ProductFolder product;
        ASSERT_TRUE(product.ok());
        product.writeHost(each.host);
        auto launcher = startLauncher(product, BundleShape::appBundle);
        ASSERT_TRUE(product.awaitRecord("ready"));
        for (int i = 0; i < each.count; ++i) launcher.signal(each.signal);

        const bool handles = each.host != unhandlingHost;
        if (handles) {
            // The host has been asked to stop but decides when: the launcher waits for it.
            ASSERT_TRUE(product.awaitRecord("signals"));
            EXPECT_FALSE(launcher.wait(300ms).has_value());
            product.writeRecord("release");
            const std::string signals = product.readRecord("signals");
            EXPECT_TRUE(signals == "TERM\n" || (each.count == 2 && signals == "TERM\nTERM\n"))
                << signals;
        }
        EXPECT_EQ(launcher.wait(20s), each.status);
        EXPECT_EQ(launcher.errorOutput(), "");
    }
}

TEST(LauncherTest, HostGetsTheScriptPathAndBackgroundWhateverTheFolderNames) {
    for (const char* name : {"product", "product with spaces %41 %20 #1 \xC3\xA9\xE2\x98\x83"}) {
        for (const auto shape : {BundleShape::appBundle, BundleShape::plainFolder}) {
            SCOPED_TRACE(
                ::testing::Message()
                << name
                << (shape == BundleShape::appBundle ? " in Some.app" : " in a plain folder"));
            ProductFolder product(name);
            ASSERT_TRUE(product.ok());
            product.writeHost("exit 0");
            auto launcher = startLauncher(product, shape);
            EXPECT_EQ(launcher.wait(20s), 0);
            EXPECT_EQ(
                product.hostArguments(),
                (std::vector<std::string>{(product.root() / "Host/portable/desktop.mjs").string(),
                                          "--background"}));
        }
    }
}

TEST(LauncherTest, HostGetsTheLaunchersEnvironmentWithNodeVariablesEmpty) {
    const struct {
        std::vector<std::string> launcherArguments;
        std::map<std::string, std::string> nodeVariables;  // empty: unset
    } cases[] = {
        {{}, {{"NODE_OPTIONS", ""}, {"NODE_PATH", ""}}},
        {{"--inspect", "two words", ""},
         {{"NODE_OPTIONS", "--require /tmp/x.js"}, {"NODE_PATH", "/opt/modules"}}},
        {{"--background"}, {{"NODE_OPTIONS", ""}, {"NODE_PATH", "/opt/modules"}}},
        // An outer launcher's pipe is not this host's.
        {{}, {{"QUILLFEN_LAUNCHER_PIPE", "7"}}},
    };
    const std::map<std::string, std::string> markers = {
        {"QUILLFEN_TEST_SPACES", " a b=c "}, {"QUILLFEN_TEST_TEXT", "\xC3\xA9\xE2\x98\x83"}};

    for (const auto& each : cases) {
        ProductFolder product;
        ASSERT_TRUE(product.ok());
        product.writeHost("exit 0");
        auto environment = markers;
        environment.insert(each.nodeVariables.begin(), each.nodeVariables.end());
        auto launcher =
            startLauncher(product, BundleShape::plainFolder, each.launcherArguments, environment);
        ASSERT_EQ(launcher.wait(20s), 0);

        EXPECT_EQ(product.hostArguments(),
                  (std::vector<std::string>{(product.root() / "Host/portable/desktop.mjs").string(),
                                            "--background"}));
        EXPECT_EQ(product.readRecord("directory"), fs::current_path().string() + "\n");

        // What the launcher was given, as the host should see it. The shell adds PWD.
        std::map<std::string, std::string> expected;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            expected[text.substr(0, equals)] = text.substr(equals + 1);
        }
        expected.insert(markers.begin(), markers.end());
        expected["NODE_OPTIONS"] = "";
        expected["NODE_PATH"] = "";
        expected["QUILLFEN_LAUNCHER_PIPE"] = "3";
        auto seen = product.hostEnvironment();
        expected.erase("PWD");
        seen.erase("PWD");
        EXPECT_EQ(seen, expected);
    }
}

TEST(LauncherTest, HostReadsTheEndOfItsPipeHoweverTheLauncherEnds) {
    // The host's descriptor 3 is a pipe that only the launcher writes to: it ends when the
    // launcher does, by SIGKILL too, and not before (a write end in the host would keep it open).
    const struct {
        const char* how;
        int signal;
    } cases[] = {{"SIGKILL", SIGKILL}, {"a crash", SIGSEGV}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.how);
        ProductFolder product;
        ASSERT_TRUE(product.ok());
        product.writeHost(
            "ready\n"
            "cat <&3 > /dev/null\n"
            ": > \"$record/launcher-gone\"\n"
            "hold release");
        auto launcher = startLauncher(product, BundleShape::appBundle);
        ASSERT_TRUE(product.awaitRecord("ready"));
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(product.hasRecord("launcher-gone"));
        launcher.signal(each.signal);
        EXPECT_TRUE(product.awaitRecord("launcher-gone", 2s));
        product.writeRecord("release");
    }
}

TEST(LauncherTest, RuntimeThatCannotStartGivesTheFailureLineAndStatusOne) {
    const struct {
        const char* what;
        void (*prepare)(const ProductFolder&);
    } cases[] = {
        {"missing", [](const ProductFolder&) {}},
        {"not executable",
         [](const ProductFolder& product) {
             std::ofstream(product.runtime()) << "#!/bin/sh\nexit 0\n";
             fs::permissions(product.runtime(), fs::perms::owner_read | fs::perms::owner_write);
         }},
        {"a folder", [](const ProductFolder& product) { fs::create_directory(product.runtime()); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        ProductFolder product;
        ASSERT_TRUE(product.ok());
        each.prepare(product);
        auto launcher = startLauncher(product, BundleShape::appBundle);
        EXPECT_EQ(launcher.wait(20s), 1);
        EXPECT_EQ(launcher.readAllOutput(5s), "");
        const std::string error = launcher.errorOutput();
        EXPECT_EQ(error, launchFailure);
        EXPECT_EQ(error.size(), 67u);
    }
}

TEST(LauncherTest, HostOutputReachesTheLaunchersStreamsByteForByte) {
    ProductFolder product;
    ASSERT_TRUE(product.ok());
    product.writeHost(
        "head -c 300000 /dev/urandom > \"$record/noise\"\n"
        "cat \"$record/noise\"\n"
        "printf 'a\\000b\\r\\nno line end' >&2\n"
        "exit 0");
    auto launcher = startLauncher(product, BundleShape::appBundle);
    const std::string output = launcher.readAllOutput(20s);
    EXPECT_EQ(launcher.wait(20s), 0);
    EXPECT_TRUE(output == product.readRecord("noise")) << output.size() << " bytes";
    EXPECT_EQ(launcher.errorOutput(), std::string("a\0b\r\nno line end", 16));
}

TEST(LauncherTest, HostEndUnknownWhenChildStatusIsDiscardedGivesOne) {
    // With SIGCHLD ignored the system discards the host's status; that is no success to report.
    ProductFolder product;
    ASSERT_TRUE(product.ok());
    product.writeHost("exit 0");
    Subprocess launcher("/usr/bin/env", {"--ignore-signal=CHLD",
                                         product.launcher(BundleShape::appBundle).string()});
    EXPECT_EQ(launcher.wait(20s), 1);
    EXPECT_TRUE(product.hasRecord("arguments"));
    EXPECT_EQ(launcher.errorOutput(), "");
}

TEST(LauncherTest, TerminationSignalsAtStartUpAreNeverLost) {
    // Started with the signals blocked, as a service manager may leave them: the one sent at
    // start-up waits in the pending set and still reaches the host.
    const struct {
        int signal;
        bool hostReady;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}};
    for (const auto& each : cases) {
        SCOPED_TRACE(::testing::Message() << "signal " << each.signal
                                          << (each.hostReady ? " once the host runs" : " at once"));
        ProductFolder product;
        ASSERT_TRUE(product.ok());
        product.writeHost(unhandlingHost);
        const fs::path launcher = product.launcher(BundleShape::appBundle);
        Subprocess started("/usr/bin/env",
                           {"--block-signal=TERM", "--block-signal=INT", launcher.string()});
        const fs::path exe = "/proc/" + std::to_string(started.pid()) + "/exe";
        std::error_code error;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (fs::read_symlink(exe, error) != launcher &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(fs::read_symlink(exe, error), launcher);
        if (each.hostReady) {
            ASSERT_TRUE(product.awaitRecord("ready"));
        }
        started.signal(each.signal);
        EXPECT_EQ(started.wait(20s), 1);  // the host ended by the SIGTERM it was sent
        EXPECT_EQ(started.errorOutput(), "");
    }
}

TEST(LauncherTest, WithoutItsOwnPathTheLauncherRunsNothing) {
    // No /proc: the launcher cannot learn where it lies. A runtime in the current folder must
    // not be taken for the product's.
    if (std::system("unshare -m true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no mount namespace";
    }
    ProductFolder product;
    ASSERT_TRUE(product.ok());
    product.writeHost("exit 0");
    Subprocess launcher(
        "/usr/bin/unshare",
        {"-m", "sh", "-c", "mount -t tmpfs none /proc && cd \"$1\" && exec \"$2\"", "sh",
         product.root().string(), product.launcher(BundleShape::appBundle).string()});
    EXPECT_EQ(launcher.wait(20s), 1);
    // Sanitizer builds warn on standard error too without /proc.
    EXPECT_NE(launcher.errorOutput().find(launchFailure), std::string::npos);
    EXPECT_FALSE(product.hasRecord("arguments"));
}

}  // namespace
}  // namespace quillfen::testing
