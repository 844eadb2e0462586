/*
 * Makes, reads and uses Ed25519 keys through OpenSSL's EVP calls. Private keys travel as PEM text
 * and are parsed anew by each call that needs one, so nothing is kept between calls; public keys
 * and signatures are raw bytes of fixed size. OpenSSL objects are held by unique_ptr with the
 * deleters below, which frees them on early returns and exceptions too. Verify answers failures
 * with false, the others throw.
 */
#include "platform/Ed25519.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

namespace platform::Ed25519 {

namespace {

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct FreeKeyContext {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Context = std::unique_ptr<EVP_MD_CTX, FreeContext>;

// The view's length is lost here, so callers pass size() along with the pointer.
const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// The BIO reads straight from `pem` without copying it, so the text must outlive it, as it does
// within this call. PEM text can hold other kinds of key, such as RSA; the type check turns those
// away along with text that does not parse.
Key ReadPrivateKey(const std::string& pem) {
    const std::unique_ptr<BIO, FreeBio> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        throw std::runtime_error("the text holds no Ed25519 private key");
    }
    return key;
}

}  // namespace

bool Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
    if (publicKey.size() != kPublicKeySize || signature.size() != kSignatureSize) return false;
    const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(publicKey), publicKey.size()));
    const Context context(EVP_MD_CTX_new());
    if (!key || !context) return false;
    // Ed25519 hashes the message itself: no digest is named and the message goes in whole.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // OpenSSL gives 1 for a match, 0 for a mismatch and may give a negative value for other
    // errors, so only 1 counts as true.
    return EVP_DigestVerify(context.get(), Bytes(signature), signature.size(), Bytes(message), message.size()) == 1;
}

std::string GeneratePrivateKeyPem() {
    const std::unique_ptr<EVP_PKEY_CTX, FreeKeyContext> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) {
        throw std::runtime_error("OpenSSL cannot make an Ed25519 key");
    }
    const Key key(made);
    const std::unique_ptr<BIO, FreeBio> bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are named, so the PEM text is written unencrypted.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw std::runtime_error("OpenSSL cannot write the private key");
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // `data` points into the BIO's own memory, so the text is copied out before the BIO is freed
    // on return.
    return std::string(data, static_cast<size_t>(length));
}

std::string PublicKeyOf(const std::string& privateKeyPem) {
    const Key key = ReadPrivateKey(privateKeyPem);
    std::string raw(kPublicKeySize, '\0');
    size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
        length != kPublicKeySize) {
        throw std::runtime_error("OpenSSL cannot give the public key");
    }
    return raw;
}

std::string Sign(const std::string& privateKeyPem, std::string_view message) {
    const Key key = ReadPrivateKey(privateKeyPem);
    const Context context(EVP_MD_CTX_new());
    std::string signature(kSignatureSize, '\0');
    // Goes in as the room available and comes back as the bytes written, which is why it is
    // compared with the expected size afterwards.
    size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, Bytes(message),
                       message.size()) != 1 ||
        length != kSignatureSize) {
        throw std::runtime_error("OpenSSL cannot sign");
    }
    return signature;
}

}  // namespace platform::Ed25519
