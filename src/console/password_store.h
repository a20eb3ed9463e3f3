// Where the window keeps the two passwords when the system offers a
// keychain. Without one (or when it is switched off) the passwords stay in
// the settings file.
#pragma once

#include <memory>
#include <string>

namespace orvik::console {

class IPasswordStore {
public:
    enum class TStatus {
        Found,        // the entry exists; the text is its value
        NotFound,     // the keychain answered but holds no such entry
        Unavailable,  // no keychain answered
    };
    struct TReadResult {
        TStatus Status = TStatus::Unavailable;
        std::string Text;
    };

    virtual ~IPasswordStore() = default;
    virtual TReadResult Read(const std::string& AKey) = 0;
    // True when the keychain stored the text.
    virtual bool Write(const std::string& AKey, const std::string& AText) = 0;
};

// The system keychain through QtKeychain, service ASERVICE. Returns nothing
// when the program was built without QtKeychain, when ORVIK_NO_KEYCHAIN is
// set to a non-empty value other than "0", or when the window runs on a
// platform plugin without a desktop session ("offscreen", "minimal").
std::unique_ptr<IPasswordStore> MakeSystemPasswordStore(const std::string& AService);

}  // namespace orvik::console
