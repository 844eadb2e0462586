/*
 * Checks SHA-256 digests of strings and files, and that ParallelSha256 agrees with the plain
 * Sha256. Published digests anchor the plain class first; Digest, built on it, then serves as the
 * reference for files and for the parallel class. In both classes HexDigest() ends one message and
 * the next Update() starts another, so one object is reused across messages.
 */
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fixtures/TempDir.h"
#include "platform/ParallelSha256.h"

namespace {

using platform::ParallelSha256;
using platform::Sha256;

std::string Digest(const std::string& bytes) {
    Sha256 sha;
    sha.Update(bytes);
    return sha.HexDigest();
}

TEST(Sha256, KnownDigestsInAnyPiecesAndAgainAfterEachDigest) {
    EXPECT_EQ(Digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256 sha;
    sha.Update("a");
    sha.Update("bc");
    EXPECT_EQ(sha.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A thousand pieces of a thousand bytes: the digest is that of one million 'a's, with nothing
    // left over from "abc".
    for (int i = 0; i < 1000; ++i) sha.Update(std::string(1000, 'a'));
    EXPECT_EQ(sha.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0")
        << "a digest starts over";
}

TEST(Sha256, OfAFileAndOfNone) {
    const fixtures::TempDir dir;
    const std::string bytes(3 << 20, 'z');
    fixtures::WriteFile(dir.File("f"), bytes);
    EXPECT_EQ(Sha256::OfFile(dir.File("f")), Digest(bytes));
    EXPECT_THROW(Sha256::OfFile(dir.File("nessuno")), std::system_error);
}

TEST(Sha256, WhatCountsAsAHexDigest) {
    EXPECT_TRUE(Sha256::IsHexDigest(std::string(64, 'a')));
    EXPECT_TRUE(Sha256::IsHexDigest("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
    for (const std::string& no : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                                  std::string(63, 'a') + " ", std::string()}) {
        EXPECT_FALSE(Sha256::IsHexDigest(no)) << no;
    }
}

TEST(ParallelSha256, GivesWhatOneThreadGivesForPiecesOfEverySize) {
    // A fixed seed gives the same bytes on each run, so a mismatch can be repeated.
    std::mt19937 random(7);
    std::string all;
    ParallelSha256 parallel;
    // Far more than the queue holds, in pieces from one byte to several MiB.
    for (size_t size : {size_t(1), size_t(255), size_t(64 << 10), size_t(5 << 20), size_t(3), size_t(9 << 20)}) {
        std::string piece(size, '\0');
        for (char& c : piece) c = static_cast<char>(random());
        parallel.Update(piece);
        all += piece;
    }
    EXPECT_EQ(parallel.HexDigest(), Digest(all));
    parallel.Update("abc");
    EXPECT_EQ(parallel.HexDigest(), Digest("abc")) << "starts over after a digest";
    // No Update() came since the last digest, so this is the empty message.
    EXPECT_EQ(parallel.HexDigest(), Digest(""));
}

TEST(ParallelSha256, GoesWithoutADigestWhatsoeverIsQueued) {
    auto parallel = std::make_unique<ParallelSha256>();
    // Fills the queue to its limit so that destruction may come while work is still waiting.
    parallel->Update(std::string(ParallelSha256::kMaxQueued, 'x'));
    parallel.reset();  // returns, nothing left running
}

}  // namespace
