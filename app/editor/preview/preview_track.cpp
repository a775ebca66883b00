#include "app/editor/preview/preview_track.h"

#include <optional>
#include <utility>

#include "app/editor/preview/track_builder.h"
#include "ui/hooks.h"
#include "ui/task.h"

namespace quillora::editor {

namespace {

struct Feed {
    TrackBuilder builder;
    std::optional<ui::Instant> last;  // when the track was last brought up to date
    uint64_t generation = 0;          // a build that doesn't wait makes a waiting one void
    bool waiting = false;
    uint64_t trips = 0;               // builds sent to the blocking pool; a later one voids the rest
    bool away = false;                // the builder is on the blocking pool
    SharedLog away_log;               // its log
    bool again = false;               // the project changed while it was away
};

// What a build on the blocking pool brings back.
struct Built {
    TrackBuilder builder;
    std::optional<std::string> text;
};

struct Inputs {
    std::shared_ptr<Feed> feed;
    Doc doc;
    LogSignal log;
    ui::Signal<TrackText> text;
};

// A take this long redraws every frame, as a smoothing or padding change does, in more than a
// frame's time (60 ms for an hour): each of its builds runs on the blocking pool.
bool long_take(const Project& project, const SharedLog& log) {
    constexpr double long_seconds = 600;
    constexpr size_t many_samples = 150'000;
    return project.duration > long_seconds || (log && log->cursor.size() > many_samples);
}

void build(const Inputs& in);

// Takes `builder` to the project as it is now over `wanted` on the blocking pool. Edits made
// meanwhile wait for it and are taken in when it arrives; a later trip, or a screen gone, drops
// its result.
void send_off(const Inputs& in, TrackBuilder builder, SharedLog wanted) {
    Feed& feed = *in.feed;
    const uint64_t trip = ++feed.trips;
    feed.away = true;
    feed.away_log = wanted;
    feed.again = false;
    auto job = [builder = std::make_shared<TrackBuilder>(std::move(builder)), project = in.doc.project.peek(), wanted] {
        Built b;
        b.text = update(*builder, project, wanted);
        b.builder = std::move(*builder);
        return b;
    };
    ui::spawn([in, trip, job]() mutable -> ui::Task {
        auto built = co_await ui::blocking(job);
        Feed& feed = *in.feed;
        if (feed.trips != trip) co_return;
        feed.away = false;
        feed.away_log = nullptr;
        if (!built) co_return;  // the next build starts from nothing
        feed.builder = std::move(built->builder);
        feed.last = ui::now();
        if (built->text) in.text.set(std::make_shared<const std::string>(std::move(*built->text)));
        if (feed.again) build(in);
    });
}

// Brings the track up to the project as it is now, in place for a short take.
void build(const Inputs& in) {
    Feed& feed = *in.feed;
    if (feed.away) {
        feed.again = true;
        return;
    }
    feed.last = ui::now();
    const SharedLog now = in.log.peek();
    const Project& project = in.doc.project.peek();
    if (long_take(project, now)) return send_off(in, std::exchange(feed.builder, {}), now);
    if (auto next = update(feed.builder, project, now)) in.text.set(std::make_shared<const std::string>(std::move(*next)));
}

}  // namespace

ui::Signal<TrackText> use_track_text(const Doc& doc, const LogSignal& log) {
    auto text = ui::use_signal(TrackText(std::make_shared<const std::string>()));
    const Inputs in{ui::use_once([] { return std::make_shared<Feed>(); }), doc, log, text};
    ui::use_effect([in] {
        Feed& feed = *in.feed;
        (void)in.doc.project.read();
        const SharedLog& now = in.log.read();  // the log may arrive after the screen
        const bool live = in.doc.pending.read().has_value();
        if (feed.builder.log != now && (!feed.away || feed.away_log != now)) {
            // A new log (the first one included) builds every frame from nothing, which for an
            // hour's pointer log is far more than a frame's time: it always runs on the pool.
            ++feed.generation;
            feed.waiting = false;
            send_off(in, TrackBuilder{}, now);
            return;
        }
        if (!live) {
            ++feed.generation;
            feed.waiting = false;
            build(in);
            return;
        }
        if (feed.waiting) return;  // it takes the project as it is then
        if (!feed.last || ui::now() - *feed.last >= live_track_interval) {
            build(in);
            return;
        }
        feed.waiting = true;
        const uint64_t generation = feed.generation;
        const ui::Instant due = *feed.last + live_track_interval;
        ui::spawn([in, generation, due]() -> ui::Task {
            co_await ui::sleep(due - ui::now());
            if (in.feed->generation != generation) co_return;
            in.feed->waiting = false;
            build(in);
        });
    });
    return text;
}

}  // namespace quillora::editor
