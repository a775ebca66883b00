// The tray icon's texts for each recording state, and an icon that couldn't be made.
#include <gtest/gtest.h>

#include <chrono>

#include "app/window/tests/fake_platform.h"
#include "app/window/views/tray.h"

using namespace std::chrono_literals;
using namespace quillora::views;

// Checks the tray's wording in two steps: first the texts worked out from a status, an optional
// name and a moment, then a Tray built on a fake desktop and updated once. The moment is passed
// in, not read from a clock, so the countdown and elapsed times come out exact.
TEST(Tray, TextsFollowTheStatus) {
    // Well past the clock's zero point, so that the row an hour back still gives a positive time.
    ui::Instant now = ui::Instant{} + 10000s;
    std::optional<std::string> nobody, n = std::string("Claude Code");
    // Countdowns round up and stop at zero: 2200 ms left reads 3, and a second overdue reads 0.
    // Elapsed time drops the fraction and never turns into hours: 75 s reads 1:15, and 3600.4 s
    // reads 60:00.
    struct Case {
        Status status;
        std::optional<std::string> by;
        // Empty when idle, so no text is expected beside the icon. While saving, the name stays
        // out of the title but is still in the tooltip.
        std::optional<std::string> title;
        std::string record;
        bool enabled;
        std::string tooltip;
    } cases[] = {
        {status::Idle{}, n, std::nullopt, "Start Recording", true, "Quillora"},  // the name shows only while recording
        {status::Countdown{now + 2200ms}, n, "\u25CF in 3 Claude Code", "Cancel Recording", true,
         "Quillora: recording, started from Claude Code. Stop Recording stops it."},
        {status::Countdown{now - 1s}, nobody, "\u25CF in 0", "Cancel Recording", true, "Quillora"},
        {status::Countdown{now + 3s}, nobody, "\u25CF in 3", "Cancel Recording", true, "Quillora"},
        {status::Starting{}, n, "\u2026 Claude Code", "Stop Recording", true,
         "Quillora: recording, started from Claude Code. Stop Recording stops it."},
        {status::Recording{now - 75s}, nobody, "\u25CF 1:15", "Stop Recording", true, "Quillora"},
        {status::Recording{now - 3600s - 400ms}, nobody, "\u25CF 60:00", "Stop Recording", true, "Quillora"},
        {status::Recording{now - 9s}, n, "\u25CF 0:09 Claude Code", "Stop Recording", true,
         "Quillora: recording, started from Claude Code. Stop Recording stops it."},
        {status::Saving{}, n, "saving", "Saving\u2026", false,
         "Quillora: recording, started from Claude Code. Stop Recording stops it."},
    };
    for (const auto& c : cases) {
        auto t = tray::texts(c.status, c.by, now);
        EXPECT_EQ(t.title, c.title) << c.record;
        EXPECT_EQ(t.record, c.record);
        EXPECT_EQ(t.enabled, c.enabled) << c.record;
        EXPECT_EQ(t.tooltip, c.tooltip) << c.record;
    }
}

TEST(Tray, ItemsUpdateWithAndWithoutAPanel) {
    // Without an item the icon is empty, yet the Tray must still be made, and its entries must
    // hold and change their texts.
    for (bool with_item : {true, false}) {
        window_tests::FakeDesktop desktop;
        desktop.with_item = with_item;
        auto calls = desktop.calls();
        auto made = tray::Tray::create(calls, {}, {});
        EXPECT_EQ(static_cast<bool>(made.icon), with_item);
        EXPECT_EQ(made.record.text, "Start Recording");
        EXPECT_EQ(made.show.text, "Show Quillora");
        // Saving shows no time, so any moment will do here.
        made.update(status::Saving{}, std::nullopt, ui::Instant{});
        EXPECT_EQ(made.record.text, "Saving\u2026");
        EXPECT_FALSE(made.record.enabled);
        // What reached the desktop is checked only when there is an icon to show it.
        if (with_item) {
            EXPECT_EQ(desktop.item_title, "saving");
            EXPECT_EQ(desktop.entry_texts.back(), "Saving\u2026");
        }
    }
}
