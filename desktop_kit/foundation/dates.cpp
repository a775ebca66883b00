/*
 * Converts between moments, calendar days and their stored text. Moments go through day_at(),
 * which applies the local time zone. Text goes the other way in two steps: digits() reads fields
 * at fixed places, then real_day() refuses dates the calendar does not have. padded_day() accepts
 * shorter fields and ends in format_day(), so its result has the stored form.
 */
#include "desktop_kit/foundation/dates.h"

#include <cstdio>
#include <time.h>

namespace desktop_kit::dates {
namespace chr = std::chrono;

namespace {

// On false, `out` may hold the digits read so far, so callers use it only after true.
bool digits(std::string_view text, size_t at, size_t count, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

std::optional<Day> real_day(int y, int m, int d) {
    Day day{chr::year(y), chr::month(static_cast<unsigned>(m)), chr::day(static_cast<unsigned>(d))};
    // Refuses dates such as 30 February, which pass the digit tests.
    if (!day.ok()) return std::nullopt;
    return day;
}

}  // namespace

std::string day_at(std::time_t seconds) {
    // The time zone may have changed since the last call (TZ set by the person or a test).
    tzset();
    struct tm local{};
    // localtime_r gives null when the year does not fit; a fixed day stands in, so callers still
    // get a date.
    if (!localtime_r(&seconds, &local)) return "1970-01-01";
    char buf[32];
    size_t n = strftime(buf, sizeof buf, "%Y-%m-%d", &local);
    return std::string(buf, n);
}

std::string today() { return day_at(std::time(nullptr)); }

std::string day_of(std::filesystem::file_time_type time) {
    // The file clock may count from another epoch, so its time is converted to the system clock
    // first.
    auto sys = chr::file_clock::to_sys(time);
    return day_at(chr::system_clock::to_time_t(chr::time_point_cast<chr::system_clock::duration>(sys)));
}

std::optional<Day> parse_day(std::string_view text) {
    int y, m, d;
    // The length is tested first, so the two positions read after it exist.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, m) || !digits(text, 8, 2, d)) return std::nullopt;
    return real_day(y, m, d);
}

std::optional<Minute> parse_minute(std::string_view text) {
    int h, min;
    if (text.size() != 16 || text[10] != 'T' || text[13] != ':') return std::nullopt;
    auto day = parse_day(text.substr(0, 10));
    // The order matters: h and min have values only once digits() has succeeded.
    if (!day || !digits(text, 11, 2, h) || !digits(text, 14, 2, min) || h > 23 || min > 59) return std::nullopt;
    return Minute{*day, h, min};
}

std::string format_day(Day day) {
    char buf[32];
    int n = snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return std::string(buf, static_cast<size_t>(n));
}

std::string format_minute(const Minute& m) {
    char buf[16];
    int n = snprintf(buf, sizeof buf, "T%02d:%02d", m.hour, m.minute);
    return format_day(m.day) + std::string(buf, static_cast<size_t>(n));
}

// Counting in serial days carries over months and leap days: 2024-02-28 plus 2 is 2024-03-01.
Day plus_days(Day day, int count) { return Day{chr::sys_days(day) + chr::days(count)}; }

std::optional<std::string> padded_day(std::string_view text) {
    int y, m = 0, d = 0;
    if (text.size() < 8 || text[4] != '-' || !digits(text, 0, 4, y)) return std::nullopt;
    size_t at = 5;
    auto part = [&](int& out) {
        // Counts up to three digits, so that a third one is noticed and the field refused.
        size_t len = 0;
        while (at + len < text.size() && len < 3 && text[at + len] >= '0' && text[at + len] <= '9') ++len;
        if (len < 1 || len > 2) return false;
        digits(text, at, len, out);
        at += len;
        return true;
    };
    // Each step moves `at` on, so the order is fixed: "2026-1-2" goes from 5 to 6, 7 and 8, its
    // length. Text left over after the day is refused.
    if (!part(m) || at >= text.size() || text[at++] != '-' || !part(d) || at != text.size()) return std::nullopt;
    auto day = real_day(y, m, d);
    if (!day) return std::nullopt;
    return format_day(*day);
}

}  // namespace desktop_kit::dates
