/*
 * Turns a file name into the last segment of a URL, escaping it byte by byte.
 */
#include "platform/HttpTransfer.h"

namespace platform {

std::string HttpTransfer::FileUrl(const std::string& baseUrl, const std::string& fileName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = baseUrl + "/";
    // Unsigned, so a byte above 0x7F shifts to an index of 8 to 15, never a negative one.
    for (const unsigned char c : fileName) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            url += static_cast<char>(c);
        } else {
            // A blank (0x20) becomes %20.
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0x0F];
        }
    }
    return url;
}

}  // namespace platform
