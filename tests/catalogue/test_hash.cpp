#include <gtest/gtest.h>

#include <string>

#include "catalogue/library.h"

using orvik::TStructLibrary;

namespace {

struct HashCase {
    const char* Text;
    const char* Digest;
};

// Published SHA-1 vectors plus texts with accented letters, which must be
// hashed as their UTF-8 bytes (the Latin-1 bytes give a different digest).
const HashCase kHashCases[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"ABC", "3c01bdbb26f358bab27f267924aa2c9a03fcfdb8"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"Conexão", "ef46fe6e2c0c53875c5f7e13d30b9d377cee3523"},
    {"Início do processamento: ", "42000fe4afcc803895df2bda2a723b37072dc97a"},
};

}  // namespace

TEST(GetHash, KnownDigests) {
    for (const auto& c : kHashCases) EXPECT_EQ(TStructLibrary::GetHash(c.Text), c.Digest) << c.Text;
}

TEST(GetHash, LongInputSpanningManyBlocks) {
    EXPECT_EQ(TStructLibrary::GetHash(std::string(1000, 'a')),
              "291e9a6c66994949b57ba5e650361e98fc36b1ba");
}

TEST(GetHash, FortyLowerCaseHexDigitsAndStable) {
    const std::string hash = TStructLibrary::GetHash("SUPERADMIN_texto_fixo_ERP");
    ASSERT_EQ(hash.size(), 40u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(TStructLibrary::GetHash("SUPERADMIN_texto_fixo_ERP"), hash);
}

TEST(GetHash, LetterCaseChangesTheDigest) {
    EXPECT_NE(TStructLibrary::GetHash("orvikadminERP"), TStructLibrary::GetHash("orvikadminerp"));
}

TEST(GetHash, EmbeddedNulBytesAreHashed) {
    // The whole text is hashed, not a C string prefix of it.
    EXPECT_NE(TStructLibrary::GetHash(std::string("a\0b", 3)), TStructLibrary::GetHash("a"));
}
