// The agent's socket as vardeko speaks to it: a fake agent on a real Unix
// socket gets the bytes of each request, and answers as the test says.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/native_system.h"
#include "ssh/agent_protocol.h"
#include "ssh/private_keys.h"
#include "ssh_key_samples.h"
#include "temp_directory.h"

using namespace vardeko;

namespace {

// Big-endian, written here apart from the program's own encoder.
std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string with_length(std::string_view bytes) {
    return be32(static_cast<std::uint32_t>(bytes.size())) + std::string(bytes);
}

// One connection's worth of agent: reads what it is sent (up to the
// request's length) and writes `reply` as it is, or closes first.
class FakeAgentSocket : public InTempDirectory {
protected:
    void SetUp() override {
        InTempDirectory::SetUp();
        path_ = at("agent.sock");
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_, 1), 0);
        const char* before = std::getenv("SSH_AUTH_SOCK");
        saved_ = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
        setenv("SSH_AUTH_SOCK", path_.c_str(), 1);
    }

    void TearDown() override {
        if (server_.joinable()) {
            server_.join();
        }
        close(listener_);
        if (saved_) {
            setenv("SSH_AUTH_SOCK", saved_->c_str(), 1);
        } else {
            unsetenv("SSH_AUTH_SOCK");
        }
        InTempDirectory::TearDown();
    }

    void serve(std::string reply) {
        server_ = std::thread([this, reply] {
            const int connection = accept(listener_, nullptr, nullptr);
            char length[4];
            if (recv(connection, length, 4, MSG_WAITALL) == 4) {
                const std::uint32_t size = std::uint32_t(static_cast<unsigned char>(length[0])) << 24 |
                                           std::uint32_t(static_cast<unsigned char>(length[1])) << 16 |
                                           std::uint32_t(static_cast<unsigned char>(length[2])) << 8 |
                                           static_cast<unsigned char>(length[3]);
                std::string body(size, '\0');
                recv(connection, body.data(), size, MSG_WAITALL);
                received_ = std::string(length, 4) + body;
            }
            if (!reply.empty()) {
                send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            close(connection);
        });
    }

    Result exchange(std::string_view request, Secret& reply) {
        NativeSystem system;
        std::unique_ptr<AgentConnection> agent;
        const Result connected = system.connect_to_agent(agent);
        if (!connected.ok()) {
            return connected;
        }
        return agent->exchange(request, reply);
    }

    std::string path_;
    int listener_ = -1;
    std::thread server_;
    std::string received_;
    std::optional<std::string> saved_;
};

TEST_F(FakeAgentSocket, AnAddWithConstraintsArrivesInTheAgentsOwnBytes) {
    const KeyRead read = read_private_key(KEY_SAMPLES[0].file, "");
    ASSERT_TRUE(read.key);
    serve(with_length("\x06"));
    Secret reply;
    const Result exchanged =
        exchange(add_identity_request(*read.key, {.lifetime = 3600, .confirm = true}), reply);
    ASSERT_TRUE(exchanged.ok()) << exchanged.problem;
    EXPECT_EQ(answer_of(reply), AgentAnswer::Success);

    // The file's own private section, as ssh-keygen wrote it: the key's
    // fields in the agent's order, after the check words.
    const std::string public_key = "\xf0\x69\xe3\x4f\x9f\x58\xd4\x59\x97\x0e\x33\x9c\xef\x75\x7b\xa5"
                                   "\x4a\xec\xec\x35\x6b\xa2\xff\x51\x85\x1e\x10\xb2\xf3\x87\x59\x70";
    const std::string seed = "\x4e\xd7\xcb\x19\x19\xb1\x0a\x66\xda\x74\xb3\x20\x9c\x51\x86\xe7"
                             "\xe7\x2f\x05\x8e\x0c\x18\xcf\x14\xd5\xc9\x8b\x0c\xe3\x5f\xa7\x8d";
    const std::string body = "\x19" + with_length("ssh-ed25519") + with_length(public_key) +
                             with_length(seed + public_key) + with_length("alice@laptop") + "\x01" + be32(3600) +
                             "\x02";
    EXPECT_EQ(received_, with_length(body));
}

TEST_F(FakeAgentSocket, ARemovalNamesTheKeyByItsPublicHalfAlone) {
    const KeyRead read = read_private_key(KEY_SAMPLES[0].file, "");
    ASSERT_TRUE(read.key);
    serve(with_length("\x05"));
    Secret reply;
    ASSERT_TRUE(exchange(remove_identity_request(*read.key), reply).ok());
    EXPECT_EQ(answer_of(reply), AgentAnswer::Failure);
    EXPECT_EQ(received_, with_length("\x12" + with_length(read.key->public_blob)));
}

TEST_F(FakeAgentSocket, AnAgentThatGoesWrongIsAFailureThatSaysHow) {
    struct Case {
        std::string reply;
        std::string problem;
    };
    const Case cases[] = {
        {"", "closed the connection before it answered"},
        {be32(300 * 1024) + "\x06", "no agent's"},
        {be32(0), "no agent's"},
        {be32(4) + "\x06", "closed the connection before it answered"},
    };
    for (const Case& one : cases) {
        serve(one.reply);
        Secret reply;
        const Result exchanged = exchange(with_length("\x0b"), reply);
        server_.join();
        EXPECT_FALSE(exchanged.ok());
        EXPECT_THAT(exchanged.problem, ::testing::HasSubstr(one.problem));
        EXPECT_EQ(exchanged.file, path_);
    }
}

TEST_F(FakeAgentSocket, NoAgentNamedOrNoneListeningSaysSo) {
    Secret reply;
    unsetenv("SSH_AUTH_SOCK");
    Result exchanged = exchange("", reply);
    EXPECT_THAT(exchanged.problem, ::testing::HasSubstr("SSH_AUTH_SOCK is not set"));
    setenv("SSH_AUTH_SOCK", at("nothing-here").c_str(), 1);
    exchanged = exchange("", reply);
    EXPECT_THAT(exchanged.problem, ::testing::HasSubstr("no SSH agent answers there"));
}

}  // namespace
