// Where the launcher finds the product: its application bundle lies three folders below the
// product root, which holds the Node.js runtime and the host script.
#pragma once

#include <filesystem>
#include <string_view>

namespace quillfen {

inline constexpr std::string_view runtimeExecutable = "runtime/bin/node";
inline constexpr std::string_view hostScript = "Host/portable/desktop.mjs";
inline constexpr std::string_view modeArgument = "--background";

// The application bundle of `executable`: X.app when it lies at X.app/Contents/MacOS/, otherwise
// the folder that holds it.
std::filesystem::path bundleFolder(const std::filesystem::path& executable);

// The bundle folder with its last path component removed three times.
std::filesystem::path productRoot(const std::filesystem::path& bundle);

}  // namespace quillfen
