#pragma once
// The host's own record of a window; only the host's GTK files include this header.
#include "ui/host/host.h"
#include "ui/host/media_bridge.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui::host {

// The sound server handed in by use_sound_server (sound_server.cpp).
SoundServer sound_server();
// The sound server's events that may change a main window's sound output (sound_watch_gtk.cpp).
struct SoundWatch;
// Follows the sound server's default output into `w.sound` and `w.on_sound` while `w` lives.
void watch_sound(const std::shared_ptr<Window>& w);
void stop_sound_watch(Window& w);

// Lets other threads wake a window's runtime; cleared when the window goes away.
struct Waker {
    std::mutex m;
    bool pending = false;
    Window* target = nullptr;
};

struct Window {
    std::weak_ptr<Window> self;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<Runtime> rt;
    std::shared_ptr<Waker> waker;
    Options options;
    bool hide_on_close = false;
    std::function<void()> on_close;
    std::function<void()> on_quit_key;
    bool keep_above = false;
    bool destroyed = false;
    bool iconified = false;
    bool spare_when_ready = true;  // its page coming up readies the next second window's
    // Scripts wait here until the page script has started, and then go in the order given.
    bool ready = false;
    struct Script {
        std::string text;
        uint64_t eval = 0;
        bool messages = false;  // its failure goes to the evaluation
    };
    std::vector<Script> waiting;
    guint timer = 0;
    std::shared_ptr<MediaBridge> bridge;
    // The paths the last file choice handed to the page; its change event carries them.
    std::vector<std::string> chosen;
    bool tooltip_muted = false;  // a dialog opened under the pointer: no tooltip until it moves
    SoundOutput sound = SoundOutput::Present;  // of its page's media, kept up to date for a main window
    std::function<void(SoundOutput)> on_sound;  // told each change of `sound`
    std::shared_ptr<SoundWatch> sound_watch;     // a main window's
    bool escape_closes = false;
    std::function<void(std::string)> on_page_ended;  // told why the page's process ended
};

// The window a webview's scheme answers for; set when a page made ahead of time gets its window.
using SchemeSlot = std::weak_ptr<Window>;

// The page, its scheme and its script messages.
void serve_scheme(WebKitWebContext* context, std::shared_ptr<SchemeSlot> slot);
void handle_file_chooser(const std::shared_ptr<Window>& w);
// Refuses navigations away from the page and new windows, handing web addresses to
// `Options::open_address`.
void keep_page_home(const std::shared_ptr<Window>& w);
void handle_drops(const std::shared_ptr<Window>& w);
// Tooltips hidden while a dialog that opened under the pointer stays where it is.
void handle_tooltips(Window& w);
void mute_tooltip(Window& w);
// Runs a script in the page, or keeps it until the page script is up.
void send_script(Window& w, std::string script);
// The same for an evaluation of the runtime's, with send() in scope when `messages`.
void evaluate_script(Window& w, uint64_t eval, const std::string& script, bool messages);
// Takes what the page posts: events, evaluation values and failures, its start.
void listen_to_page(WebKitUserContentManager* content, Window& w);
// Drop-down lists drawn in the page's colours, not the system theme's.
void style_controls(WebKitUserContentManager* content);
// The page script has started.
void page_came_up(Window& w);
// Runs the runtime's ready work and arms its next timer.
void step(Window& w);
// Puts a text on the desktop's clipboard (CLIPBOARD, the one Ctrl+V pastes).
bool copy_to_clipboard(const std::string& text);

}  // namespace ui::host
