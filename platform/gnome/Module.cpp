// The layer's entry point when the program loads it as a module.
#include <string_view>

#include "platform/Layers.h"

extern "C" [[gnu::visibility("default")]] quillfen::LayerEntry quillfen_make_layer;
static_assert(std::string_view(quillfen::kLayerEntry) == "quillfen_make_layer");

quillfen::Platform* quillfen_make_layer(quillfen::MainQueue& main, std::string& whyNot) {
    return quillfen::gnome::makePlatform(main, whyNot).release();
}
