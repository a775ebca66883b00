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
    SharedLog starting;               // the log whose first build is under way on the blocking pool
};

// A first build off the UI thread: the scene's smoothed pointer, clicks and activity over the
// whole log, and every frame of the take.
struct Started {
    TrackBuilder builder;
    std::optional<std::string> text;
};

}  // namespace

ui::Signal<TrackText> use_track_text(const Doc& doc, const LogSignal& log) {
    auto text = ui::use_signal(TrackText(std::make_shared<const std::string>()));
    auto feed = ui::use_once([] { return std::make_shared<Feed>(); });
    // Brings the track up to the project as it is now; edits made while a first build runs wait
    // for it and are taken in when it arrives.
    auto build = [feed, doc, log, text] {
        if (feed->starting) return;
        feed->last = ui::now();
        if (auto next = update(feed->builder, doc.project.peek(), log.peek())) text.set(std::make_shared<const std::string>(std::move(*next)));
    };
    // A new log (the first one included) builds every frame from nothing, which for an hour's
    // pointer log is far more than a frame's time: it runs on the blocking pool, with the project
    // as it was when it started. A log replaced meanwhile, or a screen gone, drops its result.
    auto start = [feed, doc, log, text] {
        const SharedLog wanted = log.peek();
        feed->starting = wanted;
        auto job = [project = doc.project.peek(), wanted] {
            Started s;
            s.text = update(s.builder, project, wanted);
            return s;
        };
        ui::spawn([=]() -> ui::Task {
            auto started = co_await ui::blocking(job);
            if (feed->starting != wanted) co_return;
            feed->starting = nullptr;
            if (!started) co_return;
            feed->builder = std::move(started->builder);
            feed->last = ui::now();
            // The edits made while it ran, in part as an edit would.
            if (auto next = update(feed->builder, doc.project.peek(), wanted)) started->text = std::move(next);
            if (started->text) text.set(std::make_shared<const std::string>(std::move(*started->text)));
        });
    };
    ui::use_effect([=] {
        (void)doc.project.read();
        const SharedLog& now = log.read();  // the log may arrive after the screen
        const bool live = doc.pending.read().has_value();
        if (feed->builder.log != now && feed->starting != now) {
            ++feed->generation;
            feed->waiting = false;
            start();
            return;
        }
        if (!live) {
            ++feed->generation;
            feed->waiting = false;
            build();
            return;
        }
        if (feed->waiting) return;  // it takes the project as it is then
        if (!feed->last || ui::now() - *feed->last >= live_track_interval) {
            build();
            return;
        }
        feed->waiting = true;
        const uint64_t generation = feed->generation;
        const ui::Instant due = *feed->last + live_track_interval;
        ui::spawn([=]() -> ui::Task {
            co_await ui::sleep(due - ui::now());
            if (feed->generation != generation) co_return;
            feed->waiting = false;
            build();
        });
    });
    return text;
}

}  // namespace quillora::editor
