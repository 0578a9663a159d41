#include "vault/password_strength.h"

#include <zxcvbn.h>

#include "platform/secret.h"

namespace vardeko {

double strength_bits(std::string_view password, const std::vector<std::string>& words) {
    // zxcvbn takes C strings: the copy is wiped as every secret is.
    const Secret terminated(password.data(), password.size());
    std::vector<const char*> dictionary;
    for (const std::string& word : words) {
        if (!word.empty()) {
            dictionary.push_back(word.c_str());
        }
    }
    dictionary.push_back(nullptr);
    return ZxcvbnMatch(terminated.c_str(), dictionary.data(), nullptr);
}

}  // namespace vardeko
