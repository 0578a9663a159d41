// The SSH agent over a named pipe: Windows' OpenSSH agent's, unless
// SSH_AUTH_SOCK names another.

#include "platform/agent_channel.h"

#include "platform/native_system.h"
#include "platform/windows/common.h"
#include "ssh/agent_protocol.h"

namespace vardeko {

using namespace windows;

namespace {

constexpr char AGENT_VARIABLE[] = "SSH_AUTH_SOCK";
constexpr char OPENSSH_AGENT_PIPE[] = R"(\\.\pipe\openssh-ssh-agent)";
// An agent answers at once; one that asks the user may take its time,
// but not for ever.
constexpr DWORD PATIENCE_MILLISECONDS = 120'000;
// How long a busy pipe is waited for.
constexpr DWORD BUSY_PATIENCE_MILLISECONDS = 5'000;

Result failed(const std::string& where, const std::string& problem) {
    return Result::failure(Result::Code::Failed, where, problem);
}

// One overlapped transfer of all `size` bytes, waited for no longer than
// the patience.
bool transfer(HANDLE pipe, bool writing, char* bytes, DWORD size) {
    // A pipe may move fewer bytes than asked, so each pass continues where the last one stopped.
    // The patience starts anew with each pass.
    while (size > 0) {
        OVERLAPPED overlapped{};
        // A fresh event for each pass, unsignalled at first, so that the wait below is for this
        // operation and no earlier one.
        const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        overlapped.hEvent = event.get();
        DWORD done = 0;
        const BOOL finished = writing ? WriteFile(pipe, bytes, size, &done, &overlapped)
                                      : ReadFile(pipe, bytes, size, &done, &overlapped);
        if (!finished) {
            if (GetLastError() != ERROR_IO_PENDING) {
                return false;
            }
            if (WaitForSingleObject(event.get(), PATIENCE_MILLISECONDS) != WAIT_OBJECT_0) {
                CancelIo(pipe);
            }
            // Waits (TRUE) until the operation is really over, even after CancelIo, which only
            // asks for the cancelling: until then the system may still write to `overlapped` and
            // `bytes`, which must not go away under it. A transfer that finished just before the
            // cancelling still counts.
            if (!GetOverlappedResult(pipe, &overlapped, &done, TRUE)) {
                return false;
            }
        }
        // Success with no bytes would keep the loop going without progress, so it counts as
        // failure.
        if (done == 0) {
            return false;
        }
        bytes += done;
        size -= done;
    }
    return true;
}

class AgentPipe final : public AgentConnection {
public:
    AgentPipe(HANDLE pipe, std::string name) : pipe_(pipe), name_(std::move(name)) {}

    // Sends the request just as it is, so it must already begin with its own length; the reply is
    // handed back without its four length bytes. After a failure `reply` may be partly filled and
    // is not to be used.
    Result exchange(std::string_view request, Secret& reply) override {
        // transfer takes a writable pointer for both directions, so the request is copied, into a
        // Secret as it may hold key material.
        Secret copy(request);
        if (!transfer(pipe_.get(), true, copy.data(), static_cast<DWORD>(copy.size()))) {
            return failed(name_, "the agent closed the connection (" + system_reason(GetLastError()) + ")");
        }
        char length_bytes[4];
        if (!transfer(pipe_.get(), false, length_bytes, sizeof length_bytes)) {
            return failed(name_, "the agent did not answer");
        }
        std::size_t length = 0;
        for (const char c : length_bytes) {
            // Most significant byte first: 00 00 01 2c gives 300. The cast keeps a byte above 0x7f
            // from being sign-extended over the rest.
            length = length << 8 | static_cast<unsigned char>(c);
        }
        // Checked before the reply is sized, so the number the agent sent cannot ask for more
        // memory than the longest message allowed.
        if (length == 0 || length > AGENT_MESSAGE_MOST) {
            return failed(name_, "the agent sent a reply of " + std::to_string(length) + " bytes, no agent's");
        }
        reply.assign(length, '\0');
        if (!transfer(pipe_.get(), false, reply.data(), static_cast<DWORD>(length))) {
            return failed(name_, "the agent closed the connection before it answered");
        }
        return Result::success();
    }

private:
    UniqueHandle pipe_;
    std::string name_;
};

}  // namespace

Result NativeSystem::connect_to_agent(std::unique_ptr<AgentConnection>& agent) {
    const std::optional<std::string> named = environment_value(AGENT_VARIABLE);
    // A variable that is set but empty counts as unset.
    const std::string name = named && !named->empty() ? *named : OPENSSH_AGENT_PIPE;
    const std::wstring wide_name = wide(name);
    // The second try is for a pipe that was busy at first: a successful wait reserves nothing, and
    // another client may take the free instance before it is opened here.
    for (int tries = 0; tries < 2; ++tries) {
        // The agent acts as the user it serves, so it may impersonate.
        const HANDLE pipe = CreateFileW(wide_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            // The connection owns the pipe from here on; `agent` is left untouched on the failing
            // paths.
            agent = std::make_unique<AgentPipe>(pipe, name);
            return Result::success();
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return failed(name, "no SSH agent listens there (start the OpenSSH Authentication Agent service: "
                                "Get-Service ssh-agent | Set-Service -StartupType Automatic -PassThru | "
                                "Start-Service)");
        }
        // `error` still holds the code from the open, so a wait that runs out is reported as a
        // busy pipe.
        if (error != ERROR_PIPE_BUSY || !WaitNamedPipeW(wide_name.c_str(), BUSY_PATIENCE_MILLISECONDS)) {
            return failed(name, "cannot reach the SSH agent (" + system_reason(error) + ")");
        }
    }
    return failed(name, "the SSH agent stayed busy");
}

}  // namespace vardeko
