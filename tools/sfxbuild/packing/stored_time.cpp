/*
 * Reads the time cap from text and converts Unix seconds to the packed MS-DOS fields. DosDateTime
 * first clamps the time to the range of the format, then CivilDate splits the day count into year,
 * month and day.
 */
#include "sfxbuild/packing/stored_time.h"

#include <charconv>
#include <cstring>

namespace sfxtools {

bool ParseSourceDateEpoch(const char* value, std::optional<int64_t>* cap, std::string* error) {
    cap->reset();
    if (!value || !*value) return true;
    int64_t seconds = 0;
    const char* end = value + std::strlen(value);
    auto [stop, ec] = std::from_chars(value, end, seconds);
    // Trailing characters, as in "12x", leave stop short of end; a number beyond int64_t sets ec.
    if (ec != std::errc() || stop != end || seconds < 0) {
        *error = std::string("SOURCE_DATE_EPOCH is '") + value + "', not a number of seconds since 1970";
        return false;
    }
    *cap = seconds;
    return true;
}

// Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar).
static void CivilDate(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    // Counts from 0000-03-01 instead, so that a leap day ends its year. Day 0 gives era 4, year
    // 369 of it, day 306 and shifted 10: 1 January, and the year gains one to 1970.
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned shifted = (5 * dayOfYear + 2) / 153;  // months from March
    *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    *month = shifted < 10 ? shifted + 3 : shifted - 9;
    *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

void DosDateTime(int64_t unixSeconds, uint16_t* time, uint16_t* date) {
    constexpr int64_t DosFirst = 315532800;      // 1980-01-01 00:00:00
    constexpr int64_t DosLast = 4354819198;      // 2107-12-31 23:59:58
    // Clamping keeps year - 1980 within its seven bits (0 to 127) and the division and remainder
    // below free of negative values.
    if (unixSeconds < DosFirst) unixSeconds = DosFirst;
    if (unixSeconds > DosLast) unixSeconds = DosLast;
    int64_t days = unixSeconds / 86400, second = unixSeconds % 86400;
    int64_t year;
    unsigned month, day;
    CivilDate(days, &year, &month, &day);
    *time = static_cast<uint16_t>(second / 3600 << 11 | (second / 60 % 60) << 5 | (second % 60) / 2);
    *date = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

}  // namespace sfxtools
