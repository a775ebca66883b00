// The transcript panel alone in a real window, against a fake zuro on the loopback: a click on
// "Transcribe" through the X server brings the transcript, and "Copy text" reaches the X
// clipboard.
#include <gtest/gtest.h>

#include "app/editor/transcript_panel.h"
#include "app/settings.h"
#include "base/testing/temp_folder.h"
#include "base/text.h"
#include "core/project.h"
#include "transcribe/testing/fake_gateway.h"
#include "ui/host/tests/window_fixture.h"

using namespace quillora::editor::transcript;
using namespace window_test;
using quillora::settings::Settings;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;

namespace {

// The main window's colours and the panel column's shape, as the application's stylesheet
// gives them, for the panel shown on its own.
constexpr const char* stylesheet = R"css(
:root { color-scheme: dark; --bg: #18181b; --panel: #27272a; --line: #3f3f46; --text: #f4f4f5; --muted: #a1a1aa;
  --zoom: #6366f1; --error: #fca5a5;
  --mono: 'SF Mono', 'Menlo', 'Monaco', 'Cascadia Code', 'Fira Code', 'Consolas', monospace; }
* { box-sizing: border-box; }
button, input { font: inherit; color: inherit; }
html, body { height: 100%; }
body { margin: 0; background: var(--bg); color: var(--text); font: 13px/1.5 var(--mono); user-select: none; overflow: hidden; }
h2 { font-size: 13px; margin: 0 0 10px; }
h3 { font-size: 12px; margin: 16px 0 8px; color: var(--muted); text-transform: uppercase; letter-spacing: 0.04em; }
button { background: var(--panel); border: 1px solid var(--line); border-radius: 7px; padding: 7px 14px; font-size: 12px; cursor: pointer; }
button:disabled { opacity: 0.5; cursor: default; }
button.primary { background: var(--zoom); border-color: var(--zoom); color: #fff; }
button.wide { width: 100%; height: 30px; padding: 0 14px; }
.hint { color: var(--muted); font-size: 12px; margin: 6px 0; }
.error { color: var(--error); font-size: 12px; margin: 6px 0; }
.window { display: flex; height: 100%; }
.inspector { width: 320px; height: 100vh; margin-left: auto; border-left: 1px solid var(--line); padding: 16px; overflow-y: auto; }
.segmented { display: flex; margin: 10px 0; }
.segmented button { flex: 1; border-radius: 0; margin-left: -1px; padding: 7px 6px; }
.segmented button:first-child { border-radius: 7px 0 0 7px; margin-left: 0; }
.segmented button:last-child { border-radius: 0 7px 7px 0; }
.segmented button.on { background: var(--zoom); border-color: var(--zoom); color: #fff; }
.segmented button:disabled { opacity: 0.45; }
.buttons { display: flex; gap: 8px; align-items: center; margin: 10px 0; }
.progress { height: 6px; background: var(--panel); border-radius: 3px; overflow: hidden; margin: 8px 0; }
.progress .bar { height: 100%; background: var(--zoom); }
.transcript-text { white-space: pre-wrap; user-select: text; max-height: 180px; overflow-y: auto; background: var(--panel);
  border: 1px solid var(--line); border-radius: 7px; padding: 8px 10px; font-size: 12px; }
ol.chapters { list-style: none; padding: 0; margin: 0; }
ol.chapters li { display: flex; gap: 8px; align-items: center; margin: 4px 0; }
.chapter-at { color: var(--muted); font-size: 12px; width: 38px; }
ol.chapters input { flex: 1; min-width: 0; background: var(--bg); border: 1px solid var(--line); border-radius: 6px; padding: 4px 8px; font-size: 12px; }
.chapter-remove { padding: 2px 8px; }
)css";

// The settings travel as a signal, not a plain value, so that the root can hand the same signal on
// as context.
struct RootProps {
    fs::path take;
    ui::Signal<Settings> settings;
    bool operator==(const RootProps&) const = default;
};

// Stands in for the main window around the panel. The settings are provided as context before the
// panel's component is made, and the aside carries the class whose rules in the stylesheet give
// the 320 px column at the right.
ui::Node Root(const RootProps& props) {
    ui::provide_context(props.settings);
    return ui::div(ui::cls("window"), ui::element("style", stylesheet),
                   ui::element("aside", ui::cls("inspector"), ui::component(TranscriptPanel, {props.take, nullptr})));
}

// Six topics over 300 s, a pause between them, so the take gets chapters.
std::string talk() {
    const char* topics[] = {
        "Welcome to this short tour of the recorder.",
        "First we install it and grant the screen permission.",
        "Then we record the screen with the microphone on.",
        "Now we cut the pauses and remove a mistake.",
        "We export the video with captions beside it.",
        "Finally we share it with the team.",
    };
    std::vector<std::tuple<std::string, double, double>> words;
    for (int topic = 0; topic < 6; ++topic) {
        // Each topic starts on a multiple of 50 s and is said four times. The eight words of the
        // first take 8 * 0.35 = 2.8 s, and the loop step adds 1 s, so the repeats start at 0, 3.8,
        // 7.6 and 11.4 s and the last word ends at 14.15 s. Silence until 50 s then parts it from
        // the second topic.
        double t = topic * 50.0;
        for (int again = 0; again < 4; ++again, t += 1.0)
            for (auto word : base::text::split_white(topics[topic])) {
                words.emplace_back(std::string(word), t, t + 0.3);
                t += 0.35;
            }
    }
    return transcribe_testing::words_answer(words, "English");
}

}  // namespace

// The order matters: the take, the gateway's answer and its address in the environment are all in
// place before the window opens, so the click finds them ready. What the panel stored is then read
// back and used to check the summary on the page and the text on the clipboard.
TEST(TranscriptPanelWindow, TranscribeByClickAndCopyToTheClipboard) {
    test_support::TempFolder config;
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());
    test_support::TempFolder take;
    // The recording itself is only a 2 s tone. The 300 s that the talk needs come from the project
    // saved below, and the words from the fake gateway's answer, whose last topic starts at 250 s
    // and ends before 263 s.
    transcribe_testing::make_tone(take / "screen.mov", 2);
    {
        quillora_core::project::Project project;
        project.duration = 300;
        ASSERT_TRUE(project.save(take / "project.json"));
    }
    transcribe_testing::FakeGateway gateway;
    gateway.answer({.body = talk()});
    test_support::ScopedEnv address("QUILLORA_GATEWAY_URL", gateway.server.base());

    ui::Signal<Settings> settings{Settings{}};
    auto w = open_main(ui::component(Root, {take.path, settings}), {},
                       ui::WindowSettings{.title = "Transcript", .width = 480, .height = 720, .background = {24, 24, 27}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(shows(*w, "button.primary.wide", "Transcribe"));
    ASSERT_TRUE(drive::click(*w, "button.primary.wide"));
    // This wait covers the whole way from the click to the shown text, the request to the gateway
    // included, hence the full minute.
    ASSERT_TRUE(drive::wait_for(*w, "!!document.querySelector('.transcript-text')", 60s));
    // One click must cost exactly one request; a repeated one would fail here even though the page
    // looks right.
    EXPECT_EQ(gateway.received().size(), 1u);
    // Loading it from the take's folder shows that the transcript was stored, not merely
    // displayed.
    auto saved = quillora::transcribing::load(take.path);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(shows(*w, "section > p.hint", summary(*saved)));
    EXPECT_EQ(summary(*saved).substr(summary(*saved).find(' ')), " words \u00B7 EN");
    // Six topics are spoken, but three chapters are enough: the test doesn't fix how the talk is
    // divided.
    ASSERT_TRUE(drive::wait_for(*w, "document.querySelectorAll('ol.chapters li').length >= 3"));

    // Kept outside the repository; a person checks it by looking at it. The compositor shows the
    // page in its own time: look again until the transcript's box shows in the panel colour.
    const auto png = fs::temp_directory_path() / "quillora-transcript-panel.png";
    auto box = drive::centre_of(*w, ".transcript-text");
    auto origin = ui::host::inner_position(*w);
    ASSERT_TRUE(box && origin);
    base::Result<drive::Picture> shot = base::fail("no screenshot was taken");
    // Taking away the window's origin turns the box's centre into a pixel of the picture. A box at
    // its 180 px limit reaches 90 px below its centre, so 40 px down is still inside. The two
    // colours are the stylesheet's --panel and --bg; the corner alone would prove little, as the
    // window was opened with that same background.
    auto drawn = [&] {
        shot = drive::screenshot(*w, png);
        return shot && shot->at(static_cast<int>(box->x - origin->x), static_cast<int>(box->y - origin->y) + 40) ==
                           std::array<uint8_t, 3>{39, 39, 42} &&
               shot->at(5, 5) == std::array<uint8_t, 3>{24, 24, 27};
    };
    // Between looks the window's own loop is run for 100 ms with a condition that never holds; a
    // plain sleep would give the window no turn to draw.
    auto end = std::chrono::steady_clock::now() + 20s;
    while (!drawn() && std::chrono::steady_clock::now() < end) ui::host::run_until([] { return false; }, 100ms);
    // A screenshot that failed is told apart here from one with the wrong colours, which the next
    // check reports after taking a fresh picture.
    ASSERT_TRUE(shot) << shot.error().text;
    EXPECT_TRUE(drawn()) << "the panel is not drawn in its colours";
    std::printf("screenshot: %s\n", png.c_str());

    ASSERT_TRUE(drive::click(*w, ".buttons button:first-child"));
    // The changed label is awaited before the clipboard is read, so the read comes after the panel
    // has reported its copy.
    ASSERT_TRUE(shows(*w, ".buttons button:first-child", "Copied \u2713"));
    auto copied = drive::clipboard_text();
    ASSERT_TRUE(copied) << copied.error().text;
    // The whole stored text is expected, not just the part visible in the scrolling box.
    EXPECT_EQ(*copied, saved->text());
    ui::host::close(*w);
}
