// The SSH agent over the Unix socket that SSH_AUTH_SOCK names.

#include "platform/agent_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/native_system.h"
#include "platform/posix/common.h"
#include "ssh/agent_protocol.h"

namespace vardeko {

using namespace posix;

namespace {

// Connects to the SSH agent's Unix socket and carries one request and its reply at a time over
// that connection. Connecting hands the caller an object that owns the descriptor and keeps the
// path for its error messages. An exchange sends the whole request, reads a four-byte length, then
// reads that many bytes of reply. Requests must arrive already framed, since no length is put in
// front of them here.
constexpr char AGENT_VARIABLE[] = "SSH_AUTH_SOCK";
// An agent answers at once; one that asks the user (a confirmation
// agent, a hardware token's) may take its time, but not for ever.
constexpr int PATIENCE_MILLISECONDS = 120'000;

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;
#endif

Result failed(const std::string& where, const std::string& problem) {
    return Result::failure(Result::Code::Failed, where, problem);
}

class AgentSocket final : public AgentConnection {
public:
    AgentSocket(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    Result exchange(std::string_view request, Secret& reply) override {
        const SigpipeIgnored sigpipe;
        // A stream socket may take only part of the request, so what was sent is cut off the front
        // until nothing is left.
        while (!request.empty()) {
            const ssize_t sent = send(fd_.get(), request.data(), request.size(), SEND_FLAGS);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent <= 0) {
                return failed(path_, "the agent closed the connection (" + system_reason(errno) + ")");
            }
            request.remove_prefix(static_cast<std::size_t>(sent));
        }
        char length_bytes[4];
        if (Result read = read_exactly(length_bytes, sizeof length_bytes); !read.ok()) {
            return read;
        }
        // The length comes most significant byte first: 0, 0, 1, 2 gives 1 * 256 + 2 = 258. The
        // cast keeps a byte of 0x80 or more from turning negative where char is signed.
        std::size_t length = 0;
        for (const char c : length_bytes) {
            length = length << 8 | static_cast<unsigned char>(c);
        }
        // Checked before the reply is sized, so that a senseless length cannot ask for gigabytes
        // of memory.
        if (length == 0 || length > AGENT_MESSAGE_MOST) {
            return failed(path_, "the agent sent a reply of " + std::to_string(length) + " bytes, no agent's");
        }
        reply.assign(length, '\0');
        // If this fails, the reply keeps its full length with some bytes still zero, so only the
        // Result tells whether it may be used.
        return read_exactly(reply.data(), length);
    }

private:
    Result read_exactly(char* bytes, std::size_t size) {
        // Set once per call, so an agent that trickles bytes cannot extend it; the length and the
        // body each get their own.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(PATIENCE_MILLISECONDS);
        while (size > 0) {
            pollfd readable{fd_.get(), POLLIN, 0};
            const int ready = poll(&readable, 1, milliseconds_until(deadline));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready == 0) {
                return failed(path_, "the agent did not answer");
            }
            const ssize_t got = ready < 0 ? -1 : recv(fd_.get(), bytes, size, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return failed(path_, "the agent closed the connection before it answered");
            }
            bytes += got;
            size -= static_cast<std::size_t>(got);
        }
        return Result::success();
    }

    UniqueFd fd_;
    std::string path_;
};

}  // namespace

Result NativeSystem::connect_to_agent(std::unique_ptr<AgentConnection>& agent) {
    const std::optional<std::string> path = environment_value(AGENT_VARIABLE);
    if (!path || path->empty()) {
        return failed("", "SSH_AUTH_SOCK is not set: no SSH agent runs for this login (start one with eval "
                          "\"$(ssh-agent)\")");
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal is too long as well, because the copy below includes the terminating null.
    if (path->size() >= sizeof address.sun_path) {
        return failed(*path, "the agent's socket path is too long for a socket");
    }
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return failed(*path, "cannot make a socket (" + system_reason(errno) + ")");
    }
    int connected = 0;
    do {
        connected = connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        return failed(*path, "no SSH agent answers there (" + system_reason(errno) + ")");
    }
    agent = std::make_unique<AgentSocket>(fd.release(), *path);
    return Result::success();
}

}  // namespace vardeko
