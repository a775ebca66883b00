/*
 * Turns a click, a hot key or a quit request into the next step for the recorder, chosen by the
 * window's status. The callbacks build on one another: quit calls toggle, toggle calls request,
 * and request makes the folder and calls start. They share the signals of `WindowState`, which
 * carry the status from Idle through Starting to Saving; nothing here moves it from Starting to
 * Recording or from Saving back to Idle. Failures before a recording begins end up in the notice
 * or as an event on the recorder's queue.
 */
#include "app/window/views/controls.h"

#include "app/shell/library.h"
#include "app/shell/take_hold.h"
#include "app/shell/takes.h"
#include "app/window/views/answer.h"
#include "capture/desktop.h"

namespace quillora::views::controls {

namespace fs = std::filesystem;
using quillora_capture::Options;
using quillora_capture::Source;
using quillora_capture::StopClick;

Options person_options(Source source, bool system_audio, bool clicked) {
    Options o;
    o.microphone_device = std::nullopt;
    o.max_width = std::nullopt;
    o.source = std::move(source);
    o.fps = 60;
    o.hevc = false;
    o.microphone = true;
    o.system_audio = system_audio;
    // Only a start that was clicked for has pointer movement to trim; the hot key passes false.
    o.trim_start = clicked;
    return o;
}

Controls use_controls(const Needs& needs) {
    // The callbacks are made once and keep copies of the needs, so they read settings and status
    // with `peek()` at each call to get current values.
    return ui::use_once([&] {
        auto n = needs;
        const WindowState& s = n.state;
        ui::Callback<void(fs::path, Options)> start([n, s](fs::path folder, Options options) {
            s.notice.set(std::nullopt);
            s.recording_dir.set(folder);
            s.stop_note.set(std::nullopt);
            library::recording(folder);
            // The status leaves Idle before the hold is tried, so a failed hold has to be reported
            // as a recorder event rather than by a plain return.
            s.status.set(status::Starting{});
            auto held = takes::hold_take(folder);
            if (!held) {
                // Unheld, the recording could be taken for a killed one: it ends before it
                // starts, as the engine's own failures end.
                n.recorder.link->events->push(
                    quillora_capture::event::Failed{"Can't start the recording: " + held.error().text});
                return;
            }
            (*s.held)[folder] = std::make_shared<takes::TakeHold>(std::move(*held));
            // The desktop's token for this kind of source, so its dialog is answered once.
            const auto& kept = s.settings.peek();
            // Window recordings use their own token; screen and area recordings share the other.
            options.restore_token = std::holds_alternative<quillora_capture::source::Window>(options.source)
                                        ? kept.window_share_token
                                        : kept.screen_share_token;
            n.recorder.start(folder, options);
        });
        ui::Callback<void(Source, bool)> request([s, start](Source source, bool clicked) {
            auto folder = takes::new_dir();
            // Without a folder nothing has started: the status is untouched and the person can try
            // again.
            if (!folder) {
                s.notice.set("Can't create the take's folder: " + folder.error().text);
                return;
            }
            start(*folder, person_options(std::move(source), s.settings.peek().system_audio, clicked));
        });
        ui::Callback<void(std::optional<StopClick>)> toggle([n, s, request](std::optional<StopClick> where) {
            const bool clicked = where.has_value();
            const Status now = s.status.peek();
            if (std::holds_alternative<status::Idle>(now)) {
                // While the picker is open, another press does nothing, so a second picker can't
                // open over the first.
                if (s.choosing_area.peek()) return;
                switch (s.settings.peek().source) {
                    case settings::SourceKind::Area: {
                        // Set before the picker opens and left set on success, since the answer
                        // arrives later through `areas`.
                        s.choosing_area.set(true);
                        auto opened = n.open_picker ? n.open_picker(n.areas, s.settings.peek().screen_share_token) : base::fail("There is no display.");
                        if (!opened) {
                            // Nothing would ever answer: Record must keep working.
                            s.choosing_area.set(false);
                            s.notice.set("Can't open the area picker: " + opened.error().text);
                        }
                        return;
                    }
                    case settings::SourceKind::Window:
                        // On Wayland the desktop's dialog asks which window.
                        if (quillora_capture::desktop::wayland()) {
                            request(quillora_capture::source::Window{0}, clicked);
                        } else if (auto id = s.chosen_window.peek()) {
                            request(quillora_capture::source::Window{*id}, clicked);
                        } else {
                            s.notice.set("Choose the window to record first.");
                            if (n.calls.show) n.calls.show();
                            if (n.calls.focus) n.calls.focus();
                        }
                        return;
                    case settings::SourceKind::Screen:
                        request(quillora_capture::source::UnderPointer{}, clicked);
                        return;
                }
                return;
            }
            if (std::holds_alternative<status::Countdown>(now)) {
                // An assistant's start that hasn't begun: its start request hears the person
                // called it off, and the folder made for it goes.
                if (s.remote.peek().asked) {
                    auto r = s.remote.write();
                    answer::person_cancelled(*r);
                }
                s.status.set(status::Idle{});
                return;
            }
            if (std::holds_alternative<status::Starting>(now) || std::holds_alternative<status::Recording>(now)) {
                if (s.remote.peek().asked) {
                    auto r = s.remote.write();
                    answer::person_stopped(*r);
                }
                // The recorder is told to stop before the status becomes Saving. From then on a
                // further press matches no branch above, so the stop is sent once.
                if (where) n.recorder.stop_clicked(*where);
                else n.recorder.stop();
                s.status.set(status::Saving{});
            }
            // Saving: the take is being finished; nothing to do.
        });
        ui::Callback<void(std::optional<StopClick>)> quit([n, s, toggle](std::optional<StopClick> where) {
            // Set before the toggle, so whatever the toggle sets off already sees that the app is
            // quitting.
            s.quitting.set(true);
            const Status now = s.status.peek();
            if (!std::holds_alternative<status::Idle>(now)) toggle(where);
            // The status is read again because the toggle may have changed it. A countdown has
            // become Idle and quits here; a recording is now Saving, so this call leaves the
            // process running.
            if (std::holds_alternative<status::Idle>(s.status.peek()) && n.calls.quit) n.calls.quit();
        });
        return Controls{start, request, toggle, quit};
    });
}

}  // namespace quillora::views::controls
