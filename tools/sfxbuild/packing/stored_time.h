// The modification times stored in the entries made from a folder: MS-DOS
// date and time in UTC, so that the bytes do not depend on the time zone of
// the machine that builds (nor differ between the Linux and the Windows
// tool), capped by SOURCE_DATE_EPOCH for reproducible builds.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace sfxtools {

// The cap SOURCE_DATE_EPOCH gives: none when `value` is null or empty, else
// the decimal seconds since 1970. False with `error` for anything else.
bool ParseSourceDateEpoch(const char* value, std::optional<int64_t>* cap, std::string* error);

// MS-DOS date and time of `unixSeconds` (UTC; odd seconds round down). The
// format holds 1980 to 2107: earlier times store 1980-01-01 00:00, later
// ones 2107-12-31 23:59:58.
void DosDateTime(int64_t unixSeconds, uint16_t* time, uint16_t* date);

}  // namespace sfxtools
