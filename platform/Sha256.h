#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

namespace platform {

/// SHA-256 over OpenSSL's EVP digest interface: bytes fed in any pieces, then the digest as
/// 64 lowercase hexadecimal digits, the form update manifests carry.
///
/// The constructor throws std::runtime_error when OpenSSL cannot make a digest context; the
/// other members never fail. One thread uses an object.
class Sha256 {
public:
    static constexpr size_t kHexLength = 64;

    Sha256();
    Sha256(Sha256&&) noexcept = default;
    Sha256& operator=(Sha256&&) noexcept = default;

    void Update(std::string_view bytes);
    /// The digest of everything fed since creation or the last digest; starts over.
    std::string HexDigest();

    /// The digest of the file at `path`; throws std::system_error when it cannot be read.
    static std::string OfFile(const std::string& path);
    /// True for exactly 64 hexadecimal digits, of either case.
    static bool IsHexDigest(std::string_view text);

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
};

}  // namespace platform
