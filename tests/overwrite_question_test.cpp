// What a save says before it overwrites a file that opens but is no later
// save of the one this run opened: how much of the file would go.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/start_up.h"
#include "dialogue.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::HasSubstr;

using OverwriteQuestion = SaveBeside;

// A fork of the sealed file (another copy saved with the same count) holds
// a key as this run does, one changed and one this run lacks: the two
// would be lost.
TEST_F(OverwriteQuestion, CountsTheEntriesOfTheFileThatThisRunDoesNotHoldAsThere) {
    const std::string master = "mp-long-enough";
    const SealKey key = new_seal_key(master);
    const SealedStamp stamp{std::string(16, 'v'), 5};
    ASSERT_TRUE(save_database(vault_, master, {{"a", "1"}, {"b", "2"}}, {}, real_system(), &key, &stamp).ok());
    FakeSystem fake;
    fake.type(master + "\r");
    Console console = fake.console();
    OpenVault vault;
    vault.path = vault_;
    ASSERT_EQ(start_up(console, vault), std::nullopt) << fake.out.str();
    ASSERT_TRUE(
        save_database(vault_, master, {{"a", "1"}, {"b", "changed"}, {"c", "3"}}, {}, real_system(), &key, &stamp)
            .ok());
    const Secret fork = read_file(vault_);
    EXPECT_THAT(save(vault, "n"), HasSubstr("\n2 entries of the file would be lost\nOverwrite it?: "));
    EXPECT_EQ(read_file(vault_), fork);
}
