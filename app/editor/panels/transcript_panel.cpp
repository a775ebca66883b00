/*
 * Shows a take's transcript, runs the jobs that transcribe it and name its chapters, and saves
 * edits of the chapters. A job runs on a detached thread and only sends its result into a channel;
 * a UI task polls that channel every 150 ms and alone turns the result into signals. An edit loads
 * the file again and writes only if it still equals what is shown. A second task looks at the
 * file's time every 2 s while no job runs and shows versions written elsewhere. While a job runs,
 * editing and starting another are shut.
 */
#include "app/editor/panels/transcript_panel.h"

#include <charconv>
#include <cmath>
#include <thread>

#include "app/shell/settings.h"
#include "base/text.h"
#include "core/transcript_captions.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/services/region.h"
#include "desktop_kit/ui/flag.h"

namespace quillora::editor::transcript {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ui;
using settings::AiRegion;
using settings::Settings;
using Progress = quillora_transcribe::Progress;

namespace {

constexpr auto poll_every = 150ms;
constexpr auto follow_every = 2s;
// The buttons appear in this order.
constexpr AiRegion regions[] = {AiRegion::Europe, AiRegion::China, AiRegion::Usa};

// Built at the first call and then shared by the panels that were given no jobs of their own.
std::shared_ptr<const Jobs> real_jobs() {
    static const auto jobs = std::make_shared<const Jobs>(Jobs{
        .transcribe = [](const fs::path& take, Progress& progress, const std::atomic<bool>& cancel) {
            return transcribing::transcribe(take, std::nullopt, progress, cancel);
        },
        .name_chapters = [](const fs::path& take) { return transcribing::name_chapters(take); },
    });
    return jobs;
}

// The shortest decimal text that reads back as the same single-precision number.
std::string shortest(float v) {
    // The shortest form of a float takes far fewer than 32 characters, so to_chars can't run out
    // of room and its error code isn't looked at. 12.5f gives "12.5" and 0 gives "0".
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

// The take's transcript file as it is now, and its modification time, read first: a save in
// between is seen again at the next look.
struct OnDisk {
    std::optional<fs::file_time_type> time;
    std::optional<Transcript> transcript;
};

OnDisk on_disk(const fs::path& take) {
    // Read the other way round, a save in between would pair the old text with the new time, and
    // that version would go unseen until the next save.
    auto time = desktop_kit::library::modified(take / "transcript.json");
    return {time, transcribing::load(take)};
}

// Failed is not busy: the controls are open again while the message still shows.
bool busy(const State& s) { return std::holds_alternative<Transcribing>(s) || std::holds_alternative<Naming>(s); }

// Runs `work` on a thread of its own that nobody waits for; false when none could be started.
// What it throws is handed to `failed`, as a thread may not end by an exception.
bool detached(std::function<void()> work, std::function<void(std::string)> failed) {
    try {
        // The thread may outlive the panel, so both functions must own what they use or share it
        // by pointer.
        std::thread([work = std::move(work), failed = std::move(failed)] {
            try {
                work();
            } catch (const std::exception& e) {
                failed(e.what());
            } catch (...) {
                failed("an unknown fault");
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        // Reached only when the thread can't be started. failed isn't called then; the caller
        // reports it from the false.
        return false;
    }
}

// A bundle of handles, copied into event handlers and tasks. The copies share the same signals,
// which is why const methods can change what the panel shows.
struct Panel {
    fs::path take;
    std::shared_ptr<const Jobs> jobs;
    Signal<std::optional<Transcript>> transcript;
    Signal<State> state;
    // The running job's progress from 0 to 1, as of the last poll.
    Signal<float> shown;
    Signal<Settings> settings;
    Signal<bool> copied;

    void start_transcribing() const {
        // Held by both the thread and the Transcribing state, so either may let go first.
        auto progress = std::make_shared<Progress>();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        ui::Channel<transcribing::Outcome<Transcript>> result;
        const bool started = detached([run = jobs->transcribe, take = take, progress, cancel,
                                       result] { result.send(run(take, *progress, *cancel)); },
                                      [result](std::string why) {
                                          result.send(std::unexpected("The transcription failed: " + why));
                                      });
        shown.set(0);
        copied.set(false);
        if (!started) return state.set(Failed{"Couldn't start the transcription: the system has no thread to spare."});
        // If the job has already ended, its result waits in the channel for the next poll. The
        // transcript signal is left alone, so the old text stays if the job fails or is cancelled.
        state.set(Transcribing{progress, cancel, result});
    }

    void start_naming() const {
        ui::Channel<transcribing::Outcome<void>> result;
        const bool started = detached(
            [run = jobs->name_chapters, take = take, result] {
                auto named = run(take);
                // The titles are dropped here and only success or the error is sent, since poll()
                // takes the chapters from the file.
                result.send(named ? transcribing::Outcome<void>{} : std::unexpected(named.error()));
            },
            [result](std::string why) { result.send(std::unexpected("Naming the chapters failed: " + why)); });
        if (!started) return state.set(Failed{"Couldn't start naming the chapters: the system has no thread to spare."});
        state.set(Naming{result});
    }

    void poll() const {
        // A copy, because setting the state below would otherwise replace the variant that job and
        // naming point into.
        const State now = state.peek();
        if (auto* job = std::get_if<Transcribing>(&now)) {
            // Set only when it moved, so an unchanged bar causes no new drawing.
            if (float f = job->progress->fraction(); f != shown.peek()) shown.set(f);
            auto result = job->result.try_receive();
            if (!result) return;
            if (*result) {
                // The new text goes in before the state turns idle, so the controls don't open
                // over the old one.
                transcript.set(std::move(**result));
                state.set(Idle{});
            } else if (result->error() == quillora_transcribe::cancelled_text) {
                // A cancelled job ends without a message.
                state.set(Idle{});
            } else {
                state.set(Failed{result->error()});
            }
        } else if (auto* naming = std::get_if<Naming>(&now)) {
            auto result = naming->result.try_receive();
            if (!result) return;
            if (*result) {
                // The named chapters are in the file: read off the UI thread, the panel naming until then.
                ui::spawn([panel = *this]() -> Task {
                    auto read = [take = panel.take] { return transcribing::load(take); };
                    auto read_now = co_await blocking(read);
                    // A read that fails or finds no file leaves no transcript, and the panel
                    // offers "Transcribe" again.
                    panel.transcript.set(read_now ? std::move(*read_now) : std::nullopt);
                    panel.state.set(Idle{});
                });
            } else {
                state.set(Failed{result->error()});
            }
        }
    }

    void copy() const {
        if (auto& t = transcript.peek()) copied.set(ui::copy_text(t->text()));
    }

    // Edits of the chapters start from the file: when it no longer holds what the panel shows
    // (a transcription or the tool server saved it meanwhile), the panel shows the file's
    // version instead of writing over it.
    template <class F>
    void edit(F change) const {
        if (!transcript.peek()) return;
        // Loaded directly and not on the blocking pool, so none of the panel's tasks can run
        // between this comparison and the save.
        auto on_disk = transcribing::load(take);
        // The whole content is compared, not the time, so a file saved again unchanged doesn't
        // stop the edit. A removed file loads as nothing and differs too.
        if (on_disk != transcript.peek()) return transcript.set(std::move(on_disk));
        Transcript t = *on_disk;
        change(t);
        // A change the file doesn't hold is not shown as made.
        if (auto saved = t.save(take / "transcript.json"); !saved)
            return state.set(Failed{"Can't save the chapters: " + saved.error().text});
        // Any failure still showing is cleared by an edit that was saved, even one left by a job.
        if (std::holds_alternative<Failed>(state.peek())) state.set(Idle{});
        transcript.set(std::move(t));
    }

    void retitle(size_t i, const std::string& title) const {
        edit([&](Transcript& t) {
            // An index past the end changes no title, though the file is still saved. clean_title
            // trims and keeps the title on one line: "The\nend" becomes "The end".
            if (i < t.chapters.size()) t.chapters[i].title = transcribing::clean_title(title);
        });
    }

    void join(size_t i) const {
        edit([&](Transcript& t) {
            // A chapter is stored by its start alone, so erasing one gives its time to the chapter
            // before: with 0, 130 and 250, dropping 130 lets the first reach to 250.
            if (i < t.chapters.size()) t.chapters.erase(t.chapters.begin() + static_cast<std::ptrdiff_t>(i));
            // Keeps the first chapter at 0 whichever entry went: without its first, 130 and 250
            // become 0 and 250.
            if (!t.chapters.empty()) t.chapters.front().start = 0;
        });
    }

    void choose(AiRegion region) const {
        // Writing through the shared signal moves the highlight. The result of the save is
        // ignored, so the choice holds in the running program even if the file can't be written.
        settings.write()->ai_region = region;
        (void)settings.peek().save();
    }
};

Node job_line(const Panel& panel, const State& state, float shown) {
    if (auto* failed = std::get_if<Failed>(&state)) return p(cls("error"), failed->message);
    if (std::holds_alternative<Naming>(state)) return p(cls("hint"), "Naming the chapters\u2026");
    if (!std::holds_alternative<Transcribing>(state)) return Node{};
    const float percent = shown * 100.0f;
    // 0.125 gives a bar of 12.5% and the text 12%, while 0.135 would give 14%.
    const auto whole = static_cast<long>(std::nearbyint(percent));  // ties to even
    return fragment_of(div(cls("progress"), div(cls("bar"), inline_style("width: " + shortest(percent) + "%"))),
                    div(cls("buttons"), span(cls("hint"), "Transcribing with zuro\u2026 " + std::to_string(whole) + "%"),
                        button(on_click([panel] {
                                   // The state is read at the click, not as drawn: if the job has
                                   // ended meanwhile, there is no Transcribing to find and nothing
                                   // happens.
                                   if (auto* job = std::get_if<Transcribing>(&panel.state.peek())) *job->cancel = true;
                               }),
                               "Cancel")));
}

Node region_choice(const Panel& panel, AiRegion chosen, const std::vector<std::string>& closed) {
    std::vector<Node> buttons;
    for (AiRegion r : regions) {
        const std::string id(settings::region_id(r));
        // Null for an id the kit doesn't list; the button then shows the id itself.
        const auto* entry = desktop_kit::region::find(id);
        // Closed and chosen are independent: a chosen region that is closed keeps its highlight
        // but can't be clicked.
        const bool shut = std::find(closed.begin(), closed.end(), id) != closed.end();
        buttons.push_back(button(key(id), cls(r == chosen ? "on" : ""), disabled(shut), title(shut ? "Coming soon" : ""),
                                 on_click([panel, r] { panel.choose(r); }),
                                 entry ? std::string(entry->label) : id));
    }
    return div(cls("segmented"), std::move(buttons));
}

Node chapter_row(const Panel& panel, size_t i, const Chapter& chapter, bool is_busy) {
    // Index and start together make the key. After a join the chapter at 250 s moves from index 2
    // to 1, so its row is built anew, with handlers for the new index.
    return li(key(std::to_string(i) + "@" + number(chapter.start)),
              span(cls("chapter-at"), quillora_core::transcript::clock(chapter.start)),
              input(type("text"), value(chapter.title), disabled(is_busy),
                    on_change([panel, i](Event& e) { panel.retitle(i, e.value); })),
              i == 0 ? Node{}
                     : button(cls("chapter-remove"), title("Join it to the chapter before"), disabled(is_busy),
                              on_click([panel, i] { panel.join(i); }), "\u00D7"));
}

Node chapters(const Panel& panel, const Transcript& t, bool is_busy) {
    if (t.chapters.empty()) return p(cls("hint"), "None: the take is too short, or says too little, for chapters.");
    std::vector<Node> rows;
    for (size_t i = 0; i < t.chapters.size(); ++i) rows.push_back(chapter_row(panel, i, t.chapters[i], is_busy));
    return fragment_of(element("ol", cls("chapters"), std::move(rows)),
                    div(cls("buttons"), button(disabled(is_busy), on_click([panel] { panel.start_naming(); }), "Name with AI")),
                    p(cls("hint"), "Times are in the recording; exports move them to match cuts and speed."));
}

Node content(const Panel& panel, const std::optional<Transcript>& t, bool is_busy, bool copied, AiRegion region,
             const std::vector<std::string>& closed) {
    if (!t) {
        // During a first transcription only the job line shows, so no second job can be started.
        if (is_busy) return Node{};
        return fragment_of(p(cls("hint"), "Captions, chapters and a transcript for Fennoway."),
                        region_choice(panel, region, closed),
                        button(cls("primary wide"), on_click([panel] { panel.start_transcribing(); }), "Transcribe"));
    }
    // The transcript goes in as a plain string, so any markup in it appears literally.
    return fragment_of(p(cls("hint"), summary(*t)), div(cls("transcript-text"), t->text()),
                    div(cls("buttons"),
                        button(disabled(is_busy), on_click([panel] { panel.copy(); }), copied ? "Copied \u2713" : "Copy text"),
                        button(disabled(is_busy), on_click([panel] { panel.start_transcribing(); }), "Transcribe again")),
                    h3("Chapters"), chapters(panel, *t, is_busy));
}

}  // namespace

std::string summary(const Transcript& t) {
    // Counts the text as it is shown, speaker labels included, so a conversation counts more words
    // than were spoken.
    std::string out = std::to_string(base::text::split_white(t.text()).size()) + " words";
    if (!t.language.empty()) out += " \u00B7 " + base::text::upper(t.language);
    if (t.has_speakers()) out += " \u00B7 You and a guest";
    return out;
}

Node TranscriptPanel(const TranscriptPanelProps& props) {
    auto settings = use_context<Signal<Settings>>();
    // An hour's transcript is large: it is read on the blocking pool, and until then the panel
    // offers nothing, so "Transcribe" never shows for a take that has a transcript.
    auto transcript = use_signal<std::optional<Transcript>>(std::nullopt);
    // Turned off once, by the first task below. Until then neither the content nor the file's
    // follower does anything.
    auto reading = use_signal(true);
    auto state = use_signal(State{Idle{}});
    auto shown = use_signal(0.0f);
    // Narrowed to one field, so other changes of the settings don't draw the panel again.
    auto region = use_memo([settings] { return settings.read().ai_region; });
    auto closed = desktop_kit::ui::flag::use_closed_regions();
    auto copied = use_signal(false);
    const Panel panel{props.take, props.jobs ? props.jobs : real_jobs(), transcript, state, shown, settings, copied};
    auto seen = use_signal<std::optional<fs::file_time_type>>(std::nullopt);  // the file's time last read
    auto version = use_signal(0u);  // moves on with every change of the shown transcript
    use_task([panel, reading, seen]() -> Task {
        auto read = [take = panel.take] { return on_disk(take); };
        auto read_now = co_await blocking(read);
        if (read_now) {
            // Kept even when no transcript could be read, so the follower doesn't read the same
            // file again at each look.
            seen.set(read_now->time);
            if (read_now->transcript) panel.transcript.set(std::move(read_now->transcript));
        }
        // Reached after a failed read too, or the panel would stay empty.
        reading.set(false);
        for (;;) {
            co_await sleep(poll_every);
            panel.poll();
        }
    });
    // Another process rewrites the file too (the tool server transcribing or setting chapters):
    // while no job of the panel's runs, the file's time is looked at every 2 s and a new version
    // shown.
    use_task([panel, reading, seen, version]() -> Task {
        for (;;) {
            co_await sleep(follow_every);
            // Before the first read there is no time to compare with, and a job brings its own
            // result when it ends.
            if (reading.peek() || busy(panel.state.peek())) continue;
            // Edits and polls can run during the wait below. If one changes the transcript,
            // version moves on, say from 4 to 5, and the older read is dropped.
            const unsigned before = version.peek();
            auto look = [take = panel.take, last = seen.peek()]() -> std::optional<OnDisk> {
                // Tested for equality, not for being later, so a file put back with an older time
                // counts as new.
                if (desktop_kit::library::modified(take / "transcript.json") == last) return std::nullopt;
                return on_disk(take);
            };
            auto looked = co_await blocking(look);
            if (!looked || !*looked) continue;
            // The panel changed its transcript meanwhile: the next look compares with that.
            if (version.peek() != before || busy(panel.state.peek())) continue;
            seen.set((*looked)->time);
            // After the panel's own save the time is new but the content equal. The time is kept
            // and the signal left alone, so nothing is drawn again and changed doesn't move.
            if ((*looked)->transcript != panel.transcript.peek()) panel.transcript.set(std::move((*looked)->transcript));
        }
    });
    use_effect([transcript, version] {
        (void)transcript.read();
        // peek() doesn't subscribe; reading version here would make the effect depend on what it
        // sets and run itself again.
        version.set(version.peek() + 1);
    });
    use_effect([transcript, changed = props.changed] {
        (void)transcript.read();
        // Tells the owner of the panel that the transcript changed, if it passed a counter.
        if (changed) changed->set(changed->peek() + 1);
    });

    const State& now = state.read();
    const bool is_busy = busy(now);
    // The job line stands outside the content, so a failure shows with or without a transcript.
    return section(cls("export transcript"), h2("Transcript"), job_line(panel, now, shown.read()),
                   reading.read() ? Node{}
                                  : content(panel, panel.transcript.read(), is_busy, panel.copied.read(), region.read(),
                                            closed.read()));
}

}  // namespace quillora::editor::transcript
