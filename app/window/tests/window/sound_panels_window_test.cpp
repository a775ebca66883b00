// The music, pauses and noise panels in the real window, each on a fresh take opened as the
// application opens it: real clicks, drags and keys, and a picture of each panel.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>

#include "app/editor/tests/sound_media.h"
#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using quillora_core::project::Project;

namespace {

// The recordings and songs, made once for the program.
const fs::path& media() {
    // The static initialiser runs once, on the first call, and later tests reuse the folder. That
    // relies on window_tests::reset() leaving it in place, because make_take resets before each
    // test and nothing makes the media a second time.
    static const fs::path folder = [] {
        fs::path f = window_tests::environment().root / "sound-media";
        fs::create_directories(f);
        editor_test::make_media(f);
        return f;
    }();
    return folder;
}

// A take in the library with one of the made recordings; the editor opens it at start.
fs::path make_take(const char* recording) {
    // The reset has to come first: the take is written into the library that it leaves behind, and
    // the window is opened after that.
    window_tests::reset();
    const fs::path take = window_tests::environment().library / "2026-06-01 10.00.00";
    fs::create_directories(take);
    fs::copy_file(media() / recording, take / "screen.mov");
    Project p;
    // The length agrees with the "0:20" that the Pauses test expects in its hint, so the two
    // change together.
    p.duration = 20;
    p.width = 160;
    p.height = 90;
    // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
    // returns void.
    EXPECT_TRUE(p.save(take / "project.json"));
    return take;
}

// A project that cannot be loaded comes back as a default one, so polling goes on instead of
// stopping; a check that also holds for a default Project cannot tell the two apart.
Project saved(const fs::path& take) { return Project::load(take / "project.json").value_or(Project{}); }

template <class F>
bool saved_until(const fs::path& take, F test, std::chrono::milliseconds limit = drive::page_wait) {
    // The file is loaded afresh at each check, since the page saves some time after the click that
    // caused it. The result is false if the limit passes without a match.
    return ui::host::run_until([&] { return test(saved(take)); }, limit);
}

double number_of(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    // A missing answer and one that is not a number both give -1, which callers cannot tell from a
    // real -1.
    return v && v->is_number() ? v->get<double>() : -1;
}

std::string text_of(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    // Strings come back bare and other values as their JSON, so a boolean true and the string
    // 'true' both read as "true".
    return v && v->is_string() ? v->get<std::string>() : (v ? v->dump() : "(no answer)");
}

// JavaScript for the first element of `selector` whose text contains `text`.
std::string with_text(const std::string& selector, const std::string& text) {
    // The expression gives undefined when nothing matches, so callers put "!!" or "!" before it to
    // test for presence. Both arguments are pasted between single quotes and must not contain one.
    return "[...document.querySelectorAll('" + selector + "')].find(e => e.textContent.includes('" + text + "'))";
}

// The point of the screen at a fraction of the element's box.
ui::host::Point on_screen(ui::host::Window& w, const std::string& element, double fx = 0.5, double fy = 0.5) {
    // The centre of the body is known both on the screen and in the page, and the difference is
    // where the page's origin lies on the screen. With the centre at (740, 460) on the screen and
    // (640, 400) in the page, the offset is (100, 60), and a page point (50, 20) is at (150, 80).
    auto body = drive::centre_of(w, "body");
    EXPECT_TRUE(body);
    if (!body) return {};
    const double ox = body->x - number_of(w, "document.body.getBoundingClientRect().left + document.body.getBoundingClientRect().width / 2");
    const double oy = body->y - number_of(w, "document.body.getBoundingClientRect().top + document.body.getBoundingClientRect().height / 2");
    // scrollIntoView returns undefined; the ", true" gives the query a value to answer with.
    drive::query(w, "(" + element + ").scrollIntoView({block: 'center'}), true");
    const std::string box = "(" + element + ").getBoundingClientRect()";
    // The column may still be scrolling or changing height while panels below it load: the box
    // is read once it holds still and the element is what lies under the point.
    auto client = [&] {
        return ui::host::Point{number_of(w, box + ".left") + number_of(w, box + ".width") * fx,
                               number_of(w, box + ".top") + number_of(w, box + ".height") * fy};
    };
    // The point is in page coordinates, without the screen offset, as elementFromPoint expects. A
    // child under the point counts as a hit too, and a point outside the viewport finds nothing
    // and counts as a miss.
    auto hit = [&](ui::host::Point p) {
        return text_of(w, "(() => { const e = " + element + ", h = document.elementFromPoint(" + std::to_string(p.x) + ", " +
                              std::to_string(p.y) + "); return String(!!h && (e === h || e.contains(h))); })()") == "true";
    };
    ui::host::Point at = client();
    // Two readings 100 ms apart must agree and hit the element. When the time runs out the last
    // reading is used without a failure here, so a missed click shows up in the caller's next
    // check.
    for (auto end = std::chrono::steady_clock::now() + drive::page_wait; std::chrono::steady_clock::now() < end;) {
        ui::host::run_until([] { return false; }, 100ms);
        const ui::host::Point now = client();
        if (now.x == at.x && now.y == at.y && hit(now)) break;
        at = now;
    }
    return {ox + at.x, oy + at.y};
}

// A failed ASSERT leaves only this function; the calling test goes on to its own checks.
void click(ui::host::Window& w, const std::string& element) {
    const auto at = on_screen(w, element);
    ASSERT_TRUE(drive::move_pointer(at));
    ASSERT_TRUE(drive::left_button(true));
    ASSERT_TRUE(drive::left_button(false));
}

std::string box_of(const std::string& text) { return with_text("label.check", text) + ".querySelector('input')"; }
// The name must equal the label's text exactly, whereas with_text accepts a part of it.
std::string slider_of(const std::string& name) {
    return "[...document.querySelectorAll('label.field')].find(f => f.querySelector('.row span').textContent === '" +
           name + "')";
}

// Drags a slider's thumb from `from` to `to` (fractions of its range) with the pointer. A drag
// that a late change of the layout made miss the slider is made again.
void drag_slider(ui::host::Window& w, const std::string& name, double from, double to) {
    const std::string range = slider_of(name) + ".querySelector('input')";
    // Read once, before the first attempt, so that a change made by any attempt ends the loop. If
    // all three change nothing, the function returns quietly and the caller's check of the value
    // fails.
    const std::string before = text_of(w, "(" + range + ").value");
    for (int attempt = 0; attempt < 3; ++attempt) {
        const double width = number_of(w, "(" + range + ").getBoundingClientRect().width");
        const double travel = width - 16;  // the thumb's centre stays 8 px inside each end
        const auto start = on_screen(w, range, (8 + travel * from) / width, 0.5);
        // `from` has to be where the thumb stands now. With a width of 216 the travel is 200: from
        // 0.8 to 0.25 starts 168 px from the left and moves 110 px back, to 58. A drag to the end
        // goes 30 px further, so that it reaches the maximum.
        ASSERT_TRUE(drive::drag(start, {start.x + travel * (to - from) + (to >= 1 ? 30 : 0), start.y}, 10));
        if (drive::wait_for(w, "(" + range + ").value !== '" + before + "'", 1s)) return;
    }
}

ui::host::Window& open(std::deque<std::string>& answers, std::shared_ptr<ui::host::Window>& holder) {
    ui::host::Options options;
    // Holds `answers` by reference, so the deque must outlive the window; the tests declare it
    // before `holder`, which is therefore destroyed first. Each request takes one path from the
    // front, and an empty queue answers with no choice.
    options.choose_files = [&answers](const ui::host::FileChoice&) -> std::optional<std::vector<std::string>> {
        if (answers.empty()) return std::nullopt;
        std::vector<std::string> one{answers.front()};
        answers.pop_front();
        return one;
    };
    auto opened = ui::host::open(quillora::window_settings(), quillora::window_root(), options);
    EXPECT_TRUE(opened) << opened.error().text;
    holder = std::move(*opened);
    auto& w = *holder;
    EXPECT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait));
    EXPECT_TRUE(drive::wait_for(w, "!!document.querySelector('.editor #tw-stage')"));
    // The Pauses test replaces window.tw.send, so the editor's script has to be in place before a
    // test starts.
    EXPECT_TRUE(drive::wait_for(w, "!!(window.tw && window.tw.track && window.tw.send)"));
    return w;
}

void picture(ui::host::Window& w, const std::string& name) {
    ui::host::run_until([] { return false; }, 500ms);  // the next frame reaches the screen
    auto shot = drive::screenshot(w, fs::current_path() / name);
    ASSERT_TRUE(shot) << shot.error().text;
}

}  // namespace

TEST(SoundPanelsWindow, Music) {
    const fs::path take = make_take("tone.mov");
    // The order matters: Theme answers the first import, Other the later replacement from the
    // panel.
    std::deque<std::string> answers{(media() / "Theme.mp3").string(), (media() / "Other.wav").string()};
    std::shared_ptr<ui::host::Window> holder;
    auto& w = open(answers, holder);
    if (!holder) return;

    click(w, with_text(".transport button", "+ Music"));
    ASSERT_TRUE(drive::wait_for(w, "!!document.querySelector('.kit-pick-disk')"));
    click(w, "document.querySelector('.kit-pick-disk')");
    EXPECT_TRUE(drive::wait_for(w, "!!" + with_text(".music-lane .music", "\u266A Theme")));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.inspector h2').textContent === 'Music 1'"))
        << text_of(w, "document.querySelector('.inspector h2').textContent");
    // Fatal, because the checks below read music.at(0).
    ASSERT_EQ(saved(take).music.size(), 1u);

    // Playing starts the song's own audio element.
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').readyState >= 1"));
    click(w, "document.querySelector('.transport button.play')");
    EXPECT_TRUE(drive::wait_for(w, "[...window.tw.songs.values()].some(p => !p.paused)"));
    // The same button stops the playing again before the slider is dragged.
    click(w, "document.querySelector('.transport button.play')");

    // "Volume" dragged down to a quarter, saved on release.
    drag_slider(w, "Volume", 0.8, 0.25);
    // The thumb lands on whole pixels, so the volume is accepted between 0.19 and 0.31.
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return std::abs(p.music.at(0).volume - 0.25f) < 0.06f; }))
        << saved(take).music.at(0).volume;

    // Ducking: the take is measured, then the line goes.
    click(w, box_of("Lower the music while I speak"));
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return p.duck == 0.3f; }));
    EXPECT_TRUE(drive::wait_for(w, "!" + with_text(".music-panel p.hint", "Listening for your voice")));
    EXPECT_TRUE(fs::exists(take / "loudness.json"));

    click(w, "document.querySelector('.music-panel label.button')");
    EXPECT_TRUE(drive::wait_for(w, "!!" + with_text(".music-lane .music", "\u266A Other")));
    // The second song takes the place of entry 0, under its file name without the extension.
    EXPECT_EQ(saved(take).music.at(0).name, "Other");
    picture(w, "music_panel_window.png");
}

TEST(SoundPanelsWindow, Pauses) {
    const fs::path take = make_take("tone.mov");
    std::deque<std::string> answers;
    std::shared_ptr<ui::host::Window> holder;
    auto& w = open(answers, holder);
    if (!holder) return;

    click(w, box_of("Cut the pauses"));
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return p.cuts.size() == 2 && p.blanks; }));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelectorAll('.lane.cuts .cut').length === 2"));
    // The two cuts together take 4 s off the 20 s take.
    EXPECT_TRUE(drive::wait_for(w, "!!" + with_text(".blanks p.hint", "2 cuts \u00B7 0:20 \u2192 0:16.")))
        << text_of(w, "document.querySelector('.blanks').textContent");

    // Played from 4 s: no tick reported inside a cut.
    const auto cuts = saved(take).cuts;
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').readyState >= 1"));
    // The wrapper notes the time of each tick and passes every message on with the same receiver
    // and arguments, so the application still gets them. It must be in place before playing
    // starts.
    ASSERT_EQ(text_of(w, "(() => { const send = window.tw.send; window.ticks = [];"
                         " window.tw.send = function (m) { if (m && m.kind === 'tick') window.ticks.push(m.t);"
                         " return send.apply(this, arguments); }; return 'ok'; })()"),
              "ok");
    drive::query(w, "window.tw.seek(4), true");
    click(w, "document.querySelector('.transport button.play')");
    EXPECT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').currentTime > 14.5"))
        << number_of(w, "document.getElementById('tw-video').currentTime");
    click(w, "document.querySelector('.transport button.play')");
    auto ticks = drive::query(w, "window.ticks");
    ASSERT_TRUE(ticks && ticks->is_array());
    // Without enough ticks the loop below would pass having checked next to nothing.
    EXPECT_GT(ticks->size(), 5u);
    // A tenth of a second is allowed at each edge: for a cut from 5 to 7 s, a tick at 5.05 passes
    // and one at 5.5 fails.
    for (const auto& t : *ticks)
        for (const auto& c : cuts)
            EXPECT_FALSE(t.get<double>() > c.start + 0.1 && t.get<double>() < c.end - 0.1) << t << " in a cut";

    // A click on a cut keeps it.
    click(w, "document.querySelector('.lane.cuts .cut')");
    EXPECT_TRUE(drive::wait_for(w, "!!document.querySelector('.lane.cuts .cut.kept')"));
    // A kept cut stays in the list with its flag set, so entry 0 is still there to read.
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return p.cuts.at(0).keep; }));
    picture(w, "pauses_panel_window.png");
}

TEST(SoundPanelsWindow, Noise) {
    const fs::path take = make_take("noisy.mov");
    std::deque<std::string> answers;
    std::shared_ptr<ui::host::Window> holder;
    auto& w = open(answers, holder);
    if (!holder) return;

    click(w, box_of("Reduce background noise"));
    // Switching on starts at 0.5, shown as "Medium", which is also where the drag below picks up
    // the thumb.
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return p.denoise == 0.5f; }));
    EXPECT_TRUE(drive::wait_for(w, slider_of("Strength") + ".querySelector('.value').textContent === 'Medium'"));
    drag_slider(w, "Strength", 0.5, 1);
    EXPECT_TRUE(drive::wait_for(w, slider_of("Strength") + ".querySelector('.value').textContent === 'Strong'"));
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return p.denoise == 1.0f; })) << *saved(take).denoise;
    picture(w, "noise_panel_window.png");

    click(w, box_of("Reduce background noise"));
    // Switching off leaves no strength at all, rather than a strength of zero.
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return !p.denoise; }));
    click(w, box_of("Reduce background noise"));
    // Switched on again, the strength is back at 0.5, not at the 1.0 it was dragged to before.
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return p.denoise == 0.5f; }));
}
