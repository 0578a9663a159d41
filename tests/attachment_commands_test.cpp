// Files kept in an entry, on a scripted console: attach, replace after a
// question, list, write out, detach; what cannot be attached refused with
// its reason; the bytes on a pipe exactly as they were.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "console/one_shot.h"
#include "dialogue.h"
#include "vault/entry_details.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

EntryDetails details_in(const Database& database, const std::string& key) {
    const std::optional<Database::Entry> entry = database.find_entry(key);
    EXPECT_TRUE(entry.has_value());
    const std::optional<EntryDetails> details =
        entry && !entry->details.empty() ? decode_details(entry->details) : std::nullopt;
    return details ? *details : EntryDetails();
}

struct Lines {
    std::string text;
    std::size_t next = 0;
    PasswordLines source{[this] { return next < text.size() ? static_cast<unsigned char>(text[next++]) : -1; },
                         "file descriptor 3"};
};

class AttachCommand : public Dialogue {
protected:
    struct Outcome {
        int status;
        std::string data;
        std::string messages;
    };

    // A one-shot command, its standard output a pipe or a terminal, its
    // questions answered by `answers`.
    Outcome one_shot(const std::vector<std::string>& words, bool at_terminal = false, const std::string& answers = "",
                     bool yes = false) {
        FakeSystem fake(answers);
        Lines master{"mp\n"};
        std::ostringstream data;
        Console console = fake.console();
        run_as_one_shot(console, data, at_terminal);
        OpenVault vault;
        vault.path = vault_;
        const int status = run_one_shot(console, vault, OneShot{words, yes, &master.source, nullptr});
        return {status, data.str(), fake.out.str()};
    }

    std::string dialogue(const std::string& words) {
        FakeSystem fake(words);
        fake.type("mp\r");
        EXPECT_EQ(run(fake), 0);
        return fake.out.str();
    }
};

}  // namespace

TEST_F(AttachCommand, AreKeptListedReplacedAfterAQuestionAndRemoved) {
    given_sealed_vault("mp", {{"bank", "pw"}});
    write_file("codes.txt", "1111\n2222\n");
    write_file("new-codes.txt", "3333\n");
    const std::string codes = at("codes.txt");
    const std::string out = dialogue("attach bank " + codes + "\n\n"
                                     "attach bank " + codes + "\nbackup codes\n"
                                     "show bank n "
                                     "attach bank " + at("new-codes.txt") + "\ncodes.txt\nn\n"
                                     "attach bank " + at("new-codes.txt") + "\ncodes.txt\ny\n"
                                     "attach bank " + at("new-codes.txt") + "\ncodes.txt\n"
                                     "detach bank\nnone\n"
                                     "detach bank\nbackup codes\ny\n"
                                     "save exit");
    EXPECT_THAT(out, HasSubstr("(Attach) Enter Key: (Attach) Enter File Name: (Attach) Enter Attachment Name (Enter "
                               "for codes.txt): Attachment codes.txt (10 bytes) has been added to: bank\n"));
    EXPECT_THAT(out, HasSubstr("Attachment backup codes (10 bytes) has been added to: bank\n"));
    EXPECT_THAT(out, HasSubstr("password: ****\nattachment: codes.txt (10 bytes)\nattachment: backup codes (10 "
                               "bytes)\n"));
    EXPECT_THAT(out, HasSubstr("Key <bank> has an attachment codes.txt already (10 bytes), do you want to replace "
                               "it?: Key <bank> keeps its attachment codes.txt\n"));
    EXPECT_THAT(out, HasSubstr("Attachment codes.txt (5 bytes) has been replaced for: bank\n"));
    // The same bytes again change nothing and ask nothing.
    EXPECT_THAT(out, HasSubstr("Key <bank> holds these bytes as codes.txt already\n"));
    EXPECT_THAT(out, HasSubstr("(Detach) Enter Key: (Detach) Enter Attachment Name: Key <bank> has no attachment "
                               "none (it has codes.txt, backup codes)\n"));
    EXPECT_THAT(out, HasSubstr("Remove the attachment backup codes from <bank>?: Attachment backup codes has been "
                               "removed from: bank\n"));

    const EntryDetails bank = details_in(sealed_vault_contents("mp"), "bank");
    ASSERT_EQ(bank.attachments.size(), 1u);
    EXPECT_EQ(bank.attachments[0], (Attachment{"codes.txt", Secret("3333\n")}));
    // Each change kept the entry as it stood: the bytes replaced and the
    // attachment removed are in its earlier versions.
    ASSERT_EQ(bank.history.size(), 4u);
    EXPECT_EQ(bank.history[2].fields.attachments[0].bytes, "1111\n2222\n");
    EXPECT_EQ(bank.history[3].fields.attachments.size(), 2u);
}

// What users get wrong: a path mistyped, a folder, a disk image, a name
// that is a path or would draw on the screen. Nothing is attached, and the
// reason is said.
TEST_F(AttachCommand, WhatCannotBeAttachedIsRefusedWithTheReason) {
    given_sealed_vault("mp", {{"bank", "pw"}});
    write_file("codes.txt", "1111\n");
    write_file("largest.bin", "");
    std::filesystem::resize_file(at("largest.bin"), 16 * 1024 * 1024);
    write_file("too-large.bin", "");
    std::filesystem::resize_file(at("too-large.bin"), 16 * 1024 * 1024 + 1);
    struct Case {
        std::string file;
        std::string name;
        std::string said;
    };
    const Case cases[] = {
        {at("missing.txt"), "", "Cannot attach " + at("missing.txt") + ": there is no such file\n"},
        {directory_.string(), "", "Cannot attach " + directory_.string() + ": it is a directory"},
        {at("too-large.bin"), "",
         "Cannot attach " + at("too-large.bin") + ": it holds 16777217 bytes, more than the 16 MiB an attachment may "
                                                  "hold: the vault is read and written whole"},
        {at("largest.bin"), "", "Attachment largest.bin (16777216 bytes) has been added to: bank\n"},
        {at("codes.txt"), "keys/codes", "Nothing was attached: an attachment's name is a file's name, with no / or \\"},
        {at("codes.txt"), "..\\codes", "Nothing was attached: an attachment's name is a file's name, with no / or \\"},
        {at("codes.txt"), "..", "Nothing was attached: an attachment's name is a file's name"},
        {at("codes.txt"), "\x1b[2Jcodes",
         "Nothing was attached: an attachment's name cannot hold characters a terminal acts on"},
        {at("codes.txt"), "caf\xe9",
         "Nothing was attached: an attachment's name cannot hold characters a terminal acts on"},
        {at("codes.txt"), "   ", "Nothing was attached: an attachment's name cannot be empty or blank\n"},
        {at("codes.txt"), std::string(256, 'n'), "Nothing was attached: an attachment's name is longer than the 255 "
                                                 "bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.name);
        const std::string out = dialogue("attach bank " + c.file + "\n" + c.name + "\nsave exit");
        EXPECT_THAT(out, HasSubstr(c.said));
        EXPECT_THAT(out, Not(HasSubstr("\x1b[2J")));
        const EntryDetails bank = details_in(sealed_vault_contents("mp"), "bank");
        EXPECT_EQ(bank.attachments.size(), c.file == at("largest.bin") ? 1u : 0u);
        given_sealed_vault("mp", {{"bank", "pw"}});
    }
}

TEST_F(AttachCommand, InALegacyVaultAskToSealFirst) {
    given_vault("mp", {{"bank", "pw"}});
    write_file("codes.txt", "1111\n");
    const std::string out = dialogue("attach bank " + at("codes.txt") + "\n\nn save exit");
    EXPECT_THAT(out, HasSubstr("Fields need a sealed vault. Seal it at the next save?: The database file keeps its "
                               "format; nothing was changed\n"));
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "pw"}}));
}

// A pipe or a file gets the bytes exactly, with no line end after them; a
// screen only text, after a question, and never bytes that would act on
// the terminal.
TEST_F(AttachCommand, ShowWritesTheBytesAsTheyAreAndAScreenOnlyText) {
    const std::string binary("\x7f" "ELF\x00\x01\xff\x1b[2J\n", 11);
    EntryDetails details;
    details.attachments = {{"id_ed25519", Secret("-----BEGIN KEY-----\nAAAA\n-----END KEY-----\n")},
                           {"tool", Secret(binary)}};
    const Secret encoded = encode_details(details);
    given_sealed_vault("mp", {{"bank", "pw", std::string_view(encoded)}});

    Outcome piped = one_shot({"show", "bank", "--attachment", "tool"});
    EXPECT_EQ(piped.status, 0) << piped.messages;
    EXPECT_EQ(piped.data, binary);

    Outcome shown = one_shot({"show", "bank", "--attachment", "id_ed25519"}, true, "y");
    EXPECT_EQ(shown.status, 0);
    EXPECT_THAT(shown.messages, HasSubstr("Show the attachment id_ed25519 of <bank> on the screen?: "));
    EXPECT_EQ(shown.data, "-----BEGIN KEY-----\nAAAA\n-----END KEY-----\n");

    Outcome declined = one_shot({"show", "bank", "--attachment", "id_ed25519"}, true, "n");
    EXPECT_EQ(declined.status, 0);
    EXPECT_EQ(declined.data, "");
    EXPECT_THAT(declined.messages, HasSubstr("The attachment was not shown\n"));

    Outcome refused = one_shot({"show", "bank", "--attachment", "tool"}, true, "y");
    EXPECT_EQ(refused.status, EXIT_NOT_DONE_HERE);
    EXPECT_EQ(refused.data, "");
    EXPECT_THAT(refused.messages, HasSubstr("The attachment tool of <bank> is not text, which a screen cannot show; "
                                            "write it to a file instead"));

    Outcome missing = one_shot({"show", "bank", "--attachment", "Tool"});
    EXPECT_EQ(missing.status, EXIT_NO_SUCH_KEY);
    EXPECT_THAT(missing.messages, HasSubstr("Key <bank> has no attachment Tool\n"));
}

// A script has no terminal to answer a question on: replacing an
// attachment, or removing one, needs --yes there.
TEST_F(AttachCommand, AScriptReplacesOrRemovesOneOnlyWithYes) {
    EntryDetails details;
    details.attachments = {{"codes.txt", Secret("old")}};
    const Secret encoded = encode_details(details);
    given_sealed_vault("mp", {{"bank", "pw", std::string_view(encoded)}});
    write_file("codes.txt", "new");
    const struct {
        std::vector<std::string> words;
        bool yes;
        int status;
        std::size_t attachments;
        std::string bytes;
    } steps[] = {
        {{"attach", "bank", at("codes.txt")}, false, EXIT_NO_TERMINAL, 1, "old"},
        {{"attach", "bank", at("codes.txt")}, true, EXIT_OK, 1, "new"},
        {{"attach", "bank", at("codes.txt")}, false, EXIT_OK, 1, "new"},
        {{"attach", "bank", at("codes.txt"), "copy of codes"}, false, EXIT_OK, 2, "new"},
        {{"detach", "bank", "codes.txt"}, false, EXIT_NO_TERMINAL, 2, "new"},
        {{"detach", "bank", "codes.txt"}, true, EXIT_OK, 1, "new"},
        {{"detach", "bank", "codes.txt"}, true, EXIT_NO_SUCH_KEY, 1, "new"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.words.back() + (step.yes ? " --yes" : ""));
        // No answer comes: the input ends where a question would be read.
        const Outcome outcome = one_shot(step.words, false, "", step.yes);
        EXPECT_EQ(outcome.status, step.status) << outcome.messages;
        const EntryDetails bank = details_in(sealed_vault_contents("mp"), "bank");
        ASSERT_EQ(bank.attachments.size(), step.attachments);
        EXPECT_EQ(std::string_view(bank.attachments.back().bytes), step.bytes);
    }
    // What was replaced or removed is had back from the version that held
    // it, the latest numbered 1.
    EXPECT_EQ(one_shot({"show", "bank", "--version", "1", "--attachment", "codes.txt"}).data, "new");
    EXPECT_EQ(one_shot({"show", "bank", "--version", "3", "--attachment", "codes.txt"}).data, "old");
    const Outcome missing = one_shot({"show", "bank", "--version", "3", "--attachment", "copy of codes"});
    EXPECT_EQ(missing.status, EXIT_NO_SUCH_KEY);
    EXPECT_THAT(missing.messages, HasSubstr("Key <bank> in version 3 has no attachment copy of codes\n"));
}
