// Switching takes in a real window while the first take's hour-long pointer log is still being
// read: the second take's screen shows its own cursor, and the first take's log, arriving late,
// never reaches it.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/editor/editor.h"
#include "app/editor/model/pointer_log.h"
#include "app/editor/preview/preview_feed.h"
#include "app/editor/preview/track_builder.h"
#include "app/editor/preview/tests/window/preview_stage.h"
#include "app/editor/tests/window/editor_root.h"
#include "app/shell/settings.h"
#include "base/testing/temp_folder.h"
#include "ui/host/tests/window_fixture.h"

using namespace window_test;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;
using quillora_core::events::EventLog;

namespace {

struct SwitchRootProps {
    ui::Signal<fs::path> chosen;
    ui::Signal<quillora::settings::Settings> settings;
    bool operator==(const SwitchRootProps&) const = default;
};

// The editor of the chosen take, keyed by its folder as the main window does.
ui::Node SwitchRoot(const SwitchRootProps& props) {
    using namespace ui;
    const fs::path take = props.chosen.read();
    return div(cls("app"), style(application_stylesheet()),
               provide(props.settings, component(quillora::editor::Editor, {take}, take.string())));
}

// A pointer trembling about one place for an hour at 240 samples a second: about 44 MB of text.
EventLog hour_at(float x, float y) {
    EventLog log;
    const size_t n = 864'000;
    log.cursor.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 240.0;
        log.cursor.push_back({t, x + 0.02f * static_cast<float>(std::sin(t)), y + 0.02f * static_cast<float>(std::cos(t))});
    }
    return log;
}

// The cursor's left edge in percent of the stage, or none while it is hidden.
std::optional<double> cursor_left(ui::host::Window& w) {
    auto v = drive::query(w, "(() => { const c = document.getElementById('tw-cursor');"
                             " return c && c.style.display === 'block' ? parseFloat(c.style.left) : null; })()");
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

}  // namespace

TEST(TakeSwitchWindow, TheSecondTakeShowsItsOwnCursorAndNoLateLog) {
    // The picture is kept outside the repository, where a person looks at it.
    const fs::path shot = fs::temp_directory_path() / "quillora-take-switch.png";
    test_support::TempFolder folder;
    test_support::ScopedEnv tmp("TMPDIR", folder.path.string());
    test_support::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
    const fs::path first = folder / "Long take", second = folder / "Short take";
    fs::create_directories(first);
    fs::create_directories(second);
    ASSERT_TRUE(preview_test::make_take(first, 640, 360, 4));
    ASSERT_TRUE(preview_test::make_take(second, 640, 360, 4));
    // The first take's pointer rests at the left edge for an hour, the second's at the right.
    ASSERT_TRUE(quillora_core::events::save(hour_at(0.1f, 0.5f), first / "events.json"));
    ASSERT_GT(fs::file_size(first / "events.json"), 40'000'000u);
    EventLog right;
    for (int i = 0; i <= 40; ++i) right.cursor.push_back({i / 10.0, 0.85f, 0.5f});
    ASSERT_TRUE(quillora_core::events::save(right, second / "events.json"));

    ui::Signal<fs::path> chosen{first};
    ui::Signal<quillora::settings::Settings> settings{quillora::settings::Settings{}};
    auto w = open_main(ui::component(SwitchRoot, {chosen, settings}), {},
                       ui::WindowSettings{.title = "Takes", .width = 1280, .height = 820, .background = {24, 24, 27}});
    ASSERT_TRUE(w);
    // The second take is chosen at once, while the first one's log is being read.
    chosen.set(second);
    ASSERT_TRUE(drive::wait_for(*w, "!!(window.tw && window.tw.track)"));
    ASSERT_TRUE(ui::host::run_until([&] { return cursor_left(*w).value_or(0) > 50; }, drive::page_wait))
        << "the second take's cursor was not shown on the right; it is at " << cursor_left(*w).value_or(-1);

    // Reading the first take's log on its own, as its screen would have, then a while longer:
    // nothing of it reaches the screen now shown.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_FALSE(quillora::editor::read_log(first)->cursor.empty());
    const auto took = std::chrono::steady_clock::now() - started;
    ui::host::run_until([] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(took) * 4 + 1s);
    const auto left = cursor_left(*w);
    ASSERT_TRUE(left);
    EXPECT_GT(*left, 50) << "the first take's log reached the second take's screen";
    EXPECT_NE(drive::query(*w, "document.querySelector('.editor .canvas') !== null").value_or(false), false);
    EXPECT_TRUE(drive::screenshot(*w, shot));
}

TEST(TakeSwitchWindow, ALongTakesTrackReachesThePageByFetch) {
    // The picture is kept outside the repository, where a person looks at it.
    const fs::path shot = fs::temp_directory_path() / "quillora-long-track.png";
    test_support::TempFolder folder;
    test_support::ScopedEnv tmp("TMPDIR", folder.path.string());
    test_support::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
    const fs::path take = folder / "Long take";
    fs::create_directories(take);
    auto made = preview_test::make_take(take, 640, 360, 4);
    ASSERT_TRUE(made);
    // Twenty minutes of project over the short recording: a track too large to go in a script.
    quillora_core::project::Project long_one = *made;
    long_one.duration = 1200;
    ASSERT_TRUE(long_one.save(take / "project.json"));
    const std::string text = quillora::editor::full_track_text(long_one, *quillora::editor::read_log(take));
    ASSERT_GT(text.size(), quillora::editor::inline_track_limit);
    const size_t numbers = nlohmann::json::parse(text)["frames"].size();

    ui::Signal<fs::path> chosen{take};
    ui::Signal<quillora::settings::Settings> settings{quillora::settings::Settings{}};
    auto w = open_main(ui::component(SwitchRoot, {chosen, settings}), {},
                       ui::WindowSettings{.title = "Takes", .width = 1280, .height = 820, .background = {24, 24, 27}});
    ASSERT_TRUE(w);
    // Its head comes first, in the script; the frames follow.
    ASSERT_TRUE(drive::wait_for(*w, "!!(window.tw && window.tw.track && window.tw.track.frames.length)"));
    auto frames = drive::query(*w, "window.tw.track.frames.length");
    ASSERT_TRUE(frames && frames->is_number());
    EXPECT_EQ(frames->get<size_t>(), numbers) << "the whole track arrived";
    // Read by the page's worker through the loopback bridge, not parsed on the page's thread.
    auto kind = drive::query(*w, "Object.prototype.toString.call(window.tw.track.frames)");
    ASSERT_TRUE(kind && kind->is_string());
    EXPECT_EQ(kind->get<std::string>(), "[object Float64Array]");
    // The pointer log joins as a second, fetched track: the cursor shows on the stage.
    EXPECT_TRUE(ui::host::run_until([&] { return cursor_left(*w).has_value(); }, drive::page_wait));
    // The recording lies inside its frame: the stage's corner shows the background, never the
    // recording's first colour bar laid out by nothing.
    auto corner = drive::query(*w, "(() => { const r = document.getElementById('tw-stage').getBoundingClientRect();"
                                   " return [r.left + 6, r.top + 6]; })()");
    ASSERT_TRUE(corner && corner->is_array());
    const int x = static_cast<int>((*corner)[0].get<double>()), y = static_cast<int>((*corner)[1].get<double>());
    std::array<uint8_t, 3> seen{};
    const bool framed = ui::host::run_until(
        [&] {
            auto picture = drive::screenshot(*w, shot);
            if (!picture) return false;
            seen = picture->at(x, y);
            return !(seen[0] > 200 && seen[1] < 60 && seen[2] < 60);
        },
        drive::page_wait);
    EXPECT_TRUE(framed) << "the stage's corner shows the recording: rgb(" << int(seen[0]) << ", " << int(seen[1]) << ", "
                        << int(seen[2]) << ")";
}
