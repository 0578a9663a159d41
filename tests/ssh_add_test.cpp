// ssh-add over the test system's fake agent: which attachment it takes,
// what it sends (the constraints' bytes, a removal), what it says when the
// key or the agent is not there, and the question when an agent refuses
// constraints.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "console/one_shot.h"
#include "dialogue.h"
#include "ssh/private_keys.h"
#include "ssh_key_samples.h"
#include "vault/entry_details.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

const KeySample& PLAIN = KEY_SAMPLES[0];
// Encrypted under SAMPLE_PASSPHRASE: the entry's password.
const KeySample& ENCRYPTED = KEY_SAMPLES[1];

// The source's lambda captures this object's address, so a Lines must stay where it was built: a
// copy would go on reading the original's text and position. Use it as a named local that outlives
// the run.
struct Lines {
    std::string text;
    std::size_t next = 0;
    // Bytes go out as unsigned char so that 0xFF stays apart from -1, which marks the end of the
    // text.
    PasswordLines source{[this] { return next < text.size() ? static_cast<unsigned char>(text[next++]) : -1; },
                         "file descriptor 3"};
};

// A snapshot taken after one run. Messages and requests are copies of all that fake_ has gathered
// since a test last cleared them, not just what this run added.
struct Outcome {
    int status;
    std::string messages;
    std::vector<std::string> requests;
};

class SshAdd : public Dialogue {
protected:
    // The entries: github with `attachments` under `password`.
    void given_entry(const std::vector<std::pair<std::string, std::string_view>>& attachments,
                     const std::string& password = std::string(SAMPLE_PASSPHRASE)) {
        // Each call builds the vault anew for the next run. The default password is the samples'
        // passphrase, so an encrypted sample opens unless a test passes another one.
        EntryDetails details;
        for (const auto& [name, bytes] : attachments) {
            details.attachments.push_back({name, Secret(bytes)});
        }
        // Kept in a named local because the entry below only views these bytes; they must last
        // until the vault is written.
        const Secret encoded = encode_details(details);
        given_sealed_vault("mp", {{"github", password, std::string_view(encoded)}, {"mail", "m"}});
    }

    // Runs one command line against the vault and the fake agent. The master password comes from
    // its own source, built afresh for each run, so standard input is left free for the answer to
    // a question.
    Outcome one_shot(const std::vector<std::string>& words, bool yes = false, const std::string& answered = "") {
        Lines master{"mp\n"};
        std::ostringstream data;
        Console console = fake_.console();
        // Standard input, which is no terminal here: the answer's line.
        fake_.in.str(answered);
        // Setting the text leaves the stream's state flags alone. Without this, an end of input
        // reached by an earlier run in the same test would make the new answer unreadable.
        fake_.in.clear();
        run_as_one_shot(console, data, false);
        OpenVault vault;
        vault.path = vault_;
        const int status = run_one_shot(console, vault, OneShot{words, yes, &master.source, nullptr});
        // Holds for every run, failed or not: messages go to fake_.out, and the data stream stays
        // empty.
        EXPECT_THAT(data.str(), IsEmpty());
        return {status, fake_.out.str(), fake_.agent_requests};
    }

    // The request's type byte, after its length.
    static int type_of(const std::string& request) {
        // A request too short to have a type gives -1, which equals no type byte, instead of an
        // index past the end.
        return request.size() > 4 ? static_cast<unsigned char>(request[4]) : -1;
    }

    FakeSystem fake_;
};

TEST_F(SshAdd, AnEncryptedKeyOpensWithTheEntrysPasswordAndGoesWithItsConstraints) {
    // The note comes first and holds no key, so the command has to pass over it to reach
    // id_ed25519.
    given_entry({{"notes.txt", "not a key"}, {"id_ed25519", ENCRYPTED.file}});
    const Outcome outcome = one_shot({"ssh-add", "github", "--lifetime", "90m", "--confirm"});
    EXPECT_EQ(outcome.status, EXIT_OK) << outcome.messages;
    ASSERT_EQ(outcome.requests.size(), 1u);
    const std::string& request = outcome.requests[0];
    // 25 is the add with constraints, 17 the plain one. 90m is 5400 seconds, 0x1518, sent as four
    // big-endian bytes; the literal needs its explicit length because it starts with NUL bytes.
    EXPECT_EQ(type_of(request), 25);
    // Lifetime 5400 seconds, then confirm, after the comment.
    EXPECT_TRUE(request.ends_with(std::string("alice@phone") + "\x01" + std::string("\x00\x00\x15\x18", 4) +
                                  "\x02"));
    EXPECT_THAT(outcome.messages,
                HasSubstr("Added the key id_ed25519 of <github> to the SSH agent for 1h 30m, confirmed before each "
                          "use: 256 SHA256:"));
    EXPECT_THAT(outcome.messages, Not(HasSubstr(std::string(SAMPLE_PASSPHRASE))));
}

TEST_F(SshAdd, APemKeyWithoutACommentIsNamedInTheAgentByTheEntry) {
    given_entry({{"id_rsa", KEY_SAMPLES[3].file}}, "unused");
    const Outcome outcome = one_shot({"ssh-add", "github"});
    EXPECT_EQ(outcome.status, EXIT_OK) << outcome.messages;
    ASSERT_EQ(outcome.requests.size(), 1u);
    EXPECT_EQ(type_of(outcome.requests[0]), 17);
    // The comment is a string field with its length in front, 6 for github. It ends the request
    // because a plain add has no constraints after it.
    EXPECT_TRUE(outcome.requests[0].ends_with(std::string("\x00\x00\x00\x06", 4) + "github"));
}

TEST_F(SshAdd, TakesTheNamedAttachmentOrTheOneThatHoldsAKeyAndSaysWhenThereIsNone) {
    struct Case {
        std::vector<std::pair<std::string, std::string_view>> attachments;
        std::vector<std::string> words;
        int status;
        std::string said;
    };
    // With no attachment named, those without a private key are skipped, and finding none is a
    // usage error. A named one is tried as it is, so id.pub fails as unusable instead. With two
    // keys the first is taken and the message says so.
    const Case cases[] = {
        {{}, {"ssh-add", "github"}, EXIT_USAGE, "Key <github> has no attachment to take a private key from"},
        {{{"photo.png", "\x89PNG"}, {"id.pub", "ssh-ed25519 AAAA"}},
         {"ssh-add", "github"},
         EXIT_USAGE,
         "Key <github> has no attachment that holds a private key (it has photo.png, id.pub); name one to try it"},
        {{{"id_ed25519", PLAIN.file}},
         {"ssh-add", "github", "id_rsa"},
         EXIT_USAGE,
         "Key <github> has no attachment named id_rsa (it has id_ed25519)"},
        {{{"id.pub", "ssh-ed25519 AAAA"}},
         {"ssh-add", "github", "id.pub"},
         EXIT_VAULT_UNUSABLE,
         "The attachment id.pub of <github> is a public key, not the private one"},
        {{{"first", PLAIN.file}, {"second", ENCRYPTED.file}},
         {"ssh-add", "github"},
         EXIT_OK,
         "Key <github> has 2 attachments that hold private keys (first, second): taking first; name another"},
        {{{"first", PLAIN.file}, {"second", ENCRYPTED.file}},
         {"ssh-add", "github", "second"},
         EXIT_OK,
         "Added the key second of <github>"},
    };
    // The cases share one fake_, so messages and requests are cleared first; otherwise an earlier
    // case's text could satisfy the match and its requests would spoil the count.
    for (const Case& one : cases) {
        fake_.out.str("");
        fake_.agent_requests.clear();
        given_entry(one.attachments);
        const Outcome outcome = one_shot(one.words);
        EXPECT_EQ(outcome.status, one.status) << outcome.messages;
        EXPECT_THAT(outcome.messages, HasSubstr(one.said));
        // A case that fails must do so before anything is sent to the agent.
        EXPECT_EQ(outcome.requests.size(), one.status == EXIT_OK ? 1u : 0u) << one.said;
    }
}

TEST_F(SshAdd, ALegacyVaultIsToldToBeSealedSinceItKeepsNoAttachments) {
    given_vault("mp", {{"github", "pw"}});
    const Outcome outcome = one_shot({"ssh-add", "github"});
    EXPECT_EQ(outcome.status, EXIT_USAGE);
    EXPECT_THAT(outcome.messages, HasSubstr("The vault is in the legacy format, which keeps no attachments: seal it"));
    EXPECT_THAT(outcome.requests, IsEmpty());
}

TEST_F(SshAdd, AKeyTheEntrysPasswordDoesNotOpenReachesNoAgent) {
    given_entry({{"id_ed25519", ENCRYPTED.file}}, "not the passphrase");
    Outcome outcome = one_shot({"ssh-add", "github"});
    EXPECT_EQ(outcome.status, EXIT_VAULT_UNUSABLE);
    EXPECT_THAT(outcome.messages, HasSubstr("The attachment id_ed25519 of <github> does not open with the entry's "
                                            "password as its passphrase"));
    EXPECT_THAT(outcome.requests, IsEmpty());
    // Cleared so that the next match can only come from the second run, where an empty password
    // gets a message of its own, not the one for a wrong passphrase.
    fake_.out.str("");
    given_entry({{"id_ed25519", ENCRYPTED.file}}, "");
    outcome = one_shot({"ssh-add", "github"});
    EXPECT_EQ(outcome.status, EXIT_VAULT_UNUSABLE);
    EXPECT_THAT(outcome.messages, HasSubstr("is encrypted, and the entry has no password to open it"));
}

TEST_F(SshAdd, AnAgentThatRefusesConstraintsGetsTheKeyWithoutThemOnlyAfterAYes) {
    // As Windows' OpenSSH agent: a constrained add fails, a plain one works.
    fake_.agent_reply = [](std::string_view request) {
        // 0x19 is 25, the constrained add. It is answered with 5, failure, and anything else with
        // 6, success.
        return std::string(request.size() > 4 && request[4] == '\x19' ? "\x05" : "\x06");
    };
    given_entry({{"id_ed25519", PLAIN.file}});
    // Declining is not an error: the status stays EXIT_OK, and the refused constrained add is the
    // only request sent.
    Outcome outcome = one_shot({"ssh-add", "github", "--lifetime", "1h"}, false, "n\n");
    EXPECT_EQ(outcome.status, EXIT_OK);
    EXPECT_THAT(outcome.messages, HasSubstr("The SSH agent refused the key with a lifetime"));
    EXPECT_THAT(outcome.messages, HasSubstr("Add it without them, kept until it is removed? "));
    EXPECT_THAT(outcome.messages, HasSubstr("The key was not added"));
    ASSERT_EQ(outcome.requests.size(), 1u);

    fake_.out.str("");
    fake_.agent_requests.clear();
    // Here the yes flag stands in for the answer, as standard input is empty. The agent sees two
    // requests, the refused constrained add and then the plain one.
    outcome = one_shot({"ssh-add", "github", "--confirm"}, true);
    EXPECT_EQ(outcome.status, EXIT_OK);
    EXPECT_THAT(outcome.messages, HasSubstr("refused the key with a confirmation"));
    ASSERT_EQ(outcome.requests.size(), 2u);
    EXPECT_EQ(type_of(outcome.requests[1]), 17);
    // The colon right after "agent" matters: the message must not claim a confirmation that the
    // key was added without.
    EXPECT_THAT(outcome.messages, HasSubstr("Added the key id_ed25519 of <github> to the SSH agent: 256"));
}

TEST_F(SshAdd, RemovesByThePublicKeyAndSaysWhenTheAgentHasNoneOrIsNotThere) {
    given_entry({{"id_ed25519", PLAIN.file}});
    Outcome outcome = one_shot({"ssh-add", "github", "--remove"});
    EXPECT_EQ(outcome.status, EXIT_OK) << outcome.messages;
    ASSERT_EQ(outcome.requests.size(), 1u);
    EXPECT_EQ(type_of(outcome.requests[0]), 18);
    EXPECT_THAT(outcome.messages, HasSubstr("Removed the key id_ed25519 of <github> from the SSH agent"));

    fake_.out.str("");
    // From here the agent answers failure to everything. The same reply is reported as a key it
    // does not hold on removal, and as a refusal on adding.
    fake_.agent_reply = [](std::string_view) { return std::string("\x05"); };
    outcome = one_shot({"ssh-add", "github", "--remove"});
    EXPECT_EQ(outcome.status, EXIT_NOT_DONE_HERE);
    EXPECT_THAT(outcome.messages, HasSubstr("The SSH agent holds no key SHA256:"));

    fake_.out.str("");
    outcome = one_shot({"ssh-add", "github"});
    EXPECT_EQ(outcome.status, EXIT_NOT_DONE_HERE);
    EXPECT_THAT(outcome.messages, HasSubstr("The SSH agent refused the key id_ed25519 of <github>"));

    fake_.out.str("");
    // The reason given here must reach the user, after the command's own words.
    fake_.agent_missing = Result::failure(Result::Code::Failed, "", "SSH_AUTH_SOCK is not set");
    outcome = one_shot({"ssh-add", "github"});
    EXPECT_EQ(outcome.status, EXIT_NOT_DONE_HERE);
    EXPECT_THAT(outcome.messages, HasSubstr("No SSH agent to add the key to: SSH_AUTH_SOCK is not set"));
}

}  // namespace
