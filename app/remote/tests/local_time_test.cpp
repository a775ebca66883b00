/*
 * Checks how a moment is written as local time with its offset, switching the process's time zone
 * for each case; 20:15:03 UTC becomes 01:45:03 the next day at +05:30.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "app/remote/local_time.h"
#include "base/testing/temp_folder.h"

TEST(RemoteTime, Rfc3339InTheLocalZone) {
    using namespace std::chrono;
    const auto at = sys_days{year{2026} / 12 / 12} + hours(20) + minutes(15) + seconds(3);
    struct { const char* tz; nanoseconds fraction; const char* text; } cases[] = {
        {"UTC", 0ns, "2026-12-12T20:15:03+00:00"},
        {"UTC", 250ms, "2026-12-12T20:15:03.250+00:00"},
        {"UTC", 1us, "2026-12-12T20:15:03.000001+00:00"},
        {"UTC", 7ns, "2026-12-12T20:15:03.000000007+00:00"},
        {"Asia/Kolkata", 0ns, "2026-12-13T01:45:03+05:30"},
        {"America/St_Johns", 0ns, "2026-12-12T16:45:03-03:30"},
    };
    for (auto c : cases) {
        test_support::ScopedEnv tz("TZ", c.tz);
        tzset();
        EXPECT_EQ(quillora::remote::rfc3339(time_point_cast<system_clock::duration>(at + c.fraction)), c.text) << c.tz;
    }
    // The loop's last TZ override has ended, so the C library must read the zone again.
    tzset();
}
