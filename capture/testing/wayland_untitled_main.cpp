// A bare Wayland client for the capture tests: a window of `width`×`height` points whose quarters
// are red, blue (top), green and yellow (bottom), as the toolkit client's, but sent with no title
// at all, which a toolkit always sends. Given a title, the window first has it; once the file
// `untitled_once` is there, a like window with no title takes its place, in the same program.
// Once each has drawn, it makes the file `drawn`.
//   capture_test_wayland_untitled DRAWN WIDTH HEIGHT [TITLE UNTITLED_ONCE]
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

namespace {

// These three stay null until global() binds them during main's first roundtrip; if one is still
// null after that, the program exits with 1.
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
xdg_wm_base* wm_base = nullptr;
// Set once from the arguments, before a window opens; both windows and their buffers share this
// size.
int width = 0, height = 0;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    const std::string i = interface;
    if (i == wl_compositor_interface.name)
        compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (i == wl_shm_interface.name)
        shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (i == xdg_wm_base_interface.name)
        wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener = {global, global_remove};

void ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener wm_base_listener = {ping};

// Its address is given to the listeners as their data, so a Window must stay where it is while its
// objects live.
struct Window {
    wl_surface* surface = nullptr;
    xdg_surface* shell = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    // The file to make at the first picture; null once made, so later configures leave it alone.
    const char* drawn = nullptr;
    bool closed = false;
};

// Paints the picture into shared memory the compositor can read. At 640×480 a row takes 2560 bytes
// and the whole 1228800; the right half starts at x = 320, the bottom at y = 240. With an odd
// width of 5 the left gets 2 columns and the right 3.
wl_buffer* quarters() {
    const int stride = width * 4, size = stride * height;
    const int fd = memfd_create("quarters", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) std::exit(1);
    auto* pixels = static_cast<uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            pixels[y * width + x] = bottom ? (right ? 0xffffff00 : 0xff00ff00) : (right ? 0xff0000ff : 0xffff0000);
        }
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, so the pool and the descriptor can both go here.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// xdg-shell allows no buffer before the first configure, so the picture is made and attached here,
// after the acknowledgement. Later configures attach the same buffer again.
void configure(void* data, xdg_surface* shell, uint32_t serial) {
    auto* w = static_cast<Window*>(data);
    xdg_surface_ack_configure(shell, serial);
    if (!w->buffer) w->buffer = quarters();
    wl_surface_attach(w->surface, w->buffer, 0, 0);
    wl_surface_damage(w->surface, 0, 0, width, height);
    wl_surface_commit(w->surface);
    if (w->drawn) {
        if (FILE* f = std::fopen(w->drawn, "w")) std::fclose(f);
        w->drawn = nullptr;
    }
}
const xdg_surface_listener surface_listener = {configure};

// The size the desktop suggests is ignored: the window keeps the one its buffer was drawn at.
void toplevel_configure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void toplevel_close(void* data, xdg_toplevel*) { static_cast<Window*>(data)->closed = true; }
// Two handlers are enough because wm_base is bound at version 1, whose toplevels send no other
// events.
const xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close};

void open_window(Window& w, const char* title) {
    w.surface = wl_compositor_create_surface(compositor);
    w.shell = xdg_wm_base_get_xdg_surface(wm_base, w.surface);
    xdg_surface_add_listener(w.shell, &surface_listener, &w);
    w.toplevel = xdg_surface_get_toplevel(w.shell);
    xdg_toplevel_add_listener(w.toplevel, &toplevel_listener, &w);
    if (title) xdg_toplevel_set_title(w.toplevel, title);
    xdg_toplevel_set_min_size(w.toplevel, width, height);
    xdg_toplevel_set_max_size(w.toplevel, width, height);
    // This commit carries no buffer: it asks for the first configure, which then draws.
    wl_surface_commit(w.surface);
}

// The protocol wants the role objects gone before their surface, so the order matters. The reset
// also clears `closed`, so main's loop goes on with the other window.
void close_window(Window& w) {
    xdg_toplevel_destroy(w.toplevel);
    xdg_surface_destroy(w.shell);
    wl_surface_destroy(w.surface);
    if (w.buffer) wl_buffer_destroy(w.buffer);
    w = {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    width = std::atoi(argv[2]);
    height = std::atoi(argv[3]);
    // The title counts only when the file to wait for is given too; alone, it is ignored.
    const char* title = argc > 5 ? argv[4] : nullptr;
    const char* untitled_once = argc > 5 ? argv[5] : nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return 1;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, nullptr);
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wm_base) return 1;
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, nullptr);
    Window first;
    first.drawn = argv[1];
    open_window(first, title);
    Window second;
    while (!first.closed && !second.closed) {
        wl_display_flush(display);
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        // The 100 ms limit lets the loop look for `untitled_once` even when no events arrive.
        if (poll(&p, 1, 100) > 0 && wl_display_dispatch(display) < 0) return 1;
        wl_display_dispatch_pending(display);
        // The untitled window is shown before the titled one goes: the program keeps a window.
        if (untitled_once && access(untitled_once, F_OK) == 0) {
            // Cleared so the swap happens once, though the file stays there.
            untitled_once = nullptr;
            // The same path as the first window's, so its presence tells of this window only if
            // the earlier file was removed.
            second.drawn = argv[1];
            open_window(second, nullptr);
            wl_display_roundtrip(display);
            close_window(first);
        }
    }
    return 0;
}
