// The Wayland test window: see WaylandTestWindow.h for what it shows and writes.
//
// One thread, one connection to the compositor (WAYLAND_DISPLAY), its default event queue; the
// loop polls the connection and standard input.
#include "tests/support/WaylandTestWindow.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

using namespace quillfen::testing::wayland_window;

void say(const char* format, auto... values) {
    std::printf(format, values...);
    std::putchar('\n');
    std::fflush(stdout);
}

struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    bool busy = false;
};

struct Window {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* shellSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    bool hideCursor = false;
    bool running = true;

    int defaultWidth = 640;
    int defaultHeight = 480;
    int configuredWidth = 0;  // from the last toplevel configure; 0 lets the window choose
    int configuredHeight = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> canvas;  // what the surface should show, XRGB8888
    std::array<bool, 4> pressed{};
    std::array<Buffer, 2> buffers;
    void* poolMemory = nullptr;
    std::size_t poolSize = 0;
    bool repaintWanted = false;
    int shownWidth = 0;  // the size of the pictures shown so far
    int shownHeight = 0;
    wl_callback* frameCallback = nullptr;

    double pointerX = 0;
    double pointerY = 0;

    xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_state* keyState = nullptr;
};

// ---- Painting ------------------------------------------------------------------------------

void fillCanvas(Window& window, int x, int y, int width, int height, std::uint32_t rgb) {
    // In 64 bits: a rectangle from a command may reach past what an int holds.
    const auto clampTo = [](std::int64_t value, int limit) {
        return std::ptrdiff_t(std::clamp<std::int64_t>(value, 0, limit));
    };
    const std::ptrdiff_t left = clampTo(x, window.width);
    const std::ptrdiff_t right = clampTo(std::int64_t(x) + width, window.width);
    const std::ptrdiff_t top = clampTo(y, window.height);
    const std::ptrdiff_t bottom = clampTo(std::int64_t(y) + height, window.height);
    for (std::ptrdiff_t row = top; row < bottom; ++row) {
        const auto start = window.canvas.begin() + row * window.width;
        std::fill(start + left, start + right, rgb);
    }
}

void paintBlock(Window& window, int block) {
    const int halfWidth = window.width / 2;
    const int halfHeight = window.height / 2;
    const int x = block % 2 ? halfWidth : 0;
    const int y = block / 2 ? halfHeight : 0;
    fillCanvas(window, x, y, block % 2 ? window.width - halfWidth : halfWidth,
               block / 2 ? window.height - halfHeight : halfHeight,
               window.pressed[block] ? kPressedColour : kBlockColours[block]);
}

void releaseBuffers(Window& window) {
    for (Buffer& buffer : window.buffers) {
        if (buffer.buffer) wl_buffer_destroy(buffer.buffer);
        buffer = {};
    }
    if (window.poolMemory) munmap(window.poolMemory, window.poolSize);
    window.poolMemory = nullptr;
}

constexpr wl_buffer_listener bufferListener = {
    .release = [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; },
};

bool makeBuffers(Window& window) {
    releaseBuffers(window);
    const int stride = window.width * 4;
    const std::size_t bufferSize = static_cast<std::size_t>(stride) * window.height;
    window.poolSize = bufferSize * window.buffers.size();
    const int fd = memfd_create("wayland-test-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(window.poolSize)) != 0) return false;
    window.poolMemory = mmap(nullptr, window.poolSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (window.poolMemory == MAP_FAILED) {
        window.poolMemory = nullptr;
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(window.shm, fd, static_cast<int>(window.poolSize));
    for (std::size_t index = 0; index < window.buffers.size(); ++index) {
        Buffer& buffer = window.buffers[index];
        const auto offset = static_cast<int>(bufferSize * index);
        buffer.buffer = wl_shm_pool_create_buffer(pool, offset, window.width, window.height, stride,
                                                  WL_SHM_FORMAT_XRGB8888);
        buffer.pixels =
            reinterpret_cast<std::uint32_t*>(static_cast<char*>(window.poolMemory) + offset);
        wl_buffer_add_listener(buffer.buffer, &bufferListener, &buffer);
    }
    wl_shm_pool_destroy(pool);
    close(fd);
    return true;
}

void commitCanvas(Window& window);

constexpr wl_callback_listener frameListener = {
    .done =
        [](void* data, wl_callback* callback, std::uint32_t) {
            auto& window = *static_cast<Window*>(data);
            wl_callback_destroy(callback);
            window.frameCallback = nullptr;
            if (window.shownWidth == window.width && window.shownHeight == window.height) {
                say("shown");
            } else {
                window.shownWidth = window.width;
                window.shownHeight = window.height;
                say("ready %d %d", window.width, window.height);
            }
            if (window.repaintWanted) commitCanvas(window);
        },
};

// Shows the canvas through a free buffer; waits for one (and for the last picture's frame) first.
void commitCanvas(Window& window) {
    window.repaintWanted = true;
    if (window.frameCallback) return;
    auto free = std::find_if(window.buffers.begin(), window.buffers.end(),
                             [](const Buffer& buffer) { return buffer.buffer && !buffer.busy; });
    if (free == window.buffers.end()) return;
    window.repaintWanted = false;
    std::copy(window.canvas.begin(), window.canvas.end(), free->pixels);
    free->busy = true;
    wl_surface_attach(window.surface, free->buffer, 0, 0);
    wl_surface_damage_buffer(window.surface, 0, 0, window.width, window.height);
    window.frameCallback = wl_surface_frame(window.surface);
    wl_callback_add_listener(window.frameCallback, &frameListener, &window);
    wl_surface_commit(window.surface);
}

void resize(Window& window, int width, int height) {
    window.width = width;
    window.height = height;
    window.canvas.assign(static_cast<std::size_t>(width) * height, 0);
    for (int block = 0; block < 4; ++block) paintBlock(window, block);
    if (!makeBuffers(window)) {
        say("error no buffer of %dx%d", width, height);
        std::exit(1);
    }
    say("size %d %d", width, height);
}

// ---- Shell ---------------------------------------------------------------------------------

constexpr xdg_wm_base_listener wmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

constexpr xdg_surface_listener shellSurfaceListener = {
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
            auto& window = *static_cast<Window*>(data);
            xdg_surface_ack_configure(surface, serial);
            const int width =
                window.configuredWidth > 0 ? window.configuredWidth : window.defaultWidth;
            const int height =
                window.configuredHeight > 0 ? window.configuredHeight : window.defaultHeight;
            if (width != window.width || height != window.height) {
                resize(window, width, height);
                // The old picture's buffers are gone: a frame pending for it may never come.
                if (window.frameCallback) wl_callback_destroy(window.frameCallback);
                window.frameCallback = nullptr;
                commitCanvas(window);
            } else if (window.shownWidth == 0) {
                commitCanvas(window);
            }
        },
};

constexpr xdg_toplevel_listener toplevelListener = {
    .configure =
        [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
            auto& window = *static_cast<Window*>(data);
            window.configuredWidth = width;
            window.configuredHeight = height;
        },
    .close = [](void* data, xdg_toplevel*) { static_cast<Window*>(data)->running = false; },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

// ---- Pointer -------------------------------------------------------------------------------

const char* buttonName(std::uint32_t button, char (&spare)[16]) {
    switch (button) {
        case BTN_LEFT:
            return "left";
        case BTN_RIGHT:
            return "right";
        case BTN_MIDDLE:
            return "middle";
        default:
            std::snprintf(spare, sizeof spare, "%u", button);
            return spare;
    }
}

constexpr wl_pointer_listener pointerListener = {
    .enter =
        [](void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface*, wl_fixed_t x,
           wl_fixed_t y) {
            auto& window = *static_cast<Window*>(data);
            if (window.hideCursor) wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
            window.pointerX = wl_fixed_to_double(x);
            window.pointerY = wl_fixed_to_double(y);
            say("enter %.2f %.2f", window.pointerX, window.pointerY);
        },
    .leave = [](void*, wl_pointer*, std::uint32_t, wl_surface*) { say("leave"); },
    .motion =
        [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
            auto& window = *static_cast<Window*>(data);
            window.pointerX = wl_fixed_to_double(x);
            window.pointerY = wl_fixed_to_double(y);
            say("motion %.2f %.2f", window.pointerX, window.pointerY);
        },
    .button =
        [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
           std::uint32_t state) {
            auto& window = *static_cast<Window*>(data);
            const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
            char spare[16];
            say("button %s %s %.2f %.2f", buttonName(button, spare), down ? "down" : "up",
                window.pointerX, window.pointerY);
            if (!down || window.width == 0) return;
            const int block =
                blockAt(window.pointerX, window.pointerY, window.width, window.height);
            window.pressed[block] = !window.pressed[block];
            paintBlock(window, block);
            commitCanvas(window);
        },
    .axis =
        [](void*, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
            if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
                say("axis %.2f", wl_fixed_to_double(value));
        },
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete =
        [](void*, wl_pointer*, std::uint32_t axis, std::int32_t steps) {
            if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) say("wheel %d", steps);
        },
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

// ---- Keyboard ------------------------------------------------------------------------------

constexpr wl_keyboard_listener keyboardListener = {
    .keymap =
        [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
            auto& window = *static_cast<Window*>(data);
            if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
                close(fd);
                return;
            }
            void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            close(fd);
            if (text == MAP_FAILED) return;
            xkb_keymap* keymap =
                xkb_keymap_new_from_string(window.xkb, static_cast<const char*>(text),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
            if (!keymap) {
                say("error keymap does not compile");
                return;
            }
            xkb_state_unref(window.keyState);
            xkb_keymap_unref(window.keymap);
            window.keymap = keymap;
            window.keyState = xkb_state_new(keymap);
            say("keymap");
        },
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) { say("focus"); },
    .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) { say("unfocus"); },
    .key =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
           std::uint32_t state) {
            auto& window = *static_cast<Window*>(data);
            if (!window.keyState) return;
            const xkb_keycode_t keycode = key + 8;  // evdev to xkb
            char name[64] = "NoSymbol";
            xkb_keysym_get_name(xkb_state_key_get_one_sym(window.keyState, keycode), name,
                                sizeof name);
            if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
                say("key up %s", name);
                return;
            }
            char text[64] = "";
            xkb_state_key_get_utf8(window.keyState, keycode, text, sizeof text);
            const auto first = static_cast<unsigned char>(text[0]);
            if (first < 0x20 || first == 0x7f) text[0] = '\0';
            say("key down %s %s", name, text);
        },
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked, std::uint32_t group) {
            auto& window = *static_cast<Window*>(data);
            if (window.keyState) {
                xkb_state_update_mask(window.keyState, depressed, latched, locked, 0, 0, group);
            }
        },
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

// ---- Seat and globals ----------------------------------------------------------------------

// Said once the compositor has taken the request for the new pointer: from then on, pointer
// events reach this window. Before, a compositor whose seat has just gained its first pointer
// (a headless one, as a virtual pointer arrives) sends them to nobody.
constexpr wl_callback_listener pointerBoundListener = {
    .done =
        [](void*, wl_callback* callback, std::uint32_t) {
            wl_callback_destroy(callback);
            say("pointer");
        },
};

constexpr wl_seat_listener seatListener = {
    .capabilities =
        [](void* data, wl_seat* seat, std::uint32_t capabilities) {
            auto& window = *static_cast<Window*>(data);
            const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
            const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
            if (pointer && !window.pointer) {
                window.pointer = wl_seat_get_pointer(seat);
                wl_pointer_add_listener(window.pointer, &pointerListener, &window);
                wl_callback_add_listener(wl_display_sync(window.display), &pointerBoundListener,
                                         nullptr);
            } else if (!pointer && window.pointer) {
                wl_pointer_release(window.pointer);
                window.pointer = nullptr;
            }
            if (keyboard && !window.keyboard) {
                window.keyboard = wl_seat_get_keyboard(seat);
                wl_keyboard_add_listener(window.keyboard, &keyboardListener, &window);
            } else if (!keyboard && window.keyboard) {
                wl_keyboard_release(window.keyboard);
                window.keyboard = nullptr;
            }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

constexpr wl_registry_listener registryListener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
            auto& window = *static_cast<Window*>(data);
            const auto bind = [&](const wl_interface* type, std::uint32_t highest) {
                return wl_registry_bind(registry, name, type, std::min(version, highest));
            };
            if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
                window.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
            } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
                window.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
            } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
                window.wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
                xdg_wm_base_add_listener(window.wmBase, &wmBaseListener, &window);
            } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !window.seat) {
                // Up to 7: wheel clicks come as axis_discrete there.
                window.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 7));
                wl_seat_add_listener(window.seat, &seatListener, &window);
            }
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

// ---- Commands ------------------------------------------------------------------------------

void obey(Window& window, const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "quit") {
        window.running = false;
    } else if (verb == "fill") {
        int x = 0, y = 0, width = 0, height = 0;
        std::string colour;
        if (!(words >> x >> y >> width >> height >> colour) || colour.size() != 6 ||
            colour.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            say("error bad command: %s", line.c_str());
            return;
        }
        fillCanvas(window, x, y, width, height,
                   static_cast<std::uint32_t>(std::stoul(colour, nullptr, 16)));
        commitCanvas(window);
    } else if (!verb.empty()) {
        say("error bad command: %s", line.c_str());
    }
}

// False once standard input has ended.
bool readCommands(Window& window, std::string& pending) {
    char bytes[4096];
    const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count <= 0) return false;
    pending.append(bytes, static_cast<std::size_t>(count));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        obey(window, pending.substr(0, end));
        pending.erase(0, end + 1);
    }
    return true;
}

// "WxH", each side from 1 to 16384.
bool parseSize(const char* text, int& width, int& height) {
    char* end = nullptr;
    const long parsedWidth = std::strtol(text, &end, 10);
    if (end == text || *end != 'x') return false;
    const char* second = end + 1;
    const long parsedHeight = std::strtol(second, &end, 10);
    if (end == second || *end != '\0') return false;
    if (parsedWidth < 1 || parsedWidth > 16384 || parsedHeight < 1 || parsedHeight > 16384)
        return false;
    width = int(parsedWidth);
    height = int(parsedHeight);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Window window;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--hide-cursor") {
            window.hideCursor = true;
        } else if (argument == "--size" && index + 1 < argc &&
                   parseSize(argv[index + 1], window.defaultWidth, window.defaultHeight)) {
            ++index;
        } else {
            std::fprintf(stderr, "usage: %s [--size WxH] [--hide-cursor]\n", argv[0]);
            return 2;
        }
    }

    window.display = wl_display_connect(nullptr);
    if (!window.display) {
        std::fprintf(stderr, "no Wayland compositor to connect to\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(window.display);
    wl_registry_add_listener(registry, &registryListener, &window);
    wl_display_roundtrip(window.display);
    if (!window.compositor || !window.shm || !window.wmBase) {
        std::fprintf(stderr, "the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    window.surface = wl_compositor_create_surface(window.compositor);
    window.shellSurface = xdg_wm_base_get_xdg_surface(window.wmBase, window.surface);
    xdg_surface_add_listener(window.shellSurface, &shellSurfaceListener, &window);
    window.toplevel = xdg_surface_get_toplevel(window.shellSurface);
    xdg_toplevel_add_listener(window.toplevel, &toplevelListener, &window);
    xdg_toplevel_set_title(window.toplevel, "quillfen test window");
    xdg_toplevel_set_app_id(window.toplevel, "quillfen-test-window");
    xdg_toplevel_set_fullscreen(window.toplevel, nullptr);
    wl_surface_commit(window.surface);  // no buffer yet: asks for the first configure

    std::string pending;
    bool commandsOpen = true;
    const int connection = wl_display_get_fd(window.display);
    while (window.running) {
        while (wl_display_prepare_read(window.display) != 0) {
            if (wl_display_dispatch_pending(window.display) < 0) break;
        }
        wl_display_flush(window.display);
        pollfd waits[2] = {{connection, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(waits, commandsOpen ? 2 : 1, -1) < 0) {
            wl_display_cancel_read(window.display);
            continue;
        }
        if (waits[0].revents & POLLIN) {
            wl_display_read_events(window.display);
        } else {
            wl_display_cancel_read(window.display);
        }
        if (wl_display_dispatch_pending(window.display) < 0 ||
            (waits[0].revents & (POLLERR | POLLHUP))) {
            say("gone");
            return 1;
        }
        if (commandsOpen && (waits[1].revents & (POLLIN | POLLHUP))) {
            commandsOpen = readCommands(window, pending);
        }
        wl_display_flush(window.display);
    }
    releaseBuffers(window);
    wl_display_disconnect(window.display);
    return 0;
}
