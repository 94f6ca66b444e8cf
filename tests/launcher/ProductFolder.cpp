#include "tests/launcher/ProductFolder.h"

#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/portable/Process.h"

namespace quillfen::testing {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> splitAtNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

void writeFile(const fs::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

fs::path builtLauncher() {
    return executablePath().parent_path() / "launcher";
}

ProductFolder::ProductFolder(std::string_view name) {
    std::string pattern = (fs::temp_directory_path() / name).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = fs::canonical(pattern);
    records_ = root_ / "record";
    fs::create_directories(records_);
    fs::create_directories(root_ / "runtime/bin");
    for (const auto shape : {BundleShape::appBundle, BundleShape::plainFolder}) {
        // A copy, not a link: the executable's real path decides where the bundle is.
        const fs::path copy = launcher(shape);
        fs::create_directories(copy.parent_path());
        fs::copy_file(builtLauncher(), copy);
        fs::permissions(copy, fs::perms::owner_all);
    }
}

ProductFolder::~ProductFolder() {
    if (root_.empty()) return;
    if (hasRecord("pid")) {
        const long host = std::strtol(readRecord("pid").c_str(), nullptr, 10);
        if (host > 0 && ::kill(pid_t(host), 0) == 0) ::kill(pid_t(host), SIGKILL);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path ProductFolder::launcher(BundleShape shape) const {
    return shape == BundleShape::appBundle ? root_ / "a/b/Some.app/Contents/MacOS/launcher"
                                           : root_ / "a/b/c/launcher";
}

void ProductFolder::writeHost(std::string_view body) {
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "record='" << records_.string() << "'\n"
           << "printf '%s\\0' \"$@\" > \"$record/arguments\"\n"
           << "env -0 > \"$record/environment\"\n"
           << "pwd -P > \"$record/directory\"\n"
           << "echo $$ > \"$record/pid\"\n"
           << "ready() { : > \"$record/ready\"; }\n"
           << "hold() {\n"
           << "  i=0\n"
           << "  while [ ! -e \"$record/$1\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
           << "}\n"
           << body << "\n";
    writeFile(runtime(), script.str());
    fs::permissions(runtime(), fs::perms::owner_all);
}

bool ProductFolder::hasRecord(std::string_view name) const {
    return fs::exists(record(name));
}

std::string ProductFolder::readRecord(std::string_view name) const {
    std::ifstream file(record(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void ProductFolder::writeRecord(std::string_view name, std::string_view content) const {
    writeFile(record(name), content);
}

bool ProductFolder::awaitRecord(std::string_view name, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!hasRecord(name)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> ProductFolder::hostArguments() const {
    return splitAtNul(readRecord("arguments"));
}

std::map<std::string, std::string> ProductFolder::hostEnvironment() const {
    std::map<std::string, std::string> variables;
    for (const auto& entry : splitAtNul(readRecord("environment"))) {
        const auto equals = entry.find('=');
        variables[entry.substr(0, equals)] =
            equals == std::string::npos ? "" : entry.substr(equals + 1);
    }
    return variables;
}

}  // namespace quillfen::testing
