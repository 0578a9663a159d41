/*
 * Builds the messages that add a key to an SSH agent or remove one, and reads the agent's one-byte
 * reply. A request gathers its body, type byte first, and `framed` then puts the length in front.
 */
#include "ssh/agent_protocol.h"

#include "ssh/ssh_wire.h"

namespace vardeko {

namespace {

// `body` with its length in front.
Secret framed(const Secret& body) {
    Secret message;
    message.reserve(body.size() + 4);
    append_uint32(message, static_cast<std::uint32_t>(body.size()));
    message.append(body);
    return message;
}

}  // namespace

Secret add_identity_request(const SshKey& key, const AgentConstraints& constraints) {
    Secret body;
    // The 32 spare bytes cover the type byte, the comment's length and up to 6 bytes of
    // constraints.
    body.reserve(key.private_fields.size() + key.comment.size() + 32);
    body += static_cast<char>(constraints.any() ? SSH2_AGENTC_ADD_ID_CONSTRAINED : SSH2_AGENTC_ADD_IDENTITY);
    body.append(key.private_fields);
    append_string(body, key.comment);
    // A lifetime of 0 means no limit and is not sent. These tests must agree with any(), which
    // chose the type byte.
    if (constraints.lifetime != 0) {
        body += static_cast<char>(SSH_AGENT_CONSTRAIN_LIFETIME);
        append_uint32(body, constraints.lifetime);
    }
    if (constraints.confirm) {
        body += static_cast<char>(SSH_AGENT_CONSTRAIN_CONFIRM);
    }
    return framed(body);
}

Secret remove_identity_request(const SshKey& key) {
    Secret body;
    body += static_cast<char>(SSH2_AGENTC_REMOVE_IDENTITY);
    append_string(body, key.public_blob);
    return framed(body);
}

AgentAnswer answer_of(std::string_view reply) {
    // This also keeps reply[0] off an empty reply.
    if (reply.size() != 1) {
        return AgentAnswer::Unexpected;
    }
    switch (static_cast<unsigned char>(reply[0])) {
    case SSH_AGENT_SUCCESS:
        return AgentAnswer::Success;
    case SSH_AGENT_FAILURE:
        return AgentAnswer::Failure;
    default:
        return AgentAnswer::Unexpected;
    }
}

}  // namespace vardeko
