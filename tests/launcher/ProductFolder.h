// A product root in a fresh temporary folder, with the built launcher copied into both bundle
// shapes and a /bin/sh stand-in for the Node.js runtime that records what it was given.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillfen::testing {

enum class BundleShape {
    appBundle,    // R/a/b/Some.app/Contents/MacOS/launcher
    plainFolder,  // R/a/b/c/launcher
};

class ProductFolder {
public:
    // `name` becomes the start of the root folder's name.
    explicit ProductFolder(std::string_view name = "product");
    ~ProductFolder();  // kills a stand-in that outlived its test, removes the folder
    ProductFolder(const ProductFolder&) = delete;
    ProductFolder& operator=(const ProductFolder&) = delete;

    bool ok() const { return !root_.empty(); }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path launcher(BundleShape shape) const;
    std::filesystem::path runtime() const { return root_ / "runtime/bin/node"; }

    // Writes the stand-in runtime. It first records its arguments, environment, working folder
    // and process id, then runs `body`, a shell script that can call `ready` to say that it is
    // set up, `hold NAME` to wait for the record NAME, and write to "$record".
    void writeHost(std::string_view body);

    // The record files of the stand-in, under R/record.
    std::filesystem::path record(std::string_view name) const { return records_ / name; }
    bool hasRecord(std::string_view name) const;
    std::string readRecord(std::string_view name) const;
    void writeRecord(std::string_view name, std::string_view content = "") const;
    // Polls for a record, up to `timeout`.
    bool awaitRecord(std::string_view name,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    std::vector<std::string> hostArguments() const;
    std::map<std::string, std::string> hostEnvironment() const;

private:
    std::filesystem::path root_;
    std::filesystem::path records_;
};

// The built launcher, next to the test executables.
std::filesystem::path builtLauncher();

}  // namespace quillfen::testing
