/*
 * Decides the wait before a retry from two sources: the doubling default of Backoff and the
 * server's Retry-After value. WaitBefore computes the default first, since each rejected value
 * falls back to it with a warning, and an accepted value replaces it, cut to maximumWait. The
 * caller passes in the current time, so the same arguments give the same answer.
 */
#include "platform/TransferRetry.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr seconds kMeaningfulRetryAfter{24 * 60 * 60};

std::string Quoted(std::string_view value) {
    // Appended piece by piece: "\"" + a temporary string trips a false -Wrestrict in GCC 12.
    std::string quoted(1, '"');
    quoted += value;
    quoted += '"';
    return quoted;
}

}  // namespace

bool TransferRetry::TransientStatus(int32_t status) {
    switch (status) {
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
    }
}

milliseconds TransferRetry::Backoff(int32_t retry) const {
    milliseconds wait = firstWait;
    // With the default fields, retry 4 waits 8 s, and retry 7 reaches 64 s and is cut to 60 s.
    // Stopping at the limit also keeps a high retry number from doubling without end.
    for (int32_t i = 1; i < retry && wait < maximumWait; ++i) wait *= 2;
    return std::min(wait, maximumWait);
}

TransferRetry::Wait TransferRetry::WaitBefore(int32_t retry,
                                              const std::optional<std::string>& retryAfter,
                                              std::chrono::system_clock::time_point now) const {
    const milliseconds backoff = Backoff(retry);
    if (!retryAfter) return {backoff, {}};
    const std::string& value = *retryAfter;
    const auto unused = [&](const std::string& why) {
        return Wait{backoff, "Retry-After " + Quoted(value) + " " + why + ": waiting the default " +
                                 WaitText(backoff)};
    };

    std::optional<seconds> asked;
    // The first character alone chooses the branch, so "12abc" is refused as a number and never
    // reaches the date parser.
    const bool numeric =
        !value.empty() && (value[0] == '-' || (value[0] >= '0' && value[0] <= '9'));
    if (numeric) {
        if (value[0] == '-') return unused("is negative");
        int64_t total = 0;
        for (const char c : value) {
            if (c < '0' || c > '9') return unused("is neither a number of seconds nor a date");
            total = total * 10 + (c - '0');
            // Checked after each digit, so a long run of digits is refused before `total` can
            // overflow.
            if (total > kMeaningfulRetryAfter.count()) return unused("is more than a day");
        }
        asked = seconds(total);
    } else {
        const time_t when = curl_getdate(value.c_str(), nullptr);
        if (when == -1) return unused("is neither a number of seconds nor a date");
        const auto until = std::chrono::system_clock::from_time_t(when) - now;
        if (until > kMeaningfulRetryAfter) return unused("is more than a day ahead");
        // A date already past (or a clock that differs a little) means at once.
        asked = std::max(std::chrono::duration_cast<seconds>(until), seconds(0));
    }
    // With the default limit, "120" gives a wait of 60 s and a warning.
    if (*asked > maximumWait) {
        return {maximumWait, "Retry-After " + Quoted(value) +
                                 " is longer than the limit: waiting " + WaitText(maximumWait)};
    }
    return {*asked, {}};
}

std::string WaitText(milliseconds wait) {
    char text[32];
    // Whole seconds print without a fraction, 2000 ms as "2 s"; others keep three significant
    // digits, 1234 ms as "1.23 s".
    if (wait.count() % 1000 == 0) {
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(wait.count() / 1000));
    } else {
        std::snprintf(text, sizeof text, "%.3g s", static_cast<double>(wait.count()) / 1000.0);
    }
    return text;
}

}  // namespace platform
