// The transcript panel alone in a real window, against a fake zuro on the loopback: a click on
// "Transcribe" through the X server brings the transcript, and "Copy text" reaches the X
// clipboard.
#include <gtest/gtest.h>

#include <cmath>

#include "app/editor/panels/transcript_panel.h"
#include "app/editor/tests/window/editor_root.h"
#include "app/shell/settings.h"
#include "base/files.h"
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

struct RootProps {
    fs::path take;
    ui::Signal<Settings> settings;
    bool operator==(const RootProps&) const = default;
};

ui::Node Root(const RootProps& props) {
    ui::provide_context(props.settings);
    using namespace ui;
    // As the editor lays it out: the canvas, then the side column holding the panel.
    return fragment_of(style(application_stylesheet()),
                       div(cls("app"), inline_style("height: 100vh"),
                           div(cls("editor"), div(cls("canvas")),
                               aside(cls("inspector"), component(TranscriptPanel, {props.take, nullptr})))));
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

TEST(TranscriptPanelWindow, TranscribeByClickAndCopyToTheClipboard) {
    test_support::TempFolder config;
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());
    test_support::TempFolder take;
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
    ASSERT_TRUE(drive::wait_for(*w, "!!document.querySelector('.transcript-text')"));
    EXPECT_EQ(gateway.received().size(), 1u);
    auto saved = quillora::transcribing::load(take.path);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(shows(*w, "section > p.hint", summary(*saved)));
    EXPECT_EQ(summary(*saved).substr(summary(*saved).find(' ')), " words \u00B7 EN");
    ASSERT_TRUE(drive::wait_for(*w, "document.querySelectorAll('ol.chapters li').length >= 3"));
    // Every chapter row on one line: its time, a title field across the column, its ×; and no
    // scroll box of the panel's own inside the scrolling column, the text box aside.
    auto rows = drive::query(*w, R"js([...document.querySelectorAll('ol.chapters li')].map((li) => {
        const r = li.getBoundingClientRect(), f = li.querySelector('input').getBoundingClientRect();
        const x = li.querySelector('.chapter-remove');
        const at = li.querySelector('.chapter-at').getBoundingClientRect();
        return { height: r.height, field: f.width, column: li.parentElement.getBoundingClientRect().width,
                 x_top: x ? x.getBoundingClientRect().top - f.top : 0, at_top: at.top - f.top,
                 x_right: x ? x.getBoundingClientRect().right - r.right : 0 };
      }))js");
    ASSERT_TRUE(rows) << rows.error().text;
    for (const auto& row : *rows) {
        EXPECT_LT(row["height"].get<double>(), 34) << row.dump();
        EXPECT_GT(row["field"].get<double>(), row["column"].get<double>() * 0.6) << row.dump();
        EXPECT_LT(std::abs(row["x_top"].get<double>()), 10) << row.dump();
        EXPECT_LT(std::abs(row["at_top"].get<double>()), 10) << row.dump();
        EXPECT_LE(row["x_right"].get<double>(), 0.5) << row.dump();
    }
    auto own_scroll = drive::query(*w, "(() => { const s = getComputedStyle(document.querySelector('section.transcript'));"
                                       " return s.overflowY + ' ' + s.maxHeight; })()");
    ASSERT_TRUE(own_scroll);
    EXPECT_EQ(*own_scroll, "visible none");
    EXPECT_EQ(drive::query(*w, "getComputedStyle(document.querySelector('.transcript-text')).overflowY").value_or(""), "auto");
    EXPECT_TRUE(drive::query(*w, "[...document.querySelectorAll('.transcript button')].some((b) => b.textContent === "
                                 "'Name with AI' && b.closest('.transcript-text') === null)")
                    .value_or(false) == true);

    // Kept outside the repository; a person checks it by looking at it. The transcript's box in
    // the panel colour, beside the window's own.
    const auto png = fs::temp_directory_path() / "quillora-transcript-panel.png";
    auto shot = drive::screenshot_showing(*w, png, ".transcript-text", {39, 39, 42});
    ASSERT_TRUE(shot) << shot.error().text;
    EXPECT_EQ(drive::dominant_colour(*shot, {0, 0, 10, 10}), (drive::Colour{24, 24, 27}));
    std::printf("screenshot: %s\n", png.c_str());

    ASSERT_TRUE(drive::click(*w, ".buttons button:first-child"));
    ASSERT_TRUE(shows(*w, ".buttons button:first-child", "Copied \u2713"));
    auto copied = drive::clipboard_text();
    ASSERT_TRUE(copied) << copied.error().text;
    EXPECT_EQ(*copied, saved->text());
    ui::host::close(*w);
}
