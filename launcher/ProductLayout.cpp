#include "launcher/ProductLayout.h"

namespace quillfen {

std::filesystem::path bundleFolder(const std::filesystem::path& executable) {
    const std::filesystem::path folder = executable.parent_path();
    const std::filesystem::path contents = folder.parent_path();
    const std::filesystem::path bundle = contents.parent_path();
    const bool insideAppBundle = folder.filename() == "MacOS" &&
                                 contents.filename() == "Contents" && bundle.extension() == ".app";
    return insideAppBundle ? bundle : folder;
}

std::filesystem::path productRoot(const std::filesystem::path& bundle) {
    return bundle.parent_path().parent_path().parent_path();
}

}  // namespace quillfen
