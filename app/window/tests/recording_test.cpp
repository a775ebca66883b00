// Recording from the root view in an in-memory page, with scripted capture sessions: the record
// button, the hot key and the tray icon's entry, the folder and options of a start, the area
// picker's answers, engine failures, the after-save step with its mixing and compaction, the
// limits, the countdown and the window list.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/shell/settings.h"
#include "app/shell/takes.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/recording_support.h"
#include "base/testing/temp_folder.h"
#include "capture/desktop.h"
#include "core/project.h"
#include "desktop_kit/library/store.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quillora;
using namespace window_tests;
using quillora_capture::Area;
using quillora_capture::Take;

namespace {

class RecordingTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
};

void save_settings(settings::SourceKind source, bool system_audio = false) {
    settings::Settings s;
    s.source = source;
    s.system_audio = system_audio;
    ASSERT_TRUE(s.save());
}

std::vector<fs::path> library_folders() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(environment().library, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

bool is(const views::Status& s, auto kind) { return std::holds_alternative<decltype(kind)>(s); }

// One take with the toolbar's button: pressed until the recording runs, pressed again until the
// window is idle, the take saved.
testing::AssertionResult record_and_stop(Recording& w) {
    w->click(".kit-toolbar button.kit-record");
    if (!w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); }))
        return testing::AssertionFailure() << "the recording never ran";
    w->click(".kit-toolbar button.kit-record");
    if (!w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }))
        return testing::AssertionFailure() << "the window never came back to idle";
    return testing::AssertionSuccess();
}

}  // namespace

TEST_F(RecordingTest, ClickedRecordingStartsStopsAndOpensTheTake) {
    save_settings(settings::SourceKind::Screen, true);
    Recording w;
    EXPECT_EQ(w.record_label(), "Record");
    w->click(".kit-toolbar button.kit-record");
    EXPECT_EQ(w.record_label(), "Stop");
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Starting{}));
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 1; }));
    auto [folder, options] = w.script->starts[0];
    EXPECT_EQ(folder.parent_path(), environment().library);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(w.state->recording_dir.peek(), folder);
    EXPECT_EQ(options.source, quillora_capture::Source(quillora_capture::source::UnderPointer{}));
    EXPECT_EQ(options.fps, 60u);
    EXPECT_FALSE(options.hevc);
    EXPECT_TRUE(options.microphone);
    EXPECT_FALSE(options.microphone_device);
    EXPECT_FALSE(options.max_width);
    EXPECT_TRUE(options.system_audio);
    EXPECT_TRUE(options.trim_start);
    // The take is published to the shared library as it starts.
    EXPECT_FALSE(library_folders().empty());

    w.script->send(quillora_capture::event::Started{});
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); }));
    EXPECT_EQ(w.record_label(), "Stop");
    EXPECT_EQ(w.desktop.entry_texts.back(), "Stop Recording");

    w->click(".kit-toolbar button.kit-record");
    EXPECT_EQ(w.record_label(), "Saving\u2026");
    EXPECT_TRUE(w->find(".kit-toolbar button.kit-record").disabled());
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }));
    EXPECT_EQ(w.script->stop_list(), Stops{quillora_capture::StopClick::WindowButton});
    EXPECT_EQ(w.record_label(), "Record");
    EXPECT_EQ(w.desktop.entry_texts.back(), "Start Recording");
    EXPECT_EQ(w.state->selected.peek(), folder);
    EXPECT_TRUE(fs::exists(folder / "project.json"));
    EXPECT_GE(w.desktop.shown, 1);
    EXPECT_GE(w.desktop.focused, 1);
    // The panel is told only of changes, not at every turn.
    auto told = w.desktop.entry_texts.size();
    w->advance(1s);
    EXPECT_EQ(w.desktop.entry_texts.size(), told);
}

TEST_F(RecordingTest, HotKeyTwiceTrimsNothingAndTheTrayFollows) {
    Recording w;
    w.script->started_at_once = true;
    ASSERT_TRUE(w.desktop.hot_key_pressed);
    w.desktop.hot_key_pressed();
    w->settle();
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); }));
    EXPECT_FALSE(w.script->starts[0].second.trim_start);
    EXPECT_EQ(w.desktop.entry_texts.back(), "Stop Recording");
    w.desktop.hot_key_pressed();
    w->settle();
    EXPECT_EQ(w.record_label(), "Saving\u2026");
    // The tray icon's entry changes nothing while saving.
    w.desktop.menu->on_entry("record");
    w->settle();
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }));
    EXPECT_EQ(w.script->stop_list(), Stops{std::nullopt});
    EXPECT_EQ(w.script->start_count(), 1u);

    // The tray icon's entry starts as a click does, and stops as a click on its menu.
    w.desktop.menu->on_entry("record");
    w->settle();
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 2; }));
    EXPECT_TRUE(w.script->starts[1].second.trim_start);
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); }));
    w.desktop.menu->on_entry("record");
    w->settle();
    ASSERT_TRUE(w.turns_until([&] { return w.script->stop_list().size() == 2; }));
    EXPECT_EQ(w.script->stop_list(), (Stops{std::nullopt, quillora_capture::StopClick::TrayMenu}));
}

TEST_F(RecordingTest, WindowSourceNeedsAChosenWindow) {
    save_settings(settings::SourceKind::Window);
    Recording w;
    w->click(".kit-toolbar button.kit-record");
    EXPECT_EQ(w.state->notice.peek(), "Choose the window to record first.");
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Idle{}));
    EXPECT_TRUE(library_folders().empty());
    EXPECT_EQ(w.desktop.shown, 1);
    EXPECT_EQ(w.desktop.focused, 1);

    w.state->chosen_window.set(77);
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 1; }));
    EXPECT_EQ(w.script->starts[0].second.source, quillora_capture::Source(quillora_capture::source::Window{77}));
    EXPECT_FALSE(w.state->notice.peek());
}

TEST_F(RecordingTest, LibraryThatIsAFileStartsNothing) {
    test_support::TempFolder dir;
    test_support::write_text(dir / "library", "not a folder");
    test_support::ScopedEnv library("QUILLORA_LIBRARY", (dir / "library").string());
    Recording w;
    w->click(".kit-toolbar button.kit-record");
    auto notice = w.state->notice.peek();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->starts_with("Can't create the take's folder: ")) << *notice;
    EXPECT_GT(notice->size(), std::string("Can't create the take's folder: ").size());
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Idle{}));
    w.turns_until([] { return false; }, 5);
    EXPECT_EQ(w.script->start_count(), 0u);
}

TEST_F(RecordingTest, AreaPickerOpensOnceAndItsAnswersStartRecordings) {
    save_settings(settings::SourceKind::Area);
    Recording w;
    w.script->refuse = "The area is off the screen.";  // every start is handled, none runs
    w->click(".kit-toolbar button.kit-record");
    w->click(".kit-toolbar button.kit-record");
    w.desktop.hot_key_pressed();
    w.desktop.menu->on_entry("record");
    w->settle();
    ASSERT_EQ(w.pickers.size(), 1u);
    EXPECT_TRUE(w.state->choosing_area.peek());
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Idle{}));

    Area first{10, 20, 300, 200}, second{-1280, 0, 640, 480};
    w.pickers[0].send(first);
    w.pickers[0].send(second);
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 2; }));
    EXPECT_FALSE(w.state->choosing_area.peek());
    EXPECT_EQ(w.script->starts[0].second.source, quillora_capture::Source(first));
    EXPECT_EQ(w.script->starts[1].second.source, quillora_capture::Source(second));
    EXPECT_TRUE(w.script->starts[0].second.trim_start);
    ASSERT_TRUE(w.turns_until([&] { return w.state->notice.peek() == "The area is off the screen."; }));

    // Cancelled: only the mark is cleared.
    w.state->notice.set(std::nullopt);
    w->click(".kit-toolbar button.kit-record");
    ASSERT_EQ(w.pickers.size(), 2u);
    w.pickers[1].send(std::nullopt);
    w.turns_until([] { return false; }, 3);
    EXPECT_FALSE(w.state->choosing_area.peek());
    EXPECT_EQ(w.script->start_count(), 2u);
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Idle{}));

    // A picker that can't open leaves Record working.
    w.picker_refusal = "the display went away";
    w->click(".kit-toolbar button.kit-record");
    EXPECT_FALSE(w.state->choosing_area.peek());
    EXPECT_EQ(w.state->notice.peek(), "Can't open the area picker: the display went away");
    w.picker_refusal.reset();
    w->click(".kit-toolbar button.kit-record");
    EXPECT_EQ(w.pickers.size(), 3u);

    // A picker that goes saying why (its still couldn't be had, or its page ended): the person
    // reads it in the window, and the source switch and Record work again.
    EXPECT_TRUE(w->find(".record-settings .segmented button").disabled());
    w.pickers[2].send(base::fail("The area picker closed: its page stopped working (it crashed)."));
    ASSERT_TRUE(w.turns_until([&] { return !w.state->choosing_area.peek(); }));
    EXPECT_EQ(w.state->notice.peek(), "The area picker closed: its page stopped working (it crashed).");
    EXPECT_EQ(w->text(".sidebar p.error"), "The area picker closed: its page stopped working (it crashed).");
    for (auto button : w->all(".record-settings .segmented button")) EXPECT_FALSE(button.disabled()) << button.text();
    EXPECT_EQ(w.script->start_count(), 2u);
    w->click(".kit-toolbar button.kit-record");
    EXPECT_EQ(w.pickers.size(), 4u);
}

TEST_F(RecordingTest, StartedAfterTheStopKeepsSaving) {
    Recording w;
    auto finishing = std::make_shared<Gate<bool>>();
    w.script->finish = [finishing](const fs::path&) -> base::Result<Take> {
        finishing->wait();
        return base::fail("The recording never started.");
    };
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 1; }));
    w->click(".kit-toolbar button.kit-record");
    EXPECT_EQ(w.record_label(), "Saving…");
    ASSERT_TRUE(w.turns_until([&] { return finishing->called() == 1; }));
    w.script->send(quillora_capture::event::Started{});
    w.turns_until([] { return false; }, 3);
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Saving{}));
    finishing->answer(true);
    ASSERT_TRUE(w.turns_until([&] { return w.state->notice.peek().has_value(); }));
    EXPECT_EQ(w.state->notice.peek(), "The recording never started.");
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Idle{}));
}

// A Stop while the start still waits on the person (the desktop's dialog) gives the start up:
// nothing was recorded and nothing failed, so the window is as it was, with no notice.
TEST_F(RecordingTest, AStopBeforeTheDesktopSharesLeavesTheWindowAsItWas) {
    Recording w;
    w.script->hold_start = std::make_shared<Gate<bool>>();
    w.script->refuse = "The desktop's request was closed.";
    const int shown = w.desktop.shown, focused = w.desktop.focused;
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return w.script->hold_start->called() == 1; }));
    w->click(".kit-toolbar button.kit-record");
    w.script->hold_start->answer(true);
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }));
    // The lists read again and the tray told, a few turns on: still not brought to the front.
    (void)w.turns_until([] { return false; }, 20);
    EXPECT_EQ(w.desktop.shown, shown) << "shown over the desktop's dialog";
    EXPECT_EQ(w.desktop.focused, focused) << "brought to the front over the desktop's dialog";
    EXPECT_EQ(w.state->notice.peek(), std::nullopt);
    ASSERT_EQ(w.script->start_count(), 1u);
    EXPECT_FALSE(fs::exists(w.script->starts[0].first)) << "the empty take folder goes";
    EXPECT_TRUE(w.state->takes.peek().empty());
    EXPECT_EQ(w.script->stop_list(), Stops{}) << "no session to finish";
}

TEST_F(RecordingTest, FailedRecordingRemovesOnlyAnEmptyFolderAndRereadsTheList) {
    {
        Recording w;
        w.script->refuse = "That window has closed. Choose another one to record.";
        w->click(".kit-toolbar button.kit-record");
        ASSERT_TRUE(w.turns_until([&] { return w.state->notice.peek().has_value(); }));
        EXPECT_EQ(w.state->notice.peek(), "That window has closed. Choose another one to record.");
        EXPECT_TRUE(is(w.state->status.peek(), views::status::Idle{}));
        EXPECT_TRUE(library_folders().empty()) << "the empty take folder stays";
        EXPECT_TRUE(desktop_kit::library::load_all().empty()) << "the shared library still lists the take";
    }
    {
        // Cut short: ffmpeg wrote part of a movie before it ended.
        Recording w;
        w.script->on_start = [](const fs::path& folder) { std::ofstream(folder / "screen.mov") << "partial movie"; };
        w.script->finish = [](const fs::path&) -> base::Result<Take> { return base::fail("Recording failed: ffmpeg ended."); };
        w.script->started_at_once = true;
        w->click(".kit-toolbar button.kit-record");
        ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); }));
        EXPECT_TRUE(w.state->takes.peek().empty());
        w->click(".kit-toolbar button.kit-record");
        ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }));
        EXPECT_EQ(w.state->notice.peek(), "Recording failed: ffmpeg ended.");
        ASSERT_EQ(w.state->takes.peek().size(), 1u);
        EXPECT_EQ(w.state->takes.peek()[0].dir, w.script->starts[0].first);
        EXPECT_TRUE(fs::exists(w.script->starts[0].first / "screen.mov"));
    }
}

// Quit in the tray icon's menu and a termination signal stop the recording as Stop does (Quit as
// clicked in the tray's menu); the event loop ends once the take is saved, without starting its
// compaction.
TEST_F(RecordingTest, QuitWhileRecordingEndsOnlyOnceTheTakeIsSaved) {
    for (bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "signal" : "menu");
        reset();
        Recording w;
        w.script->started_at_once = true;
        w->click(".kit-toolbar button.kit-record");
        ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); }));
        const fs::path folder = w.script->starts[0].first;
        ASSERT_TRUE(w.desktop.menu && w.desktop.menu->on_quit && w.desktop.quit_signal);
        if (by_signal) w.desktop.quit_signal();
        else w.desktop.menu->on_quit();
        w->settle();
        EXPECT_EQ(w.desktop.quits, 0) << "ended before the take was saved";
        ASSERT_TRUE(w.turns_until([&] { return w.desktop.quits > 0; }));
        EXPECT_EQ(w.script->stop_list(), by_signal ? Stops{std::nullopt} : Stops{quillora_capture::StopClick::TrayMenu});
        EXPECT_TRUE(fs::exists(folder / "project.json"));
        EXPECT_EQ(w.compaction->called(), 0);
    }
    // Idle, Quit ends at once.
    reset();
    Recording w;
    w.desktop.menu->on_quit();
    w->settle();
    EXPECT_EQ(w.desktop.quits, 1);
}

TEST_F(RecordingTest, SavedTakeGetsItsProjectAndIsCompacted) {
    Recording w(false);
    w.script->finish = [](const fs::path& folder) -> base::Result<Take> {
        std::ofstream(folder / "screen.mov") << "movie";
        Take t;
        t.folder = folder;
        t.duration = 10;
        t.kept_start = 2;
        t.kept_end = 9;
        t.width = 1280;
        t.height = 720;
        return t;
    };
    w.script->started_at_once = true;
    ASSERT_TRUE(record_and_stop(w));
    fs::path folder = w.script->starts[0].first;
    auto project = quillora_core::project::Project::load(folder / "project.json");
    ASSERT_TRUE(project) << project.error().text;
    EXPECT_EQ(project->removed, (std::vector<std::pair<double, double>>{{0, 2}, {9, 10}}));
    EXPECT_EQ(w.state->selected.peek(), folder);
    ASSERT_EQ(w.state->takes.peek().size(), 1u);
    EXPECT_TRUE(w.state->compacting.peek().contains(folder));
    // The editor is built for the take while it is being compacted.
    ASSERT_TRUE(w.turns_until([&] { return w.compaction->called() == 1; }));
    EXPECT_TRUE(w.state->compacting.peek().contains(folder));

    w.compaction->answer(base::fail("Compacting failed: no space left on device"));
    ASSERT_TRUE(w.turns_until([&] { return w.state->compacting.peek().empty(); }));
    EXPECT_EQ(w.state->work_note.peek(), "Compacting failed: no space left on device");

    // The next take's successful compaction clears the note.
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); }));
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return w.compaction->called() == 2; }));
    w.compaction->answer(uint64_t{4});
    ASSERT_TRUE(w.turns_until([&] { return !w.state->work_note.peek(); }));
    EXPECT_TRUE(w.state->compacting.peek().empty());
}

TEST(RecordingNotice, FramesLeftOutAreCountedInTheSentenceWhenTheyShow) {
    struct Case {
        uint64_t left_out, frames;
        double seconds, longest_gap;
        std::optional<std::string> note;
    } cases[] = {
        {0, 3600, 60, 0, std::nullopt},        // every frame grabbed: nothing to tell
        {7, 317, 5.3, 0.037, std::nullopt},    // a quiet computer's frame here and there
        {312, 3600, 60, 0.05, std::nullopt},   // 55 frames a second still move smoothly
        {312, 3600, 60, 0.3, "The computer was too busy to keep every frame: 312 of 3,600 were left out."},
        {2400, 3600, 60, 0.1, "The computer was too busy to keep every frame: 2,400 of 3,600 were left out."},
        {1500, 3600, 60, 0.1, std::nullopt},  // 35 a second: smooth enough
        {120, 450, 15, 0.1, "The computer was too busy to keep every frame: 120 of 450 were left out."},
        {1234567, 10000000, 166667, 0.5,
         "The computer was too busy to keep every frame: 1,234,567 of 10,000,000 were left out."},
    };
    for (auto c : cases) {
        Take t;
        t.frames = c.frames;
        t.left_out = c.left_out;
        t.duration = c.seconds;
        t.longest_gap = c.longest_gap;
        EXPECT_EQ(views::recording::left_out_note(t), c.note) << c.left_out;
    }
}

// The note belongs to the take it describes: it shows while that take is selected, and with no
// other.
TEST_F(RecordingTest, TakeWithFramesLeftOutSaysSoWhileItIsSelected) {
    Recording w(false);
    w.script->finish = [plain = w.script->finish](const fs::path& folder) -> base::Result<Take> {
        Take t = TRY(plain(folder));
        t.frames = 3600;
        t.left_out = 312;
        t.longest_gap = 0.4;
        return t;
    };
    w.script->started_at_once = true;
    ASSERT_TRUE(record_and_stop(w));
    const fs::path folder = w.script->starts[0].first;
    const std::string note = "The computer was too busy to keep every frame: 312 of 3,600 were left out.";
    EXPECT_EQ(w.state->notice.peek(), std::nullopt);
    // The take is saved and opened all the same.
    EXPECT_EQ(w.state->selected.peek(), folder);
    w->settle();
    // Information, not an error.
    EXPECT_EQ(w->text("nav.sidebar > p.take-note.hint"), note);
    EXPECT_FALSE(w->exists("nav.sidebar > p.error"));
    w.state->selected.set(environment().library / "another take");
    w->settle();
    EXPECT_FALSE(w->exists("nav.sidebar > p.take-note"));
    w.state->selected.set(folder);
    w->settle();
    EXPECT_EQ(w->text("nav.sidebar > p.take-note.hint"), note);
}

// On Wayland the desktop's dialog picks the window, and a take says once what the desktop
// can't give it.
TEST_F(RecordingTest, OnWaylandTheDesktopPicksTheWindowAndTheTakeSaysWhatItCantHold) {
    struct Wayland {
        Wayland() { quillora_capture::desktop::tell(quillora_capture::desktop::Kind::Wayland); }
        ~Wayland() { quillora_capture::desktop::tell(quillora_capture::desktop::Kind::X11); }
    } wayland;
    save_settings(settings::SourceKind::Window);
    Recording w(false);
    w->settle();
    EXPECT_EQ(w->text(".record-settings .window-choice"), "The desktop will ask which window to record when you press Record.");
    EXPECT_FALSE(w->exists(".record-settings .window-choice select"));
    const std::string note = "Clicks can't be recorded on this desktop, so this take has none.";
    w.script->finish = [plain = w.script->finish, note](const fs::path& folder) -> base::Result<Take> {
        Take t = TRY(plain(folder));
        t.unrecorded = note;
        t.share_token = Take::ShareToken{true, "window-token"};
        return t;
    };
    w.script->started_at_once = true;
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 1; }));
    EXPECT_EQ(w.script->starts[0].second.source, quillora_capture::Source(quillora_capture::source::Window{0}));
    EXPECT_FALSE(w.state->notice.peek()) << "no window needs choosing first";
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); }));
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }));
    w->settle();
    EXPECT_EQ(w->text("nav.sidebar > p.take-note.hint"), note);
    EXPECT_FALSE(w->exists("nav.sidebar > p.error"));
    EXPECT_FALSE(w.script->starts[0].second.restore_token);

    // The desktop's token is kept with the settings and handed to the next window recording.
    EXPECT_EQ(settings::Settings::load().window_share_token, "window-token");
    EXPECT_FALSE(settings::Settings::load().screen_share_token);
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 2; }));
    EXPECT_EQ(w.script->starts[1].second.restore_token, "window-token");
}

// The picker's still of the monitor is asked for with the desktop's kept token for a monitor, so
// the desktop's dialog isn't shown again before each area take.
TEST_F(RecordingTest, TheAreaPickerIsGivenTheKeptScreenToken) {
    settings::Settings kept;
    kept.source = settings::SourceKind::Area;
    kept.window_share_token = "window-token";
    kept.screen_share_token = "screen-token";
    ASSERT_TRUE(kept.save());
    Recording w;
    w->click(".kit-toolbar button.kit-record");
    w->settle();
    ASSERT_EQ(w.picker_tokens.size(), 1u);
    EXPECT_EQ(w.picker_tokens[0], "screen-token");
}

// A token the desktop failed on leaves settings.json at once, before the start's outcome (the
// dialog the start goes on with), and no later start sends it; the other kind's token stays.
TEST_F(RecordingTest, ATokenTheDesktopFailedOnLeavesTheSettingsAtOnce) {
    struct Wayland {
        Wayland() { quillora_capture::desktop::tell(quillora_capture::desktop::Kind::Wayland); }
        ~Wayland() { quillora_capture::desktop::tell(quillora_capture::desktop::Kind::X11); }
    } wayland;
    settings::Settings kept;
    kept.source = settings::SourceKind::Window;
    kept.window_share_token = "failing-token";
    kept.screen_share_token = "screen-token";
    ASSERT_TRUE(kept.save());
    Recording w(false);
    w->settle();
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 1; }));
    EXPECT_EQ(w.script->starts[0].second.restore_token, "failing-token");
    w.script->send(quillora_capture::event::ShareTokenFailed{"failing-token"});
    ASSERT_TRUE(w.turns_until([] { return !settings::Settings::load().window_share_token; }))
        << "the failing token is still in settings.json";
    EXPECT_EQ(settings::Settings::load().screen_share_token, "screen-token");
    EXPECT_EQ(settings::Settings::load().source, settings::SourceKind::Window);
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Starting{})) << "the start goes on without it";

    // The desktop's dialog answered, the take runs and is saved.
    w.script->send(quillora_capture::event::Started{});
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); }));
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }));
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 2; }));
    EXPECT_FALSE(w.script->starts[1].second.restore_token) << "the failing token is never sent again";
}

// A recording whose ffmpeg ends by itself leaves "recording" at once, without a stop: the take
// keeps what was written, opens, and the window says why.
TEST_F(RecordingTest, ARecordingThatEndsByItselfIsSavedAndSaysWhy) {
    Recording w(false);
    w.script->finish = [plain = w.script->finish](const fs::path& folder) -> base::Result<Take> {
        Take t = TRY(plain(folder));
        t.duration = 4.4;
        t.kept_end = 4.4;
        t.failure = "the video encoder was killed by signal 9";
        t.failure_log = "screen grab: Error closing file pipe:1: Broken pipe";
        return t;
    };
    w.script->started_at_once = true;
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); }));
    w.script->end_by_itself();
    // Within a few turns of the flow, not at the next check of the limits.
    ASSERT_TRUE(w.turns_until([&] { return !is(w.state->status.peek(), views::status::Recording{}); }, 5));
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }));
    EXPECT_EQ(w.script->stop_list(), Stops{std::nullopt});
    // In the program's words; ffmpeg's own go to the log.
    EXPECT_EQ(w.state->notice.peek(), "The recording stopped early: the video encoder was killed by signal 9. "
                                      "The take keeps the 4.4 s recorded until then.");
    const fs::path folder = w.script->starts[0].first;
    EXPECT_EQ(w.state->selected.peek(), folder);
    auto project = quillora_core::project::Project::load(folder / "project.json");
    ASSERT_TRUE(project) << project.error().text;
    EXPECT_DOUBLE_EQ(project->duration, 4.4);
    EXPECT_EQ(w.record_label(), "Record");
    // Record starts a new recording: nothing of the first is left running.
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 2; }));
}

// A take whose sound server stood still during the recording says so once, naming it; the
// picture was recorded to the stop, so nothing reads as a recording cut short.
TEST_F(RecordingTest, ASoundServerThatStoodIsNamedWithTheTake) {
    Recording w(false);
    w.script->finish = [plain = w.script->finish](const fs::path& folder) -> base::Result<Take> {
        Take t = TRY(plain(folder));
        t.sound_stood = 6.04;
        return t;
    };
    w.script->started_at_once = true;
    ASSERT_TRUE(record_and_stop(w));
    EXPECT_EQ(w.state->notice.peek(), "The sound server (PulseAudio) stopped answering for 6.0 s: the take's sound is "
                                      "silent there, its picture is whole.");
    EXPECT_EQ(w.state->selected.peek(), w.script->starts[0].first);
}

TEST_F(RecordingTest, SystemSoundIsMixedBeforeTheTakeOpens) {
    Recording w(false);
    w.script->finish = [](const fs::path& folder) -> base::Result<Take> {
        Take t;
        t.folder = folder;
        t.duration = 5;
        t.kept_end = 5;
        t.width = 640;
        t.height = 480;
        t.sound_offset = 0.25;
        return t;
    };
    w.script->started_at_once = true;
    w.desktop.hot_key_pressed();
    w->settle();
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); }));
    w.desktop.hot_key_pressed();
    w->settle();
    ASSERT_TRUE(w.turns_until([&] { return w.mixing->called() == 1; }));
    w.turns_until([] { return false; }, 3);
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Saving{})) << "saving until mixed";
    EXPECT_FALSE(w.state->selected.peek());

    w.mixing->answer(base::fail("Adding the computer's sound failed: no sound track"));
    ASSERT_TRUE(w.turns_until([&] { return w.state->selected.peek().has_value(); }));
    fs::path folder = w.script->starts[0].first;
    EXPECT_EQ(w.state->selected.peek(), folder);
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Idle{}));
    EXPECT_EQ(w.state->work_note.peek(), "Adding the computer's sound failed: no sound track. The take's sound is kept "
                                         "beside its picture, in \"sound.mov\".");
    EXPECT_TRUE(w.state->compacting.peek().contains(folder));
    // The take's own compaction, started before the note, clears it.
    ASSERT_TRUE(w.turns_until([&] { return w.compaction->called() == 1; }));
    w.compaction->answer(uint64_t{10});
    ASSERT_TRUE(w.turns_until([&] { return w.state->compacting.peek().empty(); }));
    EXPECT_FALSE(w.state->work_note.peek());
}

TEST_F(RecordingTest, LimitsStopARecordingEveryTwoSeconds) {
    struct Case {
        std::string name;
        std::chrono::seconds began_ago;
        uint64_t movie_bytes;
        std::string note;
    } cases[] = {
        {"two hours", 7200s, 10, "The recording was stopped after 2 hours, the longest a take can be."},
        {"20 GB", 5s, 20'000'000'000, "The recording was stopped at 20 GB, the largest a take can be."},
    };
    for (const auto& c : cases) {
        reset();
        Recording w;
        w.script->started_at_once = true;
        w->click(".kit-toolbar button.kit-record");
        ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); })) << c.name;
        fs::path folder = w.script->starts[0].first;
        {
            std::ofstream(folder / "screen.mov") << "";
        }
        fs::resize_file(folder / "screen.mov", c.movie_bytes);  // sparse: nothing is written
        w.state->status.set(views::status::Recording{w->now() - c.began_ago});
        int turns = 0;
        // The stop note marks the stop: a quick engine may have saved the take in the same turn.
        while (turns < 25 && !w.state->stop_note.peek()) {
            w->advance(100ms);
            ++turns;
        }
        EXPECT_GT(turns, 1) << c.name << ": checked at every turn";
        EXPECT_LE(turns, 20) << c.name;
        EXPECT_EQ(w.state->stop_note.peek(), c.note) << c.name;
        ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); })) << c.name;
        EXPECT_EQ(w.script->stop_list(), Stops{std::nullopt}) << c.name;
        fs::remove(folder / "screen.mov");
    }
}

TEST_F(RecordingTest, CountdownIsCancelledOrEndsWithoutAStart) {
    Recording w;
    w.state->status.set(views::status::Countdown{w->now() + 3s});
    w->settle();
    EXPECT_EQ(w.record_label(), "Cancel");
    w->click(".kit-toolbar button.kit-record");
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Idle{}));
    EXPECT_EQ(w.script->start_count(), 0u);

    w.state->status.set(views::status::Countdown{w->now() + 1s});
    w->advance(500ms);
    EXPECT_EQ(w.record_label(), "Cancel");
    w->advance(600ms);
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Idle{}));
    EXPECT_EQ(w.record_label(), "Record");
    EXPECT_TRUE(library_folders().empty());
}

TEST_F(RecordingTest, WindowListIsRefreshedWhileIdleAndShown) {
    save_settings(settings::SourceKind::Window);
    Recording w;
    w.listed = {{"Editor", "notes.txt", 5, true}, {"Terminal", "", 9, true}};
    // The root view lists the windows once at the start.
    EXPECT_EQ(w.window_lists, 1);
    w.state->chosen_window.set(9);
    w->advance(2s);
    EXPECT_EQ(w.window_lists, 2);
    EXPECT_EQ(w.state->windows.peek(), w.listed);
    EXPECT_EQ(w.state->chosen_window.peek(), 9u);

    // The chosen window went away.
    w.listed.pop_back();
    w->advance(2s);
    EXPECT_EQ(w.window_lists, 3);
    EXPECT_FALSE(w.state->chosen_window.peek());
    EXPECT_EQ(w.state->windows.peek().size(), 1u);

    // Hidden, recording or another source: no listing.
    w.desktop.visible = false;
    w->advance(2s);
    EXPECT_EQ(w.window_lists, 3);
    w.desktop.visible = true;
    w.state->status.set(views::status::Starting{});
    w->advance(2s);
    EXPECT_EQ(w.window_lists, 3);
    w.state->status.set(views::status::Idle{});
    {
        auto s = w.state->settings.write();
        s->source = settings::SourceKind::Screen;
    }
    w->advance(2s);
    EXPECT_EQ(w.window_lists, 3);
}

// A take has the computer's sound from its first moment only when its input was open before the
// Record: the window keeps it ready while the sound is ticked, recording or not, and lets it go
// once it is unticked.
TEST_F(RecordingTest, TheComputersSoundIsKeptReadyWhileItIsTicked) {
    save_settings(settings::SourceKind::Screen, true);
    Recording w;
    w->advance(200ms);
    EXPECT_EQ(w.sound_kept, std::optional(true));
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 1; }));
    w.script->send(quillora_capture::event::Started{});
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Recording{}); }));
    EXPECT_EQ(w.sound_kept, std::optional(true));
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }));
    EXPECT_EQ(w.sound_kept, std::optional(true));
    {
        auto s = w.state->settings.write();
        s->system_audio = false;
    }
    w->advance(200ms);
    EXPECT_EQ(w.sound_kept, std::optional(false));
}

namespace {

// Counts the renders that read the window list.
struct ListProps {
    ui::Signal<std::optional<uint32_t>> chosen;
    ui::Signal<std::vector<quillora_capture::WindowInfo>> windows;
    std::function<std::vector<quillora_capture::WindowInfo>()> list;
    int* renders;
};
ui::Node WindowList(const ListProps& p) {
    ++*p.renders;
    return ui::button(ui::cls("refresh"), ui::on_click([p] { views::recording::refresh_windows(p.chosen, p.windows, p.list); }),
                      std::to_string(p.windows.read().size()));
}

}  // namespace

TEST(RefreshWindows, UnchangedListWritesNothing) {
    ui::Signal<std::optional<uint32_t>> chosen(std::optional<uint32_t>(3));
    ui::Signal<std::vector<quillora_capture::WindowInfo>> windows(std::vector<quillora_capture::WindowInfo>{});
    std::vector<quillora_capture::WindowInfo> listed{{"Editor", "a", 3, true}};
    int renders = 0;
    ui::Page page(ui::component(WindowList, ListProps{chosen, windows, [&] { return listed; }, &renders}));
    EXPECT_EQ(renders, 1);
    page.click("button.refresh");
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(page.text("button.refresh"), "1");
    page.click("button.refresh");
    EXPECT_EQ(renders, 2) << "an unchanged list was written";
    EXPECT_EQ(chosen.peek(), 3u);
    listed[0].title = "b";  // a changed title is a change
    page.click("button.refresh");
    EXPECT_EQ(renders, 3);
    listed.clear();
    page.click("button.refresh");
    EXPECT_FALSE(chosen.peek());
}
