/*
 * Checks Base64 encoding and decoding against known pairs, then that Decode returns nullopt for
 * any departure from the strict form.
 */
#include "platform/Base64.h"

#include <gtest/gtest.h>

namespace {

using platform::Base64::Decode;
using platform::Base64::Encode;

TEST(Base64, TheVectorsOfTheStandardBothWays) {
    const std::pair<const char*, const char*> vettori[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [testo, base64] : vettori) {
        EXPECT_EQ(Encode(testo), base64);
        EXPECT_EQ(Decode(base64), std::optional<std::string>(testo)) << base64;
    }
}

TEST(Base64, AnythingButStrictBase64IsRefused) {
    // Zh== is refused for its spare bits: f is Zg==, and h differs from g only in the low four
    // bits, which padding requires to be zero. Zm9= fails likewise against Zm8=.
    for (const char* no : {"Zg", "Zg=", "Zm9", "Z===", "Zg==Zg==", "Zm9v\n", " Zm9v", "Zm-v", "Zm_v", "Zh==", "Zm9=",
                           "====", "Zm=v"}) {
        EXPECT_EQ(Decode(no), std::nullopt) << no;
    }
}

}  // namespace
