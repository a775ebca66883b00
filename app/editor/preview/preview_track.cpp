#include "app/editor/preview/preview_track.h"

#include <optional>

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
};

}  // namespace

ui::Signal<std::string> use_track_text(const Doc& doc, const LogSignal& log) {
    auto text = ui::use_signal(std::string());
    auto feed = ui::use_once([] { return std::make_shared<Feed>(); });
    ui::use_effect([=] {
        (void)doc.project.read();
        (void)log.read();  // the log may arrive after the screen
        const bool live = doc.pending.read().has_value();
        auto build = [feed, doc, log, text] {
            feed->last = ui::now();
            if (auto next = update(feed->builder, doc.project.peek(), log.peek())) text.set(std::move(*next));
        };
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
