#include "console/commands/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "printers.h"
#include "fake_console.h"

using namespace vardeko;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const Database VAULT = {{"bank", "s3cret"}, {"empty", ""}};

OpenVault vault_of(const Database& database) {
    OpenVault vault;
    vault.database = database;
    return vault;
}

}  // namespace

TEST(Get, CopiesTheStoredPasswordAndShowsOnlyTheKey) {
    struct Case {
        std::string key;
        std::vector<std::string> copied;
        std::string line;
        Step step = Step::Continue;
    };
    const Case cases[] = {
        {"bank", {"s3cret"}, "Password <bank> copied to clipboard\nThe clipboard will be cleared in 45 seconds\n"},
        {"empty", {""}, "Password <empty> copied to clipboard\nThe clipboard will be cleared in 45 seconds\n"},
        {"Bank", {}, "Key <Bank> does not exist\n", Step::NoSuchKey},
        {"ban", {}, "Key <ban> does not exist\n", Step::NoSuchKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        FakeConsole fake(c.key);
        Console console = fake.console();
        OpenVault vault = vault_of(VAULT);
        EXPECT_EQ(run_get(console, vault), c.step);
        EXPECT_EQ(fake.copied, c.copied);
        EXPECT_EQ(fake.to_clear, c.copied);
        EXPECT_EQ(fake.out.str(), "(Get) Enter Key: " + c.line);
        EXPECT_EQ(vault.database, VAULT);
    }
}

TEST(Get, SaysSoWhenTheClipboardWillNotBeCleared) {
    FakeConsole fake("bank");
    fake.clearing_works = false;
    Console console = fake.console();
    OpenVault vault = vault_of(VAULT);
    EXPECT_EQ(run_get(console, vault), Step::Continue);
    EXPECT_EQ(fake.out.str(), "(Get) Enter Key: Password <bank> copied to clipboard\n"
                              "The clipboard will not be cleared: the clearing process could not start\n");
}

TEST(Get, ReportsAClipboardThatCouldNotBeReached) {
    FakeConsole fake("bank");
    fake.clipboard_answer = Result::failure(Result::Code::Failed, "", "no clipboard tool found");
    Console console = fake.console();
    OpenVault vault = vault_of(VAULT);
    EXPECT_EQ(run_get(console, vault), Step::Continue);
    EXPECT_THAT(fake.copied, ElementsAre("s3cret"));
    EXPECT_EQ(fake.out.str(), "(Get) Enter Key: Password <bank> was not copied: no clipboard tool found\n");
    EXPECT_THAT(fake.to_clear, IsEmpty());
}

// Ctrl+C, Ctrl+D or the end of input end the command; the loop decides
// whether the run ends.
TEST(Get, NoKeyEndsTheCommandWithNothingCopied) {
    for (const std::string words : {"", "\x03", "\x04"}) {
        FakeConsole fake(words);
        Console console = fake.console();
        OpenVault vault = vault_of(VAULT);
        EXPECT_EQ(run_get(console, vault), Step::Continue);
        EXPECT_THAT(fake.copied, IsEmpty());
    }
}
