#include "app/window/start.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/editor/preview/sound_output.h"
#include "app/remote/remote.h"
#include "app/shell/data_dir.h"
#include "app/shell/instance.h"
#include "app/shell/pictureless.h"
#include "app/shell/preview_cache.h"
#include "app/shell/take_recovery.h"
#include "app/shell/takes.h"
#include "app/window/picture.h"
#include "app/window/platform.h"
#include "app/window/sound_server/sound_server.h"
#include "app/window/views/app.h"
#include "ui/host/host.h"
#include "ui/ui.h"

namespace quillora::pictures {
extern const std::span<const uint8_t> app_icon_png;
}

namespace quillora {

namespace {

// The root view's platform record, made from the window host's calls of its own window.
ui::Node Desktop() {
    auto window = ui::use_context<ui::host::WindowCalls>();
    ui::provide_context(platform::desktop_calls(window));
    ui::provide_context(editor::use_window_sound_output(window));
    return ui::component(views::App);
}

void end_within(std::chrono::seconds grace) {
    try {
        std::thread([grace] {
            std::this_thread::sleep_for(grace);
            // Said, so that a teardown held up by a worker is seen rather than hidden by the end.
            std::fputs(quit_grace_note, stderr);
            std::_Exit(0);
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the teardown runs unwatched, as it always could.
    }
}

}  // namespace

std::optional<ui::Icon> window_icon(std::span<const uint8_t> png) {
    auto decoded = picture::decode_png(png);
    if (!decoded) return std::nullopt;
    auto scaled = picture::resize_lanczos3(*decoded, 64, 64);
    return ui::Icon{scaled.width, scaled.height, std::move(scaled.pixels)};
}

std::optional<ui::Icon> window_icon() { return window_icon(pictures::app_icon_png); }

ui::WindowSettings window_settings() {
    ui::WindowSettings settings;
    settings.title = views::window_title;
    settings.width = 1280;
    settings.height = 820;
    settings.icon = window_icon();
    settings.background = {24, 24, 27};
    settings.data_folder = webview_data_dir();
    settings.hide_on_close = true;
    // Without a panel for the tray icon a hidden window could never be shown or quit again:
    // closing quits, as the tray's Quit does.
    if (!platform::status_host_present()) settings.on_close = [] { platform::ask_quit(); };
    settings.on_quit_key = [] { platform::ask_quit(); };
    return settings;
}

ui::Node window_root() { return ui::component(Desktop); }

namespace {

int window_session() {
    auto folder = webview_data_dir();
    auto claimed = instance::claim(folder, [](const base::json::Value& request) { return remote::handle(request); });
    if (claimed.shown) return 0;
    // `claimed` holds the lock until this returns, and removes the port file just before.
    // Only the holder tidies and recovers: a launch that couldn't hand over opens a second
    // window on the same takes, and must leave the first one's alone. Nothing records yet, so
    // empty take folders, takes with no picture and unheld working files were left by a process
    // that ended; the takes without a project get theirs once the window shows.
    if (claimed.lock) {
        takes::RECOVERS.store(true);
        takes::tidy(takes::library());
        takes::pictureless::set_aside_empty(takes::library(), takes::pictureless::notes_file());
        if (auto cache = preview_cache::folder()) preview_cache::tidy(*cache);
    }

    ui::host::use_sound_server(platform::sound_server());
    if (auto up = ui::host::init(); !up) {
        std::fputs("Quillora can't open its window: no display could be reached (is DISPLAY set?).\n", stderr);
        return 1;
    }
    auto window = ui::host::open(window_settings(), window_root());
    if (!window) {
        std::fprintf(stderr, "%s\n", window.error().text.c_str());
        return 1;
    }
    ui::host::run();
    ui::host::end_pages();
    end_within(quit_grace);
    return 0;
}

}  // namespace

int run_window() {
    const int code = window_session();
    // Detached workers (a pass over leftover takes, a media connection) may still run once the
    // window and the instance are let go: what they use is never destroyed, so the program ends
    // through its normal teardown, watched by the grace above.
    platform::send_pending();
    return code;
}

}  // namespace quillora
