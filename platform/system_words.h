#pragma once

// What vardeko's help says differently on each system.

#include <string_view>

namespace vardeko {

struct SystemWords {
    // The key that ends the input at an empty prompt.
    std::string_view end_key;
    // The lines of --help for --password-fd, and for --clipboard.
    std::string_view password_fd_help;
    std::string_view clipboard_help;
    // Why --password-fd can name no descriptor but 0 here; empty where it
    // can name any.
    std::string_view other_descriptors_refused;
    // Said when an agent refuses a key with a lifetime or a confirmation:
    // which agent here is known to take neither; empty where none is.
    std::string_view agent_without_constraints;
};

const SystemWords& system_words();

}  // namespace vardeko
