#pragma once

#include <string>
#include <string_view>

namespace platform {

/// Ed25519 signatures (RFC 8032) over OpenSSL's EVP interface: the detached signature of an
/// update manifest and the keys that make and check it. Keys and signatures are raw bytes.
namespace Ed25519 {

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSignatureSize = 64;

/// True when `signature` is the signature of `message` under `publicKey`; false for any
/// other input, keys and signatures of the wrong size included. Never throws.
bool Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

/// A new private key as PKCS#8 PEM text, the form `openssl genpkey -algorithm ed25519` writes.
/// Throws std::runtime_error when OpenSSL cannot make one.
std::string GeneratePrivateKeyPem();
/// The raw public key of a PEM private key; throws std::runtime_error when the text holds no
/// Ed25519 private key.
std::string PublicKeyOf(const std::string& privateKeyPem);
/// The signature of `message`; throws as PublicKeyOf does.
std::string Sign(const std::string& privateKeyPem, std::string_view message);

}  // namespace Ed25519

}  // namespace platform
