/*
 * Turns an assistant's recording requests into replies and state changes. answer() picks the
 * handler by the request's kind: a status question is replied to at once, a start parks its reply
 * channel in remote.asked and sets the countdown, and a stop or cancel either gets a reply at once
 * or joins the waiters of the parked recording. The events that follow (first_frame, failed,
 * saved, person_cancelled) look up that same remote.asked and answer its channels. Those that end
 * the recording move it out and clear the slot before replying; a failure or an uncancelled save
 * is then kept in remote.last, which later status and stop requests read.
 */
#include "app/window/views/answer.h"

#include <cmath>
#include <system_error>

#include "app/remote/client.h"
#include "app/remote/local_time.h"
#include "app/shell/takes.h"
#include "core/events.h"
#include "export/common/paths.h"

namespace quillora::views::answer {
namespace fs = std::filesystem;
using quillora_export::paths::text_of;

namespace {

// Answers both a start and a stop that meet the person's own recording, so it says why the request
// is refused and also who can end the recording.
constexpr std::string_view person_busy =
    "The person is recording, or choosing what to record, from Quillora. They stop it from the tray icon; "
    "it can't be stopped from here.";

// Called once a start has found the window busy, so a missing asked recording means that the
// person holds it.
std::string busy_text(const remote::Remote& remote) {
    if (!remote.asked) return std::string(person_busy);
    return "A recording is already in progress (" + remote.asked->id + "). stop_recording or cancel_recording ends it.";
}

// Choosing an area is a separate flag beside an Idle status, so code that asks whether the window
// is free tests both.
bool idle(const Status& status) { return std::holds_alternative<status::Idle>(status); }

std::string_view state_word(const Status& status, bool choosing_area) {
    // The numbers are positions in the Status variant: reordering its alternatives changes these
    // words without a compile error. Everything from the fifth on reads as "saving".
    switch (status.index()) {
        case 0: return choosing_area ? "choosing_area" : "idle";
        case 1: return "counting_down";
        case 2: return "starting";
        case 3: return "recording";
        default: return "saving";
    }
}

std::string_view source_kind(settings::SourceKind kind) {
    switch (kind) {
        case settings::SourceKind::Window: return "window";
        case settings::SourceKind::Area: return "region";
        // Leaves the switch for the return below, which also serves a value outside the enum.
        case settings::SourceKind::Screen: break;
    }
    return "display";
}

// Null until first_frame() has noted the time, so a countdown is told apart from a running
// recording.
Json started_at(const remote::Asked& asked) {
    return asked.started_at ? Json(remote::rfc3339(*asked.started_at)) : Json(nullptr);
}

// A finished answer is passed on as it was sent; a failure has no id of its own, so it is wrapped
// with one under the key "failed".
Json last_recording(const std::pair<std::string, remote::Answer>& last) {
    if (last.second) return *last.second;
    return Json{{"failed", last.second.error().text}, {"recording_id", last.first}};
}

// Path component by component: "a//b/" and "a/b" are one folder.
bool same_folder(const fs::path& a, const fs::path& b) {
    // A trailing slash gives an empty last part, which is dropped. Links and ".." aren't resolved:
    // this compares text and doesn't touch the disk.
    auto parts = [](const fs::path& p) {
        std::vector<fs::path> out;
        for (const auto& part : p)
            if (!part.empty()) out.push_back(part);
        return out;
    };
    return parts(a) == parts(b);
}

void remove_if_empty(const fs::path& folder) {
    // With an error code, a folder that holds files is reported here instead of throwing in the
    // middle of a reply.
    std::error_code ec;
    fs::remove(folder, ec);  // only an empty folder goes; anything else is left as it is
}

Json status_answer(const State& state) {
    // An asked recording takes precedence: whatever the status is then, it is the assistant's and
    // not the person's.
    const bool busy_by_person = !state.remote.asked && (!idle(state.status) || state.choosing_area);
    Json out{{"state", state_word(state.status, state.choosing_area)},
             {"recording_allowed", state.recording_allowed ? state.recording_allowed() : true}};
    if (const auto& asked = state.remote.asked) {
        out["recording_id"] = asked->id;
        out["started_by"] = asked->client;
        out["source"] = asked->source;
        out["max_duration_secs"] = asked->max_duration.count();
        out["started_at"] = started_at(*asked);
    } else if (busy_by_person) {
        // The folder's name serves as the id, as it does for a recording started by start().
        out["recording_id"] = state.recording_dir ? Json(text_of(state.recording_dir->filename())) : Json(nullptr);
        out["started_by"] = "the person";
        out["source"] = Json{{"kind", source_kind(state.settings.source)}};
    }
    if (const auto* countdown = std::get_if<status::Countdown>(&state.status)) {
        const double left = std::chrono::duration<double>(countdown->ends - state.now).count();
        // Rounded up, so 2.1 seconds left reads as 3, and 0 appears once the end is reached. A
        // countdown past its end gives 0, not a negative number.
        out["countdown_left_secs"] = left > 0 ? std::ceil(left) : 0.0;
    } else if (const auto* recording = std::get_if<status::Recording>(&state.status)) {
        // The cast cuts off the fraction: 9.9 seconds read as 9.
        out["elapsed_secs"] = std::chrono::duration_cast<std::chrono::seconds>(state.now - recording->began).count();
    }
    if (state.remote.last) out["last_recording"] = last_recording(*state.remote.last);
    return out;
}

void start(remote::Request& request, const remote::Start& start, State& state) {
    // Tested before the folder is made, so a refused start leaves nothing on disk.
    if (!idle(state.status) || state.choosing_area) {
        remote::send(request.reply, base::fail(busy_text(state.remote)));
        return;
    }
    auto folder = start.name ? takes::new_named_dir(*start.name) : takes::new_dir();
    if (!folder) {
        remote::send(request.reply, base::fail("Can't create the take's folder: " + folder.error().text));
        return;
    }
    remote::Asked asked;
    // No reply is sent on success here: the channel waits in the asked recording until the first
    // frame, a failure or a cancelled countdown answers it.
    asked.started = std::move(request.reply);
    // Taken from the folder that was made, not from the requested name, so id and folder agree.
    asked.id = text_of(folder->filename());
    asked.dir = *folder;
    asked.client = remote::client_label(request.client);
    quillora_capture::Options options;
    options.microphone_device = start.microphone_device;
    options.source = start.source;
    options.fps = 60;
    options.microphone = start.microphone;
    // When the request doesn't mention the system sound, the person's own setting decides.
    options.system_audio = start.system_audio.value_or(state.settings.system_audio);
    asked.options = options;
    asked.max_duration = std::chrono::seconds(start.max_duration_secs);
    asked.source = start.source_json;
    // A left-over request's channels close unanswered; its waiters hear so on their own.
    state.remote.asked = std::move(asked);
    // Counted from the turn's own time: 3 seconds asked at 10:00:00 end at 10:00:03. The capture
    // itself isn't started here.
    state.status = status::Countdown{state.now + std::chrono::seconds(start.countdown_secs)};
}

void stop_or_cancel(remote::Request& request, const std::optional<std::string>& id, bool cancel, State& state) {
    auto& remote = state.remote;
    if (!remote.asked) {
        if (!idle(state.status) || state.choosing_area) {
            remote::send(request.reply, base::fail(std::string(person_busy)));
        } else if (!remote.last || (id && *id != remote.last->first)) {
            // Without an id the request means the last recording; with one it has to match, so an
            // older id doesn't get another recording's outcome.
            remote::send(request.reply, base::fail("No recording is in progress."));
        } else if (cancel) {
            remote::send(request.reply, base::fail(remote.last->first + " is already saved: it can't be cancelled any more"));
        } else {
            // The stored outcome stays in place, so a late stop can be repeated and gets the same
            // result or failure.
            remote::send(request.reply, remote.last->second);
        }
        return;
    }
    remote::Asked& asked = *remote.asked;
    if (id && *id != asked.id) {
        remote::send(request.reply, base::fail("no recording " + *id + ": the one in progress is " + asked.id));
        return;
    }
    if (idle(state.status) || std::holds_alternative<status::Countdown>(state.status)) {
        // `asked` refers into remote.asked, so its content is moved out before reset() destroys
        // it; from here on, called_off is the one to use.
        remote::Asked called_off = std::move(asked);
        remote.asked.reset();
        // The start request is still waiting at this stage and gets an error, while the one who
        // stopped it gets a success below.
        called_off.reply_started(base::fail("The recording was cancelled during the countdown."));
        remove_if_empty(called_off.dir);
        remote::send(request.reply, Json{{"cancelled", true},
                                         {"note", "Stopped during the countdown: nothing was recorded."},
                                         {"recording_id", called_off.id}});
        state.status = status::Idle{};
        return;
    }
    // Set and not cleared by a later plain stop: one cancel among several waiting requests is
    // enough for saved() to drop the take.
    if (cancel) asked.cancel = true;
    // Parked before the Saving test, so a request that comes during the save is answered with the
    // others.
    asked.stops.push_back(std::move(request.reply));
    if (std::holds_alternative<status::Saving>(state.status)) return;
    // The first to stop the recording is the one named; a value set by person_stopped() stays too.
    if (!asked.stopped_by) asked.stopped_by = cancel ? "cancel_recording" : "stop_recording";
    if (state.stop) state.stop();
    state.status = status::Saving{};
}

}  // namespace

void answer(remote::Request request, State& state) {
    std::visit(
        [&](const auto& op) {
            using T = std::decay_t<decltype(op)>;
            // The last branch takes any remaining kind as a cancel, so a new kind of request needs
            // its own branch before it.
            if constexpr (std::is_same_v<T, remote::op::Status>) remote::send(request.reply, status_answer(state));
            else if constexpr (std::is_same_v<T, remote::op::Start>) start(request, op.start, state);
            else if constexpr (std::is_same_v<T, remote::op::Stop>) stop_or_cancel(request, op.id, false, state);
            else stop_or_cancel(request, op.id, true, state);
        },
        request.op);
}

Json started(const remote::Asked& asked) {
    Json answer{{"max_duration_secs", asked.max_duration.count()},
                {"recording_id", asked.id},
                {"source", asked.source},
                {"started_at", started_at(asked)},
                {"take", asked.id}};
    if (asked.sound_absent) answer["unrecorded"] = *asked.sound_absent;
    return answer;
}

size_t clicks_in(const fs::path& take_folder) {
    if (auto log = quillora_core::events::load(take_folder / "events.json")) return log->clicks.size();
    return 0;
}

Json finished(const remote::Asked& asked, const quillora_capture::Take& take,
              const std::optional<quillora_core::project::Project>& project, size_t clicks) {
    // Length is rounded to hundredths: 12.3456 becomes 1234.56, then 1235, then 12.35. Without a
    // project the zooms count as 0.
    Json answer{{"clicks", clicks},
                {"dropped_frames", take.left_out},
                {"folder", text_of(asked.dir)},
                {"recording_id", asked.id},
                {"recording_secs", std::round(take.duration * 100.0) / 100.0},
                {"stopped_by", asked.stopped_by.value_or("the client")},
                {"take", asked.id},
                {"zooms_suggested", project ? project->zooms.size() : 0}};
    if (take.unrecorded) answer["unrecorded"] = *take.unrecorded;
    // What the window tells of the take's sound, in its words.
    if (auto lost = quillora_capture::sound_note(take)) answer["sound_lost"] = *lost;
    return answer;
}

void first_frame(remote::Remote& remote, std::chrono::system_clock::time_point now,
                 std::optional<std::string> sound_absent) {
    if (!remote.asked) return;
    // Both values are stored before the reply, because started() reads them from the asked
    // recording. The recording keeps its slot, as its stop is still to come.
    remote.asked->started_at = now;
    remote.asked->sound_absent = std::move(sound_absent);
    if (remote.asked->started) remote.asked->reply_started(started(*remote.asked));
}

void failed(remote::Remote& remote, const std::string& text) {
    if (!remote.asked) return;
    remote::Asked asked = std::move(*remote.asked);
    remote.asked.reset();
    // A failure can come while the start still waits or after stops have joined, so both kinds of
    // waiter are told.
    asked.reply_started(base::fail(text));
    asked.reply_saved(base::fail(text));
    remove_if_empty(asked.dir);
    remote.last = std::pair{asked.id, remote::Answer(base::fail(text))};
}

Saved saved(remote::Remote& remote, const quillora_capture::Take& take,
            const std::optional<quillora_core::project::Project>& project, size_t clicks,
            const std::function<void(const fs::path&)>& trash) {
    // A take from another folder isn't the assistant's: the asked recording is left untouched for
    // its own save.
    if (!remote.asked || !same_folder(remote.asked->dir, take.folder)) return Saved::NotAsked;
    remote::Asked asked = std::move(*remote.asked);
    remote.asked.reset();
    // remote.last isn't changed by a cancel and keeps the outcome of an earlier recording.
    if (asked.cancel) {
        if (trash) trash(asked.dir);
        asked.reply_saved(Json{{"cancelled", true}, {"recording_id", asked.id}});
        return Saved::Cancelled;
    }
    // A recording cut short by a failure is no success, though its take keeps what was written.
    remote::Answer answer = take.failure ? remote::Answer(base::fail(quillora_capture::take_note(take).value_or("")))
                                         : remote::Answer(finished(asked, take, project, clicks));
    // Replied to first, since the next line moves the answer away.
    asked.reply_saved(answer);
    remote.last = std::pair{asked.id, std::move(answer)};
    return Saved::Answered;
}

bool person_cancelled(remote::Remote& remote) {
    if (!remote.asked) return false;
    remote::Asked asked = std::move(*remote.asked);
    // Clears the slot but not the window's status, which this function can't reach; that is left
    // to the caller.
    remote.asked.reset();
    asked.reply_started(base::fail("The person cancelled the recording during the countdown."));
    remove_if_empty(asked.dir);
    return true;
}

void person_stopped(remote::Remote& remote) {
    if (remote.asked && !remote.asked->stopped_by) remote.asked->stopped_by = "the person, from Quillora";
}

}  // namespace quillora::views::answer
