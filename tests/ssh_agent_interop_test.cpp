// ssh-add against Debian's real ssh-agent: keys that ssh-keygen makes in
// each format, with and without a passphrase, attached to entries of a
// sealed vault, reach the agent, which lists them (ssh-add -L) and signs
// with them (ssh-keygen -Y verifies the signature); a lifetime expires a
// key on the agent's own clock, a confirmation is asked of the agent's
// SSH_ASKPASS, and --remove takes a key out again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "terminal_session.h"
#include "vault/entry_details.h"
#include "vault/sealed_format.h"

using namespace terminal;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string MASTER = "Master12";
const std::string PASSPHRASE = "gentle orbit 42";

class RealAgent : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        if (std::system("{ command -v ssh-agent && command -v ssh-keygen && command -v ssh-add; } >/dev/null 2>&1") != 0) {
            if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
                FAIL() << "openssh-client is not installed";
            }
            GTEST_SKIP() << "openssh-client is not installed";
        }
        socket_ = at("agent.sock");
        // The agent asks this program to confirm a use (it runs from /,
        // so what it writes goes to a path of the test's).
        const std::string askpass = at("askpass.sh");
        std::ofstream(askpass) << "#!/bin/sh\necho \"$1\" >> '" << at("asked.txt") << "'\n"
                               << "test -e '" << at("allow") << "'\n";
        std::filesystem::permissions(askpass, std::filesystem::perms::owner_all);
        std::vector<std::string> environment = ENVIRONMENT;
        environment.push_back("SSH_ASKPASS=" + askpass);
        environment.push_back("SSH_ASKPASS_REQUIRE=force");
        environment.push_back("DISPLAY=:0");
        const Scripted started = run_script(directory_, "ssh-agent -s -a agent.sock", environment);
        ASSERT_EQ(started.status, 0) << started.err;
        const std::size_t at_pid = started.out.find("SSH_AGENT_PID=");
        ASSERT_NE(at_pid, std::string::npos) << started.out;
        agent_pid_ = std::stoi(started.out.substr(at_pid + 14));
    }

    void TearDown() override {
        if (std::filesystem::exists(at("runtime"))) {
            with_agent("\"$VARDEKO\" lock");
        }
        if (agent_pid_ > 0) {
            kill(agent_pid_, SIGTERM);
        }
        Terminal::TearDown();
    }

    // A shell line with this test's agent in its environment.
    Scripted with_agent(const std::string& line) {
        std::vector<std::string> environment = ENVIRONMENT;
        environment.push_back("SSH_AUTH_SOCK=" + socket_);
        // Sessions, where a test starts one, in a place of its own.
        environment.push_back("VARDEKO_RUNTIME_DIR=" + at("runtime"));
        return run_script(directory_, line, environment);
    }

    // Has ssh-keygen make the key `name` (and name.pub) with `options`.
    std::string made_key(const std::string& name, const std::string& options) {
        const Scripted made = with_agent("ssh-keygen -q -C " + name + "@test " + options + " -f " + name);
        EXPECT_EQ(made.status, 0) << made.err;
        return contents(directory_ / name);
    }

    // The base64 of a .pub file's key.
    std::string public_key(const std::string& name) {
        const std::string line = contents(directory_ / (name + ".pub"));
        const std::size_t from = line.find(' ') + 1;
        return line.substr(from, line.find(' ', from) - from);
    }

    // A sealed vault of entries, each with its password and its one
    // attachment "key".
    void given_vault(const std::vector<std::tuple<std::string, std::string, std::string>>& entries) {
        Database database;
        std::vector<Secret> details;
        for (const auto& [key, password, attachment] : entries) {
            EntryDetails entry;
            entry.attachments.push_back({"key", Secret(attachment)});
            details.push_back(encode_details(entry));
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            database.set(std::get<0>(entries[i]), std::get<1>(entries[i]), details[i]);
        }
        const SealKey key = new_seal_key(MASTER);
        ASSERT_TRUE(save_database(vault_, MASTER, database, {}, real_system(), &key).ok());
    }

    Scripted ssh_add(const std::string& arguments) {
        return with_agent("printf '" + MASTER + "\\n' | \"$VARDEKO\" --password-fd 0 ssh-add " + arguments);
    }

    // The agent signs `name`'s data with the key whose public half is
    // name.pub (its private file gone), and ssh-keygen checks the
    // signature; the status of that.
    int signed_and_checked(const std::string& name) {
        return with_agent("rm -f " + name + " && echo data > " + name + ".data && ssh-keygen -Y sign -f " + name +
                          ".pub -n test " + name + ".data 2>/dev/null && ssh-keygen -Y check-novalidate -n test -s " +
                          name + ".data.sig < " + name + ".data")
            .status;
    }

    std::string socket_;
    int agent_pid_ = 0;
};

}  // namespace

TEST_F(RealAgent, KeysOfEveryFormatReachTheAgentWhichListsThemAndSignsWithThem) {
    struct Format {
        std::string name;
        std::string options;
        bool passphrase;
    };
    const Format formats[] = {
        {"ed25519", "-t ed25519", false},
        {"ed25519_enc", "-t ed25519", true},
        {"ed25519_chacha", "-t ed25519 -Z chacha20-poly1305@openssh.com", true},
        {"rsa_enc", "-t rsa -b 2048", true},
        {"rsa_pem_enc", "-t rsa -b 2048 -m PEM", true},
        {"rsa_pkcs8", "-t rsa -b 2048 -m PKCS8", false},
        {"p256_pem", "-t ecdsa -b 256 -m PEM", false},
        {"p384_enc", "-t ecdsa -b 384", true},
        {"p521_pkcs8_enc", "-t ecdsa -b 521 -m PKCS8", true},
    };
    std::vector<std::tuple<std::string, std::string, std::string>> entries;
    for (const Format& format : formats) {
        const std::string passphrase = format.passphrase ? PASSPHRASE : "";
        entries.emplace_back(format.name, format.passphrase ? PASSPHRASE : "a password that is no passphrase",
                             made_key(format.name, format.options + " -N '" + passphrase + "'"));
    }
    given_vault(entries);
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        const Scripted added = ssh_add(format.name);
        EXPECT_EQ(added.status, 0) << added.err;
        EXPECT_THAT(added.err, HasSubstr("Added the key key of <" + format.name + "> to the SSH agent"));
        EXPECT_THAT(added.err, Not(HasSubstr(PASSPHRASE)));
        const Scripted listed = with_agent("ssh-add -L");
        EXPECT_THAT(listed.out, HasSubstr(public_key(format.name)));
        EXPECT_EQ(signed_and_checked(format.name), 0);
    }
}

TEST_F(RealAgent, ALifetimeExpiresTheKeyOnTheAgentsClock) {
    given_vault({{"github", "pw", made_key("id", "-t ed25519 -N ''")}});
    // ssh-agent is set-group-id: no fake clock can be put under it, so the
    // lifetime is short and real.
    const Scripted added = ssh_add("github --lifetime 2s && ssh-add -L");
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_THAT(added.err, HasSubstr("to the SSH agent for 2s:"));
    EXPECT_THAT(added.out, HasSubstr(public_key("id")));
    const Scripted gone =
        with_agent("for i in $(seq 50); do ssh-add -L > /dev/null || exit 0; sleep 0.2; done; exit 1");
    EXPECT_EQ(gone.status, 0) << "still listed 10 seconds later";
}

TEST_F(RealAgent, AConfirmedKeyIsUsedOnlyWhenTheAgentsAskpassAllowsIt) {
    given_vault({{"github", "pw", made_key("id", "-t ed25519 -N ''")}});
    const Scripted added = ssh_add("github --confirm");
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_NE(signed_and_checked("id"), 0);
    EXPECT_THAT(contents(directory_ / "asked.txt"), HasSubstr("Allow use of key id@test?"));
    std::ofstream(directory_ / "allow") << "";
    EXPECT_EQ(signed_and_checked("id"), 0);
}

TEST_F(RealAgent, RemoveTakesTheKeyOutAgainAndSaysWhenItIsNotThere) {
    given_vault({{"github", "pw", made_key("id", "-t ecdsa -b 256 -m PEM -N ''")}, {"other", "pw", "no key"}});
    ASSERT_EQ(ssh_add("github").status, 0);
    ASSERT_THAT(with_agent("ssh-add -L").out, HasSubstr(public_key("id")));
    const Scripted removed = ssh_add("github --remove");
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_THAT(with_agent("ssh-add -L").out, Not(HasSubstr(public_key("id"))));
    const Scripted again = ssh_add("github --remove");
    EXPECT_EQ(again.status, 7);
    EXPECT_THAT(again.err, HasSubstr("The SSH agent holds no key SHA256:"));
}

// The way a KeePassXC user comes: the key attached to an entry there, the
// entry's password its passphrase, imported, then added.
TEST_F(RealAgent, AKeyAttachedInKeePassXcReachesTheAgentOnceImported) {
    if (std::system("command -v keepassxc-cli >/dev/null 2>&1") != 0) {
        if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
            ADD_FAILURE() << "keepassxc-cli is not installed";
        }
        GTEST_SKIP() << "keepassxc-cli is not installed";
    }
    made_key("id", "-t ed25519 -N '" + PASSPHRASE + "'");
    const std::string kp = "keepassxc-cli ";
    const Scripted made = with_agent(
        "printf 'kp pass\\nkp pass\\n' | " + kp + "db-create -q -p kp.kdbx && printf 'kp pass\\n" + PASSPHRASE +
        "\\n" + PASSPHRASE + "\\n' | " + kp + "add -q -p kp.kdbx GitHub && printf 'kp pass\\n' | " + kp +
        "attachment-import -q kp.kdbx GitHub id_ed25519 id");
    ASSERT_EQ(made.status, 0) << made.err;
    std::ofstream(directory_ / "pw") << MASTER << "\n";
    std::ofstream(directory_ / "kp.pw") << "kp pass\n";
    const std::string vardeko = "\"$VARDEKO\" --password-fd 3 ";
    ASSERT_EQ(with_agent(vardeko + "create --sealed 3<pw").status, 0);
    const Scripted imported = with_agent(vardeko + "--other-password-fd 4 --yes import kp.kdbx 3<pw 4<kp.pw");
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Scripted added = with_agent(vardeko + "ssh-add GitHub 3<pw");
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_THAT(added.err, HasSubstr("Added the key id_ed25519 of <GitHub> to the SSH agent: 256 SHA256:"));
    EXPECT_THAT(with_agent("ssh-add -L").out, HasSubstr(public_key("id")));
}

// Unlocked for a while, the vault gives the key and its passphrase with no
// password asked: the session holds all ssh-add needs.
TEST_F(RealAgent, AnUnlockedVaultAddsTheKeyWithoutThePassword) {
    given_vault({{"github", PASSPHRASE, made_key("id", "-t ecdsa -b 384 -N '" + PASSPHRASE + "'")}});
    std::filesystem::create_directory(at("runtime"), directory_);
    std::filesystem::permissions(at("runtime"), std::filesystem::perms::owner_all);
    ASSERT_EQ(with_agent("printf '" + MASTER + "\\n' | \"$VARDEKO\" --password-fd 0 unlock --for 1m").status, 0);
    const Scripted added = with_agent("\"$VARDEKO\" ssh-add github < /dev/null");
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_THAT(with_agent("ssh-add -L").out, HasSubstr(public_key("id")));
}
