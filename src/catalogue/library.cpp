/*
 * Computes the hexadecimal SHA-1 digest that TStructLibrary::GetHash returns, through OpenSSL's
 * EVP interface.
 */
#include "catalogue/library.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace orvik {

std::string TStructLibrary::GetHash(const std::string& AText) {
    // The unique_ptr frees the context on every path, including the throw below.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), AText.data(), AText.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw std::runtime_error("SHA-1 digest failed");

    static constexpr char kHex[] = "0123456789abcdef";
    std::string result;
    result.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte gives two digits, high half-byte first: 0x3F writes "3f".
        result += kHex[digest[i] >> 4];
        result += kHex[digest[i] & 0x0F];
    }
    return result;
}

}  // namespace orvik
