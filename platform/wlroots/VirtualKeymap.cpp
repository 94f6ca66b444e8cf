#include "platform/wlroots/VirtualKeymap.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quillfen::wlroots {
namespace {

// The base layout. Its keycodes are X's (at most 255), so that X clients under Xwayland read
// every key too.
constexpr const char* kKeycodes = "evdev+aliases(qwerty)";
constexpr const char* kTypes = "complete";
constexpr const char* kCompat = "complete";
constexpr const char* kSymbols = "pc+us";
constexpr xkb_keycode_t kFirstSpare = 9;  // 8 is evdev's reserved code 0
constexpr xkb_keycode_t kLastSpare = 255;
constexpr xkb_keycode_t kEvdevOffset = 8;

struct KeymapFree {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using KeymapHandle = std::unique_ptr<xkb_keymap, KeymapFree>;

xkb_keymap* compile(xkb_context* context, const std::string& text) {
    return xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                      XKB_KEYMAP_COMPILE_NO_FLAGS);
}

std::string keysymName(xkb_keysym_t keysym) {
    char name[64];
    if (xkb_keysym_get_name(keysym, name, sizeof name) < 0) return {};
    return name;
}

}  // namespace

VirtualKeymap::VirtualKeymap() : context_(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES)) {
    if (!context_) return;
    base_ = compile(context_, source());
    if (!base_) return;
    state_ = xkb_state_new(base_);
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(base_, XKB_MOD_NAME_SHIFT);
    const xkb_keycode_t last = std::min(xkb_keymap_max_keycode(base_), kLastSpare);
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(base_); keycode <= last; ++keycode) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(base_, keycode, 0);
        if (levels == 0 && keycode >= kFirstSpare) {
            const char* name = xkb_keymap_key_get_name(base_, keycode);
            spares_.push_back({keycode, name ? name : "QF" + std::to_string(keycode)});
            continue;
        }
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* keysyms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(base_, keycode, 0, level, &keysyms) != 1)
                continue;
            const Key key{keycode - kEvdevOffset, level == 1};
            naming_.try_emplace(keysyms[0], Key{keycode - kEvdevOffset, false});
            if (level > 1) continue;
            // Level 2 counts when Shift alone selects it.
            xkb_mod_mask_t masks[4];
            const std::size_t count =
                xkb_keymap_key_get_mods_for_level(base_, keycode, 0, level, masks, 4);
            const xkb_mod_mask_t wanted = level == 0 ? 0 : xkb_mod_mask_t(1) << shift;
            if (std::find(masks, masks + count, wanted) == masks + count) continue;
            auto [found, added] = typing_.try_emplace(keysyms[0], key);
            if (!added && found->second.shift && !key.shift) found->second = key;
        }
    }
}

VirtualKeymap::~VirtualKeymap() {
    xkb_state_unref(state_);
    xkb_keymap_unref(base_);
    xkb_context_unref(context_);
}

std::optional<VirtualKeymap::Key> VirtualKeymap::typing(xkb_keysym_t keysym) const {
    const auto found = typing_.find(keysym);
    if (found == typing_.end()) return std::nullopt;
    return found->second;
}

std::optional<VirtualKeymap::Key> VirtualKeymap::naming(xkb_keysym_t keysym) const {
    const auto found = naming_.find(keysym);
    if (found == naming_.end()) return std::nullopt;
    return found->second;
}

std::optional<VirtualKeymap::Key> VirtualKeymap::spare(xkb_keysym_t keysym) {
    if (keysym == XKB_KEY_NoSymbol || keysymName(keysym).empty()) return std::nullopt;
    Spare* chosen = nullptr;
    for (Spare& spare : spares_) {
        if (spare.keysym == keysym) {
            chosen = &spare;
            break;
        }
        if (spare.batch == batch_) continue;  // typed after this batch's upload: keep it
        if (!chosen || spare.lastUsed < chosen->lastUsed) chosen = &spare;
    }
    if (!chosen) return std::nullopt;
    if (chosen->keysym != keysym) {
        chosen->keysym = keysym;
        chosen->uploaded = false;
        changed_ = true;
    }
    chosen->lastUsed = ++clock_;
    chosen->batch = batch_;
    return Key{chosen->keycode - kEvdevOffset, false};
}

std::optional<VirtualKeymap::Modifiers> VirtualKeymap::feed(Key key, bool down) {
    if (!state_) return std::nullopt;
    const xkb_state_component changed =
        xkb_state_update_key(state_, key.code + kEvdevOffset, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    if (!(changed & (XKB_STATE_MODS_EFFECTIVE | XKB_STATE_LAYOUT_EFFECTIVE))) return std::nullopt;
    return Modifiers{xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                     xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                     xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                     xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE)};
}

std::string VirtualKeymap::source() const {
    std::string names;
    std::string keys;
    for (const Spare& spare : spares_) {
        if (spare.name.starts_with("QF"))
            names += " <" + spare.name + "> = " + std::to_string(spare.keycode) + ";";
        if (spare.keysym == XKB_KEY_NoSymbol) continue;
        keys += " key <" + spare.name + "> { type = \"ONE_LEVEL\", [ " +
                keysymName(spare.keysym) + " ] };";
    }
    return std::string("xkb_keymap {\n") + "xkb_keycodes { include \"" + kKeycodes + "\"" + names +
           " };\n" + "xkb_types { include \"" + kTypes + "\" };\n" + "xkb_compat { include \"" +
           kCompat + "\" };\n" + "xkb_symbols { include \"" + kSymbols + "\"" + keys +
           " };\n};\n";
}

std::string VirtualKeymap::text() {
    KeymapHandle keymap(compile(context_, source()));
    if (!keymap) {
        // A keysym the compiler refused: give up what is not in the compositor's keymap yet.
        for (Spare& spare : spares_)
            if (!spare.uploaded) spare.keysym = XKB_KEY_NoSymbol;
        changed_ = false;
        return {};
    }
    char* resolved = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    std::string text = resolved ? resolved : "";
    std::free(resolved);
    for (Spare& spare : spares_) spare.uploaded = true;
    changed_ = false;
    return text;
}

}  // namespace quillfen::wlroots
