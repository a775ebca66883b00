/*
 * Draws the export settings and follows one export from proposal to outcome. A button proposes a
 * name, which opens the dialog; its confirmation starts the job on a worker thread, and a task
 * that polls carries the worker's progress and result into signals on the UI side. Those signals
 * are bundled in Panel, which is copied into the handlers, so they all act on the same state. The
 * settings rows are locked while a job runs, and the job block is a component of its own so that
 * progress redraws it alone.
 */
#include "app/editor/exporting/export_panel.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "app/editor/exporting/export_dialog.h"
#include "app/editor/exporting/ffmpeg_help.h"
#include "desktop_kit/updates/launch.h"
#include "export/common/paths.h"
#include "export/job/export.h"
#include "export/job/naming.h"

namespace quillora::editor::exporting {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ui;
using quillora_export::Captions;
using quillora_export::Format;
using quillora_export::Settings;

namespace {

// The worker writes only to the shared progress and the channel, so a result can show up to about
// this much later than it was sent.
constexpr auto poll_every = 100ms;

struct Choice {
    uint32_t value;
    const char* label;
};
// The values are widths in pixels, though the first two labels name the height of a 16:9 picture:
// 1920 wide is 1080 high.
constexpr Choice mp4_sizes[] = {{1920, "1080p"}, {2560, "1440p"}, {3840, "4K"}};
constexpr Choice gif_sizes[] = {{640, "640 px"}, {960, "960 px"}, {1280, "1280 px"}};
constexpr uint32_t mp4_rates[] = {30, 60};
constexpr uint32_t gif_rates[] = {10, 15, 24};

struct CaptionsChoice {
    Captions value;
    const char* label;
    const char* title;
};
constexpr CaptionsChoice captions_choices[] = {
    {Captions::Off, "No captions", "No captions with the video"},
    {Captions::Files, "Caption files", "SRT and VTT captions and the chapters, beside the video"},
    {Captions::Burned, "Burned in + files", "The captions drawn into the picture, and the files beside it"},
};

// A format's defaults; the panel's exports are never muted.
Settings defaults(Format format) {
    // The width and rate of each format's defaults must be among the choices offered for it, or no
    // button of that row would be lit.
    if (format == Format::Gif) return {.width = 960, .fps = 15, .captions = Captions::Off, .format = Format::Gif};
    return {.width = 1920, .fps = 30, .captions = Captions::Off, .format = Format::Mp4};
}

// A path that ends in a separator has no filename and gives an empty name.
std::string take_name(const fs::path& take) {
    return take.has_filename() ? quillora_export::paths::text_of(take.filename()) : std::string();
}

// The error_code form doesn't throw, so a path that can't be looked at counts as no file and the
// drawing goes on.
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

using Sent = transcribing::Outcome<void>;

// The methods are const because they change what the signals hold, not the Panel itself. It also
// serves as the props of JobBlock.
struct Panel {
    fs::path take;
    Doc doc;
    std::shared_ptr<const Calls> calls;
    Signal<Settings> settings;
    Signal<Export> job;
    Signal<std::optional<std::string>> dialog;  // the proposed name while the dialog is open
    Signal<float> progress;
    Signal<bool> downloading;
    // Unset until a hand-off is tried; then it holds success or the error text.
    Signal<std::optional<Sent>> sent;
    Signal<std::optional<std::string>> reveal_failed;
    bool operator==(const Panel&) const = default;

    bool running() const { return std::holds_alternative<Running>(job.peek()); }

    void choose_format(Format format) const {
        // Pressing the format already chosen must not reset the width, rate and captions picked
        // for it.
        if (running() || settings.peek().format == format) return;
        // The two formats share no width or rate, so the old choices can't be kept: MP4 at 3840
        // and 60 fps becomes GIF at 960 and 15 fps. The last job's outcome is cleared with them.
        settings.set(defaults(format));
        job.set(Idle{});
    }

    template <class F>
    void choose(F change) const {
        // Unlike a change of format, this leaves the outcome of the last job on show.
        if (running()) return;
        change(*settings.write());
    }

    // Export, "Export again" and "Try again" only open the dialog: the result shown stays
    // until a job starts.
    void propose() const {
        const auto& project = doc.project.peek();
        dialog.set(quillora_export::export_name(take_name(take), settings.peek(), project.style.aspect,
                                                project.blanks.has_value(), local_now(), project.speed));
    }

    void start(const std::string& name) const {
        // Closes the dialog before the running test, so it goes away even when no second job is
        // started.
        dialog.set(std::nullopt);
        if (running()) return;
        const fs::path target = quillora_export::export_path(take, name, settings.peek().format);
        // Qualified because a plain start would find this member. The worker gets its own copy of
        // the settings, so later choices don't reach an export under way.
        Running running = exporting::start(calls->export_video, take, target, settings.peek());
        progress.set(0);
        downloading.set(false);
        // What was said about sending or revealing the previous video must not appear under the
        // new one.
        sent.set(std::nullopt);
        reveal_failed.set(std::nullopt);
        job.set(std::move(running));
    }

    // Only the job block reads the progress, so a moving bar redraws nothing else.
    void poll() const {
        const auto* running = std::get_if<Running>(&job.peek());
        if (!running) return;
        // Set only when the value differs, so a standstill causes no redrawing.
        if (float f = running->progress->fraction(); f != progress.peek()) progress.set(f);
        if (bool d = running->progress->downloading.load(std::memory_order_relaxed); d != downloading.peek())
            downloading.set(d);
        // Has to come last: setting the job replaces the Running that the pointer leads into.
        // Until the worker answers, try_receive gives nothing and the job stays as it is.
        if (auto result = running->result.try_receive()) job.set(finished(*running, *result));
    }

    void cancel() const {
        // Only raises the flag. The job stays Running, with the rows locked, until the worker's
        // result arrives; an export that completes before it notices the flag still ends as Done.
        // Relaxed order is enough, as the flag guards no other data.
        if (const auto* running = std::get_if<Running>(&job.peek())) running->cancel->store(true, std::memory_order_relaxed);
    }

    void send(const fs::path& video) const {
        auto handed = calls->send_to_fennoway(video, take_name(take));
        sent.set(handed ? Sent{} : Sent{std::unexpected(handed.error())});
    }

    void reveal(const fs::path& video) const {
        auto shown = desktop_kit::launch::reveal(video);
        // A reveal that works also clears the message of an earlier one that failed.
        reveal_failed.set(shown ? std::nullopt : std::optional<std::string>(shown.error().text));
    }
};

std::string shortest(float v) {
    char buffer[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same float,
    // with a point in every locale, as CSS needs: 12.5 gives "12.5" and 50 gives "50". No float's
    // shortest form fills 32 characters, so the error code isn't read.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

Node segmented(std::vector<Node> buttons) { return div(cls("segmented"), std::move(buttons)); }

Node format_row(const Panel& panel, const Settings& now, bool busy) {
    std::vector<Node> buttons;
    for (Format f : {Format::Mp4, Format::Gif})
        buttons.push_back(button(cls(now.format == f ? "on" : ""), disabled(busy),
                                 on_click([panel, f] { panel.choose_format(f); }),
                                 std::string(quillora_export::label(f))));
    return segmented(std::move(buttons));
}

Node size_row(const Panel& panel, const Settings& now, bool busy) {
    std::vector<Node> buttons;
    // Both tables must keep the same length: arrays of different sizes would decay to a pointer
    // here, which the loop can't walk.
    const auto& sizes = now.format == Format::Gif ? gif_sizes : mp4_sizes;
    for (const Choice& c : sizes)
        buttons.push_back(button(cls(now.width == c.value ? "on" : ""), disabled(busy),
                                 on_click([panel, w = c.value] { panel.choose([w](Settings& s) { s.width = w; }); }),
                                 c.label));
    return segmented(std::move(buttons));
}

Node rate_row(const Panel& panel, const Settings& now, bool busy) {
    std::vector<Node> buttons;
    // The handler takes the panel and rate by value, since it is called after this function has
    // returned.
    auto add = [&](uint32_t rate) {
        buttons.push_back(button(cls(now.fps == rate ? "on" : ""), disabled(busy),
                                 on_click([panel, rate] { panel.choose([rate](Settings& s) { s.fps = rate; }); }),
                                 std::to_string(rate) + " fps"));
    };
    // The rate tables differ in length, so they can't be chosen by one conditional as the sizes
    // are.
    if (now.format == Format::Gif)
        for (uint32_t r : gif_rates) add(r);
    else
        for (uint32_t r : mp4_rates) add(r);
    return segmented(std::move(buttons));
}

// Looked at on every drawing: a transcript made meanwhile brings the captions buttons.
Node captions_place(const Panel& panel, const Settings& now, bool busy) {
    if (now.format == Format::Gif) return Node{};
    if (!is_file(panel.take / "transcript.json")) {
        // Captions start Off, so the hint below appears only when they were chosen and the
        // transcript has since gone.
        if (now.captions == Captions::Off) return Node{};
        return p(cls("hint"), "Transcribe the take to add captions.");
    }
    std::vector<Node> buttons;
    for (const auto& c : captions_choices)
        buttons.push_back(button(cls(now.captions == c.value ? "on" : ""), title(c.title), disabled(busy),
                                 on_click([panel, v = c.value] { panel.choose([v](Settings& s) { s.captions = v; }); }),
                                 c.label));
    return segmented(std::move(buttons));
}

Node running_block(const Panel& panel, float fraction, bool downloading) {
    // The text shows whole percents while the bar takes the fraction unrounded, so it moves
    // between two numbers.
    const std::string whole = whole_percent(fraction);
    return fragment_of(div(cls("progress"), div(cls("bar"), inline_style("width: " + bar_width(fraction)))),
                       div(cls("buttons"),
                           span(cls("hint"), downloading ? "Getting ffmpeg (first export only)\u2026 " + whole : whole),
                           button(on_click([panel] { panel.cancel(); }), "Cancel")));
}

Node hand_off(const Panel& panel, const fs::path& video, const std::optional<Sent>& sent) {
    Node outcome;
    // The outer optional tells whether sending was tried, the inner value whether it worked;
    // before a try the outcome stays an empty node.
    if (sent && *sent) outcome = p(cls("hint"), "Opened in Fennoway's Repurpose.");
    if (sent && !*sent) outcome = p(cls("error"), sent->error());
    return fragment_of(button(cls("wide"),
                              title("Opens Fennoway's Repurpose with this video and its transcript, for a blog draft "
                                    "and social posts"),
                              on_click([panel, video] { panel.send(video); }), "Send to Fennoway"),
                       std::move(outcome));
}

Node done_block(const Panel& panel, const fs::path& video) {
    // Asks the disk and not the settings, because the captions choice can be changed after the
    // export while this block still shows.
    const bool captioned = is_file(quillora_export::caption_files(video)[0]);
    const auto& failed_reveal = panel.reveal_failed.read();
    return fragment_of(
        p(cls("hint"), "Saved " + quillora_export::paths::text_of(video.filename())),
        captioned ? p(cls("hint"), "With its captions (.srt, .vtt) and chapters beside it.") : Node{},
        div(cls("buttons"), button(on_click([panel, video] { panel.reveal(video); }), "Show in Folder"),
            button(cls("primary"), on_click([panel] { panel.propose(); }), "Export again")),
        failed_reveal ? p(cls("error"), *failed_reveal) : Node{},
        captioned ? hand_off(panel, video, panel.sent.read()) : Node{});
}

Node try_again(const Panel& panel) {
    // Goes back through the dialog, so a failed export can be given another name or, with the
    // settings changed, another form.
    return button(cls("primary"), on_click([panel] { panel.propose(); }), "Try again");
}

// The job block grows and shrinks at the panel's foot as the job goes on. While any of it
// shows, the panel scrolls so that all of it does: the bar with Cancel, then the outcome.
constexpr const char* keep_job_in_view =
    "(() => { const j = document.getElementById('export-job'); let box = j && j.parentElement;"
    " while (box && !/auto|scroll/.test(getComputedStyle(box).overflowY)) box = box.parentElement;"
    " if (!box) return; const b = box.getBoundingClientRect(), r = j.getBoundingClientRect();"
    " const top = b.top + box.clientTop, bottom = top + box.clientHeight;"
    " if (r.top >= bottom || r.bottom <= top) return;"
    " const below = r.bottom - (bottom - parseFloat(getComputedStyle(box).paddingBottom));"
    " if (below > 0) box.scrollTop += Math.min(below, r.top - top); })()";

Node job_content(const Panel& panel) {
    const Export& now = panel.job.read();
    if (const auto* done = std::get_if<Done>(&now)) return done_block(panel, done->video);
    if (const auto* failed = std::get_if<Failed>(&now))
        return fragment_of(p(cls("error"), failed->message), try_again(panel));
    if (const auto* missing = std::get_if<FfmpegMissing>(&now))
        return fragment_of(p(cls("error"), missing->message), component(ffmpeg_help::FfmpegHelp), try_again(panel));
    // Progress is read in this state only, so the other states don't depend on it.
    if (std::holds_alternative<Running>(now))
        return running_block(panel, panel.progress.read(), panel.downloading.read());
    // Only Idle is left here. Reading the settings makes the button's label follow the format.
    const Format format = panel.settings.read().format;
    return fragment_of(button(cls("primary wide"), on_click([panel] { panel.propose(); }),
                              "Export " + std::string(quillora_export::label(format))),
                       format == Format::Gif ? p(cls("hint"), "No sound, loops forever. Best for short clips.") : Node{});
}

// The part of the panel that follows the job; a poll redraws only this.
Node JobBlock(const Panel& panel) {
    // Not when the panel first shows: opening a take leaves the panel where it starts.
    const auto& drawn = use_once([] { return std::make_shared<bool>(false); });
    // The reads tie the effect to what can change the block's height. Progress is left out, so a
    // moving bar doesn't scroll the panel.
    use_effect([panel, drawn] {
        (void)panel.job.read();
        (void)panel.downloading.read();
        (void)panel.sent.read();
        (void)panel.reveal_failed.read();
        // The exchange gives false on the first run, which is skipped, and true from then on. With
        // the box's inside from 100 to 600, a bottom padding of 20 and the job from 560 to 700,
        // the script scrolls by 700 - 580 = 120. It never scrolls further than brings the job's
        // top to the box's top, and leaves a job wholly out of view alone.
        if (std::exchange(*drawn, true)) eval(keep_job_in_view);
    });
    // The script finds the block by this id, so the two must change together.
    return div(id("export-job"), cls("job"), job_content(panel));
}

}  // namespace

std::shared_ptr<const Calls> real_calls() {
    // One shared object for all drawings: Panel's equality compares this pointer, and a new one
    // each time would make equal panels differ.
    static const auto calls = std::make_shared<const Calls>(Calls{
        .export_video = quillora_export::export_video,
        .send_to_fennoway = [](const fs::path& video,
                               std::string_view title) { return transcribing::send_to_fennoway(video, title); },
    });
    return calls;
}

std::string bar_width(float fraction) { return shortest(fraction * 100.0f) + "%"; }

// For example 0.125 gives 12.5 and so "12%", while 0.375 gives 37.5 and so "38%".
std::string whole_percent(float fraction) {
    // The default rounding mode sends ties to the even neighbour, as "{:.0}" does.
    return std::to_string(static_cast<long>(std::nearbyint(fraction * 100.0f))) + "%";
}

Node ExportPanel(const ExportPanelProps& props) {
    // The value is of no use here; reading it has the panel drawn again, which looks for the
    // transcript anew.
    if (props.transcript_changed) (void)props.transcript_changed->read();
    const Panel panel{
        .take = props.take,
        .doc = props.doc,
        .calls = props.calls ? props.calls : real_calls(),
        .settings = use_signal(defaults(Format::Mp4)),
        .job = use_signal(Export{Idle{}}),
        .dialog = use_signal<std::optional<std::string>>(std::nullopt),
        .progress = use_signal(0.0f),
        .downloading = use_signal(false),
        .sent = use_signal<std::optional<Sent>>(std::nullopt),
        .reveal_failed = use_signal<std::optional<std::string>>(std::nullopt),
    };
    // The loop has no end of its own, and a round without a running job returns from poll at once.
    use_task([panel]() -> Task {
        for (;;) {
            co_await sleep(poll_every);
            panel.poll();
        }
    });

    const Settings& now = panel.settings.read();
    // Disables the buttons for the eye and the pointer; choose and choose_format test for a
    // running job themselves as well.
    const bool busy = std::holds_alternative<Running>(panel.job.read());
    const auto& proposed = panel.dialog.read();
    Node dialog;
    // A proposed name is what keeps the dialog open, so closing it means clearing that signal, as
    // both on_close and start do.
    if (proposed)
        dialog = component(ExportDialog,
                           {.take = panel.take,
                            .proposed = *proposed,
                            .format = now.format,
                            .on_close = [panel] { panel.dialog.set(std::nullopt); },
                            .on_confirm = [panel](std::string name) { panel.start(name); }});
    return fragment_of(std::move(dialog),
                       section(cls("export"), h2("Export"), format_row(panel, now, busy), size_row(panel, now, busy),
                               rate_row(panel, now, busy), captions_place(panel, now, busy), component(JobBlock, panel)));
}

}  // namespace quillora::editor::exporting
