// What a person must be able to see, in both looks: an assistant's countdown shows its seconds
// beside a record button at full strength, "Saving…" reads clearly on the record button even with
// the pointer still over it, and a take under 1 MB shows its size with a tenth. The pictures stay
// in the test's folder for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/window/editor_take.h"
#include "app/window/tests/window/waits.h"
#include "app/window/views/app.h"
#include "base/process.h"
#include "core/events.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using quillora_core::project::Project;
using quillora::window_tests::text_of;
using ::window_tests::pause_for;
using ui::host::testing::screenshot_until;
namespace views = quillora::views;

namespace {

// A number from the page, waited for as long as a loaded machine needs; -1 without one.
double number_of(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression, 30s);
    return v && v->is_number() ? v->get<double>() : -1;
}

// The contrast of the record button's label as the screen shows it: its text and background
// colours (the toolbar's where the button's own is transparent), both seen through the
// button's opacity over the toolbar.
double label_contrast(ui::host::Window& w) {
    return number_of(w, R"js((() => {
        const b = document.querySelector('.kit-toolbar .kit-record'), s = getComputedStyle(b);
        // rgb(…) in bytes, or color(srgb …) in fractions for a mixed colour.
        const rgba = (c) => {
          const v = c.match(/[\d.]+/g).map(Number), scale = c.startsWith('color(') ? 255 : 1;
          return [v[0] * scale, v[1] * scale, v[2] * scale, v.length > 3 ? v[3] : 1];
        };
        const bar = rgba(getComputedStyle(document.querySelector('.kit-toolbar')).backgroundColor);
        const over = (c, under) => [0, 1, 2].map((i) => c[i] * c[3] + under[i] * (1 - c[3]));
        const o = Number(s.opacity);
        const bg = over(rgba(s.backgroundColor), bar), fg = over(rgba(s.color), bg);
        const seen = (c) => [0, 1, 2].map((i) => c[i] * o + bar[i] * (1 - o));
        const lum = (c) => c.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); })
                              .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
        const a = lum(seen(fg)), c = lum(seen(bg));
        return (Math.max(a, c) + 0.05) / (Math.min(a, c) + 0.05);
      })())js");
}

// The record button's own colour, 3 px inside its left edge, clear of its dot and label.
bool button_drawn_red(ui::host::Window& w, const drive::Picture& shot) {
    auto at = drive::query(w, "(() => { const r = document.querySelector('.kit-toolbar .kit-record').getBoundingClientRect();"
                              " return [Math.round(r.left + 3), Math.round(r.top + r.height / 2)]; })()");
    if (!at || !at->is_array()) return false;
    const auto px = shot.at((*at)[0].get<int>(), (*at)[1].get<int>());
    return px[0] > 120 && px[1] < 90 && px[2] < 90;
}

// The look on the screen: the record button in its colour, and the takes column's dominant
// colour (its text is a small part of it) the background the page gives it in the current look,
// so a picture taken just after the look changed waits for it to be painted.
bool drawn(ui::host::Window& w, const drive::Picture& shot) {
    if (!button_drawn_red(w, shot)) return false;
    auto wanted = drive::query(w, R"js((() => {
        let e = document.querySelector('.sidebar');
        while (e && getComputedStyle(e).backgroundColor === 'rgba(0, 0, 0, 0)') e = e.parentElement;
        const m = (e ? getComputedStyle(e).backgroundColor : 'rgb(255, 255, 255)').match(/[\d.]+/g);
        return [+m[0], +m[1], +m[2]];
      })())js");
    auto area = drive::area_of(w, ".sidebar");
    if (!wanted || !wanted->is_array() || !area) return false;
    const auto seen = drive::dominant_colour(shot, *area);
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(seen[i]) - (*wanted)[i].get<int>()) > 2) return false;
    return true;
}

}  // namespace

TEST(LooksWindow, CountdownSavingAndAShortTakesSize) {
    ::window_tests::reset();
    const fs::path take = ::window_tests::environment().library / "2026-06-03 09.30.00";
    fs::create_directories(take);
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x400:rate=30:duration=3",
              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", (take / "screen.mov").string()};
    auto made = base::process::run(c);
    ASSERT_TRUE(made && made->ok()) << (made ? made->error : made.error().text);
    const auto bytes = fs::file_size(take / "screen.mov");
    ASSERT_LT(bytes, 1'000'000u);
    ASSERT_TRUE(Project::create(640, 400, {}, 3).save(take / "project.json"));

    std::optional<views::WindowState> state;
    views::StateProbe probe{[&](const views::WindowState& seen) { state = seen; }};
    auto opened = ui::host::open(quillora::window_settings(), ui::provide(probe, quillora::window_root()));
    ASSERT_TRUE(opened) << opened.error().text;
    auto& w = **opened;
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, 30s));
    ASSERT_TRUE(drive::wait_for(w, "!!document.querySelector('.takes > li .meta')", 30s));
    ASSERT_TRUE(state);

    // "0.4 MB": a tenth below 10 MB, rounded down.
    char tenth[16];
    std::snprintf(tenth, sizeof tenth, "0.%d MB", static_cast<int>(bytes / 100'000));
    EXPECT_TRUE(drive::wait_for(w, std::string("document.querySelector('.takes > li .meta').firstChild.textContent.endsWith('") +
                                       tenth + "')", 30s))
        << text_of(w, "document.querySelector('.takes > li .meta').firstChild.textContent") << " for " << bytes << " bytes";

    for (bool light : {false, true}) {
        const std::string look = light ? "light" : "dark";
        SCOPED_TRACE(look);
        ASSERT_TRUE(drive::query(w, std::string("document.body.classList.toggle('light', ") + (light ? "true" : "false") +
                                        "), true"));
        auto away = drive::centre_of(w, "main.main");
        ASSERT_TRUE(away);
        ASSERT_TRUE(drive::move_pointer(*away));
        ASSERT_TRUE(drive::wait_for(w, "!document.querySelector('.kit-toolbar .kit-record').matches(':hover')", 30s));

        const double idle = label_contrast(w);  // "Record"
        auto size_shot = screenshot_until(w, "looks-size-" + look + ".png",
                                          [&](const drive::Picture& p) { return drawn(w, p); });
        ASSERT_TRUE(size_shot) << size_shot.error().text;

        // An assistant's countdown: the seconds show, and the button keeps its full strength
        // through the pulse.
        state->status.set(views::status::Countdown{ui::now() + 60s});
        ASSERT_TRUE(drive::wait_for(w, "/^Recording in \\d+$/.test(document.querySelector('.kit-toolbar .record-countdown')"
                                       "?.textContent)", 30s));
        EXPECT_EQ(text_of(w, "document.querySelector('.kit-toolbar .kit-record').textContent"), "Cancel");
        const double first = number_of(w, "Number(document.querySelector('.record-countdown strong').textContent)");
        double weakest = 1;
        for (int i = 0; i < 14; ++i) {
            weakest = std::min(weakest, number_of(w, "Number(getComputedStyle(document.querySelector('.kit-toolbar .kit-record')).opacity)"));
            pause_for(100ms);
        }
        EXPECT_EQ(weakest, 1) << "the button fades as a disabled one does";
        EXPECT_GE(label_contrast(w), idle - 0.01) << "Cancel reads as Record does";
        EXPECT_LT(number_of(w, "Number(document.querySelector('.record-countdown strong').textContent)"), first)
            << "the seconds count down";
        auto counting = screenshot_until(w, "looks-countdown-" + look + ".png",
                                         [&](const drive::Picture& p) { return drawn(w, p); });
        ASSERT_TRUE(counting) << counting.error().text;
        state->status.set(views::status::Idle{});
        ASSERT_TRUE(drive::wait_for(w, "!document.querySelector('.record-countdown')", 30s));

        // Saving, with the pointer still on the button that was clicked.
        state->status.set(views::status::Saving{});
        ASSERT_TRUE(drive::wait_for(w, "document.querySelector('.kit-toolbar .kit-record').disabled", 30s));
        auto button = drive::centre_of(w, ".kit-toolbar .kit-record");
        ASSERT_TRUE(button);
        ASSERT_TRUE(drive::move_pointer(*button));
        ASSERT_TRUE(drive::wait_for(w, "document.querySelector('.kit-toolbar .kit-record').matches(':hover')", 30s));
        EXPECT_EQ(text_of(w, "document.querySelector('.kit-toolbar .kit-record').textContent"), "Saving\u2026");
        const double saving = label_contrast(w);
        EXPECT_GE(saving, 4.5);
        std::printf("\"Saving\u2026\" on the record button, %s look: %.2f:1\n", look.c_str(), saving);
        auto saved = screenshot_until(w, "looks-saving-" + look + ".png",
                                      [&](const drive::Picture& p) { return drawn(w, p); });
        ASSERT_TRUE(saved) << saved.error().text;
        state->status.set(views::status::Idle{});
        ASSERT_TRUE(drive::wait_for(w, "!document.querySelector('.kit-toolbar .kit-record').disabled", 30s));
    }
    ui::host::close(w);
}
