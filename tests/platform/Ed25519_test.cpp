#include "platform/Ed25519.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

namespace Ed25519 = platform::Ed25519;

std::string Byte(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The first two test vectors of RFC 8032.
const std::string kChiave1 = Byte("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const std::string kFirma1 = Byte(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
    "5141438e7a100b");
const std::string kChiave2 = Byte("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const std::string kFirma2 = Byte(
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
    "b00d291612bb0c00");

TEST(Ed25519, VerifiesTheStandardsVectorsAndNothingElse) {
    EXPECT_TRUE(Ed25519::Verify(kChiave1, "", kFirma1));
    EXPECT_TRUE(Ed25519::Verify(kChiave2, "\x72", kFirma2));
    std::string alterata = kFirma2;
    alterata[10] ^= 1;
    EXPECT_FALSE(Ed25519::Verify(kChiave2, "\x72", alterata));
    EXPECT_FALSE(Ed25519::Verify(kChiave2, "\x73", kFirma2)) << "another message";
    EXPECT_FALSE(Ed25519::Verify(kChiave1, "\x72", kFirma2)) << "another key";
    EXPECT_FALSE(Ed25519::Verify(kChiave2.substr(1), "\x72", kFirma2));
    EXPECT_FALSE(Ed25519::Verify(kChiave2, "\x72", kFirma2 + "x"));
    EXPECT_FALSE(Ed25519::Verify(kChiave2, "\x72", kFirma2.substr(0, 63)));
}

TEST(Ed25519, AKeyMadeHereSignsWhatItsPublicKeyVerifies) {
    const std::string pem = Ed25519::GeneratePrivateKeyPem();
    EXPECT_TRUE(pem.starts_with("-----BEGIN PRIVATE KEY-----")) << "PKCS#8, as openssl genpkey writes it";
    const std::string pubblica = Ed25519::PublicKeyOf(pem);
    ASSERT_EQ(pubblica.size(), Ed25519::kPublicKeySize);
    const std::string firma = Ed25519::Sign(pem, "[Ini]\r\n");
    EXPECT_EQ(firma.size(), Ed25519::kSignatureSize);
    EXPECT_TRUE(Ed25519::Verify(pubblica, "[Ini]\r\n", firma));
    EXPECT_NE(Ed25519::PublicKeyOf(Ed25519::GeneratePrivateKeyPem()), pubblica) << "each key is new";
    EXPECT_THROW(Ed25519::Sign("non è una chiave", "x"), std::runtime_error);
}

}  // namespace
