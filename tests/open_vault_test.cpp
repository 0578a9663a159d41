// What a run knows of its vault file, and what it holds that the file does
// not yet, from the start-up through its saves.

#include "console/open_vault.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/start_up.h"
#include "dialogue.h"
#include "printers.h"
#include "sample_vaults.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::HasSubstr;

namespace {

const std::string MASTER = "mp-long-enough";
const std::string VAULT_ID(16, 'v');

class RunState : public SaveBeside {
protected:
    // This run after the start-up opened the vault under MASTER.
    OpenVault started() {
        FakeSystem fake;
        fake.type(MASTER + "\r");
        Console console = fake.console();
        OpenVault vault;
        vault.path = vault_;
        EXPECT_EQ(start_up(console, vault), std::nullopt) << fake.out.str();
        return vault;
    }

    // The run knows the file at the vault's path as it is now.
    void expect_knows_the_file(const OpenVault& vault, const std::optional<SealedStamp>& sealed) {
        const VaultFile file = load_database(vault_);
        EXPECT_EQ(vault.known.stamp, file.stamp);
        EXPECT_TRUE(vault.known.identity == file.identity);
        EXPECT_EQ(vault.known.under, MASTER.c_str());
        EXPECT_EQ(vault.known.sealed, sealed);
        EXPECT_FALSE(vault.known.doubtful);
    }
};

}  // namespace

// A save compares the file it finds with this: without the sealed file's
// identity and count a fork or an older copy would be merged as news.
TEST_F(RunState, TheStartUpAndEachSaveKnowTheFileAsItIs) {
    const SealKey key = new_seal_key(MASTER);
    const SealedStamp opened_at{VAULT_ID, 5};
    ASSERT_TRUE(save_database(vault_, MASTER, {{"a", "1"}}, {}, real_system(), &key, &opened_at).ok());
    OpenVault vault = started();
    expect_knows_the_file(vault, opened_at);
    set(vault, "b", "2");
    ASSERT_EQ(save(vault), "Save successful: true\n");
    expect_knows_the_file(vault, SealedStamp{VAULT_ID, 6});
    command(run_unseal, vault, "y");
    ASSERT_EQ(save(vault), "Save successful: true\n");
    expect_knows_the_file(vault, std::nullopt);
    EXPECT_EQ(started().known.sealed, std::nullopt);
}

// Each is kept for the next save only, and the save writes it: the format
// chosen, the new master password, the entries.
TEST_F(RunState, SealUnsealAndResetArePendingUntilTheSaveWritesThem) {
    given_vault(MASTER, {{"a", "1"}});
    OpenVault vault = started();
    const auto save_it = [&](const char* done) {
        SCOPED_TRACE(done);
        EXPECT_TRUE(has_unsaved_changes(vault));
        ASSERT_EQ(save(vault), "Save successful: true\n");
        EXPECT_FALSE(has_unsaved_changes(vault));
        EXPECT_TRUE(vault.table.pending().empty());
        EXPECT_FALSE(format_changed(vault));
    };
    command(run_seal, vault, "");
    save_it("seal");
    EXPECT_TRUE(is_sealed(read_file(vault_)));
    command(run_unseal, vault, "y");
    save_it("unseal");
    EXPECT_FALSE(is_sealed(read_file(vault_)));
    command(run_reset, vault, "y", "another-master\ranother-master\r");
    save_it("reset");
    EXPECT_EQ(vault_contents("another-master"), (Database{{"a", "1"}}));
    command(run_delete, vault, "a y");
    save_it("delete");
    EXPECT_TRUE(vault_contents("another-master").empty());
}

// The format is the file's again once seal is taken back by unseal (or the
// other way round): nothing is left to save, and no later save counts it as
// unseal said, which would write the legacy format over a file another run
// sealed meanwhile.
TEST_F(RunState, AFormatChosenAndTakenBackLeavesNothingToSave) {
    given_vault(MASTER, {{"a", "1"}});
    OpenVault legacy = started();
    command(run_seal, legacy, "");
    EXPECT_TRUE(has_unsaved_changes(legacy));
    command(run_unseal, legacy, "y");
    EXPECT_FALSE(has_unsaved_changes(legacy));
    // Another run seals the file meanwhile: this run never unsealed it.
    const SealKey key = new_seal_key(MASTER);
    const SealedStamp stamp{VAULT_ID, 1};
    ASSERT_TRUE(save_database(vault_, MASTER, {{"a", "1"}}, {}, real_system(), &key, &stamp).ok());
    set(legacy, "b", "2");
    EXPECT_THAT(save(legacy), HasSubstr(vault_ + " was sealed by another run; it is saved sealed\n"));
    EXPECT_TRUE(is_sealed(read_file(vault_)));

    OpenVault sealed = started();
    command(run_unseal, sealed, "y");
    EXPECT_TRUE(has_unsaved_changes(sealed));
    command(run_seal, sealed, "");
    EXPECT_FALSE(has_unsaved_changes(sealed));
    ASSERT_EQ(save(sealed), "Save successful: true\n");
    EXPECT_TRUE(is_sealed(read_file(vault_)));
}

// Opened after "Open it anyway?": the first save asks before it replaces
// the file only when the entries did not read as a vault. When they did,
// and only the check record refused the password, the user has already
// been told what saving does.
TEST_F(RunState, AFileOpenedAnywayAsksAtTheFirstSaveOnlyWhenItsEntriesDidNotRead) {
    struct Case {
        const char* name;
        std::string master;
        Database entries;
        bool record_kept;
        std::string typed;
        std::string first_save;
    };
    const Case cases[] = {
        {"the record refused the password, the entries read", "abcdefgh12",
         {{"one", "1"}, {"three", "3"}, {"two", "2"}}, true, "abcdefgh13", "Save successful: true\n"},
        {"no record, the entries did not read", "NewMaster99", seventeen_entries(), false, "NewMasterXX",
         vault_ + " was opened although its entries did not read as a vault\n"
                  "Replace it with what this run holds?: Save successful: true\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.record_kept) {
            given_vault(c.master, c.entries);
        } else {
            given_vault_from_elsewhere(c.master, c.entries);
        }
        FakeSystem fake("y");
        fake.type(c.typed + "\r");
        Console console = fake.console();
        OpenVault vault;
        vault.path = vault_;
        ASSERT_EQ(start_up(console, vault), std::nullopt) << fake.out.str();
        ASSERT_THAT(fake.out.str(), HasSubstr("Open it anyway?: Created database loaded!\n"));
        EXPECT_EQ(save(vault, "y"), c.first_save);
        // The file holds what this run holds now: nothing more to ask.
        EXPECT_EQ(save(vault), "Save successful: true\n");
    }
}

// The legacy file gives its first 7 bytes away: a master password no longer
// than that is warned of, a longer one or a sealed vault's is not.
TEST(ShortMasterPassword, IsWarnedOfUpToTheMarkersLengthAndOnlyUnsealed) {
    struct Case {
        std::string master;
        bool sealed;
        bool warned;
    };
    const Case cases[] = {
        {"1234567", false, true},
        {"12345678", false, false},
        {"1234567", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.master + (c.sealed ? " sealed" : ""));
        FakeSystem fake;
        Console console = fake.console();
        OpenVault vault;
        vault.master_password = c.master;
        if (c.sealed) {
            vault.seal_key = new_seal_key(c.master);
        }
        warn_of_short_master_password(console, vault);
        EXPECT_EQ(fake.out.str(), c.warned ? SHORT_MASTER : "");
    }
}
