/*
 * Derives the tray's title, entry and tooltip from the recording state and hands them to the
 * panel's icon when they differ from the last ones. texts does the deriving from its arguments
 * alone; Tray::update compares its result with `shown` and passes on changes. Tray::create builds
 * the menu and runs a first update, so the idle texts are in place before the flow's turns begin.
 */
#include "app/window/views/tray.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace quillora::views::tray {

namespace {

std::string elapsed(ui::Instant began, ui::Instant now) {
    // The cast drops the fraction: 125.9 seconds gives 125, shown as "2:05". Minutes are not
    // folded into hours, so 3600 seconds reads "60:00".
    auto s = std::chrono::duration_cast<std::chrono::seconds>(now - began).count();
    // A start later than `now` reads "0:00" instead of negative digits.
    if (s < 0) s = 0;
    char two[8];
    std::snprintf(two, sizeof two, "%02lld", static_cast<long long>(s % 60));
    return std::to_string(s / 60) + ":" + two;
}

}  // namespace

Texts texts(const Status& status, const std::optional<std::string>& started_by, ui::Instant now) {
    std::string suffix = started_by ? " " + *started_by : "";
    Texts t;
    if (std::holds_alternative<status::Idle>(status)) {
        t.record = "Start Recording";
    } else if (auto* c = std::get_if<status::Countdown>(&status)) {
        t.title = "\u25CF in " + std::to_string(seconds_left(c->ends, now)) + suffix;
        t.record = "Cancel Recording";
    } else if (std::holds_alternative<status::Starting>(status)) {
        t.title = "\u2026" + suffix;
        t.record = "Stop Recording";
    } else if (auto* r = std::get_if<status::Recording>(&status)) {
        t.title = "\u25CF " + elapsed(r->began, now) + suffix;
        t.record = "Stop Recording";
    } else {
        t.title = "saving";
        t.record = "Saving\u2026";
        t.enabled = false;
    }
    bool idle = std::holds_alternative<status::Idle>(status);
    // A starter's name left over while idle is ignored; during saving the tooltip still names it,
    // though the title doesn't.
    t.tooltip = !idle && started_by ? "Quillora: recording, started from " + *started_by + ". Stop Recording stops it."
                                    : "Quillora";
    return t;
}

Tray Tray::create(const platform::Calls& calls, std::function<void(const std::string& id)> on_entry,
                  std::function<void()> on_reopen, std::function<void()> on_quit) {
    Tray tray;
    if (calls.status_item) {
        platform::StatusMenu menu;
        menu.entries = {{tray.record.id, tray.record.text}, {tray.show.id, tray.show.text}};
        menu.tooltip = "Quillora";
        menu.on_entry = std::move(on_entry);
        menu.on_reopen = std::move(on_reopen);
        menu.reopen_entry = tray.show.id;
        menu.on_quit = std::move(on_quit);
        tray.icon = calls.status_item(std::move(menu));
    }
    // `shown` is still empty here, so this differs from it and reaches the icon. The zero instant
    // does no harm, since idle texts read no clock.
    tray.update(status::Idle{}, std::nullopt, ui::Instant{});
    return tray;
}

void Tray::update(const Status& status, const std::optional<std::string>& started_by) {
    update(status, started_by, ui::now());
}

void Tray::update(const Status& status, const std::optional<std::string>& started_by, ui::Instant now) {
    Texts t = texts(status, started_by, now);
    // The title counts whole seconds, so of about ten turns a second while recording, roughly one
    // gets past this.
    if (icon && shown != t) {
        if (icon->set_title) icon->set_title(t.title);
        if (icon->set_tooltip) icon->set_tooltip(t.tooltip);
        if (icon->set_entry) icon->set_entry(record.id, t.record, t.enabled);
    }
    // Kept current even without an icon; `t` is moved from last, after its fields were read.
    record.text = t.record;
    record.enabled = t.enabled;
    shown = std::move(t);
}

}  // namespace quillora::views::tray
