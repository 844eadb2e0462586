#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// When a failed HTTP transfer is tried again, and how long to wait first: the fixed part of
/// curl's --retry, as the system's background transfer services also do it. Pure rules, no
/// input or output, so that every case can be checked without a server.
struct TransferRetry {
    /// Attempts after the first one; 0 makes one attempt only.
    int32_t retries = 0;
    /// The wait before the first retry, doubled before each further one.
    std::chrono::milliseconds firstWait{1000};
    /// No wait is longer, whatever a server asks for.
    std::chrono::milliseconds maximumWait{60000};

    /// Statuses that say "not now" rather than "no": 408, 429, 500, 502, 503, 504. 401, 403,
    /// 404 and 407 never change by asking again.
    static bool TransientStatus(int32_t status);

    /// The wait before retry number `retry` (1 for the first) and, when the server's answer
    /// said something about it that is not used, the warning that says what and why.
    struct Wait {
        std::chrono::milliseconds duration{0};
        std::string warning;
    };
    /// `retryAfter` is the value of the answer's Retry-After header, if it had one: seconds or
    /// an HTTP date (taken against `now`), used up to maximumWait. A value that is neither, a
    /// negative one, or one beyond a day (no server means that for a transfer under way) is
    /// not used: the warning names it and the default wait follows.
    Wait WaitBefore(int32_t retry, const std::optional<std::string>& retryAfter,
                    std::chrono::system_clock::time_point now) const;
    /// The default wait of retry number `retry`.
    std::chrono::milliseconds Backoff(int32_t retry) const;
};

/// "2 s", "0.05 s": a wait as the log lines show it.
std::string WaitText(std::chrono::milliseconds wait);

}  // namespace platform
