// Windows, displays and the texts of starts that can't be recorded, under Xvfb.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <thread>

#include "base/testing/fake_programs.h"
#include "capture/sources.h"
#include "capture/tests/screen_support.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;

// Spawns a fresh recorder for each call, starts a take of `source` in a temporary folder and
// returns the text of the Failed event. `source` and `microphone` in the caller's options are
// overwritten; the rest is passed on. If another event comes, or none, the recorder is stopped and
// the event's description is returned, so the caller's comparison fails and shows what happened
// instead.
std::string start_failure(const Source& source, Options options = {}) {
    test_support::TempFolder take;
    options.source = source;
    options.microphone = false;
    auto r = Recorder::spawn();
    r.start(take.path, options);
    auto e = wait_event(r);
    if (!e || !std::holds_alternative<event::Failed>(*e)) {
        r.stop();
        return describe(e);
    }
    return std::get<event::Failed>(*e).text;
}

TEST(ScreenSources, OurOwnGtkWindowIsNotListed) {
    SKIP_WITHOUT_SCREEN();
    // gtk_init_check returns false when no display can be opened, where gtk_init would end the
    // whole test process.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(own), "Quillora");
    gtk_window_set_default_size(GTK_WINDOW(own), 300, 200);
    gtk_widget_show(own);
    // A second window that must be listed: without it, an empty list would look like success.
    auto picture = open_picture(50, 50, 200, 150, "Other", "Other");
    ASSERT_TRUE(picture) << picture.error().text;
    // GTK maps its window when its loop runs.
    bool ours_mapped = test_support::eventually([&] {
        while (gtk_events_pending()) gtk_main_iteration();
        // Each try first handles the waiting events, since the mapped flag can't change until GTK
        // has run. An unmapped window could be left out of the list merely for not being shown.
        return gtk_widget_get_mapped(own);
    });
    ASSERT_TRUE(ours_mapped);
    std::this_thread::sleep_for(100ms);
    while (gtk_events_pending()) gtk_main_iteration();

    auto listed = windows();
    std::vector<std::string> titles;
    for (auto& w : listed) titles.push_back(w.title);
    // Comparing the whole list catches a missing "Other" and a stray extra window as well as our
    // own.
    EXPECT_EQ(titles, std::vector<std::string>{"Other"});
    gtk_widget_destroy(own);
}

TEST(ScreenSources, UnderJwmWindowsComeFromTheClientListAndMinimisedOnesCantBeRecorded) {
    SKIP_WITHOUT_SCREEN();
    base::process::Command wm;
    wm.argv = {"jwm"};
    wm.output = base::process::Out::Null;
    wm.error = base::process::Out::Null;
    auto jwm = base::process::spawn(wm);
    ASSERT_TRUE(jwm) << jwm.error().text;
    // Until the window manager is up there may be no client list. The count below dereferences the
    // list unchecked, so this wait has to come first.
    ASSERT_TRUE(test_support::eventually([] { return client_list().has_value(); }, 20s));
    auto picture = open_picture(200, 200, 300, 200, "Notes", "Writer");
    ASSERT_TRUE(picture) << picture.error().text;
    ASSERT_TRUE(test_support::eventually([&] { return std::ranges::count(*client_list(), picture->window_id) == 1; }, 10s));
    // Takes a new list at each call, so polling sees the present state. The entry is returned as a
    // copy, because the list ends with the call.
    auto find = [&] {
        auto listed = windows();
        auto it = std::ranges::find_if(listed, [&](const WindowInfo& w) { return w.window_id == picture->window_id; });
        return it == listed.end() ? std::nullopt : std::optional(*it);
    };
    // jwm manages the window once it has seen it; its frame is no window of ours.
    ASSERT_TRUE(test_support::eventually([&] { return find().has_value(); }, 10s));
    EXPECT_EQ(find()->app, "Writer");
    for (auto& w : windows()) EXPECT_EQ(w.app, "Writer") << w.title;

    // Minimised while recorded, X has no picture of it left: the recording ends and says why.
    test_support::TempFolder take;
    auto r = Recorder::spawn();
    // The take must be running before the window is minimised; otherwise this would test a refused
    // start, as the last check does, and not a recording cut short.
    ASSERT_TRUE(recording_on_disk(r, take.path, source::Window{picture->window_id}));
    minimise(picture->window_id);
    // A minimised window stays in the list and only its on_screen turns false.
    ASSERT_TRUE(test_support::eventually([&] { return find() && !find()->on_screen; }, 10s));
    auto ended = wait_event(r);
    ASSERT_TRUE(ended && std::holds_alternative<event::EndedByItself>(*ended)) << describe(ended);
    // EndedByItself is not the last event: Finished, with the take and its failure text, is
    // awaited after stop.
    r.stop();
    auto finished = wait_event(r);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
    EXPECT_EQ(std::get<event::Finished>(*finished).take.failure, "the recorded window was minimised");
    EXPECT_EQ(start_failure(source::Window{picture->window_id}), "That window is minimised. Show it, then record it.");
}

TEST(ScreenSources, MonitorsAppearAsDisplaysMainFirst) {
    SKIP_WITHOUT_SCREEN();
    // The two monitors split the screen at x = 640. The right one is added first, so a list in
    // order of adding would put it before the left and fail the partition check below.
    ASSERT_TRUE(add_monitor("RIGHT-1", 640, 0, 640, 1024));
    ASSERT_TRUE(add_monitor("LEFT-1", 0, 0, 640, 1024));
    // Xvfb's own monitor of the whole screen stays beside them, and is a main display too.
    auto listed = displays();
    // The width is needed too, as the monitor of the whole screen also begins at x = 0.
    auto left = std::ranges::find_if(listed, [](const DisplayInfo& d) { return d.x == 0 && d.width == 640; });
    auto right = std::ranges::find_if(listed, [](const DisplayInfo& d) { return d.x == 640 && d.width == 640; });
    ASSERT_NE(left, listed.end());
    ASSERT_NE(right, listed.end());
    EXPECT_TRUE(left->main);
    EXPECT_FALSE(right->main);
    EXPECT_EQ(right->height, 1024);
    EXPECT_NE(left->display_id, right->display_id);
    // Several displays may be main, so the check is that no main one follows one that isn't.
    EXPECT_TRUE(std::ranges::is_partitioned(listed, [](const DisplayInfo& d) { return d.main; }));
    // A monitor is recorded by its id.
    test_support::TempFolder take;
    auto r = Recorder::spawn();
    r.start(take.path, silent(source::Display{right->display_id}));
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    r.stop();
    auto finished = wait_event(r);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
    EXPECT_EQ(std::get<event::Finished>(*finished).take.width, 640u);
    EXPECT_EQ(std::get<event::Finished>(*finished).take.height, 1024u);
}

TEST(ScreenSources, StartsThatCantBeRecorded) {
    SKIP_WITHOUT_SCREEN();
    EXPECT_EQ(start_failure(source::Window{0x7ffffff}), "That window has closed. Choose another one to record.");
    EXPECT_EQ(start_failure(source::Display{12345}), "That display isn't connected any more.");
    // Wide enough at 100, but only 10 high: one short side is enough to refuse an area.
    EXPECT_EQ(start_failure(Area{100, 100, 100, 10}), "The area is too small to record.");
    EXPECT_EQ(start_failure(Area{1270, 1000, 100, 100}), "The area is too small to record.");  // 10 wide once clipped
    {
        test_support::FakePrograms programs;  // setpriv, pactl and the rest are still found
        test_support::ScopedEnv path("PATH", programs.folder.path.string() + ":/usr/bin:/bin");
        // The folder of fakes comes first in PATH, so this ffmpeg hides an installed one. It exits
        // with 0, so the refusal has to come from the device list it prints.
        programs.add("ffmpeg", "echo 'Devices:'\nexit 0\n");  // an ffmpeg without x11grab
        EXPECT_EQ(start_failure(source::UnderPointer{}), "Recording to a file needs ffmpeg with screen capture (x11grab).");
    }
    {
        test_support::TempFolder empty;
        test_support::ScopedEnv path("PATH", empty.path.string());
        // With no ffmpeg to be found at all, the text is the same as for one without x11grab.
        EXPECT_EQ(start_failure(source::UnderPointer{}), "Recording to a file needs ffmpeg with screen capture (x11grab).");
    }
}

TEST(ScreenSources, WithoutADisplayNothingIsAllowed) {
    test_support::ScopedEnv display("DISPLAY", std::nullopt);
    test_support::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);  // an X11 session without its display
    EXPECT_FALSE(screen_recording_allowed());
    EXPECT_TRUE(windows().empty());
    EXPECT_TRUE(displays().empty());
    // No location is told apart from (0, 0), which is a real place on the screen.
    EXPECT_EQ(pointer_location(), std::nullopt);
    EXPECT_EQ(start_failure(source::UnderPointer{}), "Can't list the screens: can't open the X display \"\".");
}

TEST(ScreenSources, PointerLocationIsTheServers) {
    SKIP_WITHOUT_SCREEN();
    move_pointer(321, 456);
    // The two coordinates differ, so swapped axes would show.
    EXPECT_EQ(pointer_location(), (std::pair<double, double>{321, 456}));
    EXPECT_TRUE(screen_recording_allowed());
}

}  // namespace
}  // namespace quillora_capture::testing
