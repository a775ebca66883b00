/*
 * Pins down how local dates are parsed, formatted, padded and shifted. Parsing is checked with
 * tables of accepted and refused texts, and day arithmetic at month and year ends. The last test
 * changes the TZ variable, because the local day of one instant depends on the zone.
 */
#include <gtest/gtest.h>

#include "base/testing/temp_folder.h"
#include "desktop_kit/foundation/dates.h"

using namespace desktop_kit::dates;
using namespace std::chrono;

TEST(Dates, StrictDayAndMinute) {
    // No text here is accepted by both parsers. "2026-02-29" fails because 2026 is no leap year,
    // and "+026-11-05" because of its sign, although it has the right ten characters.
    struct Case { const char* text; bool day; bool minute; } cases[] = {
        {"2026-11-05", true, false},
        {"2024-02-29", true, false},
        {"2026-02-29", false, false},
        {"2026-11-5", false, false},
        {"2026-1-05", false, false},
        {"2026/11/05", false, false},
        {"+026-11-05", false, false},
        {"2026-13-01", false, false},
        {"2026-11-05T09:00", false, true},
        {"2026-11-05T23:59", false, true},
        {"2026-11-05T24:00", false, false},
        {"2026-11-05T09:60", false, false},
        {"2026-11-05 09:00", false, false},
        {"2026-11-05T9:00", false, false},
        {"2026-11-05T09:00:00", false, false},
        {"", false, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(parse_day(c.text).has_value(), c.day) << c.text;
        EXPECT_EQ(parse_minute(c.text).has_value(), c.minute) << c.text;
    }
    auto m = parse_minute("2026-11-05T09:07");
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (Minute{2026y / November / 5d, 9, 7}));
    EXPECT_EQ(format_minute(*m), "2026-11-05T09:07");
    EXPECT_EQ(format_day(2026y / January / 2d), "2026-01-02");
}

TEST(Dates, PlusDaysCrossesMonthsAndYears) {
    EXPECT_EQ(plus_days(2026y / December / 31d, 1), 2027y / January / 1d);
    EXPECT_EQ(plus_days(2024y / March / 1d, -1), 2024y / February / 29d);
    EXPECT_EQ(plus_days(2026y / November / 5d, 0), 2026y / November / 5d);
}

TEST(Dates, PaddedDay) {
    // One-digit months and days gain a zero, but the date must still exist and no part may be
    // longer or shorter than expected.
    struct Case { const char* text; std::optional<std::string> padded; } cases[] = {
        {"2026-1-2", "2026-01-02"}, {"2026-11-05", "2026-11-05"}, {"2026-02-30", std::nullopt},
        {"2026-001-02", std::nullopt}, {"26-1-2", std::nullopt}, {"2026-1-", std::nullopt}, {"2026-1-2x", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(padded_day(c.text), c.padded) << c.text;
}

TEST(Dates, LocalDayFollowsTheTimeZone) {
    {
        test_support::ScopedEnv tz("TZ", "UTC0");
        EXPECT_EQ(day_at(0), "1970-01-01");
        // 86400 * 2 - 1 is 23:59:59 UTC on 2 January 1970, the last second before the day changes.
        EXPECT_EQ(day_of(file_clock::from_sys(sys_seconds{seconds(86400 * 2 - 1)})), "1970-01-02");
    }
    {
        // EST5 lies five hours behind UTC, so second 0 is 19:00 on the day before and 5 * 3600 is
        // local midnight.
        test_support::ScopedEnv tz("TZ", "EST5");
        EXPECT_EQ(day_at(0), "1969-12-31");
        EXPECT_EQ(day_at(5 * 3600), "1970-01-01");
    }
    EXPECT_TRUE(parse_day(today()));
}
