// The system's time zone, as the C library knows it (TZ, or
// /etc/localtime).

#include <ctime>

#include "platform/native_system.h"

namespace vardeko {

std::chrono::seconds NativeSystem::utc_offset(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) {
        return std::chrono::seconds(0);
    }
    return std::chrono::seconds(local.tm_gmtoff);
}

}  // namespace vardeko
