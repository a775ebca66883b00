// Which windows and displays are offered, and in what order.
#include "capture/sources.h"

#include <gtest/gtest.h>

namespace quillora_capture {
namespace {

SystemWindow window(uint32_t id, std::string app, std::string title, double w = 400, double h = 300, bool on_screen = true) {
    SystemWindow s;
    s.window_id = id;
    s.app = std::move(app);
    s.title = std::move(title);
    s.pid = 1000;
    s.width = w;
    s.height = h;
    s.on_screen = on_screen;
    return s;
}

TEST(Windows, RulesLeaveOutWhatCantBePicked) {
    auto no_owner = window(7, "", "x");
    no_owner.app.reset();
    auto ours = window(8, "Quillora", "Quillora 0.1.64");
    ours.pid = 42;
    auto dock = window(9, "Panel", "panel");
    dock.normal_layer = false;
    auto untitled_hidden = window(10, "Term", "");
    untitled_hidden.title.reset();
    untitled_hidden.on_screen = false;
    auto no_pid = window(11, "Xterm", "shell");
    no_pid.pid.reset();
    std::vector<SystemWindow> all{
        window(1, "Edit", "80 × 79", 80, 79),          // too low
        window(2, "Edit", "80 × 80", 80, 80),          // just large enough
        window(3, "Edit", "minimised", 400, 300, false),  // not on screen but titled
        window(4, "Edit", " \t ", 400, 300, false),    // not on screen, blank title
        no_owner, ours, dock, untitled_hidden, no_pid,
    };
    auto listed = listed_windows(all, 42);
    std::vector<uint32_t> ids;
    for (auto& w : listed) ids.push_back(w.window_id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 11}));
    EXPECT_EQ(listed[1], (WindowInfo{"Edit", "minimised", 3, false}));
}

TEST(Windows, SortedByLowerCasedAppThenTitleAsIs) {
    std::vector<SystemWindow> all{
        window(1, "Zed", "a"), window(2, "safari", "b"), window(3, "Safari", "B"),
        window(4, "Safari", "a"), window(5, "Élan", "x"), window(6, "safari", "b"),
    };
    std::vector<uint32_t> ids;
    for (auto& w : listed_windows(all, 1)) ids.push_back(w.window_id);
    // Safari and safari together, titles "B" < "a" < "b" byte-wise, equal ones in system order,
    // and "élan" after "zed" because its first byte is larger.
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 4, 2, 6, 1, 5}));
}

TEST(Displays, MainFirstOthersInSystemOrder) {
    std::vector<DisplayInfo> all{{1920, 0, 1280, 1024, 20}, {0, 0, 1920, 1080, 10}, {-1280, 0, 1280, 1024, 30}};
    auto sorted = main_first(all);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].display_id, 10u);
    EXPECT_TRUE(sorted[0].main);
    EXPECT_EQ(sorted[1].display_id, 20u);
    EXPECT_FALSE(sorted[1].main);
    EXPECT_EQ(sorted[2].display_id, 30u);
}

}  // namespace
}  // namespace quillora_capture
