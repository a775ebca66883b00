#pragma once
// Local calendar days and minutes as the shared library stores them: "%Y-%m-%d" and
// "%Y-%m-%dT%H:%M" in the local time zone.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace desktop_kit::dates {

using Day = std::chrono::year_month_day;

struct Minute {
    Day day;
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    bool operator==(const Minute&) const = default;
};

// Today in the local time zone, "%Y-%m-%d".
std::string today();
// The local day of a moment, "%Y-%m-%d".
std::string day_at(std::time_t seconds);
std::string day_of(std::filesystem::file_time_type time);

// Exactly ten bytes "YYYY-MM-DD" naming a real day; anything else gives none.
std::optional<Day> parse_day(std::string_view text);
// Exactly sixteen bytes "YYYY-MM-DDTHH:MM" naming a real day and time.
std::optional<Minute> parse_minute(std::string_view text);

std::string format_day(Day day);
std::string format_minute(const Minute& m);

// The day `count` days later (earlier when negative).
Day plus_days(Day day, int count);

// A day written with a four-digit year and a month and day of one or two digits ("2026-1-2"),
// re-written zero-padded; none when the text is not such a real day.
std::optional<std::string> padded_day(std::string_view text);

}  // namespace desktop_kit::dates
