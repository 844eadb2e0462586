/*
 * Fixes how long a failed transfer waits before it is tried again, and which HTTP statuses deserve
 * another try. WaitBefore combines the doubling of Backoff with an optional Retry-After value, and
 * returns a warning whenever it does not follow that value as given. The current time is passed
 * in, so the date cases do not depend on the clock.
 */
#include "platform/TransferRetry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(TransferRetry, TheDefaultWaitDoublesUpToTheLimit) {
    const TransferRetry retry{.retries = 10, .firstWait = 1s, .maximumWait = 60s};
    // Retry n waits 2^(n-1) seconds. The seventh would wait 64 s and is cut to 60.
    const std::chrono::milliseconds expected[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
    for (int32_t n = 1; n <= 8; ++n) EXPECT_EQ(retry.Backoff(n), expected[n - 1]) << n;
    EXPECT_EQ(retry.Backoff(1000), 60s) << "no overflow however many retries";
}

TEST(TransferRetry, OnlyPassingStatusesAreTriedAgain) {
    for (const int32_t status : {408, 429, 500, 502, 503, 504})
        EXPECT_TRUE(TransferRetry::TransientStatus(status));
    for (const int32_t status : {200, 206, 301, 400, 401, 403, 404, 407, 416, 501, 505}) {
        EXPECT_FALSE(TransferRetry::TransientStatus(status)) << status;
    }
}

TEST(TransferRetry, RetryAfterIsUsedWhenItMeansAWaitAndNamedWhenItIsNot) {
    const TransferRetry retry{.retries = 3, .firstWait = 1s, .maximumWait = 60s};
    // Sun, 06 Nov 1994 08:49:37 GMT, the example date of HTTP.
    const auto now = std::chrono::system_clock::from_time_t(784111777);
    struct Case {
        std::optional<std::string> value;
        int32_t retry;
        std::chrono::milliseconds wait;
        const char* warning;  // "" for none
    };
    // Exactly a day, 86400, is still taken as a wait and then cut to the limit; one second more is
    // discarded for the default of that retry, 2 s for retry 2. Dates are measured from 08:49:37:
    // 08:49:47 gives 10 s in each of the three HTTP date forms, 08:59:37 gives 600 s and is cut to
    // 60, and a past time gives no wait. 7 November at 09:00:00 is 24 h 10 min 23 s ahead, hence
    // too far.
    const Case cases[] = {
        {std::nullopt, 3, 4s, ""},
        {"0", 1, 0s, ""},
        {"2", 1, 2s, ""},
        {"60", 1, 60s, ""},
        {"120", 1, 60s, "Retry-After \"120\" is longer than the limit: waiting 60 s"},
        {"86400", 1, 60s, "Retry-After \"86400\" is longer than the limit: waiting 60 s"},
        {"86401", 2, 2s, "Retry-After \"86401\" is more than a day: waiting the default 2 s"},
        {"99999999999999999999999", 1, 1s,
         "Retry-After \"99999999999999999999999\" is more than a day: waiting the default 1 s"},
        {"-1", 1, 1s, "Retry-After \"-1\" is negative: waiting the default 1 s"},
        {"1.5", 1, 1s,
         "Retry-After \"1.5\" is neither a number of seconds nor a date: waiting the default 1 s"},
        {"5 s", 1, 1s,
         "Retry-After \"5 s\" is neither a number of seconds nor a date: waiting the default 1 s"},
        {"soon", 1, 1s,
         "Retry-After \"soon\" is neither a number of seconds nor a date: waiting the default 1 s"},
        {"", 1, 1s,
         "Retry-After \"\" is neither a number of seconds nor a date: waiting the default 1 s"},
        {"Sun, 06 Nov 1994 08:49:47 GMT", 1, 10s, ""},
        {"Sunday, 06-Nov-94 08:49:47 GMT", 1, 10s, ""},
        {"Sun Nov  6 08:49:47 1994", 1, 10s, ""},
        {"Sun, 06 Nov 1994 08:59:37 GMT", 1, 60s,
         "Retry-After \"Sun, 06 Nov 1994 08:59:37 GMT\" is longer than the limit: waiting 60 s"},
        {"Sun, 06 Nov 1994 08:00:00 GMT", 1, 0s, ""},
        {"Mon, 07 Nov 1994 09:00:00 GMT", 1, 1s,
         "Retry-After \"Mon, 07 Nov 1994 09:00:00 GMT\" is more than a day ahead: waiting the "
         "default 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(none)"));
        const TransferRetry::Wait wait = retry.WaitBefore(c.retry, c.value, now);
        EXPECT_EQ(wait.duration, c.wait);
        EXPECT_EQ(wait.warning, c.warning);
    }
}

TEST(TransferRetry, WaitsReadAsSeconds) {
    EXPECT_EQ(WaitText(2s), "2 s");
    EXPECT_EQ(WaitText(60s), "60 s");
    // Fractions carry no trailing zeros.
    EXPECT_EQ(WaitText(20ms), "0.02 s");
    EXPECT_EQ(WaitText(1500ms), "1.5 s");
}

}  // namespace
}  // namespace platform
