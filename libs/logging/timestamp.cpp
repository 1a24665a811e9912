/*
 * Turns a system clock time into UTC text by calendar arithmetic alone, with no time zone setting
 * involved. utc_time splits the time into date and time of day, and both public functions format
 * its result, the file name form after clamping and cutting to whole seconds.
 */
#include "logging/timestamp.h"

#include <fmt/format.h>

namespace logging {

namespace {

struct UtcTime {
    int year;
    unsigned month;
    unsigned day;
    long long hour;
    long long minute;
    long long second;
    long long microsecond;
};

// Proleptic Gregorian calendar date and time of day in UTC.
UtcTime utc_time(Clock::time_point time) {
    using namespace std::chrono;
    const auto micros = time_point_cast<microseconds>(time);
    // floor rounds down before 1970 too, so in_day is never negative: one microsecond before the
    // epoch gives 1969-12-31 and 86,399,999,999.
    const sys_days day = floor<days>(micros);
    const year_month_day date(day);
    const long long in_day = (micros - day).count(); // microseconds since midnight
    return UtcTime{
        static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        in_day / 3'600'000'000LL,      in_day / 60'000'000LL % 60,          in_day / 1'000'000LL % 60,
        in_day % 1'000'000LL,
    };
}

} // namespace

std::string event_timestamp_text(Clock::time_point time) {
    const UtcTime t = utc_time(time);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", t.year, t.month, t.day, t.hour, t.minute,
                       t.second, t.microsecond);
}

std::string file_time_text(Clock::time_point time) {
    if (time < Clock::time_point()) {
        time = Clock::time_point();
    }
    const UtcTime t = utc_time(std::chrono::floor<std::chrono::seconds>(time));
    return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", t.year, t.month, t.day, t.hour, t.minute,
                       t.second);
}

} // namespace logging
