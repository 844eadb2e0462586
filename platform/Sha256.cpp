/*
 * Keeps one OpenSSL digest context started between calls: the constructor starts it, Update feeds
 * it, and HexDigest finishes it, then starts it again so that the object can take the next
 * message. OfFile runs the same cycle on a Sha256 of its own, over a file read piece by piece.
 */
#include "platform/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/UniqueFd.h"

namespace platform {

namespace {

void Start(EVP_MD_CTX* context) {
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("OpenSSL cannot start a SHA-256 digest");
    }
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::runtime_error("OpenSSL cannot make a digest context");
    Start(context_.get());
}

void Sha256::Update(std::string_view bytes) {
    // An empty view may carry a null pointer; skipping it leaves the digest as it was.
    if (!bytes.empty()) EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

std::string Sha256::HexDigest() {
    static constexpr char kHex[] = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    // A context that was once started restarts without allocating.
    EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High four bits first, so the byte 0xA5 becomes "a5".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

std::string Sha256::OfFile(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    Sha256 sha;
    // One 1 MiB buffer is used again for each read, so memory use does not grow with the file.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t read = ::read(file.Get(), buffer.data(), buffer.size());
        // A signal interrupted the read before it gave any bytes, so repeating it loses nothing.
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
        if (read == 0) break;
        sha.Update({buffer.data(), static_cast<size_t>(read)});
    }
    return sha.HexDigest();
}

bool Sha256::IsHexDigest(std::string_view text) {
    if (text.size() != kHexLength) return false;
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace platform
