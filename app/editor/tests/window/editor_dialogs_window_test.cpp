// The editor screen in a real window with the product's stylesheet: a new hidden area shows its
// outline and four grips in both looks, at zoom 1 and inside a zoom, standing out over a white
// and over a black picture, and a grip dragged through the X server resizes it; keys pressed in the song picker and the export dialog never reach the
// player's shortcuts, and Escape closes them wherever the focus is; a transcription brings the
// export panel's captions choice at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "app/editor/tests/window/editor_root.h"
#include "base/testing/temp_folder.h"
#include "core/project.h"
#include "desktop_kit/library/merge.h"
#include "export/tests/export_fixture.h"
#include "transcribe/testing/fake_gateway.h"
#include "ui/host/tests/window_fixture.h"

using namespace window_test;
using quillora_core::project::Project;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;

namespace {

// A take of 6 s with a zoom to 2× from 3 s on, and its window.
struct Editor {
    test_support::TempFolder folder;
    test_support::ScopedEnv tmp{"TMPDIR", folder.path.string()};
    test_support::ScopedEnv config{"XDG_CONFIG_HOME", (folder / "config").string()};
    test_support::ScopedEnv library{"ORVANDEL_LIBRARY", (folder / "library").string()};
    fs::path take = folder / "Take";
    ui::Signal<quillora::settings::Settings> settings{quillora::settings::Settings{}};
    std::shared_ptr<ui::host::Window> w;
    std::string picture = "testsrc2";  // what the recording shows, as ffmpeg's lavfi source

    bool open(const std::function<void(Project&)>& edit = {}, ui::host::Options options = {}, bool sound = false) {
        const export_fixture::Recording recording{
            .width = 320, .height = 180, .seconds = 6, .fps = 30, .sound = sound, .picture = picture};
        Project project = export_fixture::plain_project(recording);
        if (edit) edit(project);
        if (!export_fixture::make_take(take, recording, project)) return false;
        w = open_main(ui::component(EditorRoot, {take, settings}), std::move(options),
                      ui::WindowSettings{.title = "Editor", .width = 1280, .height = 820, .background = {24, 24, 27}});
        return w && drive::wait_for(*w, "!!(window.tw && window.tw.send) && !!document.querySelector('#tw-video[data-primed]')");
    }
    std::string project_text() const { return base::files::read(take / "project.json").value_or(""); }
    Project saved() const { return Project::load(take / "project.json").value_or(Project{}); }
    double video_time() {
        return drive::query(*w, "document.getElementById('tw-video').currentTime").value_or(-1).get<double>();
    }
};

void screenshot(ui::host::Window& w, const std::string& name, const std::string& selector,
                std::array<uint8_t, 3> colour) {
    keep_screenshot(w, "quillora-editor-" + name + ".png", selector, colour);
}

// The selected area's grips as the screen shows them: how many are displayed, their size and the
// outline's width in screen pixels, and the outline's colour.
nlohmann::json grips(ui::host::Window& w) {
    return drive::query(w, R"js((() => {
        const area = document.querySelector('#tw-masks .mask.selected');
        if (!area) return null;
        const shown = [...area.querySelectorAll('.grip')].filter((g) => getComputedStyle(g).display !== 'none');
        const box = shown.length ? shown[0].getBoundingClientRect() : { width: 0 };
        const style = getComputedStyle(area);
        const scale = area.getBoundingClientRect().width / area.offsetWidth;
        return { shown: shown.length, grip: box.width, outline: parseFloat(style.outlineWidth) * scale,
                 colour: style.outlineColor, style: style.outlineStyle };
      })())js")
        .value_or(nullptr);
}

const std::array<uint8_t, 3> dark_outline{199, 210, 254}, light_outline{67, 56, 202};

}  // namespace

TEST(EditorWindow, ANewHiddenAreaShowsItsOutlineAndGripsAndAGripResizesIt) {
    (void)shots_folder();
    Editor e;
    ASSERT_TRUE(e.open([](Project& p) { p.zooms = {{3, 6, 2.0f, 0.5f, 0.5f}}; }));
    auto& w = *e.w;
    ASSERT_TRUE(drive::click(w, ".transport button[title^='H ']"));
    ASSERT_TRUE(drive::wait_for(w, "!!document.querySelector('#tw-masks .mask.selected')"));
    ASSERT_TRUE(shows(w, ".inspector h2", "Hidden area 1"));
    auto g = grips(w);
    ASSERT_FALSE(g.is_null());
    EXPECT_EQ(g["shown"], 4) << g.dump();
    EXPECT_NEAR(g["grip"].get<double>(), 12, 0.5) << g.dump();
    EXPECT_NEAR(g["outline"].get<double>(), 2, 0.2) << g.dump();
    EXPECT_EQ(g["style"], "solid") << g.dump();
    EXPECT_EQ(g["colour"], "rgb(199, 210, 254)") << g.dump();
    screenshot(w, "hidden-area-dark", "#tw-masks .mask.selected .grip.se", dark_outline);

    ASSERT_TRUE(drive::query(w, "document.body.classList.add('light'), true"));
    ASSERT_TRUE(drive::wait_for(w, "getComputedStyle(document.querySelector('#tw-masks .mask.selected')).outlineColor === 'rgb(67, 56, 202)'"));
    screenshot(w, "hidden-area-light", "#tw-masks .mask.selected .grip.se", light_outline);

    // Inside the zoom the layer is scaled up by 2 (the camera shows half the recording): outline
    // and grips keep their size on the screen.
    ASSERT_TRUE(drive::query(w, "window.tw.seek(4), true"));
    ASSERT_TRUE(drive::wait_for(w, "Math.abs(document.getElementById('tw-video').currentTime - 4) < 0.05 && "
                                   "Number(document.getElementById('tw-masks').style.getPropertyValue('--camera')) < 0.6"));
    ASSERT_TRUE(drive::wait_for(w, "window.tw.sent && Math.abs(window.tw.sent.t - 4) < 0.05"));
    ASSERT_TRUE(drive::click(w, ".transport button[title^='H ']"));
    ASSERT_TRUE(shows(w, ".inspector h2", "Hidden area 2"));
    g = grips(w);
    ASSERT_FALSE(g.is_null());
    EXPECT_EQ(g["shown"], 4) << g.dump();
    EXPECT_NEAR(g["grip"].get<double>(), 12, 0.5) << g.dump();
    EXPECT_NEAR(g["outline"].get<double>(), 2, 0.2) << g.dump();
    screenshot(w, "hidden-area-zoomed-light", "#tw-masks .mask.selected .grip.se", light_outline);
    ASSERT_TRUE(drive::query(w, "document.body.classList.remove('light'), true"));
    screenshot(w, "hidden-area-zoomed-dark", "#tw-masks .mask.selected .grip.se", dark_outline);

    // The south-east grip dragged 40 px right and 20 px down: one saved step, a larger area.
    const auto before = e.saved().masks.at(1);
    auto from = drive::centre_of(w, "#tw-masks .mask.selected .grip.se");
    ASSERT_TRUE(from) << from.error().text;
    ASSERT_TRUE(drive::drag(*from, {from->x + 40, from->y + 20}));
    ASSERT_TRUE(test_support::eventually(
        [&] {
            ui::host::run_until([] { return false; }, 50ms);
            return e.saved().masks.size() == 2 && e.saved().masks[1].w > before.w;
        },
        drive::page_wait));
    const auto after = e.saved().masks[1];
    EXPECT_FLOAT_EQ(after.x, before.x);
    EXPECT_FLOAT_EQ(after.y, before.y);
    EXPECT_GT(after.h, before.h);
    ui::host::close(w);
}

// The selected hidden area stands out over any picture: over a white and over a black
// recording, in both looks, a line of its outline differs from the picture by 3:1 at least (the
// look's colour alone does not over a picture of its own tone). The pictures are kept.
TEST(EditorWindow, TheSelectedHiddenAreaStandsOutOverWhiteAndBlack) {
    (void)shots_folder();
    struct Case { const char* picture; bool light; } cases[] = {
        {"white", false}, {"white", true}, {"black", false}, {"black", true}};
    for (const auto& c : cases) {
        const std::string name = std::string("hidden-area-over-") + c.picture + (c.light ? "-light" : "-dark");
        SCOPED_TRACE(name);
        Editor e;
        e.picture = std::string("color=c=") + c.picture;
        ASSERT_TRUE(e.open());
        auto& w = *e.w;
        ASSERT_TRUE(drive::query(w, std::string("document.body.classList.toggle('light', ") + (c.light ? "true" : "false") +
                                        "), true"));
        ASSERT_TRUE(drive::click(w, ".transport button[title^='H ']"));
        ASSERT_TRUE(drive::wait_for(w, "!!document.querySelector('#tw-masks .mask.selected')"));
        // Down the middle of the area's top edge: the picture 20 px above it, and the strip of
        // 5 px just above it where the outline lies.
        auto at = drive::query(w, "(() => { const r = document.querySelector('#tw-masks .mask.selected').getBoundingClientRect();"
                                  " return [Math.round(r.left + r.width / 2), Math.round(r.top)]; })()");
        ASSERT_TRUE(at && at->is_array());
        const int x = (*at)[0].get<int>(), top = (*at)[1].get<int>();
        ASSERT_GT(top, 30) << "the area leaves room above it";
        auto luminance = [](std::array<uint8_t, 3> px) {
            double sum = 0;
            const double weights[] = {0.2126, 0.7152, 0.0722};
            for (int i = 0; i < 3; ++i) {
                double v = px[i] / 255.0;
                sum += weights[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
            }
            return sum;
        };
        double best = 0;
        auto stands_out = [&](const drive::Picture& shot) {
            const double ground = luminance(shot.at(x, top - 20));
            best = 0;
            for (int y = top - 5; y < top; ++y) {
                const double line = luminance(shot.at(x, y));
                best = std::max(best, (std::max(line, ground) + 0.05) / (std::min(line, ground) + 0.05));
            }
            return best >= 3;
        };
        const fs::path png = shots_folder() / ("quillora-editor-" + name + ".png");
        auto shot = drive::screenshot_until(w, png, stands_out);
        ASSERT_TRUE(shot) << shot.error().text;
        const auto ground = shot->at(x, top - 20);
        const int level = c.picture == std::string("white") ? 255 : 0;
        EXPECT_NEAR(ground[0], level, 12) << "the picture above the area";
        EXPECT_GE(best, 3) << "the outline fades into the picture";
        std::printf("screenshot: %s (the outline's strongest line %.1f:1 against the picture)\n", png.c_str(), best);
        ui::host::close(w);
    }
}

// With a zoom selected and a dialog over the editor, the player's keys do nothing: the project
// stays as it was and the playhead where it was; Escape closes the dialog from any element.
TEST(EditorWindow, DialogsKeepTheirKeys) {
    (void)shots_folder();
    Editor e;
    fs::create_directories(e.folder / "songs");
    const fs::path song = e.folder / "songs" / "Theme.mp3";
    ASSERT_TRUE(base::files::write_atomic(song, "ID3 not really"));
    ASSERT_TRUE(e.open([](Project& p) { p.zooms = {{1, 3, 2.0f, 0.5f, 0.5f}}; }));
    ASSERT_TRUE(desktop_kit::library::add_files({song}));
    auto& w = *e.w;
    ASSERT_TRUE(drive::click(w, ".timeline .zoom"));
    ASSERT_TRUE(shows(w, ".inspector h2", "Zoom 1"));
    ASSERT_TRUE(drive::query(w, "(() => { window.toggles = 0; const t = window.tw.toggle; "
                                "window.tw.toggle = (...a) => { window.toggles++; return t(...a); }; return true; })()"));
    const std::string before = e.project_text();
    const double at = e.video_time();
    const char* keys[] = {"space", "Left", "Right", "z", "s", "h", "m", "bracketleft", "bracketright", "Delete", "BackSpace"};
    auto unchanged = [&](const std::string& where) {
        ui::host::run_until([] { return false; }, 300ms);
        EXPECT_EQ(e.project_text(), before) << where;
        EXPECT_EQ(e.video_time(), at) << where;
        EXPECT_EQ(drive::query(w, "window.toggles").value_or(-1), 0) << where;
        EXPECT_EQ(text_of(w, ".inspector h2"), "Zoom 1") << where;
    };

    // The song picker: the search field, a row, then the row's "⌕" (Space there would show the
    // file in the file manager, its own action).
    ASSERT_TRUE(drive::click(w, ".transport button[title^='A song']"));
    ASSERT_TRUE(drive::wait_for(w, "document.activeElement?.classList.contains('kit-lib-search') && "
                                   "!!document.querySelector('.kit-pick-row')"));
    struct Focus { const char* what; const char* script; bool space; } places[] = {
        {"a row", "document.querySelector('.kit-pick-row').focus()", true},
        {"its show button", "document.querySelector('.kit-pick-where').focus()", false},
        {"the close button", "document.querySelector('.kit-pick-close').focus()", false},
    };
    for (const auto& place : places) {
        ASSERT_TRUE(drive::query(w, std::string(place.script) + ", true"));
        for (const char* k : keys) {
            if (!place.space && std::string(k) == "space") continue;
            ASSERT_TRUE(drive::press(k));
        }
        ASSERT_TRUE(drive::wait_for(w, "!!document.querySelector('.kit-pick-window')")) << place.what;
        unchanged(std::string("the song picker, focus on ") + place.what);
    }
    screenshot(w, "song-picker", ".kit-pick-window", {39, 39, 42});
    ASSERT_TRUE(drive::press("Escape"));
    ASSERT_TRUE(drive::wait_for(w, "!document.querySelector('.kit-pick-window')"));
    unchanged("the song picker closed by Escape");

    // The export dialog: Tab from the name to the buttons; Escape closes it from there.
    ASSERT_TRUE(drive::query(w, "document.querySelector('.inspector > section.export:last-child').scrollIntoView({block: 'end'}), true"));
    ASSERT_TRUE(drive::click(w, ".inspector > section.export:last-child .job button.primary"));
    ASSERT_TRUE(drive::wait_for(w, "document.activeElement === document.querySelector('.export-name input')"));
    // The Export button's "Enter" hint reads against its chip in both looks (4.5:1 at least).
    for (bool light : {false, true}) {
        ASSERT_TRUE(drive::query(w, std::string("document.body.classList.toggle('light', ") + (light ? "true" : "false") +
                                        "), true"));
        auto ratio = drive::query(w, R"js((() => {
            const k = document.querySelector('.modal button.primary kbd'), b = k.closest('button');
            const rgba = (c) => { const v = c.match(/[\d.]+/g).map(Number); return v.length > 3 ? v : [...v, 1]; };
            const under = rgba(getComputedStyle(b).backgroundColor), chip = rgba(getComputedStyle(k).backgroundColor);
            const mixed = [0, 1, 2].map((i) => chip[i] * chip[3] + under[i] * (1 - chip[3]));
            const lum = (c) => c.slice(0, 3).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); })
                                  .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
            const a = lum(rgba(getComputedStyle(k).color)), c = lum(mixed);
            return (Math.max(a, c) + 0.05) / (Math.min(a, c) + 0.05);
          })())js");
        ASSERT_TRUE(ratio && ratio->is_number());
        EXPECT_GE(ratio->get<double>(), 4.5) << (light ? "light" : "dark");
        std::printf("the Export hint's contrast, %s look: %.2f:1\n", light ? "light" : "dark", ratio->get<double>());
    }
    screenshot(w, "export-dialog-light", ".modal button.primary", {79, 70, 229});
    ASSERT_TRUE(drive::query(w, "document.body.classList.remove('light'), true"));
    for (const char* k : keys) {
        if (std::string(k) == "space") continue;
        ASSERT_TRUE(drive::press(k));
    }
    ASSERT_TRUE(drive::press("Tab"));
    ASSERT_TRUE(drive::press("Tab"));
    ASSERT_TRUE(drive::wait_for(w, "document.activeElement?.closest('.modal-actions') !== null"));
    for (const char* k : keys) {
        if (std::string(k) == "space") continue;
        ASSERT_TRUE(drive::press(k));
    }
    unchanged("the export dialog");
    ASSERT_TRUE(drive::press("Escape"));
    ASSERT_TRUE(drive::wait_for(w, "!document.querySelector('.modal')")) << "Escape on a button closes the dialog";
    unchanged("the export dialog closed by Escape");

    // With the dialog gone the keys reach the editor again.
    ASSERT_TRUE(drive::query(w, "document.activeElement.blur(), true"));
    ASSERT_TRUE(drive::press("Delete"));
    ASSERT_TRUE(test_support::eventually([&] {
        ui::host::run_until([] { return false; }, 50ms);
        return e.saved().zooms.empty();
    }, drive::page_wait));
    ui::host::close(w);
}

// A transcription against the test gateway: the export panel offers its captions at once.
TEST(EditorWindow, TheCaptionsChoiceComesWithTheTranscript) {
    (void)shots_folder();
    Editor e;
    transcribe_testing::FakeGateway gateway;
    test_support::ScopedEnv address("QUILLORA_GATEWAY_URL", gateway.server.base());
    gateway.answer({.body = transcribe_testing::words_answer({{"Hello", 0.2, 0.6}, {"there.", 0.7, 1.8}}, "english")});
    ASSERT_TRUE(e.open({}, {}, true));
    auto& w = *e.w;
    const std::string captions = "[...document.querySelectorAll('.inspector > section.export:last-child button')]"
                                 ".some((b) => b.textContent === 'Burned in + files')";
    EXPECT_EQ(drive::query(w, captions).value_or(true), false);
    ASSERT_TRUE(drive::query(w, "document.querySelector('section.transcript').scrollIntoView(), true"));
    ASSERT_TRUE(drive::click(w, "section.transcript button.primary.wide"));
    ASSERT_TRUE(drive::wait_for(w, "!!document.querySelector('.transcript-text')")) << text_of(w, "section.transcript");
    EXPECT_TRUE(drive::wait_for(w, captions)) << "the captions choice without any other action";
    ui::host::close(w);
}

// A song of 2 GB chosen with "Change song" is copied on a worker: the page keeps drawing frames
// and the window keeps answering while the panel says it is copying.
TEST(EditorWindow, ALargeSongCopiesWhileThePlayerKeepsDrawing) {
    (void)shots_folder();
    Editor e;
    const fs::path big = e.folder / "Big.mp3";
    { std::ofstream(big).put('I'); }
    // A machine short of disk copies a smaller song: the point is that the copy takes a while.
    std::error_code ec;
    const auto room = fs::space(big.parent_path(), ec).available;
    const std::uintmax_t size = !ec && room > (8ull << 30) ? 2ull << 30 : 256ull << 20;
    fs::resize_file(big, size);
    ui::host::Options options;
    options.choose_files = [big](const ui::host::FileChoice&) -> std::optional<std::vector<std::string>> {
        return std::vector<std::string>{big.string()};
    };
    ASSERT_TRUE(e.open([](Project& p) { p.music = {{"music-1.mp3", "Old", 1, 4, 0, 0.5f, 1}}; }, std::move(options)));
    auto& w = *e.w;
    ASSERT_TRUE(drive::click(w, ".timeline .music"));
    ASSERT_TRUE(shows(w, ".inspector h2", "Music 1"));
    ASSERT_TRUE(drive::query(w, "(() => { window.frames = 0; const f = () => { window.frames++; requestAnimationFrame(f); };"
                                " requestAnimationFrame(f); return true; })()"));
    ASSERT_TRUE(drive::click(w, ".music-panel label.button"));
    ASSERT_TRUE(drive::wait_for(w, "document.querySelector('.music-panel label.button')?.textContent.startsWith('Copying the song')"));
    const auto started = std::chrono::steady_clock::now();
    const double first = drive::query(w, "window.frames").value_or(0).get<double>();
    int answers = 0;  // questions to the page answered while the copy ran
    double last = first;
    while (drive::query(w, "document.querySelector('.music-panel label.button')?.textContent.startsWith('Copying the song')")
               .value_or(false) == true &&
           std::chrono::steady_clock::now() - started < 120s) {
        ++answers;
        last = drive::query(w, "window.frames").value_or(last).get<double>();
        ui::host::run_until([] { return false; }, 100ms);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("a %.0f MB song copied in %.1f s; %d answers and %.0f frames meanwhile\n", size / 1e6, seconds, answers, last - first);
    ASSERT_TRUE(shows(w, ".music-panel > p.hint", "\u266A Big \u00B7 plays for 3.0 s of the video", 120s));
    if (seconds > 0.5) {
        EXPECT_GT(answers, 1);
        EXPECT_GT(last - first, 2) << "the page drew no frames while the song was copied";
    }
    EXPECT_EQ(fs::file_size(e.take / e.saved().music.at(0).file), size);
    ui::host::close(w);
}
