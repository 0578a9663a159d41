// The system's time zone through the C library: the offset at a time, its
// summer time then included, as TZ names it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/native_system.h"

using namespace vardeko;

namespace {

// TZ as the test sets it, and as it was again afterwards.
class InTimeZone {
public:
    explicit InTimeZone(const char* zone) {
        if (const char* before = std::getenv("TZ")) {
            before_ = before;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~InTimeZone() {
        if (before_) {
            setenv("TZ", before_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    InTimeZone(const InTimeZone&) = delete;
    InTimeZone& operator=(const InTimeZone&) = delete;

private:
    std::optional<std::string> before_;
};

}  // namespace

TEST(PosixTimeZone, TheOffsetIsTheZonesAtThatTime) {
    NativeSystem system;
    struct Case {
        const char* zone;
        std::int64_t seconds;
        std::chrono::minutes offset;
    };
    // 2027-01-02 12:00 and 2027-07-01 00:00 UTC; the night summer time ends
    // in Central Europe, an hour before and after 01:00 UTC.
    const Case cases[] = {
        {"UTC0", 1798891200, std::chrono::minutes(0)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1798891200, std::chrono::minutes(60)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1814400000, std::chrono::minutes(120)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1824944400 - 3600, std::chrono::minutes(120)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1824944400 + 3600, std::chrono::minutes(60)},
        {"NST3:30NDT,M3.2.0,M11.1.0", 1798891200, -std::chrono::minutes(210)},
        {"<+0545>-5:45", 1814400000, std::chrono::minutes(345)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.seconds));
        const InTimeZone zone(c.zone);
        EXPECT_EQ(system.utc_offset(c.seconds), c.offset);
    }
}
