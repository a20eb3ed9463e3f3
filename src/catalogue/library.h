// The converter's own helper classes. They add nothing to the framework's
// string and utility helpers except the hash used for derived passwords.
#pragma once

#include <string>

#include "framework/strings.h"

namespace orvik {

class TStructStrings : public veltra::TModulesStrings {};

class TStructLibrary : public veltra::TModulesLibrary {
public:
    // SHA-1 digest of the UTF-8 bytes of AText as 40 lower-case hexadecimal
    // digits (the digest's bytes in order, high half-byte first). The empty
    // text gives the digest of zero bytes.
    static std::string GetHash(const std::string& AText);
};

}  // namespace orvik
