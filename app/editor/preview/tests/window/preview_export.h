#pragma once
// What the tests that hold the stage against the export share: the take exported at 30 fps, a
// frame of the exported video read back as RGB rows at the stage's size, and the stage opened in
// a window once its recording shows a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/preview/tests/window/preview_stage.h"
#include "base/process.h"
#include "export/job/export.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace preview_test {

// The take exported `width` wide at 30 fps; the export's message when it failed.
inline std::optional<std::string> export_take(const std::filesystem::path& take, const std::filesystem::path& video,
                                              uint32_t width) {
    quillora_export::Settings settings;
    settings.width = width;
    settings.fps = 30;
    quillora_export::Progress progress;
    std::atomic<bool> cancel{false};
    auto exported = quillora_export::export_video(take, video, settings, progress, cancel);
    if (!exported) return quillora_export::text(exported.error());
    return std::nullopt;
}

// Frame `n` of a video, scaled to `w` × `h`, as RGB rows; empty when ffmpeg failed. With `png`, a
// copy is saved there to look at.
inline std::vector<uint8_t> video_frame(const std::filesystem::path& video, int n, int w, int h,
                                        const std::filesystem::path& png = {}) {
    using namespace std::chrono_literals;
    const std::string filter = "select=eq(n\\," + std::to_string(n) + "),scale=" + std::to_string(w) + ":" +
                               std::to_string(h) + ":in_color_matrix=bt709:in_range=tv:flags=area";
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", video.string(), "-vf", filter, "-frames:v", "1",
              "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"};
    c.timeout = 60s;
    auto done = base::process::run(c);
    if (!done || !done->ok() || done->output.size() != size_t(w) * h * 3) return {};
    if (!png.empty()) {
        base::process::Command save;
        save.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                     std::to_string(w) + "x" + std::to_string(h), "-i", "pipe:0", png.string()};
        save.input = base::process::In::Text;
        save.input_text = done->output;
        (void)base::process::run(save);
    }
    return {done->output.begin(), done->output.end()};
}

// The stage of the take in a window 1000 × 700, once the player has the track's frames and the
// recording shows its first frame; none (the test failed) when it didn't come to that.
inline std::shared_ptr<ui::host::Window> open_shown_stage(const std::filesystem::path& take, const Project& project,
                                                          std::shared_ptr<const EventLog> log) {
    namespace drive = ui::host::testing;
    ui::WindowSettings window;
    window.title = "Preview";
    window.width = 1000;
    window.height = 700;
    auto opened = ui::host::open(window, ui::component(Stage, StageProps{take, project, std::move(log), nullptr}), {});
    if (!opened) {
        ADD_FAILURE() << opened.error().text;
        return nullptr;
    }
    auto& w = **opened;
    if (!ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait) ||
        !drive::wait_for(w, "!!(window.tw && window.tw.track && window.tw.track.frames)") ||
        !drive::wait_for(w, "(v => v.readyState >= 2 && v.dataset.primed && !v.seeking)(document.getElementById('tw-video'))")) {
        ADD_FAILURE() << "The stage didn't show the recording.";
        return nullptr;
    }
    return *opened;
}

}  // namespace preview_test
