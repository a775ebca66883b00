#pragma once
// The preview's stage in a page as the editor screen lays it out, under the main window's
// stylesheet and 960 px wide, fed and driven by the editor's hooks; and a take for it: a moving
// 30 fps picture tagged BT.709 with a 440 Hz tone (or tones on tracks of their own), a pointer
// path with a click at 2.9 s and a 1.8× zoom from 2 to 4.5 s, in the default style (padding,
// shadow, ring).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/model/actions.h"
#include "app/editor/model/doc.h"
#include "app/editor/model/measure.h"
#include "app/editor/preview/preview_feed.h"
#include "app/editor/preview/preview_messages.h"
#include "app/editor/preview/sound_output.h"
#include "app/editor/preview/stage_masks.h"
#include "app/editor/preview/stage_recording.h"
#include "app/editor/tests/window/editor_root.h"
#include "app/measure/measure.h"
#include "base/files.h"
#include "base/process.h"
#include "core/events.h"
#include "desktop_kit/services/media.h"
#include "render/compose_cursor.h"
#include "ui/host/testing/drive.h"
#include "ui/ui.h"

namespace preview_test {

using quillora::editor::Project;
using quillora_core::events::EventLog;

// The page around the stage: the canvas as wide as the stage, and the stage's box fixed.
inline const char* const page_css =
    ".canvas { width: 960px; } .stage-wrap { flex: none; width: 960px; height: 540px; }";

struct StageProps {
    std::filesystem::path folder;
    Project project;
    std::shared_ptr<const EventLog> log;
    // Handed the page's in-app flag, so a test can switch the media to in-app paths.
    std::shared_ptr<std::optional<ui::Signal<bool>>> in_app;
    // A text field below the timeline, whose typed keys must stay in it.
    bool text_field = false;
    // Handed the document handle, so a test can edit the take while it is open.
    std::shared_ptr<std::optional<quillora::editor::Doc>> doc = nullptr;
};

// The editor's hooks that feed and drive a stage, called as the editor screen calls them.
struct StageHooks {
    quillora::editor::Doc doc;
    ui::Signal<bool> in_app;
    quillora::editor::Selection selection;
    ui::Signal<quillora::editor::StageRecording> recording;  // what the stage plays, served
    ui::Memo<quillora::editor::StageWindow> stretch;  // the stage's areas, by the playhead
};

inline StageHooks use_stage_hooks(const std::filesystem::path& folder, const Project& project,
                                  const std::shared_ptr<const EventLog>& log) {
    using namespace quillora::editor;
    auto doc = ui::use_once([&] { return Doc::create(folder, project); });
    auto measure = ui::use_once([&] { return ui::Signal<Measure>(initial_measure(folder)); });
    auto in_app = ui::use_signal(false);
    auto playhead = ui::use_signal(0.0);
    auto playing = ui::use_signal(false);
    auto selection = ui::use_once([] { return Selection{}; });
    auto recording = use_stage_recording(folder, playing);
    Measurer measurer = [](const std::filesystem::path& f) { return quillora::measure::measure(f); };
    use_served_media(folder, doc, measure, in_app, measurer);
    const auto pointer = ui::use_signal(log);
    use_preview_track(doc, pointer);
    auto actions = use_actions(folder, selection, playhead, pointer, doc);
    use_preview_messages(PreviewState{playhead, playing, ui::use_signal(Stall::None), selection, doc, actions});
    auto stretch = ui::use_memo([playhead] { return stage_window(playhead.read()); });
    return {doc, in_app, selection, recording, stretch};
}

inline ui::Node Stage(const StageProps& props) {
    auto [doc, in_app, selection, recording, stretch] = use_stage_hooks(props.folder, props.project, props.log);
    const std::string url = recording.read().served.value_or("");
    ui::use_once([&] {
        if (props.in_app) *props.in_app = in_app;
        if (props.doc) *props.doc = doc;
        return true;
    });
    quillora::editor::use_sound_output();
    const auto css = ui::use_once([] { return window_test::application_stylesheet() + page_css; });

    using namespace ui;
    return div(cls("editor"), element("style", css),
               div(cls("canvas"),
                   div(cls("stage-wrap"),
                       div(id("tw-stage"), cls("stage"),
                           div(cls("background"), inline_style("background: linear-gradient(to bottom, #4f46e5, #db2777)")),
                           div(id("tw-content"), cls("content"),
                               video(id("tw-video"), src(in_app.read() ? desktop_kit::media::in_app_path(url) : url),
                                     attr("preload", "auto"), attr("playsinline", ""), on_error([=] { in_app.set(true); })),
                               component(quillora::editor::StageMasks, {doc, selection.mask, stretch}, "stage-masks")),
                           div(id("tw-ripple"), cls("ripple")),
                           svg(id("tw-cursor"), cls("cursor"),
                               attr("viewBox", "0 0 20 " + number(quillora_render::compose::cursor_box_height)),
                               path(attr("d", quillora_render::compose::cursor_svg_path()), attr("fill", "#000"),
                                    attr("stroke", "#fff"), attr("stroke-width", "1.6"),
                                    attr("stroke-linejoin", "round"))))),
                   div(cls("transport"), span(cls("time"), span(id("tw-time"), "0:00"))),
                   div(id("tw-timeline"), cls("timeline"), div(id("tw-playhead"), cls("playhead"))),
                   props.text_field ? input(cls("field"), type("text")) : Node{}));
}

// The stage under the sound output its window found, as the application's root provides it.
inline ui::Node WindowStage(const StageProps& props) {
    ui::provide_context(quillora::editor::use_window_sound_output(ui::use_context<ui::host::WindowCalls>()));
    return ui::component(Stage, props);
}

// Puts the pointer over the stage's clock. Without a window manager the keys go to the window
// under the pointer, which a test that dragged may have left over an earlier test's window.
inline bool point_at_stage(ui::host::Window& w) {
    auto at = ui::host::testing::centre_of(w, "#tw-time");
    return at && ui::host::testing::move_pointer(*at);
}

// The pointer glides across the picture and clicks at 2.9 s.
inline EventLog pointer_path(double seconds) {
    EventLog log;
    for (int i = 0; i <= int(seconds * 10); ++i) {
        const double t = i / 10.0;
        log.cursor.push_back({t, float(0.1 + 0.5 * t / seconds), float(0.3 + 0.3 * t / seconds)});
    }
    log.clicks.push_back({2.9, float(0.1 + 0.5 * 2.9 / seconds), float(0.3 + 0.3 * 2.9 / seconds)});
    return log;
}

// Writes "screen.mov" (testsrc2 tagged BT.709 and a sound track for each of `tones`, a tone of
// that many Hz), "events.json" and "project.json" into `take`; answers the project, none when
// ffmpeg failed.
inline std::optional<Project> make_take(const std::filesystem::path& take, uint32_t width, uint32_t height,
                                        double seconds, const std::vector<int>& tones = {440}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height), length = std::to_string(seconds);
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y",
              "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30:duration=" + length};
    for (int hz : tones)
        c.argv.insert(c.argv.end(), {"-f", "lavfi", "-i",
                                     "sine=frequency=" + std::to_string(hz) + ":sample_rate=48000:duration=" + length});
    for (size_t i = 0; i <= tones.size(); ++i) c.argv.insert(c.argv.end(), {"-map", std::to_string(i)});
    c.argv.insert(c.argv.end(),
                  {"-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                   "-c:a", "aac", "-movflags", "+faststart", (take / "screen.mov").string()});
    c.timeout = std::chrono::seconds(180);
    auto made = base::process::run(c);
    if (!made || !made->ok()) return std::nullopt;
    const EventLog log = pointer_path(seconds);
    Project p = Project::create(width, height, log, seconds);
    p.zooms = {{2, 4.5, 1.8f, 0.6f, 0.5f}};
    p.style.padding = 0.06f;
    p.style.shadow = true;
    p.style.click_effect = true;
    if (!quillora_core::events::save(log, take / "events.json") || !p.save(take / "project.json")) return std::nullopt;
    return p;
}

}  // namespace preview_test
