#pragma once
// What the editor's window tests share: a recorded take made by ffmpeg, answers read from the
// page, and the take's project as saved on disk.
#include <chrono>
#include <filesystem>
#include <string>

#include "base/process.h"
#include "core/events.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace quillora::window_tests {

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using quillora_core::project::Project;

inline bool make_recording(const fs::path& out) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
              "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=10",
              "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:duration=10",
              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
              "-movflags", "+faststart", out.string()};
    c.timeout = std::chrono::seconds(120);
    auto done = base::process::run(c);
    return done && done->ok();
}

// A take as a recording leaves it in `take`: the 10 s recording, the pointer held still and the
// project first made for it.
inline bool make_still_take(const fs::path& take) {
    fs::create_directories(take);
    if (!make_recording(take / "screen.mov")) return false;
    quillora_core::events::EventLog log;
    for (int i = 0; i <= 100; ++i) log.cursor.push_back({i * 0.1, 0.3f, 0.4f});
    return bool(quillora_core::events::save(log, take / "events.json")) &&
           bool(Project::create(1280, 720, log, 10).save(take / "project.json"));
}

inline double number_of(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    return v && v->is_number() ? v->get<double>() : -1;
}

inline std::string text_of(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    return v && v->is_string() ? v->get<std::string>() : (v ? v->dump() : "(no answer)");
}

// The open take's video and player as the page has them, told when a wait on them fails.
inline std::string video_state(ui::host::Window& w) {
    return text_of(w, "(() => { const v = document.getElementById('tw-video'); return v && JSON.stringify({"
                      "t: v.currentTime, paused: v.paused, seeking: v.seeking, ready: v.readyState, network: v.networkState,"
                      " muted: v.muted, error: v.error && v.error.code, playing: window.tw.sent && window.tw.sent.playing,"
                      " watch: window.tw.watch, waiting: window.tw.waiting, resumeAt: window.tw.resumeAt,"
                      " starting: window.tw.kit.starting(), ticks: window.ticks && window.ticks.length,"
                      " told: (document.querySelector('.canvas > p') || {}).textContent}); })()");
}

inline Project saved(const fs::path& take) { return Project::load(take / "project.json").value_or(Project{}); }

template <class F>
bool saved_until(const fs::path& take, F test, std::chrono::milliseconds limit = ui::host::testing::page_wait) {
    return ui::host::run_until([&] { return test(saved(take)); }, limit);
}

}  // namespace quillora::window_tests
