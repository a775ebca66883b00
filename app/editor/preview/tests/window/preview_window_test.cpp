// The preview player in a real window: keys typed through the X server reach the document,
// a hidden area is dragged with the pointer, and typing in a text field sends no key.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/editor/preview/tests/window/preview_stage.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/services/media.h"
#include "render/compose_cursor.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/ui.h"

using namespace std::chrono_literals;
using namespace quillora::editor;
namespace drive = ui::host::testing;
using quillora_core::events::EventLog;

namespace {

const char* const stage_css = R"css(
body { margin: 0; background: #18181b; color: #f4f4f5; font: 13px system-ui, sans-serif; }
.editor { padding: 16px; width: 960px; }
.stage { position: relative; width: 960px; overflow: hidden; border-radius: 6px; }
.stage .background { position: absolute; inset: 0; }
.content { position: absolute; overflow: hidden; }
.content video { position: absolute; left: 0; top: 0; width: 100%; height: 100%; transform-origin: 0 0; object-fit: fill; }
.masks { position: absolute; left: 0; top: 0; width: 100%; height: 100%; transform-origin: 0 0; }
.mask { position: absolute; box-sizing: border-box; cursor: move; }
.mask.solid { background: #18181b; }
.mask.blur { backdrop-filter: blur(12px); }
.mask.selected { outline: 2px solid #818cf8; }
.grip { position: absolute; width: 10px; height: 10px; background: #f4f4f5; border-radius: 2px; }
.grip.nw { left: -5px; top: -5px; } .grip.ne { right: -5px; top: -5px; }
.grip.sw { left: -5px; bottom: -5px; } .grip.se { right: -5px; bottom: -5px; }
.cursor { position: absolute; display: none; pointer-events: none; }
.ripple { position: absolute; display: none; border-radius: 50%; border-style: solid; border-color: #fff; box-sizing: border-box; pointer-events: none; }
.timeline { position: relative; height: 28px; margin-top: 12px; background: #27272a; border-radius: 4px; }
.playhead { position: absolute; top: 0; bottom: 0; width: 2px; background: #f4f4f5; }
.time { display: block; margin: 8px 0; }
.field { background: #27272a; color: #f4f4f5; border: 1px solid #3f3f46; border-radius: 4px; padding: 4px 8px; }
)css";

struct StageProps {
    std::filesystem::path folder;
    Project project;
    std::shared_ptr<const EventLog> log;
};

std::string percent(float v) { return ui::number(static_cast<double>(v) * 100) + "%"; }

// The stage's elements as the editor screen lays them out, fed and driven by the editor's hooks.
ui::Node Stage(const StageProps& props) {
    auto [doc, in_app, selection, url] = preview_test::use_stage_hooks(props.folder, props.project, props.log);

    using namespace ui;
    const Project& p = doc.project.read();
    const auto chosen = selection.mask.read();
    std::vector<Node> masks;
    for (size_t i = 0; i < p.masks.size(); ++i) {
        const auto& m = p.masks[i];
        std::vector<Node> grips;
        for (const char* g : {"nw", "ne", "sw", "se"}) grips.push_back(div(cls(std::string("grip ") + g), data("grip", g)));
        masks.push_back(div(cls(std::string("mask ") + (m.cover == quillora_core::mask::Cover::Blur ? "blur" : "solid") +
                                (chosen == i ? " selected" : "")),
                            data("index", std::to_string(i)), data("from", number(m.start)), data("until", number(m.end)),
                            inline_style("left:" + percent(m.x) + ";top:" + percent(m.y) + ";width:" + percent(m.w) +
                                         ";height:" + percent(m.h)),
                            grips));
    }
    return div(cls("editor"), element("style", stage_css),
               div(id("tw-stage"), cls("stage"),
                   div(cls("background"), inline_style("background: linear-gradient(to bottom, #4f46e5, #db2777)")),
                   div(id("tw-content"), cls("content"),
                       video(id("tw-video"), src(in_app.read() ? desktop_kit::media::in_app_path(url) : url),
                             attr("preload", "auto"), attr("playsinline", ""), on_error([=] { in_app.set(true); })),
                       div(id("tw-masks"), cls("masks"), masks)),
                   div(id("tw-ripple"), cls("ripple")),
                   svg(id("tw-cursor"), cls("cursor"), attr("viewBox", "0 0 20 28"),
                       path(attr("d", quillora_render::compose::cursor_svg_path()), attr("fill", "#000"),
                            attr("stroke", "#fff"), attr("stroke-width", "1.6"), attr("stroke-linejoin", "round")))),
               div(id("tw-timeline"), cls("timeline"), div(id("tw-playhead"), cls("playhead"))),
               span(id("tw-time"), cls("time"), "0:00"), input(cls("field"), type("text")));
}

bool make_recording(const std::filesystem::path& out) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
              "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=10",
              "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:duration=10",
              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
              "-movflags", "+faststart", out.string()};
    c.timeout = std::chrono::seconds(120);
    auto done = base::process::run(c);
    return done && done->ok();
}

Project saved(const std::filesystem::path& folder) { return Project::load(folder / "project.json").value_or(Project{}); }

// Runs the window until the saved document passes `test`.
template <class F>
bool saved_until(const std::filesystem::path& folder, F test, std::chrono::milliseconds limit = drive::page_wait) {
    return ui::host::run_until([&] { return test(saved(folder)); }, limit);
}

}  // namespace

TEST(PreviewWindow, KeysADragAndTextFields) {
    test_support::TempFolder take;
    ASSERT_TRUE(make_recording(take / "screen.mov"));
    Project project;
    project.duration = 10;
    project.width = 1280;
    project.height = 720;
    project.masks = {{0, 10, 0.1f, 0.1f, 0.2f, 0.2f}};
    ASSERT_TRUE(project.save(take / "project.json"));
    auto log = std::make_shared<const EventLog>(EventLog{{{0, 0.5f, 0.5f}, {10, 0.6f, 0.4f}}, {}});

    ui::WindowSettings settings;
    settings.title = "Preview";
    settings.width = 1000;
    settings.height = 760;
    auto opened = ui::host::open(settings, ui::component(Stage, StageProps{take.path, project, log}), {});
    ASSERT_TRUE(opened) << opened.error().text;
    auto& w = **opened;
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait));
    ASSERT_TRUE(drive::wait_for(w, "!!(window.tw && window.tw.track && window.tw.send)"));
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').readyState >= 1"));

    // "z" adds a zoom at the playhead; Control+Z takes it away, Control+Shift+Z brings it back.
    ASSERT_TRUE(drive::press("z"));
    EXPECT_TRUE(saved_until(take.path, [](const Project& p) { return p.zooms.size() == 1; }));
    ASSERT_TRUE(drive::chord("z", true, false));
    EXPECT_TRUE(saved_until(take.path, [](const Project& p) { return p.zooms.empty(); }));
    ASSERT_TRUE(drive::chord("z", true, true));
    EXPECT_TRUE(saved_until(take.path, [](const Project& p) { return p.zooms.size() == 1; }));

    // A real drag moves the hidden area, saved once.
    const auto before = saved(take.path).masks.at(0);
    auto from = drive::centre_of(w, ".mask");
    ASSERT_TRUE(from) << from.error().text;
    ASSERT_TRUE(drive::drag(*from, {from->x + 120, from->y + 60}));
    EXPECT_TRUE(saved_until(take.path, [&](const Project& p) { return p.masks.at(0).x != before.x; }));
    const auto after = saved(take.path).masks.at(0);
    EXPECT_GT(after.x, before.x + 0.05f);
    EXPECT_GT(after.y, before.y + 0.03f);
    EXPECT_FLOAT_EQ(after.w, before.w);
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.mask').classList.contains('selected')"));

    // Keys typed into a text field stay there.
    const size_t zooms = saved(take.path).zooms.size();
    ASSERT_TRUE(drive::click(w, ".field"));
    ASSERT_TRUE(drive::wait_for(w, "document.activeElement === document.querySelector('.field')"));
    ASSERT_TRUE(drive::type("zsh"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.field').value === 'zsh'"));
    ui::host::run_until([] { return false; }, 500ms);
    EXPECT_EQ(saved(take.path).zooms.size(), zooms);
    EXPECT_TRUE(saved(take.path).splits.empty());

    // Seek into the zoom and take a picture of the stage.
    ASSERT_TRUE(drive::query(w, "window.tw.seek(1.5), true"));
    EXPECT_TRUE(drive::wait_for(w, "Math.abs(document.getElementById('tw-video').currentTime - 1.5) < 0.05"));
    // The card's middle shows the recording, not the gradient or the dark window.
    const drive::Colour window_colour{24, 24, 27};
    auto middle = [](const drive::Picture& p) { return p.at(p.width / 2, 280); };
    auto picture = drive::screenshot_until(w, std::filesystem::current_path() / "editor_preview_window.png",
                                           [&](const drive::Picture& p) { return middle(p) != window_colour; });
    ASSERT_TRUE(picture) << picture.error().text;
    EXPECT_NE(drive::text_of(middle(*picture)), drive::text_of(window_colour));
}
