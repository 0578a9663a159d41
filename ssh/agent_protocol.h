#pragma once

// The SSH agent protocol (OpenSSH's PROTOCOL.agent): requests to add a key,
// with a lifetime or a confirmation asked of each use, and to remove one,
// and what the agent answers. Each message is its length, a type byte and
// its contents.

#include <cstdint>
#include <string_view>

#include "platform/secret.h"
#include "ssh/private_keys.h"

namespace vardeko {

inline constexpr unsigned char SSH_AGENT_FAILURE = 5;
inline constexpr unsigned char SSH_AGENT_SUCCESS = 6;
inline constexpr unsigned char SSH2_AGENTC_ADD_IDENTITY = 17;
inline constexpr unsigned char SSH2_AGENTC_REMOVE_IDENTITY = 18;
inline constexpr unsigned char SSH2_AGENTC_ADD_ID_CONSTRAINED = 25;
inline constexpr unsigned char SSH_AGENT_CONSTRAIN_LIFETIME = 1;
inline constexpr unsigned char SSH_AGENT_CONSTRAIN_CONFIRM = 2;
// The longest message OpenSSH's agent takes or sends.
inline constexpr std::size_t AGENT_MESSAGE_MOST = 256 * 1024;

struct AgentConstraints {
    // Seconds the agent keeps the key; 0 for as long as it runs.
    std::uint32_t lifetime = 0;
    // The agent asks the user before each use of the key.
    bool confirm = false;

    bool any() const { return lifetime != 0 || confirm; }
};

// The whole message, its length in front: ADD_IDENTITY, or
// ADD_ID_CONSTRAINED when there are constraints.
Secret add_identity_request(const SshKey& key, const AgentConstraints& constraints);
// REMOVE_IDENTITY, which names the key by its public half.
Secret remove_identity_request(const SshKey& key);

enum class AgentAnswer { Success, Failure, Unexpected };
// A reply's body (the length taken off): success, failure, or anything
// else, which an agent should not send to these requests.
AgentAnswer answer_of(std::string_view reply);

}  // namespace vardeko
