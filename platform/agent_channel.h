#pragma once

// Where the SSH agent is reached: the Unix socket SSH_AUTH_SOCK names
// (POSIX), or a named pipe, OpenSSH's \\.\pipe\openssh-ssh-agent unless
// SSH_AUTH_SOCK names another (Windows). System opens it; this is the end
// it gives.

#include <string_view>

#include "platform/result.h"
#include "platform/secret.h"

namespace vardeko {

class AgentConnection {
public:
    virtual ~AgentConnection() = default;
    // Writes one whole request (its length in front) and reads one whole
    // reply into `reply`, its length taken off. A failure says why; an
    // agent that does not answer within a while is one.
    virtual Result exchange(std::string_view request, Secret& reply) = 0;
};

}  // namespace vardeko
