#pragma once
// Shared steps of the takes on the test's own Wayland desktop: the desktop in a runtime folder of
// its own, the recorder's next event told in words, and a take stopped for what it saved.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/testing/temp_folder.h"
#include "capture/recorder.h"
#include "capture/testing/wayland_desktop.h"
#include "core/cursor.h"
#include "core/events.h"
#include "core/project.h"
#include "render/scene.h"

namespace quillora_capture::testing {

// The recorder's next event within `limit`; none when it tells nothing by then.
inline std::optional<Event> next_event(const Recorder& r, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto e = r.try_event()) return e;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// The event in words, for comparing and for a failure's message.
inline std::string told(const std::optional<Event>& e) {
    if (!e) return "no event";
    if (std::holds_alternative<event::Started>(*e)) return "Started";
    if (std::holds_alternative<event::Finished>(*e)) return "Finished";
    if (std::holds_alternative<event::EndedByItself>(*e)) return "EndedByItself";
    if (std::holds_alternative<event::StoppedBeforeStart>(*e)) return "StoppedBeforeStart";
    if (std::holds_alternative<event::Failed>(*e)) return "Failed: " + std::get<event::Failed>(*e).text;
    return "another event";
}

// A test's desktop, with the folders its runtime and its takes go to.
struct Desktop {
    test_support::TempFolder runtime;
    test_support::TempFolder takes;
    WaylandDesktop desktop;
};

// Starts the test's desktop in its runtime folder; the words why not otherwise.
inline base::Result<void> start_desktop(Desktop& t, DesktopChoice choice = {}) {
    auto started = start_wayland_desktop(t.runtime.path / "run", choice);
    if (!started) return base::fail(started.error().text);
    t.desktop = *started;
    return {};
}

// Stops the recording and gives the take it saved; none, the event that came instead told, when
// it didn't finish.
inline std::optional<Take> stopped_take(const Recorder& r) {
    r.stop();
    const auto e = next_event(r, std::chrono::seconds(60));
    if (told(e) == "Finished") return std::get<event::Finished>(*e).take;
    ADD_FAILURE() << "the recording ended with " << told(e) << ", not Finished";
    return std::nullopt;
}

// The longest stretch `log` holds the pointer off the picture, in seconds of a take `duration`
// long: from its first place outside to its next one inside (or the take's end); 0 to 0 when
// the pointer never leaves.
inline std::pair<double, double> longest_away(const quillora_core::events::EventLog& log, double duration) {
    double gone = 0, back = 0;
    const auto& c = log.cursor;
    for (size_t i = 0; i < c.size();) {
        if (quillora_core::cursor::in_picture(c[i].x, c[i].y)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < c.size() && !quillora_core::cursor::in_picture(c[j].x, c[j].y)) ++j;
        const double until = j < c.size() ? c[j].t : duration;
        if (until - c[i].t > back - gone) gone = c[i].t, back = until;
        i = j;
    }
    return {gone, back};
}

// The editor's and the export's scene of `take`, read with its pointer log, in the default style
// but for the idle cursor: only being away may hide it.
inline quillora_render::Scene scene_of(const Take& take, const quillora_core::events::EventLog& log) {
    quillora_core::project::Project document;
    document.width = take.width;
    document.height = take.height;
    document.duration = take.duration;
    document.style = quillora_core::project::Style::defaults();
    document.style.hide_idle_cursor = false;
    return quillora_render::Scene::create(document, log);
}

}  // namespace quillora_capture::testing
