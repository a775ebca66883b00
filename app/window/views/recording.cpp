#include "app/window/views/recording.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/remote/handle.h"
#include "app/editor/preview/stage_recording.h"
#include "app/shell/library.h"
#include "app/shell/preview_cache.h"
#include "app/shell/limits.h"
#include "app/shell/settings.h"
#include "app/shell/take_hold.h"
#include "app/shell/takes.h"
#include "app/window/area_picker.h"
#include "app/window/views/answer.h"
#include "app/window/views/takes_list.h"
#include "capture/sound/standby.h"
#include "export/compact/compact.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/sound/mix_in.h"

namespace quillora::views::recording {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillora_capture::Take;

namespace {

constexpr auto turn_period = 100ms;
constexpr uint64_t turns_per_check = 20;  // the window list and the limits: every 2 s

using Mixed = std::pair<Take, std::optional<std::string>>;

// A worker whose thread can't be made would leave its take half finished for good.
template <class F>
void detach(F work) {
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
        std::abort();
    }
}

struct Flow {
    Inputs in;
    uint64_t turn = 0;
    // The take an assistant's countdown handed the engine asked for the computer's sound.
    bool take_has_sound = false;
    ui::Channel<Mixed> mixing;
};

bool is_idle(const Status& s) { return std::holds_alternative<status::Idle>(s); }

// The tray icon follows the status; it is told only of changes.
void tell_tray(const Inputs& in) {
    const auto& asked = in.state.remote.peek().asked;
    if (in.tray) in.tray->update(in.state.status.peek(), asked ? std::optional<std::string>(asked->client) : std::nullopt);
}

// The recording stops on its own: the note says why, and an assistant that asked for it hears
// what stopped it, unless something stopped it first.
void stop_for(Flow& f, const std::string& note, const char* stopped_by) {
    const auto& s = f.in.state;
    s.stop_note.set(note);
    if (s.remote.peek().asked && !s.remote.peek().asked->stopped_by) {
        auto r = s.remote.write();
        r->asked->stopped_by = stopped_by;
    }
    f.in.recorder.stop();
    s.status.set(status::Saving{});
}

// Recording, every 2 s: too long, too large, or the disk nearly full.
void check_limits(Flow& f, const status::Recording& recording) {
    const auto& s = f.in.state;
    const auto& dir = s.recording_dir.peek();
    std::optional<uint64_t> size, free;
    if (dir) {
        std::error_code ec;
        auto bytes = fs::file_size(*dir / "screen.mov", ec);
        if (!ec) size = bytes;
        free = limits::free_space(*dir);
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(ui::now() - recording.began).count();
    auto reason = limits::reason_to_stop(static_cast<uint64_t>(std::max<int64_t>(elapsed, 0)), size, free);
    if (reason) stop_for(f, *reason, "Quillora's own limit on length, size or free disk space");
}

// Recording, every turn: the length an assistant asked for.
void check_asked_length(Flow& f, const status::Recording& recording) {
    const auto& s = f.in.state;
    const auto& asked = s.remote.peek().asked;
    if (!asked || ui::now() - recording.began < asked->max_duration) return;
    stop_for(f,
             "The recording was stopped after " + std::to_string(asked->max_duration.count()) + " s, the length " +
                 asked->client + " asked for.",
             "max_duration_secs");
}

// The countdown of an assistant's start has ended: the capture starts with the options it
// asked for; a countdown without them (left over, called off) just ends.
void countdown_over(Flow& f) {
    const auto& s = f.in.state;
    std::optional<quillora_capture::Options> options;
    fs::path folder;
    if (s.remote.peek().asked && s.remote.peek().asked->options) {
        auto r = s.remote.write();
        options = std::move(r->asked->options);
        r->asked->options.reset();
        folder = r->asked->dir;
    }
    f.take_has_sound = options && options->system_audio;
    if (options) f.in.controls.start(folder, std::move(*options));
    else s.status.set(status::Idle{});
}

// Every queued request, in the order it came, against the state as each one leaves it.
void remote_requests(Flow& f) {
    auto requests = remote::take_requests();
    if (requests.empty()) return;
    const auto& s = f.in.state;
    Status status = s.status.peek();
    remote::Remote remote = s.remote.peek();
    answer::State state{status,
                        s.choosing_area.peek(),
                        remote,
                        s.settings.peek(),
                        s.recording_dir.peek(),
                        [recorder = f.in.recorder] { recorder.stop(); },
                        f.in.services.recording_allowed ? f.in.services.recording_allowed : settings::recording_allowed,
                        ui::now()};
    for (auto& request : requests) answer::answer(std::move(request), state);
    s.remote.set(std::move(remote));
    if (status != s.status.peek()) s.status.set(status);
}

// 3600 → "3,600".
std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::optional<std::string> left_out_note(const Take& take) {
    if (!quillora_capture::visibly_left_out(take)) return std::nullopt;
    return "The computer was too busy to keep every frame: " + grouped(take.left_out) + " of " + grouped(take.frames) +
           " were left out.";
}

namespace {

void compact_later(const Inputs& in, const fs::path& folder) {
    {
        auto c = in.state.compacting.write();
        c->insert(folder);
    }
    // Before the take is shown: its editor waits for the copy made of the compacted recording
    // rather than making one of the recording that is about to be replaced.
    preview_cache::await(folder);
    detach([compact = in.services.compact, answers = in.compacted, folder] {
        auto done = compact(folder);
        preview_cache::arrived(folder);
        if (done) answers.send({folder, *done});
        else answers.send({folder, std::unexpected(done.error().text)});
    });
}

// The hold of a take the window was writing, out of the window's list; the job that finishes
// the take lets go of it.
std::shared_ptr<takes::TakeHold> let_go_of(const WindowState& state, const fs::path& folder) {
    auto found = state.held->find(folder);
    if (found == state.held->end()) return nullptr;
    auto held = std::move(found->second);
    state.held->erase(found);
    return held;
}

// What the save job brings back to the UI thread.
struct Made {
    base::Result<quillora_core::project::Project> project;
    size_t clicks = 0;  // for an assistant's answer
    std::vector<takes::Entry> list;
};

// The project is made from the take's pointer log, which an hour's recording makes tens of
// megabytes long, and the list is read again: both on the blocking pool. The status stays at
// saving until they are done, so that a quit waits for the project and the list is current
// once the window is idle again.
void after_save(Flow& f, const Take& take) {
    const uint64_t reading = takes_list::ask(f.in.state);
    const bool asked = f.in.state.remote.peek().asked.has_value();
    auto held = let_go_of(f.in.state, take.folder);
    ui::spawn([in = f.in, take, reading, asked, held]() -> ui::Task {
        auto job = [take, asked, held, list = takes_list::reader(in.state)] {
            Made made;
            made.project = takes::create_project(
                {take.folder, take.duration, take.kept_start, take.kept_end, take.width, take.height});
            // With its project saved (or not to be had) the take is whole: anyone may open it.
            if (held) takes::release_take(take.folder, std::move(*held));
            if (asked) made.clicks = answer::clicks_in(take.folder);
            made.list = list();
            return made;
        };
        auto done = co_await ui::blocking(job);
        Made made = done ? std::move(*done) : Made{std::unexpected(done.error())};
        const auto& s = in.state;
        if (!made.project) {
            s.notice.set("Can't save the project: " + made.project.error().text);
        } else {
            // What cut the recording short, and what became of its sound, told once.
            if (auto told = quillora_capture::take_note(take)) s.notice.set(*told);
        }
        if (take.share_token) {
            // Kept with the settings: the next recording of this kind skips the desktop's dialog.
            {
                auto kept = s.settings.write();
                (take.share_token->window ? kept->window_share_token : kept->screen_share_token) = take.share_token->token;
            }
            (void)s.settings.peek().save();
        }
        if (auto busy = left_out_note(take)) s.take_notes.write()->insert_or_assign(take.folder, *busy);
        // What this desktop can't give, said once with the take, so no one looks for clicks in it.
        else if (take.unrecorded) s.take_notes.write()->insert_or_assign(take.folder, *take.unrecorded);
        s.status.set(status::Idle{});
        std::optional<quillora_core::project::Project> project;
        if (made.project) project = std::move(*made.project);
        answer::Saved told = answer::Saved::NotAsked;
        if (s.remote.peek().asked) {
            auto r = s.remote.write();
            told = answer::saved(*r, take, project, made.clicks,
                                 [trash = in.calls.trash ? in.calls.trash : platform::trash](const fs::path& dir) {
                                     (void)trash(dir);  // a take the Trash refuses stays listed
                                 });
        }
        tell_tray(in);
        takes_list::show(s, reading, std::move(made.list));
        // What the assistant cancelled is neither compacted, selected nor shown.
        if (told == answer::Saved::Cancelled) {
            takes_list::without(s, take.folder);
            takes_list::reread(s);
            co_return;
        }
        // A compaction would be cut off by the process ending; the recording stays as it is.
        if (take.compact && !s.quitting.peek()) compact_later(in, take.folder);
        s.selected.set(take.folder);
        const auto& calls = in.calls;
        if (calls.show) calls.show();
        bool visible = calls.visible ? calls.visible() : true;
        bool minimised = calls.minimised ? calls.minimised() : false;
        if (visible && !minimised && calls.focus) calls.focus();
    });
}

// A recording that ended before it was saved: a movie cut short stays listed, a folder the
// engine never wrote to goes. The folder and the shared library are seen to on the blocking
// pool, with the list read again; the window says saving until then. Without a text nothing
// failed (the person stopped before the desktop shared the screen): no notice is shown.
void failed(Flow& f, const std::optional<std::string>& text) {
    const auto& s = f.in.state;
    if (s.remote.peek().asked) {
        auto r = s.remote.write();
        answer::failed(*r, text.value_or(std::string(quillora_capture::event::stopped_before_start_text)));
    }
    if (!std::holds_alternative<status::Saving>(s.status.peek())) s.status.set(status::Saving{});
    const uint64_t reading = takes_list::ask(s);
    const auto dir = s.recording_dir.peek();
    auto held = dir ? let_go_of(s, *dir) : nullptr;
    ui::spawn([in = f.in, text, reading, dir, held]() -> ui::Task {
        const auto& s = in.state;
        auto job = [dir, held, list = takes_list::reader(s)] {
            if (dir) {
                // What was written stays as a killed recording's leftovers, for recovery.
                if (held) takes::release_take(*dir, std::move(*held));
                std::error_code ec;
                if (fs::is_directory(*dir, ec) && fs::is_empty(*dir, ec) && !ec) fs::remove(*dir, ec);
                // The shared library's item of the start goes with its folder, or tells what stayed.
                library::sync_take(*dir);
            }
            return list();
        };
        auto listed = co_await ui::blocking(job);
        if (text) s.notice.set(*text);
        s.status.set(status::Idle{});
        tell_tray(in);
        if (listed) takes_list::show(s, reading, std::move(*listed));
    });
}

void finished(Flow& f, const Take& take) {
    // The person reads which recorder ended; what ffmpeg said of it is kept for whoever reads the log.
    if (take.failure && take.failure_log)
        std::fprintf(stderr, "The recording stopped early (%s): ffmpeg said: %s\n", take.failure->c_str(),
                     take.failure_log->c_str());
    if (!take.sound_offset) {
        after_save(f, take);
        return;
    }
    detach([mix = f.in.services.mix, answers = f.mixing, take] {
        auto done = mix(take);
        answers.send({take, done ? std::nullopt : std::optional<std::string>(done.error().text)});
    });
}

// A token the desktop failed on leaves the settings file at once: a later run would send it again.
void forget_token(const WindowState& s, const std::string& token) {
    bool held = false;
    {
        auto kept = s.settings.write();
        held = settings::forget_share_token(*kept, token);
    }
    if (held) (void)s.settings.peek().save();
}

void capture_events(Flow& f) {
    const auto& s = f.in.state;
    while (auto event = f.in.recorder.try_event()) {
        if (auto* began = std::get_if<quillora_capture::event::Started>(&*event)) {
            // A stop that came first keeps the status at saving.
            if (std::holds_alternative<status::Starting>(s.status.peek())) s.status.set(status::Recording{ui::now()});
            if (s.remote.peek().asked) {
                auto r = s.remote.write();
                answer::first_frame(*r, std::chrono::system_clock::now(), began->sound_absent);
            }
        } else if (auto* fail = std::get_if<quillora_capture::event::Failed>(&*event)) {
            failed(f, fail->text);
        } else if (auto* done = std::get_if<quillora_capture::event::Finished>(&*event)) {
            finished(f, done->take);
        } else if (std::holds_alternative<quillora_capture::event::StoppedBeforeStart>(*event)) {
            failed(f, std::nullopt);
        } else if (auto* refused = std::get_if<quillora_capture::event::ShareTokenFailed>(&*event)) {
            forget_token(s, refused->token);
        } else if (std::holds_alternative<quillora_capture::event::EndedByItself>(*event)) {
            // Over at once; the take is saved as any other, with what was written.
            if (!std::holds_alternative<status::Saving>(s.status.peek())) s.status.set(status::Saving{});
        }
    }
}

// The computer's sound is kept ready while it is ticked, so a take has it from its first moment,
// and opened as soon as an assistant's start asks for it, so its countdown gives the output time
// to shorten its blocks.
quillora_capture::sound::Hold sound_hold(Flow& f) {
    using quillora_capture::sound::Hold;
    const auto& s = f.in.state;
    const bool ticked = s.settings.peek().system_audio;
    if (is_idle(s.status.peek())) {
        f.take_has_sound = false;
        return ticked ? Hold::Waiting : Hold::None;
    }
    const auto& asked = s.remote.peek().asked;
    const bool asked_sound = asked && asked->options && asked->options->system_audio;
    return ticked || asked_sound || f.take_has_sound ? Hold::Recording : Hold::None;
}

void turn(Flow& f) {
    const auto& s = f.in.state;
    ++f.turn;
    bool check = f.turn % turns_per_check == 0;

    if (check && is_idle(s.status.peek()) && s.settings.peek().source == settings::SourceKind::Window &&
        (!f.in.calls.visible || f.in.calls.visible()))
        refresh_windows(s.chosen_window, s.windows, f.in.services.windows);

    const Status now = s.status.peek();
    if (auto* recording = std::get_if<status::Recording>(&now)) {
        if (check) check_limits(f, *recording);
        check_asked_length(f, *recording);
    } else if (auto* countdown = std::get_if<status::Countdown>(&now)) {
        if (ui::now() >= countdown->ends) countdown_over(f);
    }

    if (f.in.services.stand_by) f.in.services.stand_by(sound_hold(f));

    remote_requests(f);

    while (auto answer = f.in.areas.try_receive()) {
        s.choosing_area.set(false);
        if (!*answer) s.notice.set(answer->error().text);
        else if (**answer) f.in.controls.request(***answer, true);
    }

    capture_events(f);

    while (auto mixed = f.mixing.try_receive()) {
        after_save(f, mixed->first);
        // The sound that could not be mixed in stays beside the picture, whole.
        if (mixed->second) {
            std::string told = *mixed->second;
            if (!told.empty() && told.back() == '.') told.pop_back();
            s.work_note.set(told + ". The take's sound is kept beside its picture, in \"sound.mov\".");
        }
    }

    while (auto compacted = f.in.compacted.try_receive()) {
        {
            auto c = s.compacting.write();
            c->erase(compacted->first);
        }
        if (compacted->second) s.work_note.set(std::nullopt);
        else s.work_note.set(compacted->second.error());
        takes_list::reread(s);
    }

    // Quit waits for the take under way to be saved; the compactions are left off.
    if (s.quitting.peek() && is_idle(s.status.peek()) && f.in.calls.quit) {
        f.in.calls.quit();
        return;
    }

    tell_tray(f.in);
}

}  // namespace

Services system_services() {
    Services s;
    s.engine = quillora_capture::system_engine();
    s.windows = [] { return quillora_capture::windows(); };
    s.mix = [](const Take& take) -> base::Result<void> {
        auto done = quillora_export::sound::mix_in(take.folder / "screen.mov", take.folder / "sound.mov",
                                                   take.sound_offset.value_or(0));
        if (!done) return std::unexpected(quillora_export::to_base(done.error()));
        return {};
    };
    s.compact = [](const fs::path& folder) -> base::Result<uint64_t> {
        quillora_export::compact::remove_abandoned(folder);
        auto done = quillora_export::compact::compact(folder / "screen.mov");
        // The preview's copy, made once, of the recording as it stays; one that can't be made
        // now is tried again when the take is opened.
        if (auto cache = preview_cache::folder())
            if (auto ffmpeg = quillora_export::ffmpeg())
                (void)editor::stage_file(*ffmpeg, folder / "screen.mov", *cache);
        if (!done) return std::unexpected(quillora_export::to_base(done.error()));
        return static_cast<uint64_t>(*done);
    };
    s.recording_allowed = settings::recording_allowed;
    s.list_takes = [] { return takes::list(); };
    s.stand_by = [](quillora_capture::sound::Hold hold) { quillora_capture::sound::stand_by(hold); };
    // The desktop's dialog may ask for the screen's still for as long as the person takes: the
    // window goes on answering meanwhile, and the picker tells on the channel if it can't open.
    s.open_picker = [](controls::AreaChannel areas, std::optional<std::string> restore_token) -> base::Result<void> {
        area_picker::open_apart(std::move(areas), std::move(restore_token));
        return {};
    };
    return s;
}

void use_recording(const Inputs& inputs) {
    ui::use_task([flow = std::make_shared<Flow>(Flow{inputs})]() -> ui::Task {
        for (;;) {
            turn(*flow);
            co_await ui::sleep(turn_period);
        }
    });
}

void refresh_windows(ui::Signal<std::optional<uint32_t>> chosen_window,
                     ui::Signal<std::vector<quillora_capture::WindowInfo>> windows) {
    refresh_windows(chosen_window, windows, [] { return quillora_capture::windows(); });
}

void refresh_windows(ui::Signal<std::optional<uint32_t>> chosen_window,
                     ui::Signal<std::vector<quillora_capture::WindowInfo>> windows,
                     std::function<std::vector<quillora_capture::WindowInfo>()> list) {
    ui::spawn([=]() -> ui::Task {
        auto job = list;
        auto listed = co_await ui::blocking(job);
        if (!listed) co_return;
        if (auto id = chosen_window.peek()) {
            bool there = std::any_of(listed->begin(), listed->end(),
                                     [&](const quillora_capture::WindowInfo& w) { return w.window_id == *id; });
            if (!there) chosen_window.set(std::nullopt);
        }
        if (*listed != windows.peek()) windows.set(std::move(*listed));
    });
}

}  // namespace quillora::views::recording
