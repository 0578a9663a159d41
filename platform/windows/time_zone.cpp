// The system's time zone, as Windows' settings hold it. The C run time's
// localtime would follow a TZ variable by rules of its own instead, and
// only the United States' summer time.

#include <windows.h>

#include "platform/native_system.h"

namespace vardeko {

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
const std::int64_t EPOCH_IN_FILE_TIME = 116444736000000000;
const std::int64_t FILE_TIME_PER_SECOND = 10000000;

std::int64_t seconds_of(const SYSTEMTIME& time) {
    FILETIME file_time{};
    if (!SystemTimeToFileTime(&time, &file_time)) {
        return 0;
    }
    const std::int64_t intervals =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime);
    return (intervals - EPOCH_IN_FILE_TIME) / FILE_TIME_PER_SECOND;
}

}  // namespace

std::chrono::seconds NativeSystem::utc_offset(std::int64_t seconds) {
    const std::uint64_t intervals = static_cast<std::uint64_t>(seconds * FILE_TIME_PER_SECOND + EPOCH_IN_FILE_TIME);
    const FILETIME file_time{static_cast<DWORD>(intervals), static_cast<DWORD>(intervals >> 32)};
    SYSTEMTIME utc{};
    if (!FileTimeToSystemTime(&file_time, &utc)) {
        return std::chrono::seconds(0);
    }
    // The zone's rules of that year (its summer time moved in some years),
    // where Windows keeps them; else the rules of today.
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    TIME_ZONE_INFORMATION of_year{};
    const bool known = GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID &&
                       GetTimeZoneInformationForYear(utc.wYear, &zone, &of_year);
    SYSTEMTIME local{};
    if (!SystemTimeToTzSpecificLocalTime(known ? &of_year : nullptr, &utc, &local)) {
        return std::chrono::seconds(0);
    }
    return std::chrono::seconds(seconds_of(local) - seconds);
}

}  // namespace vardeko
